/*
 * Turns environment variables into a checked `Settings` value. One table, `kSettings`, pairs each
 * variable name with a reader that validates the text and stores it, and reading all settings,
 * reading one, listing the names and spotting unknown ones all walk that table, so a new entry
 * there reaches all four. Variables are fetched through an `EnvLookup`, which lets a caller supply
 * something other than the process environment. Fields whose variable is unset keep what they held
 * before.
 */
#include "platform/settings.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

std::string Bad(const char* name, const std::string& value, const std::string& expected) {
  return std::string(name) + ": bad value \"" + value + "\" (expected " + expected + ")";
}

// A decimal number of digits only, within [low, high].
bool ParseBounded(const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
  // Twelve digits at most keep the sum below far from overflowing 64 bits, so the range check sees
  // the true number. Leading zeros count towards the twelve: "007" reads as 7.
  if (text.empty() || text.size() > 12) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < low || value > high) return false;
  // Written only on success; a refused text leaves the caller's variable as it was.
  out = value;
  return true;
}

// Reads a fixed-width field of the date text. `at` must lie within the text, which
// `ParseStartTime` ensures by checking the length first. A sign or a space fails, since only
// digits pass.
bool ParseDigits(const std::string& text, size_t at, size_t count, int& out) {
  uint64_t value;
  if (!ParseBounded(text.substr(at, count), 0, 9999, value)) return false;
  out = static_cast<int>(value);
  return true;
}

// `month` must be 1..12, as it indexes the table. Century years are leap only when divisible by
// 400: February 2000 has 29 days, February 2100 would have 28.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Checks the shape first, then the digits, then the ranges, each step relying on the one before.
// `out` and `*utc` are set only when everything passed.
bool ParseStartTime(const std::string& input, DosDateTime& out, bool* utc) {
  // YYYY-MM-DDTHH:MM:SS[Z]
  // 01234567890123456789
  const bool zulu = utc != nullptr && input.size() == 20 && input.back() == 'Z';
  // The Z is cut off only when the caller asked about it; otherwise it stays and the 20 characters
  // fail the length test.
  const std::string text = zulu ? input.substr(0, 19) : input;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  DosDateTime t;
  if (!ParseDigits(text, 0, 4, t.year) || !ParseDigits(text, 5, 2, t.month) ||
      !ParseDigits(text, 8, 2, t.day) || !ParseDigits(text, 11, 2, t.hour) ||
      !ParseDigits(text, 14, 2, t.minute) || !ParseDigits(text, 17, 2, t.second)) {
    return false;
  }
  // The month is tested before the day because `DaysInMonth` indexes by it; the short circuit
  // keeps month 0 or 13 from getting there. 2023-02-29 is refused here, 2024-02-29 accepted.
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return false;
  }
  t.hundredths = 0;
  out = t;
  if (utc != nullptr) *utc = zulu;
  return true;
}

