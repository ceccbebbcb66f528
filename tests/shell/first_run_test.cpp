// A new operator's first steps: the programs' usage, `zimtool init` making a station folder
// (and refusing to touch one that exists), the clock starting there, zimshow's exit code for a
// picture that is not in the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileText;
using testrun::kZimclock;
using testrun::kZimshow;
using testrun::kZimtool;

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  using Result = testrun::RunResult;
  // Runs `program args` (`args` as shell words) in `folder`, headless on the virtual clock with
  // `script` (with no program, `args` is the command line).
  Result Run(const fs::path& folder, const std::string& program, const std::string& args,
             const std::string& script = "") {
    WriteAll(dir_ / "script", script);
    const std::string binary = program.empty() ? "" : testrun::Quoted(program) + " ";
    return testrun::RunShell(binary + args, {.folder = folder,
                                             .env = {{"ZIM_FRONTEND", "headless"},
                                                     {"ZIM_TIME", "virtual"},
                                                     {"ZIM_SCRIPT", (dir_ / "script").string()}},
                                             .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
  }

  testdir::TempDir temp_{"zim_first_run"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(FirstRunTest, UsageAndArgumentsOfTheTwoPrograms) {
  struct Case {
    std::string program;
    const char* args;
    int code;
    const char* out_has;  // on standard output
    const char* err_has;  // on standard error
  };
  const Case cases[] = {
      {kZimclock, "--help", 0, "Any key ends it", ""},
      {kZimclock, "-h", 0, "usage: zimclock", ""},
      {kZimclock, "now", 2, "", "takes no arguments"},
      {kZimshow, "--help", 0, "2        map mode", ""},
      {kZimshow, "--help", 0, "99       colour test", ""},
      {kZimshow, "", 2, "", "usage: zimshow"},
  };
  for (const Case& c : cases) {
    const Result r = Run(dir_, c.program, c.args);
    EXPECT_EQ(r.code, c.code) << c.program << " " << c.args << "\n" << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.out_has)) << c.program << " " << c.args;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.err_has)) << c.program << " " << c.args;
  }
}

// The text after `label` up to the end of its line in `text`; "" when it is not there.
std::string LineAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return "";
  const size_t start = at + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(FirstRunTest, InitMakesAStationFolderWhereTheClockAndZimshowRun) {
  // Without --demo the log is the operator's own, empty; with it the demo station's.
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "--demo" : "no --demo");
    const fs::path station = dir_ / (demo ? "demo station" : "my station");
    Result r = Run(dir_, kZimtool, "init '" + station.string() + "'" + (demo ? " --demo" : ""));
    ASSERT_EQ(r.code, 0) << r.err;
    // Every bundled keyed file, byte for byte (the log only with --demo).
    size_t bundled = 0;
    for (const auto& e : fs::directory_iterator(fs::path(ZIM_BINARY_DIR) / "demo")) {
      const std::string ext = e.path().extension().string();
      if (ext != ".DAT" && ext != ".DIX") continue;
      ++bundled;
      const bool same = ReadFileText(station / e.path().filename()) == ReadFileText(e.path());
      const bool log = e.path().stem() == "ZIMLOG";
      EXPECT_EQ(same, demo || !log) << e.path();
    }
    EXPECT_GE(bundled, 8u);
    EXPECT_TRUE(fs::exists(station / "ZIM20107.DAT"));
    const std::string zones = ReadFileText(station / "ZIMTIME.DAT");
    EXPECT_NE(zones.find("ZONE-B=UTC\r\nA=0\r\nB="), std::string::npos) << zones;
    // Nothing but the station's own files is left behind: the keyed files and ZIMTIME.DAT.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(station)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, bundled + 1);

    // The own log: record 1 alone, with no call and no locator; the demo log's 36 contacts.
    const Result log = Run(station, kZimtool, "station log");
    EXPECT_EQ(log.code, 0) << log.err;
    EXPECT_NE(log.out.find(demo ? "\n36 contacts\n" : "0 contacts\n"), std::string::npos)
        << log.out;
    if (!demo) {
      EXPECT_NE(Run(station, kZimtool, "info ZIMLOG").out.find("used_count 1\n"),
                std::string::npos);
      const Result own = Run(station, kZimtool, "record ZIMLOG 1");
      EXPECT_EQ(own.out.rfind("00000000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0), 0u)
          << own.out;
      EXPECT_NE(r.out.find("station import-adif FILE.adi --own LOCATOR --call CALL"),
                std::string::npos)
          << r.out;
    }

    // The hint works as printed, from where init ran: it starts the clock in the new folder.
    const std::string hint = LineAfter(r.out, "start the clock there with: ");
    ASSERT_NE(hint, "") << r.out;
    WriteAll(dir_ / "hint.sh", hint + "\n");
    const Result started = Run(dir_, "", "sh '" + (dir_ / "hint.sh").string() + "'", "5 key x\n");
    EXPECT_EQ(started.code, 0) << hint << "\n" << started.err;
    EXPECT_EQ(started.err, "") << hint;

    r = Run(station, kZimshow, "UHR", "5 key x\n");
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

TEST_F(FirstRunTest, ZimtoolUsageOfEveryCommandAndSubcommand) {
  const struct {
    const char* args;
    int code;
    const char* out_has;  // on standard output
    const char* err_has;  // on standard error
    const char* out_lacks = "\x01";
  } cases[] = {
      {"", 0, "  zimtool station log ", ""},
      {"--help", 0, "  zimtool init ", ""},
      {"station", 0, "  zimtool station worked BAND", "", "zimtool info"},
      {"station --help", 0, "  zimtool station create ", ""},
      {"station log --help", 0, "  zimtool station log [--band", "", "station create"},
      {"station frob", 2, "",
       "unknown station subcommand \"frob\"\nusage:\n  zimtool station create"},
      {"picture", 0, "  zimtool picture import NAME FILE", ""},
      {"picture list -h", 0, "  zimtool picture list", "", "picture import"},
      {"zones", 0, "  zimtool zones set --a ZONE", ""},
      {"frobnicate", 2, "", "unknown command \"frobnicate\"\nusage:\n  zimtool init"},
  };
  for (const auto& c : cases) {
    const Result r = Run(dir_, kZimtool, c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.out_has)) << c.args;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.err_has)) << c.args;
    EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << c.args << ":\n" << r.out;
  }
  // Every command the overview lists prints its own usage for --help.
  const std::string overview = Run(dir_, kZimtool, "--help").out;
  std::vector<std::string> names;
  for (size_t at = overview.find("  zimtool "); at != std::string::npos;
       at = overview.find("  zimtool ", at + 1)) {
    const size_t start = at + 10;
    const std::string name = overview.substr(start, overview.find(' ', start) - start);
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  EXPECT_GE(names.size(), 15u);
  for (const std::string& name : names) {
    if (name.starts_with("--")) continue;  // prefixes of another command
    const Result r = Run(dir_, kZimtool, name + " --help");
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage:\n  zimtool " + name + " ", 0), 0u) << name << ":\n" << r.out;
  }
}

