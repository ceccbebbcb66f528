// RunProgram end to end: the demo program run as a child process under the headless front end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/render/png_io.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using Child = testrun::RunResult;
using testfiles::ReadFileText;

class RunProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) temp_.Keep();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Runs the demo in `dir_` with only `env` as platform settings (no display). `input` is fed
  // to standard input, which is closed afterwards unless `signal` is given: then the signal is
  // sent once the demo has written `signal_after_output` to standard output (so it is running
  // and has done that much, however slow the host), and only then standard input closed.
  Child Run(const std::string& mode, const std::map<std::string, std::string>& env,
            const std::string& input = "", int signal = 0,
            const std::string& signal_after_output = "") {
    const testrun::RunOptions options{
        .folder = dir_,
        .env = env,
        .unset = {"DISPLAY", "WAYLAND_DISPLAY", "ZIM_FRONTEND", "ZIM_SCRIPT", "ZIM_TIME",
                  "ZIM_START", "ZIM_SPEAKER_LOG", "ZIM_PRINTER", "ZIM_HEAP_BYTES", "ZIM_SCALE",
                  "ZIM_FULLSCREEN", "ZIM_EMS_PAGES", "ZIM_PC_CLOCK", "TZ"},
        .input = input,
        .keep_input_open = signal != 0,
        // Guards against a hanging child, not timing checks: nothing here takes more than seconds.
        .give_up_seconds = 120};
    const std::vector<std::string> args = under_xvfb_
                                              ? std::vector<std::string>{"-a", FRONTEND_DEMO, mode}
                                              : std::vector<std::string>{mode};
    testrun::Running demo(under_xvfb_ ? "xvfb-run" : FRONTEND_DEMO, args, options);
    if (signal != 0) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (demo.OutputSoFar().find(signal_after_output) == std::string::npos &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      demo.Signal(signal);
    }
    return demo.Wait();
  }

  testdir::TempDir temp_{"zim_run"};
  const fs::path dir_ = temp_.path();
  bool under_xvfb_ = false;  // run the demo inside a virtual X server
};

std::array<uint8_t, 3> PixelAt(const pc::PngImage& img, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * img.width + x) * 4;
  return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2]};
}

constexpr const char* kScript =
    "# graphics screen, then a key, the text screen, a key\n"
    "0.5 snapshot graphics.png\n"
    "1 key x\n"
    "1.5 snapshot text.png\n"
    "2 key Enter\n";

TEST_F(RunProgramTest, HeadlessScriptSnapshotsScreensLogsSpeakerAndPrints) {
  WriteFile("script.txt", kScript);
  const std::map<std::string, std::string> env = {{"ZIM_FRONTEND", "headless"},
                                                  {"ZIM_SCRIPT", "script.txt"},
                                                  {"ZIM_SPEAKER_LOG", "speaker.log"},
                                                  {"ZIM_START", "2026-12-22T10:00:00"}};
  const Child child = Run("screens", env);
  EXPECT_EQ(child.code, 0) << child.err;
  EXPECT_EQ(child.out, "exit hook ran\n");
  EXPECT_EQ(child.err, "");

  const auto read_graphics = pc::ReadPng((dir_ / "graphics.png").string());
  const auto read_text = pc::ReadPng((dir_ / "text.png").string());
  ASSERT_THAT(read_graphics, zimtest::IsOk());
  ASSERT_THAT(read_text, zimtest::IsOk());
  const pc::PngImage& graphics = *read_graphics;
  const pc::PngImage& text = *read_text;
  ASSERT_EQ(graphics.width, 640);
  ASSERT_EQ(graphics.height, 480);
  // The default palette: bar 0 black, bar 1 blue, bar 14 yellow, bar 15 white.
  EXPECT_EQ(PixelAt(graphics, 20, 100), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(PixelAt(graphics, 60, 100), (std::array<uint8_t, 3>{0, 0, 170}));
  EXPECT_EQ(PixelAt(graphics, 580, 100), (std::array<uint8_t, 3>{255, 255, 85}));
  EXPECT_EQ(PixelAt(graphics, 620, 100), (std::array<uint8_t, 3>{255, 255, 255}));
  ASSERT_EQ(text.width, 640);
  ASSERT_EQ(text.height, 400);
  EXPECT_EQ(PixelAt(text, 8 + 7, 16 + 15), (std::array<uint8_t, 3>{0, 0, 170}));  // blue box
  EXPECT_EQ(PixelAt(text, 300, 300), (std::array<uint8_t, 3>{0, 0, 0}));

  // The tone lasts the program's 200 ms wait, on the virtual clock exactly.
  const std::string log = ReadFileText(dir_ / "speaker.log");
  unsigned long on = 0, off = 0;
  ASSERT_EQ(std::sscanf(log.c_str(), "%lu 800\n%lu off\n", &on, &off), 2) << log;
  EXPECT_EQ(off - on, 200u) << log;
  EXPECT_EQ(ReadFileText(dir_ / "LPT1.PRN"), "Hello\r\n");

  // Virtual time makes the run repeatable to the byte.
  const std::string first_png = ReadFileText(dir_ / "graphics.png");
  fs::remove(dir_ / "LPT1.PRN");
  const Child again = Run("screens", env);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadFileText(dir_ / "graphics.png"), first_png);
  EXPECT_EQ(ReadFileText(dir_ / "speaker.log"), log);
}

