// RunProgram: settings, exit hooks, time service, signals, the program thread and the front end.
#include "platform/frontend/run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <thread>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/exit_hooks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/frontend/printer_file.h"
#include "platform/frontend/script.h"
#include "platform/frontend/speaker_log.h"
#include "platform/frontend/speaker_timeline.h"
#include "platform/frontend/window_frontend.h"
#include "platform/heap.h"
#include "platform/machine_clock.h"
#include "platform/render/screen_image.h"
#include "platform/settings.h"

extern char** environ;

namespace pc {
namespace {

// A signal asks the program to end as closing the window does; a program that has not ended
// after this long of real time (or a second signal) is ended at once.
constexpr int kSignalGraceSeconds = 2;
// When the script is used up, the program gets this long (platform time) to act on the last
// keys before the implicit close.
constexpr uint64_t kScriptEndGraceMs = 1000;
// An exception escaping the program (out of host memory, say): EX_SOFTWARE of sysexits.h.
constexpr int kInternalErrorExitCode = 70;

// Everything the run shares between the main, program and signal threads. Never freed: threads
// may still use it while the process ends through _exit.
struct Runtime {
  Settings settings;
  std::unique_ptr<PrinterFile> printer;
  SpeakerLog speaker_log;
  SpeakerTimeline speaker{MachineMs};  // the window plays its sound from it
  std::unique_ptr<Frontend> frontend;
  std::atomic<int> exit_code{0};
};
Runtime* g_runtime = nullptr;

const char* ProgramName() { return program_invocation_short_name; }

[[noreturn]] void StopWithSettingError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), message.c_str());
  ExitProgram(2);
}

void OnSpeakerChange(SpeakerState state) {
  Runtime* rt = g_runtime;
  if (rt == nullptr) return;
  // One stamp for the log and the sound, so what is heard is what the log says.
  const uint64_t ms = rt->speaker.Record(state);
  rt->speaker_log.Record(ms, state);
  if (rt->frontend) rt->frontend->SpeakerChanged(state);
}

void OnScreenIdle() {
  Runtime* rt = g_runtime;
  if (rt != nullptr && rt->frontend) rt->frontend->ScreenIdle();
}

// The host's local time zone's offset from UTC at `seconds` since 1970, in seconds east.
int64_t HostLocalOffset(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

// Where the true time and the PC clock start. ZIM_START without a Z is the PC clock's reading,
// whose true instant is that reading in the PC clock's zone; with a Z it is the instant, which
// the PC clock shows in its zone. Without ZIM_START both come from the host's clock, and on
// real time a PC clock on local time keeps following the host's local time.
ClockStart StartOfClocks(const Settings& s, TimeMode mode) {
  ClockStart start;
  const bool local = s.pc_clock == PcClock::Local;
  if (!s.start) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    start.true_us = int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
    start.pc_minus_true_s = local ? HostLocalOffset(now.tv_sec) : 0;
    start.pc_follows_host_zone = local && mode == TimeMode::Real;
    return start;
  }
  const int64_t reading = SecondsSince1970(*s.start);
  int64_t true_s = reading;
  if (!s.start_is_utc && local) {
    tm wall{};
    wall.tm_year = s.start->year - 1900;
    wall.tm_mon = s.start->month - 1;
    wall.tm_mday = s.start->day;
    wall.tm_hour = s.start->hour;
    wall.tm_min = s.start->minute;
    wall.tm_sec = s.start->second;
    wall.tm_isdst = -1;  // the host's rules say whether summer time is in force
    const time_t t = mktime(&wall);
    if (t != static_cast<time_t>(-1)) true_s = t;
  }
  start.true_us = true_s * 1000000;
  start.pc_minus_true_s = s.start_is_utc ? (local ? HostLocalOffset(true_s) : 0) : reading - true_s;
  return start;
}

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The signals are blocked in every thread (they inherit the mask) and taken here, where it is
// safe to do anything: a handler could not run the exit hooks.
void WatchSignals() {
  const sigset_t set = EndSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  RequestClose();
  const timespec grace{kSignalGraceSeconds, 0};
  while (sigtimedwait(&set, nullptr, &grace) < 0 && errno == EINTR) {
  }
  std::fprintf(stderr, "%s: ended by signal %d\n", ProgramName(), sig);
  ExitProgram(128 + sig);
}

std::unique_ptr<Frontend> ChooseFrontend(const Settings& s, SpeakerTimeline& speaker) {
  if (s.frontend == FrontendKind::Headless) {
    return std::make_unique<HeadlessFrontend>(s.script.empty());
  }
  if (s.frontend == FrontendKind::Auto && !DisplayAnnounced()) {
    StopWithSettingError(
        "ZIM_FRONTEND is not set and no display is available (DISPLAY and WAYLAND_DISPLAY are "
        "not set); set ZIM_FRONTEND=headless to run without a window");
  }
  Result<std::unique_ptr<Frontend>> window = CreateWindowFrontend(s, speaker);
  if (!window.ok()) {
    StopWithSettingError(std::string(s.frontend == FrontendKind::Auto ? "ZIM_FRONTEND is not set"
                                                                      : "ZIM_FRONTEND=window") +
                         " but no window can be opened: " + window.status().message() +
                         "; set ZIM_FRONTEND=headless to run without a window");
  }
  return std::move(window).value();
}