// A folder without any store: the clock names `zimtool init`, which works as printed there,
// and a picture or map that is missing gets the store's names and the command that makes it.
TEST_F(FirstRunTest, MissingPicturesNameTheCommandsThatHelp) {
  const fs::path station = dir_ / "new station";
  fs::create_directories(station);
  Result r = Run(station, kZimclock, "", "2 key x\n");
  EXPECT_EQ(r.code, 0);
  const std::string init = LineAfter(r.err, "holds no pictures; make this a station folder with: ");
  ASSERT_NE(init, "") << r.err;
  EXPECT_EQ(init.substr(init.size() - 5), " init") << init;
  r = Run(station, "", init);
  ASSERT_EQ(r.code, 0) << init << "\n" << r.err;
  EXPECT_NE(r.out.find("the empty picture store ZIM20107 there now holds the"), std::string::npos);
  r = Run(station, kZimclock, "", "2 key x\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Run(station, kZimtool, "check ZIM20107").out, "ok\n");

  r = Run(station, kZimshow, "UHX", "2 key x\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("picture \"UHX\" is not in the picture store ZIM20107"), std::string::npos);
  EXPECT_NE(r.err.find("; it holds UHR "), std::string::npos) << r.err;  // the nearest first
  EXPECT_NE(r.err.find(" picture import UHX FILE.pcx\n"), std::string::npos) << r.err;

  // Without its maps, a map mode names `zimtool maps build`, which draws them as printed.
  for (const char* map : {"W-AKTUEL", "W-UMRIS1", "E-AKTUEL", "E-UMRIS1", "LOC-FELD", "LOC-UMRI"}) {
    ASSERT_EQ(Run(station, kZimtool, std::string("picture delete ") + map).code, 0) << map;
  }
  r = Run(station, kZimshow, "W-AKTUEL 0 0 0 0 2", "2 key Esc\n");
  EXPECT_EQ(r.code, 1);
  const std::string build = LineAfter(r.err, "; draw the maps with: ");
  ASSERT_NE(build, "") << r.err;
  if (!fs::exists("/usr/share/gmt-dcw/dcw-gmt.nc")) GTEST_SKIP() << "gmt-dcw not installed";
  r = Run(station, "", build);
  ASSERT_EQ(r.code, 0) << build << "\n" << r.err;
  r = Run(station, kZimshow, "W-AKTUEL 0 0 0 0 2", "2 key Esc\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(FirstRunTest, InitRefusesAFolderThatHoldsAnyStationFileAndChangesNothing) {
  const fs::path station = dir_ / "st";
  ASSERT_EQ(Run(dir_, kZimtool, "init " + station.string()).code, 0);
  WriteAll(station / "ZIMTIME.DAT", "A=0\r\nB=-5\r\n");  // the operator's own zones
  const std::string pictures = ReadFileText(station / "ZIM20107.DAT");

  Result r = Run(dir_, kZimtool, "init " + station.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already a station folder"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileText(station / "ZIMTIME.DAT"), "A=0\r\nB=-5\r\n");
  EXPECT_EQ(ReadFileText(station / "ZIM20107.DAT"), pictures);

  // One file of a station is enough to refuse: the rest is not added beside it.
  const fs::path partial = dir_ / "partial";
  fs::create_directories(partial);
  WriteAll(partial / "ZIMTIME.DAT", "A=1\r\n");
  r = Run(dir_, kZimtool, "init " + partial.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(partial / "ZIM20107.DAT"));
  EXPECT_EQ(ReadFileText(partial / "ZIMTIME.DAT"), "A=1\r\n");

  // A file where the folder should be.
  WriteAll(dir_ / "plain", "x");
  r = Run(dir_, kZimtool, "init " + (dir_ / "plain").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
}

}  // namespace
