#pragma once
// The platform settings: environment variables read and checked here, in one place, before
// anything runs. The system itself takes no arguments and reads no environment.
//
//   ZIM_FRONTEND=window|headless  default: window when a display is available
//   ZIM_SCRIPT=FILE               timed keys, text, snapshots and close (see script.h); read
//                                 by both front ends, and its end closes the program
//   ZIM_TIME=real|virtual         default real; headless with a script: virtual
//   ZIM_START=YYYY-MM-DDTHH:MM:SS the PC clock at program start; default the host's clock.
//                                 With a Z after it, the true instant in UTC instead, which
//                                 the PC clock shows as ZIM_PC_CLOCK says
//   ZIM_PC_CLOCK=local|utc        what the PC clock shows: the host's local time (default) or
//                                 UTC
//   ZIM_SPEAKER_LOG=FILE          a line per speaker change
//   ZIM_PRINTER=PATH              receives the printer bytes, appended; default LPT1.PRN
//   ZIM_HEAP_BYTES=N              the program's heap budget
//   ZIM_SCALE=N                   window scale factor; default the largest that fits
//   ZIM_FULLSCREEN=0|1            window in full screen
//   ZIM_EMS_PAGES=N               expanded memory with N free 16 KB pages
//   ZIM_LOCK_WAIT_MS=N            how long to wait for a file another program holds; default 3000
// An empty value counts as not set.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_clock.h"
#include "platform/status.h"

namespace pc {

enum class FrontendKind { Auto, Window, Headless };
enum class PcClock { Local, Utc };

struct Settings {
  FrontendKind frontend = FrontendKind::Auto;
  std::string script;                // empty: no script
  std::optional<TimeMode> time;      // unset: chosen by `ResolvedTimeMode`
  std::optional<DosDateTime> start;  // unset: the host's clock, as `pc_clock` says
  bool start_is_utc = false;         // `start` is the true instant in UTC (a Z after it)
  PcClock pc_clock = PcClock::Local;
  std::string speaker_log;  // empty: no log
  std::string printer = "LPT1.PRN";
  std::optional<uint32_t> heap_bytes;
  int scale = 0;  // 0: the largest that fits the desktop
  bool fullscreen = false;
  std::optional<int> ems_pages;
  std::optional<uint32_t> lock_wait_ms;
};

// Ranges accepted for the numeric settings.
constexpr uint32_t kMaxHeapBytes = 64u * 1024 * 1024;
constexpr int kMaxScale = 16;
constexpr int kMaxEmsPages = 32767;  // the most the expanded-memory driver accepts
constexpr uint32_t kMaxLockWaitMs = 600000;

// Looks up one variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;
// This process's environment.
EnvLookup HostEnvironment();

// Reads every setting. On the first bad one, a failure naming the variable, its value and what
// would be accepted.
Result<Settings> ReadSettings(const EnvLookup& env);
// Reads the one setting `name` (ZIM_LOCK_WAIT_MS, ...) into `settings`, as ReadSettings reads
// it: for a program that takes only some of them.
Status ReadSetting(const EnvLookup& env, std::string_view name, Settings& settings);

// The names of all settings (ZIM_FRONTEND, ...).
std::vector<std::string> KnownSettings();
// The ZIM_* variables of `environ` that are not settings (typing mistakes, usually).
std::vector<std::string> UnknownSettings(char** environ);

// The time mode for a front end that has been chosen (never Auto).
TimeMode ResolvedTimeMode(const Settings& settings, FrontendKind frontend);

// Parses YYYY-MM-DDTHH:MM:SS (a date the DOS clock can hold, 1980..2099), and with `utc`
// given also YYYY-MM-DDTHH:MM:SSZ, setting *utc to whether the Z is there.
bool ParseStartTime(const std::string& text, DosDateTime& out, bool* utc = nullptr);

}  // namespace pc
