#pragma once
// The records of the three station files, byte for byte as they lie in the data files, and the
// stored form of a real number (`SixByteReal`).
//
// Integers are little-endian. A counted text field of maximum length N takes N + 1 bytes: the
// length byte, then the characters. A length byte above N is a lie of the file; the text is read
// as the N characters of the field and never beyond it.
//
// Each record type keeps the whole record as it was read (`Raw`). Encoding starts from those
// bytes and writes only the fields whose value changed, so the bytes the map modes do not read
// (the free-chain link, the log record's unused stretches, the tail of a text field behind its
// length) stay as they are in the file, and Decode followed by Encode gives the same bytes.
//
// PrefixRecord, record length 81 (prefix file ZIMPREF):
//
//   OFFSET  SIZE  FIELD
//   0       4     free-chain link while the slot is deleted; not read here
//   4       7     Prefix      text, max 6
//   11      13    Country     text, max 12
//   24      3     ShortText   text, max 2
//   27      40    LongText    text, max 39
//   67      14    Locator     text, max 13
//
// LogRecord, record length 651 (log file ZIMLOG; record 1 is the own station):
//
//   OFFSET  SIZE  FIELD
//   0       4     free-chain link while the slot is deleted; not read here
//   4       4     Number        int32
//   8       15    Call          text, max 14
//   23      14    Locator       text, max 13
//   37      14    IndexedTextA  text, max 13
//   51      4     Date          int32, day number (day 0 is 1 January 1600)
//   55      4     Time          int32, seconds since midnight
//   59      6     Frequency     SixByteReal, MHz
//   65      29    InfoText      text, max 28
//   94      80    LongInfoText  text, max 79
//   174     1     Mark          one character
//   175     11    not read here
//   186     14    OwnLocator    text, max 13 (the same length as Locator; read from record 1)
//   200     5     not read here
//   205     7     IndexedTextB  text, max 6
//   212     13    Country       text, max 12 (the same length as PrefixRecord.Country, which
//                               it is compared with)
//   225     426   not read here
//
// MapPositionRecord, record length 33 (map position file ZIMPOS):
//
//   OFFSET  SIZE  FIELD
//   0       4     free-chain link while the slot is deleted; not read here
//   4       25    PositionName  text, max 24 ("DL/W-AKTUEL", "LOC-FELD/JO31")
//   29      2     X             int16, pixel column on the map picture
//   31      2     Y             int16, pixel row; X + Y <= 0 means no position
//
// SixByteReal, 6 bytes: byte 0 the binary exponent e with bias 129 (e = 0: the value 0), bytes 1
// to 5 a 39-bit fraction f (byte 1 least significant, bits 0-6 of byte 5 most significant), bit 7
// of byte 5 the sign s. Value: (-1)^s * 2^(e - 129) * (1 + f / 2^39).
//   3.5    82 00 00 00 00 60
//   160    88 00 00 00 00 20
//   144.3  88 CD CC CC 4C 10
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// --- SixByteReal -----------------------------------------------------------------------------

using SixByteReal = std::array<uint8_t, 6>;

// The exact value of a stored real (every SixByteReal fits a double). Exponent byte 0 gives 0
// whatever the other bytes hold.
double SixByteRealToDouble(const SixByteReal& bytes);

// The stored form of `value`: the fraction is rounded to the nearest of 39 bits (halfway cases
// to the even fraction), which may carry into the exponent. Zero (either sign) is six zero bytes.
// Refused (nullopt): NaN, infinities, and magnitudes whose exponent byte would fall outside
// 1..255: below 2^-128 (after rounding) or of 2^127 and above. A value is never wrapped, and a
// tiny one is not flushed to zero.
std::optional<SixByteReal> DoubleToSixByteReal(double value);

// `value` rounded to the precision a SixByteReal holds (NaN when it cannot be stored).
double RoundToSixByteReal(double value);

// --- counted text fields -----------------------------------------------------------------------

struct TextField {
  size_t offset;
  size_t max;  // characters; the field takes max + 1 bytes
  constexpr size_t end() const { return offset + 1 + max; }
};

// The text of a counted field, its length capped at the field's maximum.
std::string ReadTextField(std::span<const uint8_t> record, TextField field);
// Writes `text` (cut to the maximum) with its length byte; the rest of the field becomes zero.
void WriteTextField(std::span<uint8_t> record, TextField field, const std::string& text);

