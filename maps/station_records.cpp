/*
 * Turns the fixed-length records of the station files into structs and back, and converts the
 * six-byte reals among their fields. Each decoder first copies the whole input into `Raw` and then
 * picks the fields out of it. Each encoder starts from `Raw` and lays the current fields over it,
 * so a record must keep the `Raw` it was decoded with. Text passes through one pair of
 * length-capped helpers, and the log record's frequency through the real conversion, the only step
 * that can refuse a value.
 */
#include "maps/station_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"

namespace {

// With this bias 1.0 has exponent byte 129 and fraction 0; the leading one of the mantissa is
// implied and not stored.
constexpr int kExponentBias = 129;
constexpr int kFractionBits = 39;
constexpr uint64_t kFractionOne = uint64_t(1) << kFractionBits;

// Does no bounds check: the caller's offset must leave six bytes in the record.
SixByteReal ReadReal(std::span<const uint8_t> b, size_t at) {
  SixByteReal r;
  std::copy_n(b.begin() + ptrdiff_t(at), r.size(), r.begin());
  return r;
}

// Writes a text field unless it already holds `text` (cut to the field): an unchanged field
// keeps its bytes, its lying length byte and its tail included.
void UpdateTextField(std::span<uint8_t> record, TextField field, const std::string& text) {
  // Same cap as in `ReadTextField`, so the comparison sees exactly the text a decoder returned: a
  // length byte of 200 in a 6-character field counts as 6.
  const size_t length = std::min<size_t>(record[field.offset], field.max);
  const std::string_view stored(reinterpret_cast<const char*>(record.data() + field.offset + 1),
                                length);
  // The new text is cut before comparing, so "ABCDEFGH" for a 6-character field holding "ABCDEF"
  // counts as unchanged.
  if (stored == std::string_view(text).substr(0, field.max)) return;
  WriteTextField(record, field, text);
}

}  // namespace

// --- SixByteReal ---------------------------------------------------------------------------------

double SixByteRealToDouble(const SixByteReal& bytes) {
  // Needs its own case: the formula below adds the implied one and would turn six zero bytes into
  // 2^-129.
  if (bytes[0] == 0) return 0.0;
  uint64_t fraction = uint64_t(bytes[5] & 0x7F);
  for (int i = 4; i >= 1; --i) fraction = fraction << 8 | bytes[size_t(i)];
  // 82 00 00 00 00 60: exponent byte 130, fraction 0.75 * 2^39, so 1.75 * 2^(130 - 129) = 3.5. The
  // sum stays below 2^40, so the conversion to double loses nothing.
  const double magnitude =
      std::ldexp(double(kFractionOne + fraction), int(bytes[0]) - kExponentBias - kFractionBits);
  return (bytes[5] & 0x80) ? -magnitude : magnitude;
}

std::optional<SixByteReal> DoubleToSixByteReal(double value) {
  SixByteReal r{};
  if (value == 0.0) return r;
  // Must come before `frexp`, which gives no usable exponent for NaN or infinity.
  if (!std::isfinite(value)) return std::nullopt;
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(value), &exponent);  // 0.5 <= mantissa < 1
  // value = (1 + f / 2^39) * 2^(exponent - 1); the scaled mantissa is exact in a double.
  const double scaled = std::ldexp(mantissa, kFractionBits + 1);  // 2^39 .. 2^40
  uint64_t whole = uint64_t(std::nearbyint(scaled));  // the default mode: to nearest, ties even
  // `frexp` puts the mantissa below 1, the stored form from 1 up, hence the - 1. 160 is 0.625 *
  // 2^8, giving 8 - 1 + 129 = 136 (hex 88).
  int stored_exponent = exponent - 1 + kExponentBias;
  // Without this carry the fraction would be 2^39, whose single bit lands on the sign bit of byte
  // 5.
  if (whole == 2 * kFractionOne) {  // rounded up to the next power of two
    whole = kFractionOne;
    ++stored_exponent;
  }
  // Tested after the carry, since rounding can move a value into or out of range. 2^127 would need
  // 256, which cut to a byte is 0 and would read back as zero.
  if (stored_exponent < 1 || stored_exponent > 255) return std::nullopt;
  const uint64_t fraction = whole - kFractionOne;
  r[0] = uint8_t(stored_exponent);
  for (size_t i = 1; i <= 5; ++i) r[i] = uint8_t(fraction >> (8 * (i - 1)));
  // The fraction is below 2^39, so bit 7 of byte 5 is still clear here.
  if (std::signbit(value)) r[5] |= 0x80;
  return r;
}

double RoundToSixByteReal(double value) {
  const std::optional<SixByteReal> stored = DoubleToSixByteReal(value);
  // Decoding is exact, so the one rounding happens in the encoding, and a second pass changes
  // nothing more.
  return stored ? SixByteRealToDouble(*stored) : std::nan("");
}

// --- text fields
// -----------------------------------------------------------------------------------

std::string ReadTextField(std::span<const uint8_t> record, TextField field) {
  const size_t length = std::min<size_t>(record[field.offset], field.max);
  // Built from pointer and length, so zero bytes inside the text do not end it.
  return std::string(reinterpret_cast<const char*>(record.data() + field.offset + 1), length);
}

void WriteTextField(std::span<uint8_t> record, TextField field, const std::string& text) {
  const size_t length = std::min(text.size(), field.max);
  record[field.offset] = uint8_t(length);
  std::memcpy(record.data() + field.offset + 1, text.data(), length);
  // Clears what a longer earlier text left behind: "DL" in a 6-character field is followed by four
  // zeros.
  std::fill(record.begin() + ptrdiff_t(field.offset + 1 + length),
            record.begin() + ptrdiff_t(field.end()), uint8_t(0));
}

