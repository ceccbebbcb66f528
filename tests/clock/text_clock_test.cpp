// The text-mode clock fields: drawn by the tick only while ClockDisplayMode asks for them.
#include <gtest/gtest.h>

#include <string>

#include "clock/text_clock.h"
#include "clock/zone_time.h"
#include "platform/dates.h"
#include "platform/vga.h"

namespace {

std::string ScreenText(int row, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(char(pc::ReadTextCell(row - 1, column - 1 + i).ch));
  return s;
}
uint8_t ScreenAttr(int row, int column) { return pc::ReadTextCell(row - 1, column - 1).attr; }

// Runs the tick until one second has been counted.
void OneSecond() {
  int32_t before = SecondsA.load();
  for (int i = 0; i < 100 && SecondsA.load() == before; ++i) TimerTickHandler();
}

void SetClock(int32_t day, int32_t a, int32_t b) {
  DayNumber = day;
  SecondsA = a;
  SecondsB = b;
}

TEST(TextClock, FieldSetsAsBuilt) {
  BuildClockFields();
  ASSERT_EQ(FullClockFields.count, 3);
  ASSERT_EQ(CompactClockFields.count, 3);
  struct FieldCase {
    const ClockField& f;
    int row, column;
    const std::atomic<int32_t>* value;
    uint8_t prompt, field, editing, control;
  };
  const FieldCase cases[] = {
      {FullClockFields.fields[0], 3, 64, &DayNumber, 15, 14, 15, 1},
      {FullClockFields.fields[1], 5, 53, &SecondsA, 15, 14, 15, 1},
      {FullClockFields.fields[2], 5, 64, &SecondsB, 15, 14, 15, 1},
      {CompactClockFields.fields[0], 3, 48, &DayNumber, 31, 31, 31, 25},
      {CompactClockFields.fields[1], 3, 58, &SecondsA, 79, 79, 79, 55},
      {CompactClockFields.fields[2], 3, 68, &SecondsB, 79, 79, 79, 55},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(c.f.row, c.row);
    EXPECT_EQ(c.f.column, c.column);
    EXPECT_EQ(c.f.value, c.value) << c.row << "," << c.column;
    EXPECT_EQ(c.f.colours.prompt, c.prompt);
    EXPECT_EQ(c.f.colours.field, c.field);
    EXPECT_EQ(c.f.colours.editing, c.editing);
    EXPECT_EQ(c.f.colours.control, c.control);
  }
}

TEST(TextClock, ModeZeroDrawsNothing) {
  pc::ResetVgaForTest();
  BuildClockFields();
  ResetTickCountdownsForTest();
  ClockDisplayMode = 0;
  SetClock(pc::DayNumberFromDate(2024, 3, 1), 86398, 86398);
  pc::ScreenState before;
  pc::CopyScreen(before);
  for (int s = 0; s < 5; ++s) OneSecond();  // across midnight too
  pc::ScreenState after;
  pc::CopyScreen(after);
  for (size_t i = 0; i < before.text.size(); ++i) {
    ASSERT_EQ(before.text[i].ch, after.text[i].ch) << i;
    ASSERT_EQ(before.text[i].attr, after.text[i].attr) << i;
  }
}

TEST(TextClock, FullLayout) {
  pc::ResetVgaForTest();
  BuildClockFields();
  ResetTickCountdownsForTest();
  ClockDisplayMode = 1;
  // 1 March 2024 was a Friday; the tick makes it 10:00:00 and 11:00:00.
  SetClock(pc::DayNumberFromDate(2024, 3, 1), 35999, 39599);
  OneSecond();
  ClockDisplayMode = 0;
  EXPECT_EQ(ScreenText(3, 53, 7), "Friday,");
  EXPECT_EQ(ScreenAttr(3, 53), 14);
  EXPECT_EQ(ScreenText(3, 64, 8), "01.03.24");
  EXPECT_EQ(ScreenText(5, 53, 8), "10.00.00");
  EXPECT_EQ(ScreenText(5, 64, 8), "11.00.00");
  for (int column : {64, 71}) EXPECT_EQ(ScreenAttr(3, column), 14);
  EXPECT_EQ(ScreenAttr(5, 53), 14);
  EXPECT_EQ(ScreenAttr(5, 64), 14);
}

TEST(TextClock, CompactLayout) {
  pc::ResetVgaForTest();
  BuildClockFields();
  ResetTickCountdownsForTest();
  ClockDisplayMode = 2;
  SetClock(pc::DayNumberFromDate(1999, 12, 31), 86399, 3599);  // zone A passes midnight
  OneSecond();
  ClockDisplayMode = 0;
  EXPECT_EQ(ScreenText(3, 48, 8), "01.01.00");
  EXPECT_EQ(ScreenAttr(3, 48), 31);
  EXPECT_EQ(ScreenText(3, 58, 8), "00.00.00");
  EXPECT_EQ(ScreenAttr(3, 58), 79);
  EXPECT_EQ(ScreenText(3, 68, 8), "01.00.00");
  EXPECT_EQ(ScreenAttr(3, 68), 79);
}

}  // namespace
