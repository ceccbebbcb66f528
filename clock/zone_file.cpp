#include "clock/zone_file.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace {

constexpr size_t kLineLimit = 80;
constexpr char kCtrlZ = 0x1A;
// The lines that name a zone. The older rules, which look for A= and B= anywhere in a line,
// read them as offset 0 for their zone; a file that names its zones therefore puts these lines
// before its A= and B= lines, which then win there.
constexpr std::string_view kZoneATag = "ZONE-A=";
constexpr std::string_view kZoneBTag = "ZONE-B=";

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

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Hours and minutes: an optional sign, decimal hours, ":" and two digits of minutes 00..59
// ("5:30", "-3:30", "+12:45"). The hours follow the integer rule (their low 16 bits); the
// minutes take the sign of the text.
struct HoursMinutes {
  int16_t hours = 0;
  int16_t minutes = 0;
};
std::optional<HoursMinutes> MinuteOffset(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.size() != colon + 3) return std::nullopt;
  const std::string_view hours = text.substr(0, colon);
  const std::string_view minutes = text.substr(colon + 1);
  const bool signed_hours = !hours.empty() && (hours[0] == '+' || hours[0] == '-');
  if (!AllDigits(signed_hours ? hours.substr(1) : hours) || !AllDigits(minutes))
    return std::nullopt;
  const int m = (minutes[0] - '0') * 10 + (minutes[1] - '0');
  if (m > 59) return std::nullopt;
  HoursMinutes value;
  value.hours = Low16(ZoneIntegerValue(hours));
  value.minutes = static_cast<int16_t>(hours[0] == '-' ? -m : m);
  return value;
}

// The value from the third character on ("A=" or whatever stands there is skipped).
HoursMinutes ValueAfterTag(const std::string& line) {
  if (line.size() <= 2) return {};
  const std::string_view text = std::string_view(line).substr(2);
  if (auto value = MinuteOffset(text)) return *value;
  return {Low16(ZoneIntegerValue(text)), 0};
}

// The zone a line names, when it is a ZONE-A= or ZONE-B= line: 'A' or 'B', else 0.
char NamedZone(const std::string& compact) {
  if (compact.rfind(kZoneATag, 0) == 0) return 'A';
  if (compact.rfind(kZoneBTag, 0) == 0) return 'B';
  return 0;
}

// One line of the file. A line naming a zone sets that zone's name. Otherwise: the zone A test
// is made on the line as read; the zone B test on the same line, which has already lost its
// blanks when the zone A test matched. The number is always taken from the third character on,
// so a tag that does not open the line reads as 0.
void ApplyLine(std::string line, ZoneOffsets& offsets, ZoneNames& names) {
  const std::string compact = WithoutBlanks(line);
  if (const char zone = NamedZone(compact)) {
    (zone == 'A' ? names.a : names.b) = compact.substr(kZoneATag.size());
    return;
  }
  if (line.find("A=") != std::string::npos) {
    line = WithoutBlanks(line);
    const HoursMinutes value = ValueAfterTag(line);
    offsets.a = value.hours;
    offsets.a_minutes = value.minutes;
  }
  if (line.find("B=") != std::string::npos) {
    line = WithoutBlanks(line);
    const HoursMinutes value = ValueAfterTag(line);
    offsets.b = value.hours;
    offsets.b_minutes = value.minutes;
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
  return ZoneIntegerValue(text) != 0 ||
         text.find_first_of("123456789abcdefABCDEF") == std::string_view::npos;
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
  if (const char zone = NamedZone(compact)) {
    if (compact.size() > kZoneATag.size() && !cut) return std::nullopt;
    LineWarning w{number, Shown(line) + " ", std::string(1, zone)};
    w.text += cut ? "is longer than 80 characters; the rest of it is not read"
                  : "names no zone: write a name of the time-zone data such as Europe/Berlin";
    return w;
  }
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
  const std::optional<HoursMinutes> minute_form = MinuteOffset(value_text);
  if (!minute_form && !IsZoneInteger(value_text)) {
    w.text += "is read as 0: the offset must be whole hours or hours and minutes (such as 5:30)" +
              cut_note;
    return w;
  }
  const int32_t full = minute_form ? minute_form->hours : ZoneIntegerValue(value_text);
  const int16_t used = Low16(full);
  if (used != full) {
    w.text += "is read as " + std::to_string(used) + " (the number's low 16 bits)" + cut_note;
    return w;
  }
  if (used < -23 || used > 23) {
    const int shown = ((used % 24) + 24) % 24;
    w.text += "gives " + std::to_string(used) + " hours, outside -23..23; used as it is, which " +
              "the dials show as " + std::to_string(shown > 12 ? shown - 24 : shown) + " h" +
              cut_note;
    return w;
  }
  if (cut) {
    w.text += "is longer than 80 characters; the rest of it is not read";
    return w;
  }
  return std::nullopt;
}

}  // namespace

