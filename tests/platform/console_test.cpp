/*
 * Drives the console layer through queued keys, text cells, the speaker and the printer, mostly on
 * virtual time. All of that state sits behind free functions and outlives a test, so the fixture
 * resets it first and each test starts from an empty key queue and a clock at zero. On the virtual
 * clock a ReadKey that finds no key, or a WaitMs, moves time on itself and runs the scheduled
 * events on the way, which gives exact times without threads. The last test uses the real clock
 * and a second thread, and puts virtual mode back at its end.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests below compare absolute values, such as MachineMs 2000 and TickCount 18, which hold
    // only when the clock starts at zero.
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
    pc::ResetConsoleForTest();
    pc::ResetVgaForTest();
    pc::SetSpeakerObserver(nullptr);
    pc::SetPrinterSink(nullptr);
  }
};

TEST_F(ConsoleTest, KeysReadAsDosDoes) {
  // A key with ch 0 is an extended key and takes two reads: F1 gives 0, then 0x3B. Between the
  // two, KeyWaiting must still say true.
  const struct {
    uint8_t ch, scan;
    std::vector<uint8_t> reads;
  } cases[] = {
      {'a', 0, {'a'}},
      {13, 0, {13}},
      {27, 0, {27}},
      {3, 0, {3}},    // Ctrl-Break
      {16, 0, {16}},  // Ctrl-P
      {0, pc::kScanF1, {0, 0x3B}},
      {0, pc::kScanUp, {0, 0x48}},
      {0, pc::kScanF12, {0, 0x86}},
  };
  for (const auto& c : cases) {
    pc::PushKey(c.ch, c.scan);
    for (uint8_t expected : c.reads) {
      // Fatal on failure, because the ReadKey below would otherwise wait for a key that nobody
      // pushes.
      ASSERT_TRUE(KeyWaiting()) << int(c.ch) << "/" << int(c.scan);
      EXPECT_TRUE(KeyWaiting()) << "KeyWaiting must not consume";
      EXPECT_EQ(static_cast<uint8_t>(ReadKey()), expected) << int(c.ch) << "/" << int(c.scan);
    }
    EXPECT_FALSE(KeyWaiting());
  }
}

TEST_F(ConsoleTest, KeysComeInOrderOfArrival) {
  pc::PushKey('x');
  pc::PushKey(0, pc::kScanDel);
  pc::PushKey('y');
  const uint8_t expected[] = {'x', 0, 0x53, 'y'};
  for (uint8_t e : expected) EXPECT_EQ(static_cast<uint8_t>(ReadKey()), e);
}

// The close request overtakes the queued 'q', and it is not used up by a read: three reads give
// Esc three times, so a program with nested key loops can leave each of them.
TEST_F(ConsoleTest, CloseRequestAnswersEscEveryTime) {
  EXPECT_FALSE(pc::CloseRequested());
  pc::PushKey('q');
  pc::RequestClose();
  EXPECT_TRUE(pc::CloseRequested());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKey(), 27);
  }
}

TEST_F(ConsoleTest, CloseDoesNotSplitAnExtendedKey) {
  pc::PushKey(0, pc::kScanF5);
  // This read takes only the first half of F5. The close must wait for the scan code, or the
  // caller would take 27 for the second half of the key.
  EXPECT_EQ(ReadKey(), 0);
  pc::RequestClose();
  EXPECT_EQ(static_cast<uint8_t>(ReadKey()), pc::kScanF5);
  EXPECT_EQ(ReadKey(), 27);
}

TEST_F(ConsoleTest, ReadKeyOnVirtualClockRunsTimeUntilAnEventPushesAKey) {
  pc::ScheduleEvent(2000, [] { pc::PushKey('k'); });
  EXPECT_EQ(ReadKey(), 'k');
  // The clock stops at the event that brought the key and does not run on to a later tick.
  EXPECT_EQ(pc::MachineMs(), 2000u);
  EXPECT_FALSE(pc::EventsPending());
  pc::ScheduleEvent(2500, [] { pc::RequestClose(); });
  EXPECT_EQ(ReadKey(), 27);
}

// An empty poll moves the virtual clock to the next timer tick, so a loop that only polls still
// lets time pass. MachineMs drops the fraction, hence 54 for 54.9.
TEST_F(ConsoleTest, KeyWaitingIdleMomentAdvancesVirtualTime) {
  const uint64_t ticks = pc::TickCount();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc::TickCount(), ticks + 1);
  EXPECT_EQ(pc::MachineMs(), 54u);  // the first tick falls at 54.9 ms
}

TEST_F(ConsoleTest, WriteAtWritesCellsWithoutMovingTheCursor) {
  pc::SetCursorPosition(10, 10);
  WriteAt("Monday,", 3, 53, 14);
  const std::string expected = "Monday,";
  for (size_t i = 0; i < expected.size(); ++i) {
    // WriteAt counts rows and columns from 1, ReadTextCell from 0: row 3, column 53 is cell (2,
    // 52).
    const pc::TextCell cell = pc::ReadTextCell(2, 52 + static_cast<int>(i));
    EXPECT_EQ(cell.ch, static_cast<uint8_t>(expected[i]));
    EXPECT_EQ(cell.attr, 14);
  }
  WriteAt("xyz", 1, 79, 7);  // runs on into row 2
  EXPECT_EQ(pc::ReadTextCell(1, 0).ch, 'z');
  WriteAt("abc", 25, 80, 7);  // past the last cell: dropped
  EXPECT_EQ(pc::ReadTextCell(24, 79).ch, 'a');
  WriteAt("abc", 0, 1, 7);  // no such row: nothing
  WriteAt("abc", 1, 81, 7);
  pc::ScreenState s;
  pc::CopyScreen(s);
  EXPECT_EQ(s.cursor_row, 10);
  EXPECT_EQ(s.cursor_col, 10);
}

TEST_F(ConsoleTest, ScreenAndCursorOperations) {
  SetTextAttribute(0x1F);
  ClearScreen();
  HideCursor();
  SetBlinking(false);
  pc::ScreenState s;
  pc::CopyScreen(s);
  EXPECT_EQ(s.text[0].attr, 0x1F);
  // 80 columns by 25 rows make 2000 cells, so 1999 is the last one.
  EXPECT_EQ(s.text[1999].ch, ' ');
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_start, 32);
  EXPECT_FALSE(s.blink);
  RestoreCursor();
  SetBlinking(true);
  // CopyScreen fills a copy, so it must be called again to see the later changes.
  pc::CopyScreen(s);
  EXPECT_EQ(s.cursor_start, 6);
  EXPECT_EQ(s.cursor_end, 7);
  EXPECT_TRUE(s.blink);
}

// The observer lambda captures nothing, so the log it fills has to live outside the test, which
// clears it first.
std::vector<pc::SpeakerState> g_speaker_log;

TEST_F(ConsoleTest, SpeakerDivisorsAndObserver) {
  g_speaker_log.clear();
  pc::SetSpeakerObserver([](pc::SpeakerState s) { g_speaker_log.push_back(s); });
  // The divisor is 1193180 / hz, cut to a whole number: 440 gives 2711. For 18 Hz it would be
  // 66287, too large for 16 bits, so the tone before stays. For 5000000 it would be 0 and is
  // raised to 1.
  const struct {
    uint32_t hz;
    bool on;
    uint16_t divisor;
  } cases[] = {
      {800, true, 1491},  {19, true, 62798},  {18, true, 62798},  // below 19 Hz: no change
      {1193180, true, 1}, {5000000, true, 1}, {440, true, 2711},
  };
  for (const auto& c : cases) {
    StartTone(c.hz);
    EXPECT_EQ(pc::CurrentSpeaker().on, c.on) << c.hz;
    EXPECT_EQ(pc::CurrentSpeaker().divisor, c.divisor) << c.hz;
  }
  StopTone();
  StopTone();  // no change, no second report
  EXPECT_FALSE(pc::CurrentSpeaker().on);
  ASSERT_EQ(g_speaker_log.size(), 5u);  // 800, 19, 1193180, 440, off: same divisor is no change
  EXPECT_EQ(g_speaker_log[0].frequency_hz, 800u);
  EXPECT_FALSE(g_speaker_log.back().on);
  pc::SetSpeakerObserver(nullptr);
}

TEST_F(ConsoleTest, WaitMsRunsVirtualTime) {
  const uint64_t start = pc::MachineMs();
  WaitMs(1000);
  EXPECT_EQ(pc::MachineMs(), start + 1000);
  EXPECT_EQ(pc::TickCount(), 18u);  // ticks at 54.9 ms .. 988.7 ms
}

class Collect : public pc::PrinterSink {
 public:
  void Put(uint8_t byte) override { bytes.push_back(byte); }
  // Notes how many bytes had come by each flush, which shows where in the stream it fell.
  void Flush() override { flushed_at.push_back(bytes.size()); }
  std::vector<uint8_t> bytes;
  std::vector<size_t> flushed_at;
};

TEST_F(ConsoleTest, PrintByteGoesToTheSink) {
  PrintByte(1);  // no sink: dropped
  Collect sink;
  pc::SetPrinterSink(&sink);
  for (uint8_t b : {27, 51, 24, 0, 255, 12, 10}) PrintByte(b);
  // The sink is a local object, so it must be detached before it goes out of scope.
  pc::SetPrinterSink(nullptr);
  EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{27, 51, 24, 0, 255, 12, 10}));
  EXPECT_EQ(sink.flushed_at, (std::vector<size_t>{6}));  // after the form feed
}

}  // namespace

namespace {

// Real time, short: keys pushed by scheduled events on the tick thread and a close request from
// another thread each end a blocked ReadKey.
TEST(RealConsoleTest, BlockedReadKeyWakesForEventsAndClose) {
  pc::ResetMachineClockForTest(pc::TimeMode::Real, pc::DosDateTime{});
  pc::ResetConsoleForTest();
  pc::ScheduleEvent(20, [] { pc::PushKey(0, pc::kScanF10); });
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(static_cast<uint8_t>(ReadKey()), pc::kScanF10);
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pc::RequestClose();
  });
  EXPECT_EQ(ReadKey(), 27);
  // A std::thread must be joined before it is destroyed, and the resets below must not run beside
  // it.
  closer.join();
  EXPECT_TRUE(KeyWaiting());
  // This test has no fixture to tidy up for it, so it clears the lasting close request itself.
  pc::ResetConsoleForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

}  // namespace
