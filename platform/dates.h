#pragma once
// The date library: day numbers (platform/calendar.h), today and the time of day from the PC
// clock, day of week, formatting through pictures such as "dd.mm.yy", and 4-byte sort keys.
#include <array>
#include <cstdint>
#include <string>

#include "platform/calendar.h"

namespace pc {

int32_t TodayDayNumber();           // from the PC clock (machine_clock.h)
int32_t TimeOfDaySeconds();         // 0..86399, hundredths dropped
int DayOfWeek(int32_t day_number);  // (day number + 6) mod 7, 0 = Sunday

// Formats a day number through a picture: "dd" day, "mm" month, "yy" two-digit year, "yyyy"
// the full year; every other character is copied.
std::string FormatDate(int32_t day_number, const std::string& picture);
// Formats seconds since midnight through a picture: "hh", "mm", "ss"; other characters copied.
std::string FormatTime(int32_t seconds, const std::string& picture);

// Sort keys: big-endian bytes that compare as the values do (byte-wise).
std::array<uint8_t, 4> DaySortKey(int32_t day_number);
std::array<uint8_t, 4> TimeSortKey(int32_t seconds);

}  // namespace pc
