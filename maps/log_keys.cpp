#include "maps/log_keys.h"

#include <cmath>
#include <cstdio>

#include "platform/dates.h"

namespace {

const AmateurBand* FindBand(double frequency_mhz) {
  const double f = RoundToSixByteReal(frequency_mhz);
  if (std::isnan(f)) return nullptr;
  for (const AmateurBand& band : kAmateurBands) {
    if (RoundToSixByteReal(band.lo_mhz) <= f && f < RoundToSixByteReal(band.hi_mhz)) return &band;
  }
  return nullptr;
}

std::string SortKeyText(const std::array<uint8_t, 4>& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

}  // namespace

double BandOfFrequency(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->metres : 0;
}

std::string BandLabel(double frequency_mhz) {
  const AmateurBand* band = FindBand(frequency_mhz);
  return band ? band->label : kNoBandLabel;
}

std::string BaseCall(const std::string& call) {
  std::string base = call;
  // Positions count from 1, as an operator reads a call; npos + 1 is 0, "no slash".
  size_t p = base.find('/') + 1;
  if (p < 5) base = base.substr(p);
  p = base.find('/') + 1;
  if (p > 4) base = base.substr(0, p - 1);
  if (base.size() < 14) base.resize(14, ' ');
  return base;
}

std::string DateSortKey(int32_t day_number) { return SortKeyText(pc::DaySortKey(day_number)); }
std::string TimeSortKey(int32_t seconds) { return SortKeyText(pc::TimeSortKey(seconds)); }

std::string LogKeyText(const LogRecord& rec, int key_no) {
  const std::string date_time = DateSortKey(rec.Date) + TimeSortKey(rec.Time);
  std::string text;
  switch (key_no) {
    case 1: {
      char number[16];
      std::snprintf(number, sizeof number, "%10ld", long(rec.Number));
      text = number;
      break;
    }
    case 2: text = BaseCall(rec.Call) + date_time; break;
    case 3: text = date_time; break;
    case 4: text = rec.Locator + date_time; break;
    case 5: text = rec.Country + date_time; break;
    case 6: text = rec.IndexedTextB + date_time; break;
    case 7: text = rec.IndexedTextA + date_time; break;
    case 8: text = rec.Locator; break;
    case 9: text = rec.Country; break;
    case 10: text = rec.IndexedTextB; break;
    case 11: text = rec.IndexedTextA; break;
    case 12:
      text = BandLabel(rec.Frequency) + (rec.Locator.size() < 4 ? " " : rec.Locator.substr(0, 4));
      break;
    default: break;
  }
  if (text.size() > kLogKeyTextMax) text.resize(kLogKeyTextMax);
  return text;
}
