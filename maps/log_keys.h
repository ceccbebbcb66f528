#pragma once
// The key texts a log record has in the log file's twelve indexes, and the amateur band of a
// frequency.
//
//   KEY  TEXT                                          (D, T: 4-byte sort keys of Date and Time)
//   1    Number right-aligned in 10 (wider numbers are not cut)
//   2    base call of Call, padded with blanks to 14, + D + T
//   3    D + T
//   4    Locator + D + T
//   5    Country + D + T
//   6    IndexedTextB + D + T
//   7    IndexedTextA + D + T
//   8    Locator
//   9    Country
//   10   IndexedTextB
//   11   IndexedTextA
//   12   band label (3 characters) + the first 4 characters of Locator (one blank instead when
//        Locator is shorter than 4)
//
// The sort keys hold the 32-bit value most significant byte first, so the texts sort like the
// numbers for values that are not negative.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maps/station_records.h"

constexpr int kLogKeyCount = 12;
constexpr size_t kLogKeyTextMax = 80;

// Amateur bands, half-open ranges lo <= f < hi in MHz: each as wide as the widest current
// allocation of the three IARU regions (80 m up to 4 MHz as in Region 2, 2 m up to 148 MHz,
// 70 cm from 420 to 450 MHz), 60 m over every national allocation (the ADIF band's edges). The
// bands of the old table and their labels are as they were, only wider, so a frequency that had
// a band keeps it and stored key-12 entries read as before.
//
// `metres` is the band's number: metres down to 2 m, centimetres from 1.25 m (125) on, as 70, 23
// and 13 always counted; 6 cm counts 5 (its waves are 5.2 cm long) since 6 is the 6 m band. No
// two bands share a number or a label. The lowest HF band's label is "180" while its number is
// 160: key-12 entries stored by the suite carry that label.
struct AmateurBand {
  double lo_mhz;
  double hi_mhz;
  int metres;
  const char* label;
};
constexpr std::array<AmateurBand, 23> kAmateurBands = {{
    {0.1357, 0.1378, 2200, "2K2"},
    {0.472, 0.479, 630, "630"},
    {1.7, 2.0, 160, "180"},
    {3.5, 4.0, 80, " 80"},
    {5.06, 5.45, 60, " 60"},
    {7.0, 7.3, 40, " 40"},
    {10.1, 10.15, 30, " 30"},
    {14.0, 14.35, 20, " 20"},
    {18.068, 18.168, 16, " 16"},
    {21.0, 21.45, 15, " 15"},
    {24.89, 24.99, 12, " 12"},
    {28.0, 29.7, 10, " 10"},
    {50, 54, 6, "  6"},
    {69.9, 71, 4, "  4"},
    {144, 148, 2, "  2"},
    {219, 225, 125, "125"},
    {420, 450, 70, " 70"},
    {902, 928, 33, " 33"},
    {1240, 1300, 23, " 23"},
    {2300, 2450, 13, " 13"},
    {3300, 3500, 9, "  9"},
    {5650, 5925, 5, "  5"},
    {10000, 10500, 3, "  3"},
}};
constexpr const char* kNoBandLabel = "   ";

// The band of a frequency as its number of metres; 0 for a frequency in no band (and for NaN).
// The frequency and the band edges are compared as the SixByteReals nearest to them, the form in
// which the log file stores frequencies: a typed 144 is in the 2 m band, a typed 146 is not.
double BandOfFrequency(double frequency_mhz);
// The band's key-12 label, "   " for no band.
std::string BandLabel(double frequency_mhz);

// The call as key 2 sorts it: a prefix of up to 3 characters before the first "/" is dropped
// (DL/G3ABC/P: G3ABC/P), then a suffix after a "/" at position 5 or later (G3ABC/P: G3ABC;
// OE2XYZ/M: OE2XYZ); then blanks up to 14 characters.
std::string BaseCall(const std::string& call);

// The 4-character sort keys of a day number and of seconds since midnight.
std::string DateSortKey(int32_t day_number);
std::string TimeSortKey(int32_t seconds);

// The key text `rec` has in index `key_no` (1..12), at most 80 characters; empty for any other
// key number.
std::string LogKeyText(const LogRecord& rec, int key_no);
// The texts of keys 1..12 at once, as LogKeyText gives them.
std::array<std::string, kLogKeyCount> LogKeyTexts(const LogRecord& rec);

// The fields the key texts are made of, as views: of a LogRecord's texts, or of the bytes of a
// stored record (its texts as they are stored, cut to their fields, and the frequency as its
// SixByteReal gives it). The record or the bytes must outlive the views.
struct LogKeyFields {
  int32_t number = 0;
  std::string_view call;
  std::string_view locator;
  std::string_view country;
  std::string_view indexed_text_a;
  std::string_view indexed_text_b;
  int32_t date = 0;
  int32_t time = 0;
  double frequency = 0;
};
LogKeyFields KeyFieldsOf(const LogRecord& rec);
LogKeyFields StoredKeyFields(std::span<const uint8_t, log_layout::kLength> bytes);

// Writes the text of key `key_no` into `out`, at most `room` bytes (the text is cut there, and
// at 80), and returns its length: the text LogKeyText gives, without a string.
size_t LogKeyTextInto(const LogKeyFields& fields, int key_no, char* out, size_t room);
