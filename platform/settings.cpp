#include "platform/settings.h"

#include <cstring>
#include <iterator>

namespace pc {
namespace {

constexpr const char* kKnownSettings[] = {
    "ZIM_FRONTEND", "ZIM_SCRIPT",     "ZIM_TIME",  "ZIM_START",      "ZIM_SPEAKER_LOG",
    "ZIM_PRINTER",  "ZIM_HEAP_BYTES", "ZIM_SCALE", "ZIM_FULLSCREEN", "ZIM_EMS_PAGES",
    "ZIM_LOCK_WAIT_MS",
    "ZIM_PC_CLOCK",
};

std::string Bad(const char* name, const std::string& value, const std::string& expected) {
  return std::string(name) + ": bad value \"" + value + "\" (expected " + expected + ")";
}

// A decimal number of digits only, within [low, high].
bool ParseBounded(const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool ParseDigits(const std::string& text, size_t at, size_t count, int& out) {
  uint64_t value;
  if (!ParseBounded(text.substr(at, count), 0, 9999, value)) return false;
  out = static_cast<int>(value);
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool ParseStartTime(const std::string& input, DosDateTime& out, bool* utc) {
  // YYYY-MM-DDTHH:MM:SS[Z]
  // 01234567890123456789
  const bool zulu = utc != nullptr && input.size() == 20 && input.back() == 'Z';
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
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return false;
  }
  t.hundredths = 0;
  out = t;
  if (utc != nullptr) *utc = zulu;
  return true;
}

bool ReadSettings(const EnvLookup& env, Settings& out, std::string& error) {
  Settings s;
  auto get = [&env](const char* name) -> std::optional<std::string> {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };

  if (auto v = get("ZIM_FRONTEND")) {
    if (*v == "window") {
      s.frontend = FrontendKind::Window;
    } else if (*v == "headless") {
      s.frontend = FrontendKind::Headless;
    } else {
      error = Bad("ZIM_FRONTEND", *v, "window or headless");
      return false;
    }
  }
  if (auto v = get("ZIM_SCRIPT")) s.script = *v;
  if (auto v = get("ZIM_TIME")) {
    if (*v == "real") {
      s.time = TimeMode::Real;
    } else if (*v == "virtual") {
      s.time = TimeMode::Virtual;
    } else {
      error = Bad("ZIM_TIME", *v, "real or virtual");
      return false;
    }
  }
  if (auto v = get("ZIM_START")) {
    DosDateTime start;
    if (!ParseStartTime(*v, start, &s.start_is_utc)) {
      error = Bad("ZIM_START", *v,
                  "a date and time YYYY-MM-DDTHH:MM:SS between 1980 and 2099, with a Z after "
                  "it for an instant in UTC");
      return false;
    }
    s.start = start;
  }
  if (auto v = get("ZIM_PC_CLOCK")) {
    if (*v == "local") {
      s.pc_clock = PcClock::Local;
    } else if (*v == "utc") {
      s.pc_clock = PcClock::Utc;
    } else {
      error = Bad("ZIM_PC_CLOCK", *v, "local or utc");
      return false;
    }
  }
  if (auto v = get("ZIM_SPEAKER_LOG")) s.speaker_log = *v;
  if (auto v = get("ZIM_PRINTER")) s.printer = *v;
  uint64_t number;
  if (auto v = get("ZIM_HEAP_BYTES")) {
    if (!ParseBounded(*v, 0, kMaxHeapBytes, number)) {
      error =
          Bad("ZIM_HEAP_BYTES", *v, "a number of bytes from 0 to " + std::to_string(kMaxHeapBytes));
      return false;
    }
    s.heap_bytes = static_cast<uint32_t>(number);
  }
  if (auto v = get("ZIM_LOCK_WAIT_MS")) {
    if (!ParseBounded(*v, 0, kMaxLockWaitMs, number)) {
      error = Bad("ZIM_LOCK_WAIT_MS", *v,
                  "a number of milliseconds from 0 to " + std::to_string(kMaxLockWaitMs));
      return false;
    }
    s.lock_wait_ms = static_cast<uint32_t>(number);
  }
  if (auto v = get("ZIM_SCALE")) {
    if (!ParseBounded(*v, 1, kMaxScale, number)) {
      error = Bad("ZIM_SCALE", *v, "a whole number from 1 to " + std::to_string(kMaxScale));
      return false;
    }
    s.scale = static_cast<int>(number);
  }
  if (auto v = get("ZIM_FULLSCREEN")) {
    if (*v != "0" && *v != "1") {
      error = Bad("ZIM_FULLSCREEN", *v, "0 or 1");
      return false;
    }
    s.fullscreen = *v == "1";
  }
  if (auto v = get("ZIM_EMS_PAGES")) {
    if (!ParseBounded(*v, 0, kMaxEmsPages, number)) {
      error =
          Bad("ZIM_EMS_PAGES", *v, "a number of pages from 0 to " + std::to_string(kMaxEmsPages));
      return false;
    }
    s.ems_pages = static_cast<int>(number);
  }
  out = std::move(s);
  return true;
}

std::vector<std::string> KnownSettings() {
  return std::vector<std::string>(std::begin(kKnownSettings), std::end(kKnownSettings));
}

std::vector<std::string> UnknownSettings(char** environ) {
  std::vector<std::string> unknown;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ZIM_", 4) != 0) continue;
    const char* eq = std::strchr(*entry, '=');
    const std::string name(*entry,
                           eq != nullptr ? static_cast<size_t>(eq - *entry) : std::strlen(*entry));
    bool known = false;
    for (const char* k : kKnownSettings) known = known || name == k;
    if (!known) unknown.push_back(name);
  }
  return unknown;
}

TimeMode ResolvedTimeMode(const Settings& settings, FrontendKind frontend) {
  if (settings.time) return *settings.time;
  if (frontend == FrontendKind::Headless && !settings.script.empty()) return TimeMode::Virtual;
  return TimeMode::Real;
}

}  // namespace pc