// --- the three layouts -------------------------------------------------------------------------

namespace prefix_layout {
constexpr size_t kLength = 81;
constexpr TextField kPrefix{4, 6};
constexpr TextField kCountry{11, 12};
constexpr TextField kShortText{24, 2};
constexpr TextField kLongText{27, 39};
constexpr TextField kLocator{67, 13};
static_assert(kPrefix.end() == kCountry.offset && kCountry.end() == kShortText.offset &&
              kShortText.end() == kLongText.offset && kLongText.end() == kLocator.offset &&
              kLocator.end() == kLength);
}  // namespace prefix_layout

namespace log_layout {
constexpr size_t kLength = 651;
constexpr size_t kNumber = 4;
constexpr TextField kCall{8, 14};
constexpr TextField kLocator{23, 13};
constexpr TextField kIndexedTextA{37, 13};
constexpr size_t kDate = 51;
constexpr size_t kTime = 55;
constexpr size_t kFrequency = 59;
constexpr TextField kInfoText{65, 28};
constexpr TextField kLongInfoText{94, 79};
constexpr size_t kMark = 174;
constexpr TextField kOwnLocator{186, 13};
constexpr TextField kIndexedTextB{205, 6};
constexpr TextField kCountry{212, 12};
static_assert(kCall.end() == kLocator.offset && kLocator.end() == kIndexedTextA.offset &&
              kIndexedTextA.end() == kDate && kFrequency + 6 == kInfoText.offset &&
              kInfoText.end() == kLongInfoText.offset && kLongInfoText.end() == kMark);
static_assert(kOwnLocator.end() <= kIndexedTextB.offset, "OwnLocator ends before offset 205");
static_assert(kIndexedTextB.end() == kCountry.offset && kCountry.end() <= kLength);
}  // namespace log_layout

namespace position_layout {
constexpr size_t kLength = 33;
constexpr TextField kPositionName{4, 24};
constexpr size_t kX = 29;
constexpr size_t kY = 31;
static_assert(kPositionName.end() == kX && kY + 2 == kLength);
}  // namespace position_layout

static_assert(log_layout::kCountry.max == prefix_layout::kCountry.max,
              "the log record's Country is compared with the prefix record's");

struct PrefixRecord {
  std::string Prefix;
  std::string Country;
  std::string ShortText;
  std::string LongText;
  std::string Locator;
  std::array<uint8_t, prefix_layout::kLength> Raw{};
};

struct LogRecord {
  int32_t Number = 0;
  std::string Call;
  std::string Locator;
  std::string IndexedTextA;
  int32_t Date = 0;
  int32_t Time = 0;
  double Frequency = 0;  // MHz, exactly the stored SixByteReal's value
  std::string InfoText;
  std::string LongInfoText;
  char Mark = 0;
  std::string OwnLocator;
  std::string IndexedTextB;
  std::string Country;
  std::array<uint8_t, log_layout::kLength> Raw{};
};

struct MapPositionRecord {
  std::string PositionName;
  int16_t X = 0;
  int16_t Y = 0;
  std::array<uint8_t, position_layout::kLength> Raw{};
};

PrefixRecord DecodePrefixRecord(std::span<const uint8_t, prefix_layout::kLength> bytes);
LogRecord DecodeLogRecord(std::span<const uint8_t, log_layout::kLength> bytes);
MapPositionRecord DecodeMapPosition(std::span<const uint8_t, position_layout::kLength> bytes);

// The record bytes: `Raw` with every changed field written over it (texts cut to their fields).
std::array<uint8_t, prefix_layout::kLength> EncodePrefixRecord(const PrefixRecord& rec);
std::array<uint8_t, position_layout::kLength> EncodeMapPosition(const MapPositionRecord& rec);
// Nullopt when `Frequency` cannot be stored as a SixByteReal.
std::optional<std::array<uint8_t, log_layout::kLength>> EncodeLogRecord(const LogRecord& rec);
// The same into `out`; false (out then undefined) when the frequency has no SixByteReal.
bool EncodeLogRecord(const LogRecord& rec, std::span<uint8_t, log_layout::kLength> out);
