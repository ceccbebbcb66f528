/*
 * Finds the amateur band of a frequency and builds the texts by which the log's twelve indexes
 * sort a record. A record enters either as a LogRecord or as its stored bytes; both become the
 * same set of views, from which LogKeyTextInto writes one key into a caller's buffer. The
 * functions returning strings wrap that step, so both sources follow the same key rules. Only the
 * rounded band edges are kept between calls.
 */
#include "maps/log_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dates.h"

namespace {

const AmateurBand* FindBand(double frequency_mhz) {
  // The band edges as SixByteReals, rounded once.
  static const std::array<std::array<double, 2>, kAmateurBands.size()> edges = [] {
    std::array<std::array<double, 2>, kAmateurBands.size()> out{};
    for (size_t i = 0; i < kAmateurBands.size(); ++i) {
      out[i] = {RoundToSixByteReal(kAmateurBands[i].lo_mhz),
                RoundToSixByteReal(kAmateurBands[i].hi_mhz)};
    }
    return out;
  }();
  const double f = RoundToSixByteReal(frequency_mhz);
  if (std::isnan(f)) return nullptr;
  for (size_t i = 0; i < kAmateurBands.size(); ++i) {
    // The upper edge is outside: 7.0 is in the 40 m band, 7.3 in none. Both sides are rounded
    // alike, so a typed edge equals its table entry.
    if (edges[i][0] <= f && f < edges[i][1]) return &kAmateurBands[i];
  }
  return nullptr;
}

const char* BandLabelOf(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->label : kNoBandLabel;
}

std::string SortKeyText(const std::array<uint8_t, 4>& key) {
  // The length is given because the key is raw bytes and may contain zeros.
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

}  // namespace

double BandOfFrequency(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->metres : 0;
}

std::string BandLabel(double frequency_mhz) { return BandLabelOf(frequency_mhz); }

namespace {

// The part of a call that key 2 sorts by; positions count from 1, as an operator reads a call,
// and npos + 1 is 0, "no slash".
std::string_view BaseCallPart(std::string_view base) {
  // DL/G3ABC/P: p is 3, which leaves G3ABC/P; there p is 6, which leaves G3ABC. Without a slash p
  // is 0 and both steps keep the whole text.
  size_t p = base.find('/') + 1;
  if (p < 5) base = base.substr(p);
  p = base.find('/') + 1;
  if (p > 4) base = base.substr(0, p - 1);
  return base;
}

// A minimum, not a limit: a longer base call stays whole and moves the date and time in key 2 to
// the right.
constexpr size_t kBaseCallWidth = 14;

// Appends to a buffer of fixed room; what does not fit is dropped.
class KeyBuffer {
 public:
  KeyBuffer(char* out, size_t room) : out_(out), room_(room) {}
  void Put(std::string_view text) {
    // size_ never passes room_, so the unsigned difference cannot wrap; a full buffer gives 0.
    const size_t n = std::min(text.size(), room_ - size_);
    std::memcpy(out_ + size_, text.data(), n);
    size_ += n;
  }
  void Blanks(size_t count) {
    const size_t n = std::min(count, room_ - size_);
    std::memset(out_ + size_, ' ', n);
    size_ += n;
  }
  size_t size() const { return size_; }

