/*
 * Turns day numbers and seconds since midnight into text, weekday numbers and byte keys. The two
 * formatters walk a picture from left to right, replace each code they know with zero-padded
 * digits and copy any other character. Years and seconds are wrapped into range first, because the
 * digit writer cannot show a sign.
 */
#include "platform/dates.h"

#include "platform/machine_clock.h"

namespace pc {
namespace {

// Fills the buffer from the right, so high digits that do not fit are dropped: 1234 in 2 digits
// gives "34". The value must not be negative, and digits must not exceed 8.
void AppendNumber(std::string& out, int value, int digits) {
  char buf[8];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, digits);
}

bool StartsWith(const std::string& s, size_t at, const char* word) {
  return s.compare(at, std::char_traits<char>::length(word), word) == 0;
}

std::array<uint8_t, 4> BigEndian(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

}  // namespace

int32_t TodayDayNumber() {
  const DosDateTime now = DosNow();
  return DayNumberFromDate(now.year, now.month, now.day);
}

int32_t TimeOfDaySeconds() {
  const DosDateTime now = DosNow();
  return ((now.hour % 24) * 3600 + now.minute * 60 + now.second) % 86400;
}

int DayOfWeek(int32_t day_number) {
  // The sum is 64-bit so that the largest day numbers do not overflow. The remainder takes the
  // dividend's sign: day -8 gives -2, which becomes 5.
  const int w = static_cast<int>((static_cast<int64_t>(day_number) + 6) % 7);
  return w < 0 ? w + 7 : w;
}

std::string FormatDate(int32_t day_number, const std::string& picture) {
  const CivilDate date = DateFromDayNumber(day_number);
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    // Tested before "yy", which would otherwise match first and print the short year twice.
    if (StartsWith(picture, i, "yyyy")) {
      AppendNumber(out, ((date.year % 10000) + 10000) % 10000, 4);
      i += 4;
    } else if (StartsWith(picture, i, "yy")) {
      AppendNumber(out, ((date.year % 100) + 100) % 100, 2);
      i += 2;
    } else if (StartsWith(picture, i, "mm")) {
      AppendNumber(out, date.month, 2);
      i += 2;
    } else if (StartsWith(picture, i, "dd")) {
      AppendNumber(out, date.day, 2);
      i += 2;
    } else {
      out.push_back(picture[i++]);
    }
  }
  return out;
}

std::string FormatTime(int32_t seconds, const std::string& picture) {
  // Wraps negative times back from midnight: -1 becomes 86399, shown as 23:59:59.
  const int32_t s = ((seconds % 86400) + 86400) % 86400;
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    if (StartsWith(picture, i, "hh")) {
      AppendNumber(out, s / 3600, 2);
      i += 2;
    } else if (StartsWith(picture, i, "mm")) {
      AppendNumber(out, s / 60 % 60, 2);
      i += 2;
    } else if (StartsWith(picture, i, "ss")) {
      AppendNumber(out, s % 60, 2);
      i += 2;
    } else {
      out.push_back(picture[i++]);
    }
  }
  return out;
}

std::array<uint8_t, 4> DaySortKey(int32_t day_number) { return BigEndian(day_number); }
std::array<uint8_t, 4> TimeSortKey(int32_t seconds) { return BigEndian(seconds); }

}  // namespace pc