TEST_F(RunProgramTest, BadSettingsStopBeforeAnythingRuns) {
  WriteFile("bad.txt", "0 key x\n1 press y\n");
  struct Case {
    std::map<std::string, std::string> env;
    const char* message;
  };
  const Case cases[] = {
      {{{"ZIM_FRONTEND", "headless"}, {"ZIM_TIME", "fast"}}, "ZIM_TIME: bad value \"fast\""},
      {{{"ZIM_FRONTEND", "tty"}}, "ZIM_FRONTEND: bad value \"tty\""},
      {{{"ZIM_FRONTEND", "headless"}, {"ZIM_SCRIPT", "bad.txt"}},
       "ZIM_SCRIPT: bad.txt, line 2: unknown action \"press\""},
      {{{"ZIM_FRONTEND", "headless"}, {"ZIM_SCRIPT", "missing.txt"}}, "missing.txt"},
      {{{"ZIM_FRONTEND", "headless"}, {"ZIM_SPEAKER_LOG", "no/such/dir/log"}},
       "ZIM_SPEAKER_LOG: cannot create no/such/dir/log"},
      {{}, "ZIM_FRONTEND is not set and no display is available"},
      {{{"ZIM_FRONTEND", "window"}}, "ZIM_FRONTEND=window but no window can be opened"},
      {{{"DISPLAY", ":987"}},
       "ZIM_FRONTEND is not set but no window can be opened: the display DISPLAY=:987 could not "
       "be opened"},
      {{{"ZIM_FRONTEND", "headless"}, {"ZIM_PC_CLOCK", "gmt"}}, "ZIM_PC_CLOCK: bad value \"gmt\""},
  };
  for (const Case& c : cases) {
    const Child child = Run("screens", c.env);
    EXPECT_EQ(child.code, 2) << c.message;
    EXPECT_NE(child.err.find(c.message), std::string::npos) << child.err;
    EXPECT_EQ(child.out, "");  // the program's exit hook was never registered: it never ran
    EXPECT_FALSE(fs::exists(dir_ / "LPT1.PRN"));
  }
}

TEST_F(RunProgramTest, ExitCodeIsKeptAndNothingPrintedMakesNoPrinterFile) {
  WriteFile("empty.txt", "# nothing\n");
  const Child child = Run(
      "exitcode",
      {{"ZIM_FRONTEND", "headless"}, {"ZIM_SCRIPT", "empty.txt"}, {"ZIM_PRINTER", "printer.out"}});
  EXPECT_EQ(child.code, 7) << child.err;
  EXPECT_EQ(child.out, "exit hook ran\n");
  EXPECT_FALSE(fs::exists(dir_ / "printer.out"));
}

TEST_F(RunProgramTest, ScriptUsedUpActsAsClose) {
  WriteFile("keys.txt", "0 text ab\n0.1 key F1\n");
  const Child child = Run("keys", {{"ZIM_FRONTEND", "headless"}, {"ZIM_SCRIPT", "keys.txt"}});
  EXPECT_EQ(child.code, 0) << child.err;
  EXPECT_EQ(child.out, "97\n98\n0\n59\n27\nexit hook ran\n");
}

