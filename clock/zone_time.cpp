#include "clock/zone_time.h"

#include <optional>
#include <string>
#include <vector>

#include "clock/text_clock.h"
#include "platform/console.h"
#include "platform/dates.h"
#include "platform/dos.h"
#include "platform/machine_clock.h"

std::atomic<int32_t> SecondsA{0};
std::atomic<int32_t> SecondsB{0};
std::atomic<int32_t> DayNumber{0};
std::atomic<uint8_t> ClockDisplayMode{0};
std::atomic<uint8_t> SavedClockDisplayMode{0};
int16_t ZoneOffsetA = 0;
int16_t ZoneOffsetB = 0;
uint8_t TickCountdown = kTickCountdownLoad;
uint8_t StretchCountdown = kStretchCountdownLoad;
uint8_t LongStretchCountdown = kLongStretchCountdownLoad;

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr size_t kLineLimit = 80;
constexpr char kCtrlZ = 0x1A;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string WithoutBlanks(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ') out.push_back(c);
  return out;
}

int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The value from the third character on ("A=" or whatever stands there is skipped).
int16_t ValueAfterTag(const std::string& line) {
  return line.size() > 2 ? Low16(ZoneIntegerValue(std::string_view(line).substr(2))) : 0;
}

// One line of the file: the zone A test is made on the line as read; the zone B test on the same
// line, which has already lost its blanks when the zone A test matched. The number is always
// taken from the third character on, so a tag that does not open the line reads as 0.
void ApplyLine(std::string line, ZoneOffsets& offsets) {
  if (line.find("A=") != std::string::npos) {
    line = WithoutBlanks(line);
    offsets.a = ValueAfterTag(line);
  }
  if (line.find("B=") != std::string::npos) {
    line = WithoutBlanks(line);
    offsets.b = ValueAfterTag(line);
  }
}

// True when `text` follows the integer rule (so its value is not a 0 that stands for "no number").
bool IsZoneInteger(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    const bool digit = hex ? HexDigit(text[i]) >= 0 : (text[i] >= '0' && text[i] <= '9');
    if (!digit) return false;
  }
  return ZoneIntegerValue(text) != 0 || text.find_first_of("123456789abcdefABCDEF") == std::string_view::npos;
}

// The line as a warning shows it: printable characters only, long lines shortened.
std::string Shown(const std::string& line) {
  std::string out = "\"";
  for (char c : line.substr(0, 40)) {
    const auto b = static_cast<unsigned char>(c);
    out += (b >= 32 && b < 127) ? c : '?';
  }
  if (line.size() > 40) out += "...";
  return out + "\"";
}

// A warning about one line, finished once the file is read: `zones` names the zones whose
// final offsets it reports ("A", "B", "AB" or none).
struct LineWarning {
  int line_number;
  std::string text;
  std::string zones;
};

// What the rules make of a line that is not what it looks like; nothing for a line they read as
// written. Mirrors ApplyLine.
std::optional<LineWarning> DiagnoseLine(int number, const std::string& line, bool cut) {
  const std::string compact = WithoutBlanks(line);
  const bool has_a = line.find("A=") != std::string::npos;
  const bool has_b = (has_a ? compact : line).find("B=") != std::string::npos;
  const std::string cut_note = cut ? " (only the first 80 characters of a line are read)" : "";
  LineWarning w{number, Shown(line) + " ", ""};
  if (!has_a && !has_b) {
    if (compact.empty()) return std::nullopt;
    if (compact.rfind("A=", 0) == 0 || compact.rfind("B=", 0) == 0) {
      w.zones = compact.substr(0, 1);
      w.text += "is skipped: a blank stands before \"=\" (write " + compact.substr(0, 2) + "...)";
    } else if (compact.rfind("a=", 0) == 0 || compact.rfind("b=", 0) == 0) {
      w.zones = compact[0] == 'a' ? "A" : "B";
      w.text += "is skipped: only a capital " + w.zones + "= is read";
    } else {
      w.text += "is skipped: it holds no A= or B=";
    }
    w.text += cut_note;
    return w;
  }
  if (has_a && has_b) {
    w.zones = "AB";
    w.text += "holds both A= and B=: both offsets are read from the same text \"" +
              (compact.size() > 2 ? compact.substr(2) : std::string()) +
              "\"; put each on a line of its own" + cut_note;
    return w;
  }
  const std::string tag = has_a ? "A=" : "B=";
  w.zones = tag.substr(0, 1);
  if (compact.rfind(tag, 0) != 0) {
    w.text += "is read as 0: the number is taken from the third character on, so " + tag +
              " must open the line" + cut_note;
    return w;
  }
  const std::string value_text = compact.substr(2);
  if (!IsZoneInteger(value_text)) {
    w.text += "is read as 0: the offset must be a whole number of hours" + cut_note;
    return w;
  }
  const int32_t full = ZoneIntegerValue(value_text);
  const int16_t used = Low16(full);
  if (used != full) {
    w.text += "is read as " + std::to_string(used) + " (the number's low 16 bits)" + cut_note;
    return w;
  }
  if (used < -23 || used > 23) {
    const int shown = ((used % 24) + 24) % 24;
    w.text += "gives " + std::to_string(used) + " hours, outside -23..23; used as it is, which " +
              "the dials show as " + std::to_string(shown > 12 ? shown - 24 : shown) + " h" + cut_note;
    return w;
  }
  if (cut) {
    w.text += "is longer than 80 characters; the rest of it is not read";
    return w;
  }
  return std::nullopt;
}

