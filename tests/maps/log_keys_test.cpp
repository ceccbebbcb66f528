// The log file's key texts, the base-call rule and the band table.
#include <gtest/gtest.h>

#include <cmath>

#include "maps/log_keys.h"
#include "platform/dates.h"
#include "tests/maps/station_fixture.h"

namespace {

using station_test::Contact;

// Builds the string byte by byte, because one made from a literal would end at the first zero
// byte, and the date and time keys contain zeros.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// The rows fit one rule: up to three characters before the first slash are a prefix and are
// dropped, and the part up to the next slash is kept. Four or more are the call itself. So
// HB0/DL1ABC/P gives DL1ABC, but VP2E/G3ABC gives VP2E.
TEST(LogKeys, BaseCalls) {
  const struct {
    const char* call;
    const char* base;
  } cases[] = {
      {"DL/G3ABC/P", "G3ABC"},
      {"OE2XYZ/M", "OE2XYZ"},
      {"G3ABC/P", "G3ABC"},
      {"DL1ABC", "DL1ABC"},
      {"/P", "P"},
      {"HB0/DL1ABC/P", "DL1ABC"},
      {"4U1ITU/A", "4U1ITU"},
      {"VP2E/G3ABC", "VP2E"},
      {"DL1ABC/", "DL1ABC"},
      {"ABCDE/FG/HI", "ABCDE"},
      {"AB/C", "C"},
      {"DL/AB", "AB"},
      {"", ""},
      {"KH6/", ""},
      {"ABCD/X", "ABCD"},
  };
  for (const auto& c : cases) {
    std::string expected = c.base;
    // Pads to 14 and, through max, would leave a longer expected call uncut.
    expected.resize(std::max<size_t>(expected.size(), 14), ' ');
    EXPECT_EQ(BaseCall(c.call), expected) << c.call;
  }
  // A base call of 14 characters is not padded further.
  EXPECT_EQ(BaseCall("ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN");
}

TEST(LogKeys, EveryKeyText) {
  LogRecord r = Contact(42, "DL/G3ABC/P", "JO31LL", "GERMANY", 0x00012345, 3661, 144.3);
  r.IndexedTextA = "TEXTA";
  r.IndexedTextB = "TB";
  const std::string d = Bytes({0x00, 0x01, 0x23, 0x45});
  // 3661 seconds is 0x0E4D. The high byte comes first, so comparing keys as text puts non-negative
  // dates and times in numeric order.
  const std::string t = Bytes({0x00, 0x00, 0x0E, 0x4D});
  EXPECT_EQ(DateSortKey(r.Date), d);
  EXPECT_EQ(TimeSortKey(r.Time), t);
  // Indexed by key number, so entry 0 is only a filler. Keys 2 to 7 end in date and time, keys 8
  // to 11 are the bare fields, and key 12 joins band label and square. The B text comes before the
  // A text in both groups.
  const std::string expected[kLogKeyCount + 1] = {
      "",
      "        42",
      "G3ABC         " + d + t,
      d + t,
      "JO31LL" + d + t,
      "GERMANY" + d + t,
      "TB" + d + t,
      "TEXTA" + d + t,
      "JO31LL",
      "GERMANY",
      "TB",
      "TEXTA",
      "  2JO31",
  };
  for (int k = 1; k <= kLogKeyCount; ++k) EXPECT_EQ(LogKeyText(r, k), expected[k]) << "key " << k;
  // 14 characters of padded call and 4 bytes each of date and time.
  EXPECT_EQ(LogKeyText(r, 2).size(), 22u);
  // Numbers just outside 1 to 12 give an empty key.
  EXPECT_EQ(LogKeyText(r, 0), "");
  EXPECT_EQ(LogKeyText(r, 13), "");

  // Key 1: right-aligned in 10, wider numbers not cut.
  r.Number = -2147483647 - 1;
  EXPECT_EQ(LogKeyText(r, 1), "-2147483648");
  r.Number = 1234567890;
  EXPECT_EQ(LogKeyText(r, 1), "1234567890");
}

// The keys made straight from a record's stored bytes, into buffers of any room, are the keys of
// the record the bytes decode to: texts longer than their fields cut, the frequency rounded.
TEST(LogKeys, KeysOfStoredBytesAreTheKeysOfTheDecodedRecord) {
  LogRecord r = Contact(7, "PA/DL1ABCDEFGHIJKLMN/P", "JO31LLAA99XX", "A COUNTRY TOO LONG",
                        pc::DayNumberFromDate(2024, 2, 29), 86399, 14.0749999999);
  r.IndexedTextA = "A NAME THAT DOES NOT FIT";
  r.IndexedTextB = "STATE7";
  const auto bytes = EncodeLogRecord(r);
  // The encoding can fail, so the result is checked before it is dereferenced.
  ASSERT_TRUE(bytes);
  const LogRecord stored = DecodeLogRecord(*bytes);
  const LogKeyFields fields = StoredKeyFields(*bytes);
  // Runs one past both ends of the valid key numbers, so the empty keys are compared too.
  for (int k = 0; k <= kLogKeyCount + 1; ++k) {
    const std::string expected = LogKeyText(stored, k);
    for (const size_t room : {size_t(0), size_t(3), size_t(8), size_t(22), kLogKeyTextMax}) {
      char out[kLogKeyTextMax];
      const size_t n = LogKeyTextInto(fields, k, out, room);
      // The returned length bounds the text, as keys may hold zero bytes. A short buffer receives
      // the beginning of the key: room 3 gives the first 3 characters.
      EXPECT_EQ(std::string(out, n), expected.substr(0, room)) << "key " << k << " room " << room;
    }
  }
}

TEST(LogKeys, BandKeyTexts) {
  const struct {
    double mhz;
    const char* locator;
    const char* key;
  } cases[] = {
      {144.3, "JO31LL", "  2JO31"}, {1.85, "JO31LL", "180JO31"},   {5.0, "JO31LL", "   JO31"},
      {144.3, "JO", "  2 "},        {144.3, "", "  2 "},           {18.1, "IO91", " 16IO91"},
      {432.1, "JO3", " 70 "},       {1296.0, "JN58TD", " 23JN58"},
  };
  for (const auto& c : cases) {
    const LogRecord r = Contact(1, "X", c.locator, "", 0, 0, c.mhz);
    EXPECT_EQ(LogKeyText(r, 12), c.key) << c.mhz << " " << c.locator;
  }
}

TEST(LogKeys, BandsAndTheirEdges) {
  const struct {
    double mhz;
    double band;
  } cases[] = {
      {0.1357, 2200}, {0.1378, 0},  {0.475, 630}, {0.479, 0},        {1.7, 160},    {1.69999, 0},
      {1.99999, 160}, {2.0, 0},     {3.5, 80},    {3.8, 80},         {3.9, 80},     {4.0, 0},
      {5.0, 0},       {5.3305, 60}, {5.4, 60},    {7.0, 40},         {7.15, 40},    {7.3, 0},
      {10.1, 30},     {10.15, 0},   {14.0, 20},   {14.35, 0},        {18.068, 16},  {18.0679, 0},
      {18.167, 16},   {18.168, 0},  {21.0, 15},   {21.45, 0},        {24.89, 12},   {24.99, 0},
      {28.0, 10},     {29.7, 0},    {50, 6},      {53.9, 6},         {54, 0},       {70.2, 4},
      {144.0, 2},     {145.999, 2}, {146.52, 2},  {148.0, 0},        {223.5, 125},  {420, 70},
      {446.0, 70},    {450, 0},     {915, 33},    {1240, 23},        {1300, 0},     {2300, 13},
      {2449.9, 13},   {2450, 0},    {3400, 9},    {5760, 5},         {10368, 3},    {24048, 0},
      {0.0, 0},       {-144.3, 0},  {1e300, 0},   {std::nan(""), 0}, {INFINITY, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BandOfFrequency(c.mhz), c.band) << c.mhz;
  // A frequency that rounds to a band edge as a stored real counts as the edge.
  EXPECT_EQ(BandOfFrequency(std::nextafter(144.0, 0.0)), 2);
  // No band ever gives 0, and no two share a number (the locator map marks by it) or a label
  // (key 12 holds it); the bands do not overlap.
  for (const AmateurBand& b : kAmateurBands) {
    EXPECT_NE(b.metres, 0);
    EXPECT_EQ(std::string(b.label).size(), 3u) << b.label;
    EXPECT_EQ(BandOfFrequency(b.lo_mhz), b.metres) << b.label;
    EXPECT_EQ(BandLabel(b.lo_mhz), b.label);
    for (const AmateurBand& other : kAmateurBands) {
      if (&other == &b) continue;
      EXPECT_NE(other.metres, b.metres) << b.label;
      EXPECT_NE(std::string(other.label), b.label);
      // Because the upper edge is excluded, two bands may touch at an edge without overlapping.
      EXPECT_TRUE(other.hi_mhz <= b.lo_mhz || other.lo_mhz >= b.hi_mhz) << b.label << other.label;
    }
  }
  EXPECT_EQ(BandLabel(5.0), "   ");
}

TEST(LogKeys, EveryBandOfTheOldTableKeepsItsNumberLabelAndFrequencies) {
  // The table the log files written before were keyed with.
  const AmateurBand old[] = {
      {1.7, 2.0, 160, "180"},   {3.5, 3.8, 80, " 80"},     {7.0, 7.1, 40, " 40"},
      {10.1, 10.15, 30, " 30"}, {14.0, 14.35, 20, " 20"},  {18.068, 18.168, 16, " 16"},
      {21.0, 21.45, 15, " 15"}, {24.89, 24.99, 12, " 12"}, {28.0, 29.7, 10, " 10"},
      {50, 52, 6, "  6"},       {144, 146, 2, "  2"},      {430, 440, 70, " 70"},
      {1240, 1300, 23, " 23"},  {2300, 2450, 13, " 13"},
  };
  for (const AmateurBand& b : old) {
    // Takes the lower edge, the middle and a point just under the excluded upper edge. The factor
    // keeps that point far enough away not to round up to the edge itself: for 146 it is about
    // 145.99999985.
    for (double f : {b.lo_mhz, (b.lo_mhz + b.hi_mhz) / 2, b.hi_mhz * (1 - 1e-9)}) {
      EXPECT_EQ(BandOfFrequency(f), b.metres) << f;
      EXPECT_EQ(BandLabel(f), b.label) << f;
    }
  }
}

}  // namespace
