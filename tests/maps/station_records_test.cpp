// The station records byte for byte: SixByteReal both ways, the three layouts, lying length
// bytes capped at their fields, and the bytes not read here kept as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "maps/station_records.h"

namespace {

struct RealCase {
  double value;
  SixByteReal bytes;
};

TEST(SixByteReal, ExamplesBothWaysExactToTheBit) {
  const RealCase cases[] = {
      {3.5, {0x82, 0x00, 0x00, 0x00, 0x00, 0x60}},
      {160, {0x88, 0x00, 0x00, 0x00, 0x00, 0x20}},
      {144.3, {0x88, 0xCD, 0xCC, 0xCC, 0x4C, 0x10}},
      {-3.5, {0x82, 0x00, 0x00, 0x00, 0x00, 0xE0}},
      {1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // The extremes: exponent byte 255 with every fraction bit, and exponent byte 1.
      {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::ldexp(1.0, -128), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const RealCase& c : cases) {
    const std::optional<SixByteReal> encoded = DoubleToSixByteReal(c.value);
    ASSERT_TRUE(encoded.has_value()) << c.value;
    EXPECT_EQ(*encoded, c.bytes) << c.value;
    // Decoding gives the stored value exactly (144.3 itself is not one).
    EXPECT_EQ(SixByteRealToDouble(c.bytes), c.value == 144.3 ? RoundToSixByteReal(144.3) : c.value)
        << c.value;
  }
  // 144.3 is not a SixByteReal: the stored value is the nearest one, within half a unit of the
  // 40th bit.
  EXPECT_NEAR(SixByteRealToDouble(*DoubleToSixByteReal(144.3)), 144.3, std::ldexp(128.0, -40));
}

TEST(SixByteReal, ValuesOutsideTheRangeAreRefusedNeverWrapped) {
  const double refused[] = {
      std::nan(""),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::ldexp(1.0, 127),
      -std::ldexp(1.0, 127),
      1e300,
      std::ldexp(2.0 - std::ldexp(1.0, -41), 126),  // rounds up to 2^127
      std::ldexp(1.0, -129),                        // below the smallest, not flushed to 0
      -1e-300,
      std::numeric_limits<double>::denorm_min(),
  };
  for (double v : refused) {
    EXPECT_FALSE(DoubleToSixByteReal(v).has_value()) << v;
    EXPECT_TRUE(std::isnan(RoundToSixByteReal(v))) << v;
  }
}

TEST(SixByteReal, RoundsToTheNearestAndDecodesExactly) {
  // Halfway between two 39-bit fractions goes to the even one; just above it goes up.
  const double one_ulp = std::ldexp(1.0, -39);
  EXPECT_EQ(RoundToSixByteReal(1.0 + one_ulp / 2), 1.0);
  EXPECT_EQ(RoundToSixByteReal(1.0 + 3 * one_ulp / 2), 1.0 + 2 * one_ulp);
  EXPECT_EQ(RoundToSixByteReal(1.0 + one_ulp * 0.51), 1.0 + one_ulp);
  // A carry out of the fraction moves the exponent.
  EXPECT_EQ(*DoubleToSixByteReal(2.0 - one_ulp / 4), *DoubleToSixByteReal(2.0));
  // Exponent byte 0 is the value 0 whatever else the bytes hold.
  EXPECT_EQ(SixByteRealToDouble({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF}), 0.0);

  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-120, 120);
  for (int i = 0; i < 2000; ++i) {
    const double v = std::ldexp(mantissa(random), exponent(random)) * (i % 2 ? -1 : 1);
    const std::optional<SixByteReal> stored = DoubleToSixByteReal(v);
    ASSERT_TRUE(stored.has_value()) << v;
    const double back = SixByteRealToDouble(*stored);
    EXPECT_LE(std::fabs(back - v), std::ldexp(std::fabs(v), -40)) << v;
    EXPECT_EQ(DoubleToSixByteReal(back), stored) << "a stored value encodes to itself: " << v;
  }
}

TEST(StationRecords, FieldsLieAtTheirOffsets) {
  LogRecord log;
  log.Number = 0x01020304;
  log.Call = "DL/G3ABC/P";
  log.Locator = "JO31LL";
  log.IndexedTextA = "A";
  log.Date = 150000;
  log.Time = 3600;
  log.Frequency = 144.3;
  log.InfoText = "59";
  log.LongInfoText = "long";
  log.Mark = '*';
  log.OwnLocator = "JO31AB";
  log.IndexedTextB = "B";
  log.Country = "GERMANY";
  const auto bytes = *EncodeLogRecord(log);
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[8], 10);
  EXPECT_EQ(bytes[9], 'D');
  EXPECT_EQ(bytes[23], 6);
  EXPECT_EQ(bytes[24], 'J');
  EXPECT_EQ(bytes[37], 1);
  EXPECT_EQ(bytes[38], 'A');
  EXPECT_EQ(bytes[51] | bytes[52] << 8 | bytes[53] << 16, 150000);
  EXPECT_EQ(bytes[55] | bytes[56] << 8, 3600);
  EXPECT_EQ(bytes[59], 0x88);
  EXPECT_EQ(bytes[64], 0x10);
  EXPECT_EQ(bytes[65], 2);
  EXPECT_EQ(bytes[94], 4);
  EXPECT_EQ(bytes[174], '*');
  EXPECT_EQ(bytes[186], 6);
  EXPECT_EQ(bytes[187], 'J');
  EXPECT_EQ(bytes[205], 1);
  EXPECT_EQ(bytes[206], 'B');
  EXPECT_EQ(bytes[212], 7);
  EXPECT_EQ(bytes[213], 'G');

  PrefixRecord prefix;
  prefix.Prefix = "DL";
  prefix.Country = "GERMANY";
  prefix.ShortText = "EU";
  prefix.LongText = "Federal Republic";
  prefix.Locator = "JO31";
  const auto p = EncodePrefixRecord(prefix);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[5], 'D');
  EXPECT_EQ(p[11], 7);
  EXPECT_EQ(p[24], 2);
  EXPECT_EQ(p[27], 16);
  EXPECT_EQ(p[67], 4);
  EXPECT_EQ(p[68], 'J');