// Real time: standard input as the keyboard, its end as close (about a second).
TEST_F(RunProgramTest, KeysFromPipeThenEndOfInputCloses) {
  const Child child = Run("keys", {{"ZIM_FRONTEND", "headless"}}, "ab\n\x84");
  EXPECT_EQ(child.code, 0) << child.err;
  EXPECT_EQ(child.out, "97\n98\n13\n132\n27\nexit hook ran\n");
}

// Real time: a signal closes the program normally; one that ignores the close is ended.
TEST_F(RunProgramTest, SignalsCloseAndEndAStubbornProgram) {
  const Child polite = Run("keys", {{"ZIM_FRONTEND", "headless"}}, "a", SIGINT, "97\n");
  EXPECT_EQ(polite.code, 0) << polite.err;
  EXPECT_EQ(polite.out, "97\n27\nexit hook ran\n");

  const Child stubborn = Run("stubborn", {{"ZIM_FRONTEND", "headless"}}, "", SIGTERM, "running\n");
  EXPECT_EQ(stubborn.code, 128 + SIGTERM) << stubborn.err;
  EXPECT_EQ(stubborn.out, "running\nexit hook ran\n");
  EXPECT_NE(stubborn.err.find("ended by signal"), std::string::npos) << stubborn.err;
}