// --- records
// ---------------------------------------------------------------------------------------

PrefixRecord DecodePrefixRecord(std::span<const uint8_t, prefix_layout::kLength> bytes) {
  using namespace prefix_layout;
  PrefixRecord rec;
  std::copy(bytes.begin(), bytes.end(), rec.Raw.begin());
  rec.Prefix = ReadTextField(bytes, kPrefix);
  rec.Country = ReadTextField(bytes, kCountry);
  rec.ShortText = ReadTextField(bytes, kShortText);
  rec.LongText = ReadTextField(bytes, kLongText);
  rec.Locator = ReadTextField(bytes, kLocator);
  return rec;
}

std::array<uint8_t, prefix_layout::kLength> EncodePrefixRecord(const PrefixRecord& rec) {
  using namespace prefix_layout;
  // In a record built from scratch `Raw` is all zeros, so bytes outside the named fields come out
  // as zero.
  std::array<uint8_t, kLength> out = rec.Raw;
  UpdateTextField(out, kPrefix, rec.Prefix);
  UpdateTextField(out, kCountry, rec.Country);
  UpdateTextField(out, kShortText, rec.ShortText);
  UpdateTextField(out, kLongText, rec.LongText);
  UpdateTextField(out, kLocator, rec.Locator);
  return out;
}

LogRecord DecodeLogRecord(std::span<const uint8_t, log_layout::kLength> bytes) {
  using namespace log_layout;
  LogRecord rec;
  std::copy(bytes.begin(), bytes.end(), rec.Raw.begin());
  rec.Number = pc::LoadS32(bytes.data() + kNumber);
  rec.Call = ReadTextField(bytes, kCall);
  rec.Locator = ReadTextField(bytes, kLocator);
  rec.IndexedTextA = ReadTextField(bytes, kIndexedTextA);
  rec.Date = pc::LoadS32(bytes.data() + kDate);
  rec.Time = pc::LoadS32(bytes.data() + kTime);
  rec.Frequency = SixByteRealToDouble(ReadReal(bytes, kFrequency));
  rec.InfoText = ReadTextField(bytes, kInfoText);
  rec.LongInfoText = ReadTextField(bytes, kLongInfoText);
  rec.Mark = char(bytes[kMark]);
  rec.OwnLocator = ReadTextField(bytes, kOwnLocator);
  rec.IndexedTextB = ReadTextField(bytes, kIndexedTextB);
  rec.Country = ReadTextField(bytes, kCountry);
  return rec;
}

std::optional<std::array<uint8_t, log_layout::kLength>> EncodeLogRecord(const LogRecord& rec) {
  std::array<uint8_t, log_layout::kLength> out;
  if (!EncodeLogRecord(rec, out)) return std::nullopt;
  return out;
}

bool EncodeLogRecord(const LogRecord& rec, std::span<uint8_t, log_layout::kLength> out) {
  using namespace log_layout;
  // Has to come first: the frequency test and `UpdateTextField` compare against the old bytes in
  // `out`.
  std::copy(rec.Raw.begin(), rec.Raw.end(), out.begin());
  // A frequency equal to the stored one keeps its bytes (an exponent byte 0 with other bytes set
  // is still the value 0).
  if (SixByteRealToDouble(ReadReal(out, kFrequency)) != rec.Frequency) {
    // NaN differs from every stored value, so it always gets here and is refused.
    const std::optional<SixByteReal> frequency = DoubleToSixByteReal(rec.Frequency);
    if (!frequency) return false;
    std::copy(frequency->begin(), frequency->end(), out.begin() + kFrequency);
  }
  // Integers need no comparison, as an unchanged value stores the same bytes again.
  pc::StoreS32(out.data() + kNumber, rec.Number);
  UpdateTextField(out, kCall, rec.Call);
  UpdateTextField(out, kLocator, rec.Locator);
  UpdateTextField(out, kIndexedTextA, rec.IndexedTextA);
  pc::StoreS32(out.data() + kDate, rec.Date);
  pc::StoreS32(out.data() + kTime, rec.Time);
  UpdateTextField(out, kInfoText, rec.InfoText);
  UpdateTextField(out, kLongInfoText, rec.LongInfoText);
  out[kMark] = uint8_t(rec.Mark);
  UpdateTextField(out, kOwnLocator, rec.OwnLocator);
  UpdateTextField(out, kIndexedTextB, rec.IndexedTextB);
  UpdateTextField(out, kCountry, rec.Country);
  return true;
}

MapPositionRecord DecodeMapPosition(std::span<const uint8_t, position_layout::kLength> bytes) {
  using namespace position_layout;
  MapPositionRecord rec;
  std::copy(bytes.begin(), bytes.end(), rec.Raw.begin());
  rec.PositionName = ReadTextField(bytes, kPositionName);
  rec.X = pc::LoadS16(bytes.data() + kX);
  rec.Y = pc::LoadS16(bytes.data() + kY);
  return rec;
}

std::array<uint8_t, position_layout::kLength> EncodeMapPosition(const MapPositionRecord& rec) {
  using namespace position_layout;
  std::array<uint8_t, kLength> out = rec.Raw;
  UpdateTextField(out, kPositionName, rec.PositionName);
  pc::StoreS16(out.data() + kX, rec.X);
  pc::StoreS16(out.data() + kY, rec.Y);
  return out;
}