std::string Hours(int16_t offset) {
  return (offset > 0 ? "+" : "") + std::to_string(offset) + " h";
}

// Splits a byte stream into lines as a DOS text file reader does. Fed in pieces so a file of any
// size streams through a fixed amount of memory.
class ZoneFileParser {
 public:
  // `name` is the file's name in the warnings; with `warnings` null none are made.
  explicit ZoneFileParser(std::vector<LineWarning>* warnings = nullptr) : warnings_(warnings) {}

  // Returns false once Ctrl-Z has ended the file.
  bool Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (ended_) return false;
      if (after_cr_ && c == '\n') {  // CR LF is one line end
        after_cr_ = false;
        continue;
      }
      after_cr_ = false;
      if (c == kCtrlZ) {
        EndLine();
        ended_ = true;
        return false;
      }
      if (c == '\r' || c == '\n') {
        after_cr_ = (c == '\r');
        EndLine();
        continue;
      }
      if (line_.size() < kLineLimit) {
        line_.push_back(c);
      } else {
        cut_ = true;
      }
      has_line_ = true;
    }
    return !ended_;
  }
  ZoneOffsets Finish() {
    if (!ended_) EndLine();
    ended_ = true;
    return offsets_;
  }

 private:
  void EndLine() {
    // An empty line matches no tag, so whether a trailing empty line is "read" does not matter.
    ++line_number_;
    if (has_line_ || !line_.empty()) {
      ApplyLine(line_, offsets_);
      if (warnings_ != nullptr) {
        if (auto w = DiagnoseLine(line_number_, line_, cut_)) warnings_->push_back(*w);
      }
    }
    line_.clear();
    has_line_ = false;
    cut_ = false;
  }

  std::vector<LineWarning>* warnings_;
  int line_number_ = 0;
  bool cut_ = false;
  ZoneOffsets offsets_;
  std::string line_;
  bool has_line_ = false;
  bool after_cr_ = false;
  bool ended_ = false;
};

// Floor division and remainder, so negative sums land in the previous day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int32_t ZoneIntegerValue(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return 0;
  uint64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i >= text.size()) return 0;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return 0;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      if (magnitude > 0xFFFFFFFFull) return 0;
    }
    // Hex gives the 32-bit pattern: $FFFFFFFF is -1.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    if (magnitude > 2147483648ull) return 0;
  }
  if (!negative && magnitude > 2147483647ull) return 0;
  int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(v);
}

namespace {

// The warnings of a whole file, with the offsets finally used.
std::vector<std::string> Render(std::string_view file_name, const std::vector<LineWarning>& lines,
                                ZoneOffsets used) {
  std::vector<std::string> out;
  for (const LineWarning& w : lines) {
    std::string text = std::string(file_name) + " line " + std::to_string(w.line_number) + ": " + w.text;
    for (char zone : w.zones) text += "; zone " + std::string(1, zone) + " uses " + Hours(zone == 'A' ? used.a : used.b);
    out.push_back(text);
  }
  return out;
}

}  // namespace

ZoneOffsets ReadZoneOffsets(std::string_view file_bytes) {
  ZoneFileParser parser;
  parser.Feed(file_bytes);
  return parser.Finish();
}

ZoneOffsetsReading ReadZoneOffsetsWithWarnings(std::string_view file_bytes, std::string_view file_name) {
  std::vector<LineWarning> lines;
  ZoneFileParser parser(&lines);
  parser.Feed(file_bytes);
  ZoneOffsetsReading reading;
  reading.offsets = parser.Finish();
  reading.warnings = Render(file_name, lines, reading.offsets);
  return reading;
}