// In a virtual X server when one is installed: the window front end shows both screens, takes
// the script's keys and ends with the program. On the virtual clock (in a window it keeps to
// the host clock) a snapshot is taken while the program waits, so its drawing is complete
// however slow the host.
TEST_F(RunProgramTest, WindowFrontEndRunsUnderXvfb) {
  if (testrun::RunShell("command -v xvfb-run").code != 0) GTEST_SKIP() << "no xvfb-run";
  WriteFile("script.txt",
            "0.5 snapshot graphics.png\n1 key x\n1.5 snapshot text.png\n2 key Enter\n");
  under_xvfb_ = true;
  const Child child = Run("screens", {{"ZIM_FRONTEND", "window"},
                                      {"ZIM_TIME", "virtual"},
                                      {"ZIM_SCRIPT", "script.txt"},
                                      {"ZIM_SPEAKER_LOG", "speaker.log"}});
  EXPECT_EQ(child.code, 0) << child.err;
  EXPECT_EQ(child.out, "exit hook ran\n");
  EXPECT_EQ(child.err, "");
  const auto graphics = pc::ReadPng((dir_ / "graphics.png").string());
  ASSERT_THAT(graphics, zimtest::IsOk());
  EXPECT_EQ(PixelAt(*graphics, 620, 100), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_TRUE(fs::exists(dir_ / "text.png"));
  const std::string log = ReadFileText(dir_ / "speaker.log");
  EXPECT_NE(log.find(" 800\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" off\n"), std::string::npos) << log;
}

// ZIM_PC_CLOCK: the PC clock starts on the host's local time or on UTC (here five hours apart).
TEST_F(RunProgramTest, PcClockStartsOnLocalTimeOrUtc) {
  auto minutes = [this](const char* clock) {
    const Child child =
        Run("clock", {{"ZIM_FRONTEND", "headless"}, {"ZIM_PC_CLOCK", clock}, {"TZ", "Etc/GMT-5"}});
    EXPECT_EQ(child.code, 0) << child.err;
    return std::stoi(child.out.substr(0, 2)) * 60 + std::stoi(child.out.substr(3, 2));
  };
  const int utc = minutes("utc");
  const int local = minutes("local");
  EXPECT_NEAR((local - utc + 1440) % 1440, 300, 1);
}

// A window on virtual time keeps to the host clock: a program polling for a key all the while
// (as the clock does) takes at least the script's time to end, where unpaced it would race
// through hours a second, and each of its polls waits for a timer tick (or the script's key)
// on its own timeline instead of spinning.
TEST_F(RunProgramTest, WindowOnVirtualTimeKeepsToTheHostClock) {
  if (testrun::RunShell("command -v xvfb-run").code != 0) GTEST_SKIP() << "no xvfb-run";
  WriteFile("script.txt", "1.5 key x\n");
  under_xvfb_ = true;
  const auto began = std::chrono::steady_clock::now();
  const Child child = Run(
      "poll", {{"ZIM_FRONTEND", "window"}, {"ZIM_TIME", "virtual"}, {"ZIM_SCRIPT", "script.txt"}});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(child.code, 0) << child.err;
  EXPECT_GE(seconds, 1.5);  // the host may be slower, never faster
  unsigned long polls = 0, ticks = 0, ms = 0;
  ASSERT_EQ(std::sscanf(child.out.c_str(), "%lu polls, %lu ticks, %lu ms", &polls, &ticks, &ms), 3)
      << child.out;
  EXPECT_GE(ms, 1500u);
  EXPECT_EQ(ticks, static_cast<unsigned long>(ms / (65536 * 1000.0 / 1193182)));
  EXPECT_LE(polls, ticks + 3);
}

// A tone: how long and how high, as the speaker log has it or as found in a sound file.
struct Tone {
  double ms = 0;
  double hz = 0;         // the log's
  int sign_changes = 0;  // the sound file's: two a period
};

// The log's tones: from each "MS HZ" line to the next line.
std::vector<Tone> LoggedTones(const std::string& log) {
  std::vector<Tone> tones;
  std::istringstream in(log);
  unsigned long ms = 0;
  std::string what;
  double on_at = -1, hz = 0;
  while (in >> ms >> what) {
    if (on_at >= 0) tones.push_back(Tone{static_cast<double>(ms) - on_at, hz, 0});
    on_at = what == "off" ? -1 : static_cast<double>(ms);
    hz = what == "off" ? 0 : std::stod(what);
  }
  return tones;
}

// The tones in 16-bit mono samples at 44.1 kHz: the runs of samples that are not zero.
std::vector<Tone> HeardTones(const std::string& bytes) {
  std::vector<Tone> tones;
  int run = 0;
  int16_t last = 0;
  for (size_t i = 0; i <= bytes.size(); i += 2) {
    int16_t sample = 0;
    if (i + 2 <= bytes.size()) std::memcpy(&sample, bytes.data() + i, 2);
    if (sample != 0) {
      if (run++ == 0) tones.emplace_back();
      tones.back().sign_changes += last != 0 && (last < 0) != (sample < 0);
    } else if (run > 0) {
      tones.back().ms = run / 44.1;
      run = 0;
    }
    last = sample;
  }
  return tones;
}

// The window's speaker, through SDL's file-writing sound driver, on the real and on the virtual
// clock: the sound device is started at the first tone, and every tone of the run is heard
// whole, as long and as high as the speaker log of the same run says (to the millisecond, and
// within a period). The sound follows the speaker's time-stamped changes, so this holds however
// busy the machine is. (The snapshot is taken on the tick thread on the real clock.)
TEST_F(RunProgramTest, WindowSpeakerPlaysEveryToneAsLongAsTheLogSays) {
  if (testrun::RunShell("command -v xvfb-run").code != 0) GTEST_SKIP() << "no xvfb-run";
  WriteFile("script.txt", "0.5 snapshot screen.png\n1.5 key x\n");
  under_xvfb_ = true;
  for (const std::string time : {"real", "virtual"}) {
    const fs::path sound = dir_ / (time + ".raw"), log = dir_ / (time + ".log");
    const Child child = Run("tones", {{"ZIM_FRONTEND", "window"},
                                      {"ZIM_TIME", time},
                                      {"ZIM_SCRIPT", "script.txt"},
                                      {"ZIM_SPEAKER_LOG", log.string()},
                                      {"SDL_AUDIODRIVER", "disk"},
                                      {"SDL_DISKAUDIOFILE", sound.string()}});
    EXPECT_EQ(child.code, 0) << time << ": " << child.err;
    EXPECT_THAT(pc::ReadPng((dir_ / "screen.png").string()), zimtest::IsOk()) << time;
    fs::remove(dir_ / "screen.png");
    const std::vector<Tone> logged = LoggedTones(ReadFileText(log));
    const std::vector<Tone> heard = HeardTones(ReadFileText(sound));
    ASSERT_EQ(logged.size(), 5u) << time << ":\n" << ReadFileText(log);
    ASSERT_EQ(heard.size(), logged.size()) << time;
    for (size_t i = 0; i < logged.size(); ++i) {
      EXPECT_NEAR(heard[i].ms, logged[i].ms, 1.0) << time << ", tone " << i;
      EXPECT_NEAR(heard[i].sign_changes, 2 * logged[i].hz * logged[i].ms / 1000, 2)
          << time << ", tone " << i << " at " << logged[i].hz << " Hz";
    }
  }
}

}  // namespace