std::string OffsetText(int16_t hours, int16_t minutes) {
  if (minutes == 0) return (hours > 0 ? "+" : "") + std::to_string(hours) + " h";
  const int m = minutes < 0 ? -minutes : minutes;
  const bool negative = hours < 0 || minutes < 0;
  const int h = hours < 0 ? -hours : hours;
  return std::string(negative ? "-" : "+") + std::to_string(h) + (m < 10 ? ":0" : ":") +
         std::to_string(m) + " h";
}

namespace {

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
  const ZoneNames& names() const { return names_; }

 private:
  void EndLine() {
    // An empty line matches no tag, so whether a trailing empty line is "read" does not matter.
    ++line_number_;
    if (has_line_ || !line_.empty()) {
      ApplyLine(line_, offsets_, names_);
      if (warnings_ != nullptr) {
        if (auto w = DiagnoseLine(line_number_, line_, cut_)) {
          warnings_->push_back(*w);
        } else if (auto late = LateZoneName(line_)) {
          warnings_->push_back(*late);
        }
      }
      NoteOffsetLines(line_);
    }
    line_.clear();
    has_line_ = false;
    cut_ = false;
  }

  // A clock that reads only A= and B= takes a ZONE- line for an offset of 0: after an A= or
  // B= line it would undo that line there.
  std::optional<LineWarning> LateZoneName(const std::string& line) const {
    const char zone = NamedZone(WithoutBlanks(line));
    if (zone == 0 || !(zone == 'A' ? offset_line_a_ : offset_line_b_)) return std::nullopt;
    const std::string tag = std::string(1, zone) + "=";
    if (line.find(tag) == std::string::npos) return std::nullopt;  // "ZONE-A = ..." they skip
    return LineWarning{line_number_,
                       Shown(line) + " stands after " + (zone == 'A' ? "an " : "a ") + tag +
                           " line: a clock that reads only A= and B= takes it for " + tag +
                           "0; put the ZONE- lines first",
                       ""};
  }
  void NoteOffsetLines(const std::string& line) {
    if (NamedZone(WithoutBlanks(line)) != 0) return;
    offset_line_a_ = offset_line_a_ || line.find("A=") != std::string::npos;
    offset_line_b_ = offset_line_b_ || WithoutBlanks(line).find("B=") != std::string::npos;
  }

  std::vector<LineWarning>* warnings_;
  bool offset_line_a_ = false;
  bool offset_line_b_ = false;
  int line_number_ = 0;
  bool cut_ = false;
  ZoneOffsets offsets_;
  ZoneNames names_;
  std::string line_;
  bool has_line_ = false;
  bool after_cr_ = false;
  bool ended_ = false;
};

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

// What a zone shows in the end: its named zone, or its offset.
std::string ZoneUse(char zone, const ZoneOffsets& used, const ZoneNames& names) {
  const std::string& name = zone == 'A' ? names.a : names.b;
  if (!name.empty()) return "; zone " + std::string(1, zone) + " follows " + name;
  return "; zone " + std::string(1, zone) + " uses " +
         (zone == 'A' ? OffsetText(used.a, used.a_minutes) : OffsetText(used.b, used.b_minutes));
}

// The warnings of a whole file, with what each zone finally shows.
std::vector<std::string> Render(std::string_view file_name, const std::vector<LineWarning>& lines,
                                const ZoneOffsets& used, const ZoneNames& names) {
  std::vector<std::string> out;
  for (const LineWarning& w : lines) {
    std::string text =
        std::string(file_name) + " line " + std::to_string(w.line_number) + ": " + w.text;
    for (char zone : w.zones) text += ZoneUse(zone, used, names);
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

ZoneOffsetsReading ReadZoneOffsetsWithWarnings(std::string_view file_bytes,
                                               std::string_view file_name) {
  std::vector<LineWarning> lines;
  ZoneFileParser parser(&lines);
  parser.Feed(file_bytes);
  ZoneOffsetsReading reading;
  reading.offsets = parser.Finish();
  reading.names = parser.names();
  reading.warnings = Render(file_name, lines, reading.offsets, reading.names);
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
  reading.names = parser.names();
  reading.warnings = Render(path, lines, reading.offsets, reading.names);
  if (read_failed) {
    reading.warnings.push_back(std::string(path) +
                               ": a read failed; the lines after it are not read");
  }
  return reading;
}

ZoneOffsets ReadZoneOffsetsFile(const char* path) {
  return ReadZoneOffsetsFileWithWarnings(path).offsets;
}

int32_t OffsetSecondsA(const ZoneOffsets& offsets) {
  return int32_t{offsets.a} * 3600 + int32_t{offsets.a_minutes} * 60;
}
int32_t OffsetSecondsB(const ZoneOffsets& offsets) {
  return int32_t{offsets.b} * 3600 + int32_t{offsets.b_minutes} * 60;
}
