// The programs end to end, headless on the virtual clock: zimclock on the demo store with a
// script, a missing store, a picture that is not a PCX, and zimshow's argument checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render/png_io.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class ProgramTest : public ::testing::Test {
 protected:
  void CopyDemoStore() {
    for (const char* ext : {".DAT", ".DIX"}) {
      fs::copy_file(fs::path(ZIM_BINARY_DIR) / "demo" / (std::string("ZIM20107") + ext),
                    dir_ / (std::string("ZIM20107") + ext));
    }
  }
  void CopyDemoStoreOver() {
    for (const char* ext : {".DAT", ".DIX"}) fs::remove(dir_ / (std::string("ZIM20107") + ext));
    CopyDemoStore();
  }

  struct Result {
    int code = -1;
    std::string out, err;
  };
  // Runs a program of the build in the test folder, headless, with `script` as its script, the
  // clock started at `start` (ZIM_START) and `env` added to the environment.
  Result Run(const std::string& program, const std::string& args, const std::string& script,
             const std::string& start = "2026-12-22T10:08:00", const std::string& env = "") {
    WriteAll(dir_ / "script", script);
    const std::string command = "cd '" + dir_.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless "
                                "ZIM_TIME=virtual ZIM_SCRIPT=script ZIM_START=" + start + " " +
                                env + " ZIM_SPEAKER_LOG=speaker.log '" ZIM_BINARY_DIR "/" +
                                program + "' " + args + " > out.txt 2> err.txt";
    Result r;
    const int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(dir_ / "out.txt");
    r.err = ReadAll(dir_ / "err.txt");
    return r;
  }

  pc::PngImage Snapshot(const std::string& name) {
    return zimtest::ValueOf(pc::ReadPng((dir_ / name).string()));
  }

  testdir::TempDir temp_{"zim_shell"};
  const fs::path dir_ = temp_.path();
};

TEST_F(ProgramTest, ClockRunsOnTheDemoStoreUntilAKeyAndLeavesTheStoreAsItWas) {
  CopyDemoStore();
  WriteAll(dir_ / "ZIMTIME.DAT", "A=0\r\nB=-1\r\n");
  const std::string dat = ReadAll(dir_ / "ZIM20107.DAT");
  const std::string dix = ReadAll(dir_ / "ZIM20107.DIX");
  const std::string script =
      "2 snapshot first.png\n"
      "3 snapshot second.png\n"
      "3700 snapshot hour.png\n"
      "3701 key x\n"
      "3702 snapshot after.png\n";
  const Result r = Run("shell/zimclock", "", script);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadAll(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadAll(dir_ / "ZIM20107.DIX"), dix);
  EXPECT_FALSE(fs::exists(dir_ / "ZIM20107.DIA"));

  const pc::PngImage first = Snapshot("first.png");
  const pc::PngImage second = Snapshot("second.png");
  const pc::PngImage hour = Snapshot("hour.png");
  ASSERT_EQ(first.width, 640);
  ASSERT_EQ(first.height, 480);
  EXPECT_NE(first.pixels, second.pixels) << "the second hands move once a second";
  EXPECT_NE(second.pixels, hour.pixels);
  // The key ended the program: the snapshot due after it was never taken.
  EXPECT_FALSE(fs::exists(dir_ / "after.png"));

  // The virtual clock makes the run repeatable to the byte.
  const std::string hour_png = ReadAll(dir_ / "hour.png");
  const Result again = Run("shell/zimclock", "", script);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadAll(dir_ / "hour.png"), hour_png);
}

