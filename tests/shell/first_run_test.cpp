// A new operator's first steps: the programs' usage, `zimtool init` making a station folder
// (and refusing to touch one that exists), the clock starting there, zimshow's exit code for a
// picture that is not in the store.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_dir.h"
#include "tests/zimtool_run.h"

namespace {

namespace fs = std::filesystem;

using zimtool_test::ReadText;

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  struct Result {
    int code = -1;
    std::string out, err;
  };
  // Runs `program args` of the build in `folder`, headless on the virtual clock with `script`.
  Result Run(const fs::path& folder, const std::string& program, const std::string& args,
             const std::string& script = "") {
    WriteAll(dir_ / "script", script);
    const std::string command =
        "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless "
        "ZIM_TIME=virtual ZIM_SCRIPT='" + (dir_ / "script").string() + "' '" ZIM_BINARY_DIR "/" +
        program + "' " + args + " > '" + (dir_ / "out.txt").string() + "' 2> '" +
        (dir_ / "err.txt").string() + "'";
    Result r;
    const int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(dir_ / "out.txt");
    r.err = ReadText(dir_ / "err.txt");
    return r;
  }

  testdir::TempDir temp_{"zim_first_run"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(FirstRunTest, UsageAndArgumentsOfTheTwoPrograms) {
  struct Case {
    const char* program;
    const char* args;
    int code;
    const char* out_has;  // on standard output
    const char* err_has;  // on standard error
  };
  const Case cases[] = {
      {"shell/zimclock", "--help", 0, "Any key ends it", ""},
      {"shell/zimclock", "-h", 0, "usage: zimclock", ""},
      {"shell/zimclock", "now", 2, "", "takes no arguments"},
      {"shell/zimshow", "--help", 0, "2        map mode", ""},
      {"shell/zimshow", "--help", 0, "99       colour test", ""},
      {"shell/zimshow", "", 2, "", "usage: zimshow"},
  };
  for (const Case& c : cases) {
    const Result r = Run(dir_, c.program, c.args);
    EXPECT_EQ(r.code, c.code) << c.program << " " << c.args << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.program << " " << c.args;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.program << " " << c.args;
  }
}

TEST_F(FirstRunTest, InitMakesAStationFolderWhereTheClockAndZimshowRun) {
  const fs::path station = dir_ / "my station";
  Result r = Run(dir_, "tools/zimtool", "init '" + station.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Every bundled keyed file, byte for byte: the picture store and the station files.
  size_t bundled = 0;
  for (const auto& e : fs::directory_iterator(fs::path(ZIM_BINARY_DIR) / "demo")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".DAT" && ext != ".DIX") continue;
    ++bundled;
    EXPECT_EQ(ReadText(station / e.path().filename()), ReadText(e.path())) << e.path();
  }
  EXPECT_GE(bundled, 2u);
  EXPECT_TRUE(fs::exists(station / "ZIM20107.DAT"));
  const std::string zones = ReadText(station / "ZIMTIME.DAT");
  EXPECT_NE(zones.find("ZONE-B=UTC\r\nA=0\r\nB="), std::string::npos) << zones;
  // Nothing but the station's own files is left behind: the bundled keyed files and ZIMTIME.DAT.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(station)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, bundled + 1);

  r = Run(station, "shell/zimclock", "", "5 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = Run(station, "shell/zimshow", "UHR", "5 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  // A picture that is not there: nothing to see, but the caller learns of it.
  r = Run(station, "shell/zimshow", "NICHTDA", "5 key x\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"NICHTDA\" is not in"), std::string::npos) << r.err;
}

TEST_F(FirstRunTest, InitRefusesAFolderThatHoldsAnyStationFileAndChangesNothing) {
  const fs::path station = dir_ / "st";
  ASSERT_EQ(Run(dir_, "tools/zimtool", "init " + station.string()).code, 0);
  WriteAll(station / "ZIMTIME.DAT", "A=0\r\nB=-5\r\n");  // the operator's own zones
  const std::string pictures = ReadText(station / "ZIM20107.DAT");

  Result r = Run(dir_, "tools/zimtool", "init " + station.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already a station folder"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(station / "ZIMTIME.DAT"), "A=0\r\nB=-5\r\n");
  EXPECT_EQ(ReadText(station / "ZIM20107.DAT"), pictures);

  // One file of a station is enough to refuse: the rest is not added beside it.
  const fs::path partial = dir_ / "partial";
  fs::create_directories(partial);
  WriteAll(partial / "ZIMTIME.DAT", "A=1\r\n");
  r = Run(dir_, "tools/zimtool", "init " + partial.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(partial / "ZIM20107.DAT"));
  EXPECT_EQ(ReadText(partial / "ZIMTIME.DAT"), "A=1\r\n");

  // A file where the folder should be.
  WriteAll(dir_ / "plain", "x");
  r = Run(dir_, "tools/zimtool", "init " + (dir_ / "plain").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
}

}  // namespace