void ScheduleScript(const std::vector<ScriptAction>& actions, const std::string& script_path) {
  uint64_t last_ms = 0;
  for (const ScriptAction& action : actions) {
    last_ms = std::max(last_ms, action.at_ms);
    switch (action.kind) {
      case ScriptAction::Kind::Keys:
        ScheduleEvent(action.at_ms, [keys = action.keys] {
          for (const DosKey& key : keys) PushDosKey(key);
        });
        break;
      case ScriptAction::Kind::Snapshot:
        ScheduleEvent(action.at_ms, [path = action.path, script_path, line = action.line] {
          if (const Status written = WriteScreenSnapshot(path); !written.ok()) {
            std::fprintf(stderr, "%s: %s, line %d: snapshot not written: %s\n", ProgramName(),
                         script_path.c_str(), line, written.message().c_str());
          }
        });
        break;
      case ScriptAction::Kind::Close: ScheduleEvent(action.at_ms, [] { RequestClose(); }); break;
    }
  }
  ScheduleEvent(last_ms + kScriptEndGraceMs, [] { RequestClose(); });
}

}  // namespace

int RunProgram(const std::function<int()>& program) {
  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t end_signals = EndSignals();
  pthread_sigmask(SIG_BLOCK, &end_signals, nullptr);
  // A printer or log that is a closed pipe must give a write error, not end the process
  // without its exit hooks; so must a file that reaches the file-size limit (ulimit -f).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  auto* rt = new Runtime;
  for (const std::string& name : UnknownSettings(environ)) {
    std::fprintf(stderr, "%s: warning: %s is not a setting and is ignored\n", ProgramName(),
                 name.c_str());
  }
  Result<Settings> settings = ReadSettings(HostEnvironment());
  if (!settings.ok()) StopWithSettingError(settings.status().message());
  rt->settings = std::move(settings).value();
  const Settings& s = rt->settings;
  std::vector<ScriptAction> script;
  if (!s.script.empty()) {
    Result<std::vector<ScriptAction>> loaded = LoadScript(s.script);
    if (!loaded.ok()) StopWithSettingError("ZIM_SCRIPT: " + loaded.status().message());
    script = std::move(loaded).value();
  }
  rt->frontend = ChooseFrontend(s, rt->speaker);
  const FrontendKind kind =
      s.frontend == FrontendKind::Headless ? FrontendKind::Headless : FrontendKind::Window;
  if (s.heap_bytes) HeapSetBudget(*s.heap_bytes);
  if (s.lock_wait_ms) SetLockWaitMs(*s.lock_wait_ms);
  if (s.ems_pages) {
    if (!InstallEmsDriver(*s.ems_pages)) {
      StopWithSettingError("ZIM_EMS_PAGES: the expanded-memory driver refused " +
                           std::to_string(*s.ems_pages) + " pages");
    }
  }
  // Created last of all the checks, so a run stopped by a bad setting leaves no empty log.
  if (!s.speaker_log.empty()) {
    if (const Status opened = rt->speaker_log.Open(s.speaker_log); !opened.ok()) {
      StopWithSettingError(opened.message());
    }
  }

  // Registered first, so it runs last: whatever the other hooks print or log is kept.
  rt->printer = std::make_unique<PrinterFile>(
      s.printer, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  AddExitHook("front end files", [rt] {
    SetPrinterSink(nullptr);  // a byte printed from now on is dropped, not left in a buffer
    rt->printer->Close();
    rt->speaker_log.Close();
  });
  SetPrinterSink(rt->printer.get());
  g_runtime = rt;
  SetSpeakerObserver(OnSpeakerChange);
  SetScreenIdleObserver(OnScreenIdle);

  // Virtual time in a window keeps to the host clock: a person watches it, and a clock that
  // raced through hours a second would show nothing but spin the host's processors.
  const TimeMode time_mode = ResolvedTimeMode(s, kind);
  StartMachineClock(
      time_mode, StartOfClocks(s, time_mode),
      kind == FrontendKind::Window ? VirtualPace::HostClock : VirtualPace::AsFastAsWaited);
  if (!s.script.empty()) ScheduleScript(script, s.script);

  std::thread(WatchSignals).detach();
  std::thread([rt, program] {
    try {
      rt->exit_code.store(program());
    } catch (const std::exception& e) {
      // Not a path of the system itself: end through the exit hooks rather than abort().
      std::fprintf(stderr, "%s: internal error: %s\n", ProgramName(), e.what());
      ExitProgram(kInternalErrorExitCode);
    }
    rt->frontend->ProgramEnded();
  }).detach();

  rt->frontend->Run();
  ExitProgram(rt->exit_code.load());
}

}  // namespace pc
