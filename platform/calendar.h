#pragma once
// Day numbers of the date library: day 0 is 1 January 1600, one per calendar day, proleptic
// Gregorian. Plain arithmetic, beneath both the date library and the machine clock.
#include <cstdint>

namespace pc {

struct CivilDate {
  int year = 1600, month = 1, day = 1;
};

int32_t DayNumberFromDate(int year, int month, int day);  // -1 for an impossible date
CivilDate DateFromDayNumber(int32_t day_number);

}  // namespace pc