  MapPositionRecord pos;
  pos.PositionName = "DL/W-AKTUEL";
  pos.X = 330;
  pos.Y = -2;
  const auto m = EncodeMapPosition(pos);
  EXPECT_EQ(m[4], 11);
  EXPECT_EQ(m[29] | m[30] << 8, 330);
  EXPECT_EQ(m[31], 0xFE);
  EXPECT_EQ(m[32], 0xFF);
  EXPECT_EQ(DecodeMapPosition(m).Y, -2);
}

TEST(StationRecords, LyingLengthBytesAreCappedAtTheirFields) {
  std::array<uint8_t, prefix_layout::kLength> p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t('a' + i % 26);
  p[4] = 255;   // Prefix, max 6
  p[67] = 200;  // Locator, max 13: the last field, the length must not reach past the record
  const PrefixRecord prefix = DecodePrefixRecord(p);
  EXPECT_EQ(prefix.Prefix, std::string(reinterpret_cast<const char*>(&p[5]), 6));
  EXPECT_EQ(prefix.Locator.size(), 13u);

  std::array<uint8_t, log_layout::kLength> l{};
  l[186] = 255;  // OwnLocator: capped at 13, never running into IndexedTextB
  l[205] = 7;    // IndexedTextB, max 6
  l[212] = 100;  // Country, max 12
  const LogRecord log = DecodeLogRecord(l);
  EXPECT_EQ(log.OwnLocator.size(), 13u);
  EXPECT_EQ(log.IndexedTextB.size(), 6u);
  EXPECT_EQ(log.Country.size(), 12u);

  std::array<uint8_t, position_layout::kLength> m{};
  m[4] = 30;
  EXPECT_EQ(DecodeMapPosition(m).PositionName.size(), 24u);
  // Longer texts are cut to their fields when they are written.
  PrefixRecord longer;
  longer.Prefix = "ABCDEFGHIJ";
  EXPECT_EQ(DecodePrefixRecord(EncodePrefixRecord(longer)).Prefix, "ABCDEF");
}

TEST(StationRecords, BytesNotReadHereAreKept) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::array<uint8_t, log_layout::kLength> l;
    for (uint8_t& b : l) b = uint8_t(random());
    // Decode and encode give the file's bytes back, lying lengths and field tails included.
    EXPECT_EQ(*EncodeLogRecord(DecodeLogRecord(l)), l) << round;
    std::array<uint8_t, prefix_layout::kLength> p;
    for (uint8_t& b : p) b = uint8_t(random());
    EXPECT_EQ(EncodePrefixRecord(DecodePrefixRecord(p)), p) << round;
    std::array<uint8_t, position_layout::kLength> m;
    for (uint8_t& b : m) b = uint8_t(random());
    EXPECT_EQ(EncodeMapPosition(DecodeMapPosition(m)), m) << round;

    // Changing one field changes only that field's bytes.
    LogRecord log = DecodeLogRecord(l);
    log.Country = "ITALY";
    const auto changed = *EncodeLogRecord(log);
    for (size_t i = 0; i < l.size(); ++i) {
      if (i < log_layout::kCountry.offset || i >= log_layout::kCountry.end()) {
        ASSERT_EQ(changed[i], l[i]) << "byte " << i;
      }
    }
    EXPECT_EQ(DecodeLogRecord(changed).Country, "ITALY");
  }
  // A frequency that cannot be stored is refused, not written.
  LogRecord log;
  log.Frequency = 1e300;
  EXPECT_FALSE(EncodeLogRecord(log).has_value());
}

}  // namespace