ZoneOffsetsReading ReadZoneOffsetsFileWithWarnings(const char* path) {
  // Through the DOS services, so the name is matched as DOS would (a file copied from a DOS
  // disk in lower case is still found), and only a regular file is opened, without waiting (a
  // FIFO under the name would otherwise hold the start until something writes to it).
  pc::DosServices& dos = pc::Dos();
  pc::DosHandle handle = pc::kNoDosHandle;
  ZoneOffsetsReading reading;
  const uint16_t error = dos.Open(path, pc::kDosReadOnly, handle);
  const std::string zero = "; both offsets are 0 (zone A shows the PC clock, zone B the same)";
  if (error == pc::dos_error::kFileNotFound || error == pc::dos_error::kPathNotFound) {
    reading.warnings.push_back(std::string(path) + ": not found" + zero);
    return reading;
  }
  if (error != pc::dos_error::kNone) {
    reading.warnings.push_back(std::string(path) +
                               ": cannot be read (not a regular file, or not readable)" + zero);
    return reading;
  }
  std::vector<LineWarning> lines;
  ZoneFileParser parser(&lines);
  char buffer[4096];
  bool read_failed = false;
  for (;;) {
    uint16_t done = 0;
    if (dos.Read(handle, buffer, sizeof buffer, done) != pc::dos_error::kNone) {
      read_failed = true;
      break;
    }
    if (done == 0 || !parser.Feed(std::string_view(buffer, done))) break;
  }
  dos.Close(handle);
  reading.offsets = parser.Finish();
  reading.warnings = Render(path, lines, reading.offsets);
  if (read_failed) {
    reading.warnings.push_back(std::string(path) + ": a read failed; the lines after it are not read");
  }
  return reading;
}

ZoneOffsets ReadZoneOffsetsFile(const char* path) {
  return ReadZoneOffsetsFileWithWarnings(path).offsets;
}

ZoneStart ComputeZoneStart(int32_t pc_seconds, int32_t pc_day, ZoneOffsets offsets) {
  // Offsets are 16-bit hours, so a sum can lie many days away; wide arithmetic and floor
  // division keep both counters in 0..86399 and move zone A's date by whole days with it.
  int64_t a = static_cast<int64_t>(pc_seconds) + static_cast<int64_t>(offsets.a) * 3600;
  int64_t day_step = FloorDiv(a, kSecondsPerDay);
  a -= day_step * kSecondsPerDay;
  int64_t b = a + static_cast<int64_t>(offsets.b) * 3600;
  b -= FloorDiv(b, kSecondsPerDay) * kSecondsPerDay;
  ZoneStart start;
  start.seconds_a = static_cast<int32_t>(a);
  start.seconds_b = static_cast<int32_t>(b);
  start.day_number = static_cast<int32_t>(pc_day + day_step);
  return start;
}

void StartTimekeeping(const std::function<void(const std::string&)>& warn) {
  BuildClockFields();
  const ZoneOffsetsReading reading = ReadZoneOffsetsFileWithWarnings();
  if (warn) {
    for (const std::string& line : reading.warnings) warn(line);
  }
  const ZoneOffsets offsets = reading.offsets;
  ZoneOffsetA = offsets.a;
  ZoneOffsetB = offsets.b;
  ClockDisplayMode.store(0);
  SavedClockDisplayMode.store(0);
  // One reading of the PC clock for both date and time, so a start at midnight cannot pair
  // yesterday's time with today's date.
  pc::DosDateTime now = pc::DosNow();
  int32_t pc_seconds = ((now.hour % 24) * 3600 + now.minute * 60 + now.second) % kSecondsPerDay;
  int32_t pc_day = pc::DayNumberFromDate(now.year, now.month, now.day);
  ZoneStart start = ComputeZoneStart(pc_seconds, pc_day, offsets);
  SecondsA.store(start.seconds_a);
  SecondsB.store(start.seconds_b);
  DayNumber.store(start.day_number);
  pc::HookInterrupt(pc::kTimerTickVector, kTimerTickSlot, TimerTickHandler);
}

void TimerTickHandler() {
  if (--TickCountdown != 0) return;
  TickCountdown = kTickCountdownLoad;
  if (--StretchCountdown == 0) {
    StretchCountdown = kStretchCountdownLoad;
    TickCountdown = kTickCountdownLoad + 1;
    if (--LongStretchCountdown == 0) {
      LongStretchCountdown = kLongStretchCountdownLoad;
      TickCountdown = kTickCountdownLoad + 2;
    }
  }
  int32_t a = SecondsA.load(std::memory_order_relaxed) + 1;
  int32_t b = SecondsB.load(std::memory_order_relaxed) + 1;
  if (a > kSecondsPerDay - 1) {
    DayNumber.store(DayNumber.load(std::memory_order_relaxed) + 1);
    a = 0;
  }
  if (b > kSecondsPerDay - 1) b = 0;
  SecondsA.store(a);
  SecondsB.store(b);

  uint8_t mode = ClockDisplayMode.load();
  if (mode == 1) {
    int32_t day = DayNumber.load(std::memory_order_relaxed);
    int weekday = static_cast<int>(((day + 6) % 7 + 7) % 7);
    std::string text = WeekdayNames[weekday];
    text.push_back(',');
    WriteAt(text, 3, 53, 14);
    DrawClockFields(FullClockFields);
  } else if (mode == 2) {
    DrawClockFields(CompactClockFields);
  }
  // Until the countdown runs out the ticks only count it down: the machine need not wake an
  // idle program for them.
  pc::AnnounceQuietTicks(TickCountdown - 1u);
}

void ResetTickCountdownsForTest() {
  TickCountdown = kTickCountdownLoad;
  StretchCountdown = kStretchCountdownLoad;
  LongStretchCountdown = kLongStretchCountdownLoad;
}