namespace {

// One setting's reader: takes its value (set and not empty) into `s`, or says why not.
using SettingReader = Status (*)(const std::string& value, Settings& s);

// The readers are plain function pointers, so the lambdas in the table must not capture anything;
// that is why each repeats its variable's name for the message.
struct SettingEntry {
  const char* name;
  SettingReader read;
};

Status BadValue(const char* name, const std::string& value, const std::string& expected) {
  return Failure(Bad(name, value, expected));
}

// In the order they are read: the first bad one is the one reported.
constexpr SettingEntry kSettings[] = {
    {"ZIM_FRONTEND",
     [](const std::string& v, Settings& s) {
       if (v == "window") {
         s.frontend = FrontendKind::Window;
       } else if (v == "headless") {
         s.frontend = FrontendKind::Headless;
       } else {
         return BadValue("ZIM_FRONTEND", v, "window or headless");
       }
       return Status();
     }},
    {"ZIM_SCRIPT",
     [](const std::string& v, Settings& s) {
       s.script = v;
       return Status();
     }},
    {"ZIM_TIME",
     [](const std::string& v, Settings& s) {
       if (v == "real") {
         s.time = TimeMode::Real;
       } else if (v == "virtual") {
         s.time = TimeMode::Virtual;
       } else {
         return BadValue("ZIM_TIME", v, "real or virtual");
       }
       return Status();
     }},
    {"ZIM_START",
     [](const std::string& v, Settings& s) {
       // Parsed into a local so that the optional `s.start` stays unset when the text is bad.
       DosDateTime start;
       if (!ParseStartTime(v, start, &s.start_is_utc)) {
         return BadValue("ZIM_START", v,
                         "a date and time YYYY-MM-DDTHH:MM:SS between 1980 and 2099, with a Z "
                         "after it for an instant in UTC");
       }
       s.start = start;
       return Status();
     }},
    {"ZIM_PC_CLOCK",
     [](const std::string& v, Settings& s) {
       if (v == "local") {
         s.pc_clock = PcClock::Local;
       } else if (v == "utc") {
         s.pc_clock = PcClock::Utc;
       } else {
         return BadValue("ZIM_PC_CLOCK", v, "local or utc");
       }
       return Status();
     }},
    {"ZIM_SPEAKER_LOG",
     [](const std::string& v, Settings& s) {
       s.speaker_log = v;
       return Status();
     }},
    {"ZIM_PRINTER",
     [](const std::string& v, Settings& s) {
       s.printer = v;
       return Status();
     }},
    {"ZIM_HEAP_BYTES",
     [](const std::string& v, Settings& s) {
       uint64_t number;
       if (!ParseBounded(v, 0, kMaxHeapBytes, number)) {
         return BadValue("ZIM_HEAP_BYTES", v,
                         "a number of bytes from 0 to " + std::to_string(kMaxHeapBytes));
       }
       // The bound checked above fits 32 bits, so the cast loses nothing.
       s.heap_bytes = static_cast<uint32_t>(number);
       return Status();
     }},
    {"ZIM_LOCK_WAIT_MS",
     [](const std::string& v, Settings& s) {
       uint64_t number;
       if (!ParseBounded(v, 0, kMaxLockWaitMs, number)) {
         return BadValue("ZIM_LOCK_WAIT_MS", v,
                         "a number of milliseconds from 0 to " + std::to_string(kMaxLockWaitMs));
       }
       s.lock_wait_ms = static_cast<uint32_t>(number);
       return Status();
     }},
    {"ZIM_SCALE",
     [](const std::string& v, Settings& s) {
       uint64_t number;
       // The lower bound is 1 because 0 in `Settings::scale` already means the largest that fits;
       // that choice is made by leaving the variable unset.
       if (!ParseBounded(v, 1, kMaxScale, number)) {
         return BadValue("ZIM_SCALE", v, "a whole number from 1 to " + std::to_string(kMaxScale));
       }
       s.scale = static_cast<int>(number);
       return Status();
     }},
    {"ZIM_FULLSCREEN",
     [](const std::string& v, Settings& s) {
       if (v != "0" && v != "1") return BadValue("ZIM_FULLSCREEN", v, "0 or 1");
       s.fullscreen = v == "1";
       return Status();
     }},
    {"ZIM_EMS_PAGES",
     [](const std::string& v, Settings& s) {
       uint64_t number;
       if (!ParseBounded(v, 0, kMaxEmsPages, number)) {
         return BadValue("ZIM_EMS_PAGES", v,
                         "a number of pages from 0 to " + std::to_string(kMaxEmsPages));
       }
       s.ems_pages = static_cast<int>(number);
       return Status();
     }},
};

// An unset variable returns ok without calling the reader, so the field keeps its present value,
// be it a default or something the caller put there.
Status ReadEntry(const EnvLookup& env, const SettingEntry& entry, Settings& settings) {
  const char* value = env(entry.name);
  if (value == nullptr || *value == '\0') return Status();  // an empty value counts as not set
  return entry.read(value, settings);
}

}  // namespace

EnvLookup HostEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

// Starts from the defaults and stops at the first failure, which is returned in place of the
// partly filled settings.
Result<Settings> ReadSettings(const EnvLookup& env) {
  Settings s;
  for (const SettingEntry& entry : kSettings) {
    if (Status read = ReadEntry(env, entry, s); !read.ok()) return read;
  }
  return s;
}

// `name` must be one of the table's names: anything else trips the assert, or with asserts
// compiled out returns ok and changes nothing.
Status ReadSetting(const EnvLookup& env, std::string_view name, Settings& settings) {
  for (const SettingEntry& entry : kSettings) {
    if (name == entry.name) return ReadEntry(env, entry, settings);
  }
  assert(false && "not a setting");
  return Status();
}

std::vector<std::string> KnownSettings() {
  std::vector<std::string> names;
  for (const SettingEntry& entry : kSettings) names.push_back(entry.name);
  return names;
}

// `environ` is an array of "NAME=value" strings ended by a null pointer; a null array gives an
// empty list. Names come back without their values, in the order found.
std::vector<std::string> UnknownSettings(char** environ) {
  std::vector<std::string> unknown;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ZIM_", 4) != 0) continue;
    const char* eq = std::strchr(*entry, '=');
    // "ZIM_SCAL=2" gives "ZIM_SCAL"; an entry without '=' is taken whole. The comparison is exact,
    // so a known name with other letters after the prefix in lower case is reported too.
    const std::string name(*entry,
                           eq != nullptr ? static_cast<size_t>(eq - *entry) : std::strlen(*entry));
    bool known = false;
    for (const SettingEntry& k : kSettings) known = known || name == k.name;
    if (!known) unknown.push_back(name);
  }
  return unknown;
}

// An explicit choice wins over both defaults. A script alone does not select virtual time: in a
// window it still runs on real time.
TimeMode ResolvedTimeMode(const Settings& settings, FrontendKind frontend) {
  if (settings.time) return *settings.time;
  if (frontend == FrontendKind::Headless && !settings.script.empty()) return TimeMode::Virtual;
  return TimeMode::Real;
}

}  // namespace pc
