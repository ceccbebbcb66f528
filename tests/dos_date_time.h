#pragma once
// A PC clock reading for the tests that start a clock at a given moment.
#include "platform/machine_clock.h"

namespace testclock {

inline pc::DosDateTime At(int year, int month, int day, int hour, int minute, int second) {
  pc::DosDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

}  // namespace testclock
