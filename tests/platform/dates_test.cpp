/*
 * Checks the conversion between calendar dates and day numbers, and the text, sort keys and
 * current values built on those numbers. Day 0 is 1 January 1600, a Saturday, and -1 stands for a
 * date that does not exist. Only the last test depends on the clock, and it sets the clock itself.
 */
#include "platform/dates.h"

#include <gtest/gtest.h>

#include "platform/machine_clock.h"

namespace {

TEST(DatesTest, KnownDayNumbersRoundTrip) {
  // 1600 is a leap year, so 1 March is day 31 + 29 = 60, while in 1900 28 February and 1 March are
  // neighbours. 400 years are 146097 days, a multiple of 7, so 2000 starts on a Saturday too.
  const struct {
    int year, month, day;
    int32_t number;
    int weekday;  // 0 = Sunday
  } cases[] = {
      {1600, 1, 1, 0, 6},       {1600, 3, 1, 60, 3},     {1700, 3, 1, 36584, 1},
      {1900, 2, 28, 109631, 3}, {1900, 3, 1, 109632, 4}, {2000, 1, 1, 146097, 6},
      {2000, 2, 29, 146156, 2}, {2024, 3, 1, 154923, 5}, {1994, 8, 15, 144132, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc::DayNumberFromDate(c.year, c.month, c.day), c.number) << c.year << "-" << c.month;
    const pc::CivilDate d = pc::DateFromDayNumber(c.number);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(pc::DayOfWeek(c.number), c.weekday) << c.year << "-" << c.month;
  }
}

TEST(DatesTest, ImpossibleDatesAreRefused) {
  const struct {
    int year, month, day;
  } cases[] = {{1900, 2, 29}, {2023, 2, 29}, {2024, 4, 31},  {2024, 13, 1},
               {2024, 0, 1},  {2024, 1, 0},  {1599, 12, 31}, {10000, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(pc::DayNumberFromDate(c.year, c.month, c.day), -1)
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(pc::DayNumberFromDate(2024, 2, 29), 154922);
}

TEST(DatesTest, PicturesFormatDatesAndTimes) {
  const int32_t day = pc::DayNumberFromDate(2007, 3, 9);
  EXPECT_EQ(pc::FormatDate(day, "dd.mm.yy"), "09.03.07");
  EXPECT_EQ(pc::FormatDate(day, "mm/dd/yyyy"), "03/09/2007");
  EXPECT_EQ(pc::FormatDate(day, "yy-mm-dd x"), "07-03-09 x");
  EXPECT_EQ(pc::FormatTime(13 * 3600 + 5 * 60 + 7, "hh:mm:ss"), "13:05:07");
  EXPECT_EQ(pc::FormatTime(86399, "hh.mm"), "23.59");
  // Seconds past midnight wrap: 86461 is one day and 61 seconds.
  EXPECT_EQ(pc::FormatTime(86400 + 61, "hh:mm:ss"), "00:01:01");
}

TEST(DatesTest, SortKeysAreBigEndianAndSortLikeTheValues) {
  EXPECT_EQ(pc::DaySortKey(146097), (std::array<uint8_t, 4>{0x00, 0x02, 0x3A, 0xB1}));
  EXPECT_EQ(pc::TimeSortKey(86399), (std::array<uint8_t, 4>{0x00, 0x01, 0x51, 0x7F}));
  // Arrays compare from the first byte on, so the high byte must come first: 00 00 00 FF sorts
  // before 00 00 01 00.
  EXPECT_LT(pc::DaySortKey(255), pc::DaySortKey(256));
  EXPECT_LT(pc::TimeSortKey(65535), pc::TimeSortKey(65536));
}

TEST(DatesTest, TodayAndTimeOfDayComeFromThePcClock) {
  pc::DosDateTime start;
  start.year = 2000;
  start.month = 1;
  start.day = 1;
  start.hour = 23;
  start.minute = 59;
  start.second = 59;
  start.hundredths = 50;
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, start);
  EXPECT_EQ(pc::TodayDayNumber(), 146097);
  EXPECT_EQ(pc::TimeOfDaySeconds(), 86399);
  // Half a second is left of the day, so 600 ms end at 00:00:00.10 on 2 January.
  pc::AdvanceVirtualMs(600);
  EXPECT_EQ(pc::TodayDayNumber(), 146098);
  EXPECT_EQ(pc::TimeOfDaySeconds(), 0);
}

}  // namespace