TEST_F(ProgramTest, AnExtendedKeyEndsTheClock) {
  CopyDemoStore();
  const Result r = Run("shell/zimclock", "", "1 snapshot before.png\n2 key F1\n30 snapshot late.png\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "before.png"));
  EXPECT_FALSE(fs::exists(dir_ / "late.png"));
}

TEST_F(ProgramTest, WithoutAStoreTheClockCreatesItEmptyAndSaysHowToFillIt) {
  const Result r = Run("shell/zimclock", "", "1 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "ZIM20107.DAT"));
  EXPECT_TRUE(fs::exists(dir_ / "ZIM20107.DIX"));
  EXPECT_NE(r.err.find("UHR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool picture import"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, APictureThatIsNotAPcxEndsTheProgramWithTheMessage) {
  const std::string tool = "cd '" + dir_.string() + "' && '" ZIM_BINARY_DIR "/tools/zimtool' ";
  WriteAll(dir_ / "junk.bin", std::string(1039, 'x'));
  ASSERT_EQ(std::system((tool + "create ZIM20107 1039 20 15:dup > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + "add ZIM20107 junk.bin > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + "insert ZIM20107 1 'UHR/     0' 1 > /dev/null").c_str()), 0);
  const Result r = Run("shell/zimclock", "", "5 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Keine g\xC3\xBCltige PCX-Datei\n");
}

TEST_F(ProgramTest, ZimshowRefusesBadNumbersWithUsage) {
  const struct {
    const char* args;
  } cases[] = {{""}, {"DEMO x"}, {"DEMO 1 2 3 40000"}, {"DEMO 0 0 0 0 256"}, {"DEMO 1 2 3 4 5 L extra"}};
  for (const auto& c : cases) {
    const Result r = Run("shell/zimshow", c.args, "1 key x\n");
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find("usage: zimshow"), std::string::npos) << c.args;
  }
}

// The README's own workflow: the clock runs (in real time, its store paused between reads)
// while pictures are imported; the imports are not held up, and the clock's end undoes none of
// them: the checker says ok, every picture comes back byte for byte, later imports go through.
TEST_F(ProgramTest, PicturesImportedWhileTheClockRunsSurviveItsEnd) {
  CopyDemoStore();
  const std::string tool = "'" ZIM_BINARY_DIR "/tools/zimtool' ";
  WriteAll(dir_ / "script", "1.5 key x\n");
  const std::string script =
      "cd '" + dir_.string() + "' || exit 1; export ZIM_LOCK_WAIT_MS=20000; " + tool +
      "picture export UHR uhr.pcx > /dev/null || exit 1; "
      // Replacing the picture leaves free records, which the imports below take again.
      + tool + "picture import UHR uhr.pcx > /dev/null || exit 1; "
      "(env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless ZIM_TIME=real ZIM_SCRIPT=script '"
      ZIM_BINARY_DIR "/shell/zimclock' > clock.out 2> clock.err; echo $? > clock.rc) & "
      "sleep 0.3; for i in 1 2 3 4; do " + tool + "picture import P$i uhr.pcx > /dev/null || exit 1; done; "
      "wait";
  ASSERT_EQ(std::system(script.c_str()), 0) << ReadAll(dir_ / "clock.err");
  EXPECT_EQ(ReadAll(dir_ / "clock.rc"), "0\n") << ReadAll(dir_ / "clock.err");
  const std::string check = "cd '" + dir_.string() + "' && " + tool + "check ZIM20107 > check.txt";
  EXPECT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(ReadAll(dir_ / "check.txt"), "ok\n");
  const std::string uhr = ReadAll(dir_ / "uhr.pcx");
  for (const char* name : {"UHR", "P1", "P4"}) {
    const std::string out = "cd '" + dir_.string() + "' && " + tool + "picture export " + name +
                            " back.pcx > /dev/null";
    ASSERT_EQ(std::system(out.c_str()), 0) << name;
    EXPECT_TRUE(ReadAll(dir_ / "back.pcx") == uhr) << name;
  }
  const std::string again = "cd '" + dir_.string() + "' && " + tool + "picture import P5 uhr.pcx > /dev/null";
  EXPECT_EQ(std::system(again.c_str()), 0);
}

// A store whose files are there but cannot be opened is left exactly as it is; the line on
// standard error says why and names the commands that examine and repair it, and a heap too small
// for the store is called that, not a missing picture.
TEST_F(ProgramTest, AStoreTheClockCannotOpenIsLeftAsItIs) {
  CopyDemoStore();
  {
    std::fstream dix(dir_ / "ZIM20107.DIX", std::ios::in | std::ios::out | std::ios::binary);
    dix.seekp(12);
    dix.put('\x7f');  // index 1's page size no longer has the form 62 * (L + 9) + 6
  }
  const std::string dat = ReadAll(dir_ / "ZIM20107.DAT");
  const std::string dix = ReadAll(dir_ / "ZIM20107.DIX");
  Result r = Run("shell/zimclock", "", "1 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadAll(dir_ / "ZIM20107.DIX"), dix);
  EXPECT_NE(r.err.find("10120"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool check ZIM20107"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool recover ZIM20107"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("is not in"), std::string::npos) << r.err;

  CopyDemoStoreOver();
  const std::string command = "cd '" + dir_.string() +
                              "' && env -u DISPLAY ZIM_FRONTEND=headless ZIM_SCRIPT=script "
                              "ZIM_HEAP_BYTES=20000 '" ZIM_BINARY_DIR "/shell/zimclock' > out.txt 2> err.txt";
  WriteAll(dir_ / "script", "1 key x\n");
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string err = ReadAll(dir_ / "err.txt");
  EXPECT_NE(err.find("heap budget is too small"), std::string::npos) << err;
  EXPECT_EQ(err.find("is not in"), std::string::npos) << err;
}

// In a folder this user may only read, the clock shows a store it may only read, and says what
// it cannot do: create a missing store there, or replay a journal left behind (which needs
// writing). Nothing in the folder changes. Run as another user where the tests run as root
// (root may write anywhere).
TEST_F(ProgramTest, InAReadOnlyFolderTheClockReadsTheStoreAndSaysWhatItCannotDo) {
  std::string as_user;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null") != 0) {
      GTEST_SKIP() << "running as root without setpriv: no other user to try a read-only folder as";
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const fs::path folder = dir_ / "ro";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    const char* what;
    bool store;
    const char* journal;  // bytes of a journal left behind, or nullptr
    const char* says;     // on standard error ("" for nothing about the store)
  };
  const Case cases[] = {
      {"no store", false, nullptr, "and it cannot be created there: DOS error (10140), as when the folder is read-only"},
      {"a store it may only read", true, nullptr, ""},
      {"a journal to replay", true, "\0abc", "run zimtool recover ZIM20107 as a user who may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteAll(folder / "script", "1 key x\n");
    if (c.store) {
      for (const char* ext : {".DAT", ".DIX"}) {
        fs::copy_file(fs::path(ZIM_BINARY_DIR) / "demo" / (std::string("ZIM20107") + ext),
                      folder / (std::string("ZIM20107") + ext));
      }
    }
    if (c.journal != nullptr) WriteAll(folder / "ZIM20107.DIA", std::string(c.journal, 4));
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& entry : fs::directory_iterator(folder)) {
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      before.push_back({entry.path().filename().string(), ReadAll(entry.path())});
    }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string command = "cd '" + folder.string() + "' && " + as_user +
                                "env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless "
                                "ZIM_TIME=virtual ZIM_SCRIPT=script '" ZIM_BINARY_DIR
                                "/shell/zimclock' > ../out.txt 2> ../err.txt";
    const int status = std::system(command.c_str());
    const std::string err = ReadAll(dir_ / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    if (*c.says == '\0') {
      EXPECT_EQ(err.find("cannot be shown"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("its files are left as they are"), std::string::npos) << err;
    std::vector<std::pair<std::string, std::string>> after;
    for (const auto& entry : fs::directory_iterator(folder)) {
      after.push_back({entry.path().filename().string(), ReadAll(entry.path())});
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_TRUE(before == after) << "the folder changed";
  }
  fs::permissions(folder, fs::perms::owner_all);
}

// The clock names what it made of ZIMTIME.DAT on standard error, and a FIFO under that name
// (which would hold an open for reading until something writes to it) does not hold the start.
TEST_F(ProgramTest, TheClockNamesZoneFileProblemsAndIsNotHeldByAFifo) {
  CopyDemoStore();
  WriteAll(dir_ / "ZIMTIME.DAT", "A = 2\r\nB=-1\r\n");
  Result r = Run("shell/zimclock", "", "2 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("ZIMTIME.DAT line 1: \"A = 2\" is skipped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 2"), std::string::npos) << r.err;

  fs::remove(dir_ / "ZIMTIME.DAT");
  ASSERT_EQ(mkfifo((dir_ / "ZIMTIME.DAT").c_str(), 0644), 0);
  WriteAll(dir_ / "script", "2 key x\n");
  const std::string command = "cd '" + dir_.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless "
                              "ZIM_TIME=virtual ZIM_SCRIPT=script timeout 120 '" ZIM_BINARY_DIR
                              "/shell/zimclock' > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(ReadAll(dir_ / "err.txt").find("ZIMTIME.DAT: cannot be read (not a regular file"),
            std::string::npos)
      << ReadAll(dir_ / "err.txt");
}

// YYYY-MM-DDTHH:MM:SS of `seconds` after 1970-01-01 00:00:00, the calendar of any one zone.
std::string StartText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm civil{};
  gmtime_r(&t, &civil);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &civil);
  return text;
}
int64_t Seconds(int year, int month, int day, int hour, int minute, int second) {
  tm civil{};
  civil.tm_year = year - 1900;
  civil.tm_mon = month - 1;
  civil.tm_mday = day;
  civil.tm_hour = hour;
  civil.tm_min = minute;
  civil.tm_sec = second;
  return timegm(&civil);
}

// At any moment a running clock shows exactly what a clock started at that moment shows: across
// changes of summer time, in zones a fraction of an hour away, from named zones and from
// offsets. Each row runs one clock with a snapshot at every listed second and compares each,
// pixel for pixel, with a clock started then.
TEST_F(ProgramTest, ARunningClockShowsWhatAClockStartedThenShows) {
  CopyDemoStore();
  struct Case {
    const char* name;
    std::string file;
    int64_t start;  // UTC, or the PC clock's reading for a file without names
    bool utc;       // start given as an instant (ZIM_START=...Z)
    std::vector<int> at;
  };
  const Case cases[] = {
      {"Berlin into summer time", "ZONE-A=Europe/Berlin\r\nZONE-B=UTC\r\nA=1\r\nB=-1\r\n",
       Seconds(2027, 3, 28, 0, 59, 50), true, {9, 10, 11, 70}},
      {"New York out of summer time", "ZONE-A=America/New_York\r\nZONE-B=Europe/Berlin\r\n",
       Seconds(2027, 11, 7, 5, 59, 57), true, {2, 3}},
      {"India and Nepal", "ZONE-A=Asia/Kolkata\r\nZONE-B=Asia/Kathmandu\r\n",
       Seconds(2027, 1, 15, 18, 29, 58), true, {2}},
      {"Newfoundland", "ZONE-A=UTC\r\nZONE-B=America/St_Johns\r\n", Seconds(2027, 1, 15, 11, 59, 58),
       true, {2}},
      {"hand-written minutes", "A=5:30\r\nB=-3:30\r\n", Seconds(2027, 1, 15, 10, 29, 58), false, {2}},
      {"whole hours", "A=0\r\nB=-1\r\n", Seconds(2026, 12, 22, 10, 59, 58), false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir_ / "ZIMTIME.DAT", c.file);
    const std::string zulu = c.utc ? "Z" : "";
    const std::string env = "ZIM_PC_CLOCK=utc";
    std::string script;
    for (int s : c.at) script += std::to_string(s) + " snapshot run" + std::to_string(s) + ".png\n";
    const Result run = Run("shell/zimclock", "", script, StartText(c.start) + zulu, env);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int s : c.at) {
      const Result fresh = Run("shell/zimclock", "", "0 snapshot fresh.png\n",
                               StartText(c.start + s) + zulu, env);
      ASSERT_EQ(fresh.code, 0) << fresh.err;
      EXPECT_TRUE(Snapshot("run" + std::to_string(s) + ".png").pixels == Snapshot("fresh.png").pixels)
          << "at " << StartText(c.start + s) << zulu;
    }
  }
}

TEST_F(ProgramTest, ZimshowShowsTheGridModeAndEndsOnAKey) {
  CopyDemoStore();
  const Result r = Run("shell/zimshow", "DEMO 0 0 0 0 1", "1 snapshot grid.png\n2 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Snapshot("grid.png").width, 640);
}

}  // namespace
