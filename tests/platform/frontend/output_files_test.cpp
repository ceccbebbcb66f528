// The speaker log format and the printer file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/frontend/printer_file.h"
#include "platform/frontend/speaker_log.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

TEST(SpeakerLog, LinesAndFrequencies) {
  struct Case {
    uint64_t ms;
    pc::SpeakerState state;
    const char* line;
  };
  // The frequency is worked out from the divisor and cut to a whole number: 1193180 / 1193 =
  // 1000.15 gives 1000. When the speaker is off the divisor plays no part.
  const Case cases[] = {
      {0, {true, 1491}, "0 800"},  // 1193180 / 800 = 1491.475: the divisor StartTone(800) sets
      {12345, {true, 1193}, "12345 1000"},
      {7, {true, 2}, "7 596590"},
      {7, {true, 0}, "7 18"},  // divisor 0 counts 65536
      {99, {false, 1491}, "99 off"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::SpeakerLogLine(c.ms, c.state), c.line);
}

// A file in this test program's own folder, removed with it when the program ends.
std::string TempPath(const std::string& name) {
  // Made at the first call and then shared by the tests, so a file left by one is seen by another
  // that uses the same name.
  static testdir::TempDir dir("zim_frontend");
  return (dir / name).string();
}

using testfiles::ReadFileText;

TEST(SpeakerLog, OnlyChangesAreWritten) {
  const std::string path = TempPath("speaker.log");
  pc::SpeakerLog log;
  ASSERT_THAT(log.Open(path), zimtest::IsOk());
  // The log takes the speaker to be off at the start, so this is no change and gives no line.
  log.Record(0, {false, 0});  // already off
  log.Record(10, {true, 1491});
  log.Record(20, {true, 1491});  // same tone
  log.Record(30, {true, 1193});
  log.Record(40, {false, 1193});
  // Off with another divisor is still off.
  log.Record(50, {false, 0});
  // Closed before reading, so that all lines have reached the file.
  log.Close();
  EXPECT_EQ(ReadFileText(path), "10 800\n30 1000\n40 off\n");
  std::filesystem::remove(path);
  EXPECT_THAT(
      log.Open("/nonexistent/dir/speaker.log"),
      zimtest::FailsWith(testing::AllOf(testing::HasSubstr("ZIM_SPEAKER_LOG"),
                                        testing::HasSubstr("/nonexistent/dir/speaker.log"))));
}

TEST(PrinterFile, CreatedAtFirstByteAndAppended) {
  const std::string path = TempPath("lpt1.prn");
  std::filesystem::remove(path);
  {
    pc::PrinterFile printer(path);
    // A flush alone must not open the file.
    printer.Flush();
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing printed, no file
    printer.Put('A');
    printer.Put(0x1B);
    printer.Close();
  }
  {
    // The second printer appends to what the first one wrote, and here the destructor does the
    // closing.
    pc::PrinterFile printer(path);
    printer.Put(0);
    printer.Put('B');
  }
  // The length is given because the expected text contains a NUL.
  EXPECT_EQ(ReadFileText(path), std::string("A\x1B\0B", 4));
  std::filesystem::remove(path);
}

TEST(PrinterFile, ATargetThatCannotBeOpenedIsNamedOnceAndItsBytesDropped) {
  // Declared before the printer, whose callback refers to it, so that it is destroyed after it.
  std::vector<std::string> told;
  pc::PrinterFile printer("/nonexistent/dir/lpt1.prn",
                          [&](const std::string& line) { told.push_back(line); });
  printer.Put('A');
  printer.Put('B');
  printer.Close();
  // Two bytes and a close make one message, not one for each byte.
  ASSERT_EQ(told.size(), 1u);
  // The reason between the two checked ends comes from the system and is not compared.
  EXPECT_THAT(told[0], testing::StartsWith("ZIM_PRINTER: cannot open /nonexistent/dir/lpt1.prn: "));
  EXPECT_THAT(told[0], testing::EndsWith("; printer output is dropped"));
}

}  // namespace
