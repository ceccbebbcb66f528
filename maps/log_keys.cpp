#include "maps/log_keys.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/dates.h"

namespace {

const AmateurBand* FindBand(double frequency_mhz) {
  // The band edges as SixByteReals, rounded once.
  static const std::array<std::array<double, 2>, kAmateurBands.size()> edges = [] {
    std::array<std::array<double, 2>, kAmateurBands.size()> out{};
    for (size_t i = 0; i < kAmateurBands.size(); ++i) {
      out[i] = {RoundToSixByteReal(kAmateurBands[i].lo_mhz), RoundToSixByteReal(kAmateurBands[i].hi_mhz)};
    }
    return out;
  }();
  const double f = RoundToSixByteReal(frequency_mhz);
  if (std::isnan(f)) return nullptr;
  for (size_t i = 0; i < kAmateurBands.size(); ++i) {
    if (edges[i][0] <= f && f < edges[i][1]) return &kAmateurBands[i];
  }
  return nullptr;
}

const char* BandLabelOf(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->label : kNoBandLabel;
}

std::string SortKeyText(const std::array<uint8_t, 4>& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

}  // namespace

double BandOfFrequency(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->metres : 0;
}

std::string BandLabel(double frequency_mhz) { return BandLabelOf(frequency_mhz); }

std::string BaseCall(const std::string& call) {
  std::string_view base = call;
  // Positions count from 1, as an operator reads a call; npos + 1 is 0, "no slash".
  size_t p = base.find('/') + 1;
  if (p < 5) base = base.substr(p);
  p = base.find('/') + 1;
  if (p > 4) base = base.substr(0, p - 1);
  std::string out(base);
  if (out.size() < 14) out.resize(14, ' ');
  return out;
}

std::string DateSortKey(int32_t day_number) { return SortKeyText(pc::DaySortKey(day_number)); }
std::string TimeSortKey(int32_t seconds) { return SortKeyText(pc::TimeSortKey(seconds)); }

namespace {

// `head` followed by the date and time sort keys.
std::string WithDateTime(std::string_view head, const std::string& date_time) {
  std::string text;
  text.reserve(head.size() + date_time.size());
  text.append(head);
  text.append(date_time);
  return text;
}

// Key `key_no`'s text, given the parts several keys share.
std::string KeyText(const LogRecord& rec, int key_no, const std::string& date_time,
                    const char* band_label) {
  std::string text;
  switch (key_no) {
    case 1: {
      char number[16];
      const auto end = std::to_chars(number, number + sizeof number, rec.Number).ptr;
      const size_t digits = size_t(end - number);
      text.assign(digits < 10 ? 10 - digits : 0, ' ');
      text.append(number, digits);
      break;
    }
    case 2: text = WithDateTime(BaseCall(rec.Call), date_time); break;
    case 3: text = date_time; break;
    case 4: text = WithDateTime(rec.Locator, date_time); break;
    case 5: text = WithDateTime(rec.Country, date_time); break;
    case 6: text = WithDateTime(rec.IndexedTextB, date_time); break;
    case 7: text = WithDateTime(rec.IndexedTextA, date_time); break;
    case 8: text = rec.Locator; break;
    case 9: text = rec.Country; break;
    case 10: text = rec.IndexedTextB; break;
    case 11: text = rec.IndexedTextA; break;
    case 12:
      text = band_label;
      text += rec.Locator.size() < 4 ? std::string_view(" ") : std::string_view(rec.Locator).substr(0, 4);
      break;
    default: break;
  }
  if (text.size() > kLogKeyTextMax) text.resize(kLogKeyTextMax);
  return text;
}

}  // namespace

std::string LogKeyText(const LogRecord& rec, int key_no) {
  const std::string date_time = DateSortKey(rec.Date) + TimeSortKey(rec.Time);
  return KeyText(rec, key_no, date_time, key_no == 12 ? BandLabelOf(rec.Frequency) : kNoBandLabel);
}

std::array<std::string, kLogKeyCount> LogKeyTexts(const LogRecord& rec) {
  const std::string date_time = DateSortKey(rec.Date) + TimeSortKey(rec.Time);
  const char* band_label = BandLabelOf(rec.Frequency);
  std::array<std::string, kLogKeyCount> texts;
  for (int k = 1; k <= kLogKeyCount; ++k) texts[size_t(k - 1)] = KeyText(rec, k, date_time, band_label);
  return texts;
}