 private:
  char* out_;
  size_t room_;
  size_t size_ = 0;
};

std::string_view StoredText(std::span<const uint8_t, log_layout::kLength> bytes, TextField field) {
  // The byte at the field's offset is the length. Capping it at field.max keeps a damaged length
  // from reaching into the next field.
  return {reinterpret_cast<const char*>(bytes.data() + field.offset + 1),
          std::min<size_t>(bytes[field.offset], field.max)};
}

}  // namespace

std::string BaseCall(const std::string& call) {
  std::string out(BaseCallPart(call));
  if (out.size() < kBaseCallWidth) out.resize(kBaseCallWidth, ' ');
  return out;
}

std::string DateSortKey(int32_t day_number) { return SortKeyText(pc::DaySortKey(day_number)); }
std::string TimeSortKey(int32_t seconds) { return SortKeyText(pc::TimeSortKey(seconds)); }

LogKeyFields KeyFieldsOf(const LogRecord& rec) {
  // The order must follow the members of LogKeyFields: the texts share one type, so a swap would
  // still compile.
  return {rec.Number,       rec.Call, rec.Locator, rec.Country,  rec.IndexedTextA,
          rec.IndexedTextB, rec.Date, rec.Time,    rec.Frequency};
}

LogKeyFields StoredKeyFields(std::span<const uint8_t, log_layout::kLength> bytes) {
  using namespace log_layout;
  SixByteReal frequency{};
  std::copy(bytes.begin() + kFrequency, bytes.begin() + kFrequency + 6, frequency.begin());
  return {pc::LoadS32(bytes.data() + kNumber), StoredText(bytes, kCall),
          StoredText(bytes, kLocator),         StoredText(bytes, kCountry),
          StoredText(bytes, kIndexedTextA),    StoredText(bytes, kIndexedTextB),
          pc::LoadS32(bytes.data() + kDate),   pc::LoadS32(bytes.data() + kTime),
          SixByteRealToDouble(frequency)};
}

size_t LogKeyTextInto(const LogKeyFields& f, int key_no, char* out, size_t room) {
  KeyBuffer text(out, std::min(room, kLogKeyTextMax));
  const auto date = pc::DaySortKey(f.date);
  const auto time = pc::TimeSortKey(f.time);
  char date_time_bytes[8];
  std::copy(date.begin(), date.end(), date_time_bytes);
  std::copy(time.begin(), time.end(), date_time_bytes + 4);
  const std::string_view date_time(date_time_bytes, sizeof date_time_bytes);
  switch (key_no) {
    case 1: {
      char number[16];
      const auto end = std::to_chars(number, number + sizeof number, f.number).ptr;
      const size_t digits = size_t(end - number);
      // 42 gets 8 blanks, so shorter numbers sort before longer ones. The test keeps the unsigned
      // 10 - digits from wrapping for an 11-character negative number.
      text.Blanks(digits < 10 ? 10 - digits : 0);
      text.Put({number, digits});
      break;
    }
    case 2: {
      const std::string_view base = BaseCallPart(f.call);
      text.Put(base);
      text.Blanks(base.size() < kBaseCallWidth ? kBaseCallWidth - base.size() : 0);
      text.Put(date_time);
      break;
    }
    case 3: text.Put(date_time); break;
    // Keys 4 to 7 do not pad their text: date and time follow its last character directly.
    case 4:
      text.Put(f.locator);
      text.Put(date_time);
      break;
    case 5:
      text.Put(f.country);
      text.Put(date_time);
      break;
    case 6:
      text.Put(f.indexed_text_b);
      text.Put(date_time);
      break;
    case 7:
      text.Put(f.indexed_text_a);
      text.Put(date_time);
      break;
    case 8: text.Put(f.locator); break;
    case 9: text.Put(f.country); break;
    case 10: text.Put(f.indexed_text_b); break;
    case 11: text.Put(f.indexed_text_a); break;
    case 12:
      text.Put(BandLabelOf(f.frequency));
      // 144.3 with JO31LK gives "  2JO31"; with an empty locator it gives "  2 ".
      text.Put(f.locator.size() < 4 ? std::string_view(" ") : f.locator.substr(0, 4));
      break;
    default: break;
  }
  return text.size();
}

std::string LogKeyText(const LogRecord& rec, int key_no) {
  char text[kLogKeyTextMax];
  // The buffer has no terminating zero; the call fills it and returns the length before the string
  // copies it.
  return std::string(text, LogKeyTextInto(KeyFieldsOf(rec), key_no, text, sizeof text));
}

std::array<std::string, kLogKeyCount> LogKeyTexts(const LogRecord& rec) {
  const LogKeyFields fields = KeyFieldsOf(rec);
  std::array<std::string, kLogKeyCount> texts;
  char text[kLogKeyTextMax];
  for (int k = 1; k <= kLogKeyCount; ++k) {
    // assign copies the text, so the next key can reuse the buffer.
    texts[size_t(k - 1)].assign(text, LogKeyTextInto(fields, k, text, sizeof text));
  }
  return texts;
}
