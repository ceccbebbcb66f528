// The rules for reading the zone offsets file, as one table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock/zone_file.h"
#include "tests/temp_dir.h"

namespace {

// These table-driven tests pin down how a zone file's raw bytes become zone offsets, zone names
// and warnings. Each row pairs a file's content with the expected result, and a loop runs the rows
// through the reader. The first table goes through the plain reader; later ones use the reader
// that also gives warnings, and one loop compares the two so that their hours cannot drift apart.
// Other tests go through real paths, covering a long file, a missing one, a FIFO and a folder.
struct OffsetsCase {
  const char* name;
  std::string bytes;
  // Hours as read, after the cut to a signed 16-bit number: 65537 is expected as 1, and -32769 as
  // 32767.
  int a;
  int b;
};

// The length is passed in because building a string from a bare literal stops at the first NUL.
// Bytes("A=3\0\n", 5) keeps all five bytes, so the row really tests a NUL after the digit.
std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(ZoneOffsetsFile, Table) {
  // Several rows turn on where the number starts: the text from the third character on, once
  // blanks are gone. "AB=3" holds a B= tag but leaves "=3", no number, so it resets the earlier
  // B=5 to 0. In the 80-character row, "A=" and 77 blanks fill 79 places, so the 1 is the last
  // character read and the 2 is lost. The Ctrl-Z row splits its literal because \x1A followed by 9
  // would be taken as one longer hex escape.
  const OffsetsCase cases[] = {
      {"empty file", "", 0, 0},
      {"A and B lines, CR LF", "A=-1\r\nB=2\r\n", -1, 2},
      {"blanks before, inside and after", "   A= - 2   \n", -2, 0},
      {"tag tested before blanks go", "A = -2\n", 0, 0},
      {"lower case tag ignored", "a=2\n", 0, 0},
      {"trailing letter", "A=2h\n", 0, 0},
      {"tag not opening the line", "XA=2\n", 0, 0},
      {"A=1 blank B=2 reads 1B=2 twice", "A=1 B=2\n", 0, 0},
      {"later line wins", "A=1\nA=3\n", 3, 0},
      {"B tag inside another word overrides", "B=5\nAB=3\n", 0, 0},
      {"plus sign", "A=+5\nB=-7", 5, -7},
      {"sign alone", "A=+\nB=-\n", 0, 0},
      {"empty number", "A=\nB=", 0, 0},
      {"hex", "A=$10\nB=-$a\n", 16, -10},
      {"hex all ones is -1", "A=$FFFFFFFF\n", -1, 0},
      {"hex beyond 32 bits", "A=$100000000\n", 0, 0},
      {"dollar alone", "A=$\n", 0, 0},
      {"low 16 bits", "A=65537\nB=-32769\n", 1, 32767},
      {"largest 32-bit", "A=2147483647\n", -1, 0},
      {"beyond 32 bits", "A=2147483648\nB=-2147483649\n", 0, 0},
      {"leading zeros", "A=0003\n", 3, 0},
      {"tab is not a blank", "A=\t3\n", 0, 0},
      {"no final newline", "B=4", 0, 4},
      {"lone CR ends a line", "A=1\rB=2", 1, 2},
      {"LF CR pairs", "A=1\n\rB=2\n\r", 1, 2},
      {"Ctrl-Z ends the file", "A=3\nA=4\x1A\nA=5\n", 4, 0},
      {"Ctrl-Z inside a line",
       "A=7\x1A"
       "9\n",
       7, 0},
      {"NUL in the number", Bytes("A=3\0\n", 5), 0, 0},
      {"only the first 80 characters", "A=" + std::string(77, ' ') + "12\n", 1, 0},
      {"rest of a long line skipped", "B=" + std::string(100, '9') + "\nA=2\n", 2, 0},
      {"huge line, then a tag", std::string(1 << 20, 'x') + "\nB=3", 0, 3},
      {"binary", Bytes("\xff\xfe\x00\x01\x80=A\x1b", 8), 0, 0},
  };
  for (const OffsetsCase& c : cases) {
    ZoneOffsets got = ReadZoneOffsets(c.bytes);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the row's name tells
    // which rule failed.
    EXPECT_EQ(got.a, c.a) << c.name;
    EXPECT_EQ(got.b, c.b) << c.name;
  }
}

TEST(ZoneOffsetsFile, ReadFromDiskAndMissingFile) {
  testdir::TempDir dir("zim_clock_files");
  std::filesystem::path file = dir / "ZIMTIME.DAT";
  {
    // A file larger than one read, the tags at its end.
    std::ofstream out(file, std::ios::binary);
    // The stream is closed at the end of this block, which flushes the text to disk before the
    // reader opens the file.
    out << std::string(10000, 'x') << "\r\nA=-3\r\nB=5\r\n";
  }
  ZoneOffsets got = ReadZoneOffsetsFile(file.string().c_str());
  // Both expected values differ from 0, so falling back to the missing-file result could not pass
  // here.
  EXPECT_EQ(got.a, -3);
  EXPECT_EQ(got.b, 5);

  std::filesystem::remove(file);
  // The same variable is assigned again: it held -3 and 5, so the zeros below can only come from
  // this second call.
  got = ReadZoneOffsetsFile(file.string().c_str());
  EXPECT_EQ(got.a, 0);
  EXPECT_EQ(got.b, 0);
}

// One warning line for each line the rules skip or read other than it looks, naming the file,
// the line and the offset used in the end; none for lines read as written.
TEST(ZoneOffsetsFile, WarningsSayWhatWasUsed) {
  struct Case {
    std::string bytes;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"A=-1\r\nB=2\r\n", {}},
      {"   A= - 2   \n", {}},
      {"A=$10\nB=+3\n", {}},
      {"A=1\nA=3\n\n   \n", {}},
      {"A = 2\n",
       {"ZIMTIME.DAT line 1: \"A = 2\" is skipped: a blank stands before \"=\" (write A=...); "
        "zone A uses 0 h"}},
      {"B=1\nb=2\n",
       {"ZIMTIME.DAT line 2: \"b=2\" is skipped: only a capital B= is read; zone B uses +1 h"}},
      {"A=1.5\n",
       {"ZIMTIME.DAT line 1: \"A=1.5\" is read as 0: the offset must be whole hours or hours and "
        "minutes (such as 5:30); "
        "zone A uses 0 h"}},
      {"A=2h\nA=-4\n",  // the later line wins, and the warning says what was used in the end
       {"ZIMTIME.DAT line 1: \"A=2h\" is read as 0: the offset must be whole hours or hours and "
        "minutes (such as 5:30); "
        "zone A uses -4 h"}},
      {"B=30\n",
       {"ZIMTIME.DAT line 1: \"B=30\" gives 30 hours, outside -23..23; used as it is, which the "
        "dials show as 6 h; zone B uses +30 h"}},
      {"A=-25\n",
       {"ZIMTIME.DAT line 1: \"A=-25\" gives -25 hours, outside -23..23; used as it is, which the "
        "dials show as -1 h; zone A uses -25 h"}},
      {"A=65537\n",
       {"ZIMTIME.DAT line 1: \"A=65537\" is read as 1 (the number's low 16 bits); zone A uses +1 "
        "h"}},
      {"XA=2\n",
       {"ZIMTIME.DAT line 1: \"XA=2\" is read as 0: the number is taken from the third character "
        "on, so A= must open the line; zone A uses 0 h"}},
      {"A=1 B=2\n",
       {"ZIMTIME.DAT line 1: \"A=1 B=2\" holds both A= and B=: both offsets are read from the same "
        "text \"1B=2\"; put each on a line of its own; zone A uses 0 h; zone B uses 0 h"}},
      {"; my station\nA=1\n",
       {"ZIMTIME.DAT line 1: \"; my station\" is skipped: it holds no A= or B="}},
      {"A=" + std::string(77, ' ') + "12\n",
       {"ZIMTIME.DAT line 1: \"A=                                      ...\" is longer than 80 "
        "characters; the rest of it is not read; zone A uses +1 h"}},
      {"A=3\x1A\nA=9\n", {}},  // Ctrl-Z ends the file: what follows is no line of it
  };
  for (const Case& c : cases) {
    const ZoneOffsetsReading reading = ReadZoneOffsetsWithWarnings(c.bytes);
    // Comparing whole vectors checks the number, order and exact wording of the warnings, so
    // rewording a message means changing its row too.
    EXPECT_EQ(reading.warnings, c.warnings) << c.bytes;
    const ZoneOffsets plain = ReadZoneOffsets(c.bytes);  // the rules themselves are untouched
    EXPECT_EQ(reading.offsets.a, plain.a) << c.bytes;
    EXPECT_EQ(reading.offsets.b, plain.b) << c.bytes;
  }
}

// Offsets in hours and minutes, and the lines that name a zone: read without a warning, and
// giving no offset. Each row: the file, then zone A's and zone B's hours and minutes, names and
// the warnings.
TEST(ZoneOffsetsFile, MinutesAndZoneNames) {
  struct Case {
    std::string bytes;
    // Minutes carry the sign of the whole offset: -3:30 is -3 and -30, together -210 minutes. In
    // -0:30 the hours are 0 and cannot show a sign, so only the -30 keeps it west of zero.
    int a, a_minutes, b, b_minutes;
    const char* zone_a;
    const char* zone_b;
    std::vector<std::string> warnings;
  };
  // A name and an offset are kept side by side, so a bad "A=x" beside a named zone still reports
  // that the zone follows its name. "ZONE-A = Asia/Kolkata" may follow A=1 without a warning: with
  // a blank before "=", the line contains no "A=" to be mistaken for an offset.
  const Case cases[] = {
      {"A=5:30\r\nB=-3:30\r\n", 5, 30, -3, -30, "", "", {}},
      {"A=+5:45\nB=12:45\n", 5, 45, 12, 45, "", "", {}},
      {"A=-0:30\nB=8:45\n", 0, -30, 8, 45, "", "", {}},
      {"A = 5:30\n",
       0,
       0,
       0,
       0,
       "",
       "",
       {"ZIMTIME.DAT line 1: \"A = 5:30\" is skipped: a blank stands before \"=\" (write A=...); "
        "zone A uses 0 h"}},
      {"A=5:3\nB=5:60\n",
       0,
       0,
       0,
       0,
       "",
       "",
       {"ZIMTIME.DAT line 1: \"A=5:3\" is read as 0: the offset must be whole hours or hours and "
        "minutes (such as 5:30); zone A uses 0 h",
        "ZIMTIME.DAT line 2: \"B=5:60\" is read as 0: the offset must be whole hours or hours and "
        "minutes (such as 5:30); zone B uses 0 h"}},
      {"A=$5:30\n",
       0,
       0,
       0,
       0,
       "",
       "",
       {"ZIMTIME.DAT line 1: \"A=$5:30\" is read as 0: the offset must be whole hours or hours "
        "and minutes (such as 5:30); zone A uses 0 h"}},
      // What zimtool zones set writes: the names first, so that a clock reading only A= and B=
      // (which takes a ZONE- line for an offset of 0) ends on the A= and B= lines.
      {"ZONE-A=Europe/Berlin\r\nZONE-B=UTC\r\nA=1\r\nB=-1\r\n",
       1,
       0,
       -1,
       0,
       "Europe/Berlin",
       "UTC",
       {}},
      {"A=1\nZONE-A = Asia/Kolkata\nZONE-B=UTC\nZONE-B=Asia/Tehran\n",
       1,
       0,
       0,
       0,
       "Asia/Kolkata",
       "Asia/Tehran",
       {}},
      {"ZONE-B=\nB=2\n",
       0,
       0,
       2,
       0,
       "",
       "",
       {"ZIMTIME.DAT line 1: \"ZONE-B=\" names no zone: write a name of the time-zone data such "
        "as Europe/Berlin; zone B uses +2 h"}},
      {"ZONE-A=Asia/Kolkata\nA=x\n",
       0,
       0,
       0,
       0,
       "Asia/Kolkata",
       "",
       {"ZIMTIME.DAT line 2: \"A=x\" is read as 0: the offset must be whole hours or hours and "
        "minutes (such as 5:30); zone A follows Asia/Kolkata"}},
      {"B=1\nA=2\nZONE-B=UTC\n",
       2,
       0,
       1,
       0,
       "",
       "UTC",
       {"ZIMTIME.DAT line 3: \"ZONE-B=UTC\" stands after a B= line: a clock that reads only A= "
        "and B= takes it for B=0; put the ZONE- lines first"}},
      {"zone-a=Asia/Kolkata\n",
       0,
       0,
       0,
       0,
       "",
       "",
       {"ZIMTIME.DAT line 1: \"zone-a=Asia/Kolkata\" is skipped: it holds no A= or B="}},
  };
  for (const Case& c : cases) {
    // Names the failing row in every check below, none of which prints it itself.
    SCOPED_TRACE(c.bytes);
    const ZoneOffsetsReading reading = ReadZoneOffsetsWithWarnings(c.bytes);
    EXPECT_EQ(reading.offsets.a, c.a);
    EXPECT_EQ(reading.offsets.a_minutes, c.a_minutes);
    EXPECT_EQ(reading.offsets.b, c.b);
    EXPECT_EQ(reading.offsets.b_minutes, c.b_minutes);
    EXPECT_EQ(reading.names.a, c.zone_a);
    EXPECT_EQ(reading.names.b, c.zone_b);
    EXPECT_EQ(reading.warnings, c.warnings);
  }
}

// A file that is missing or is no regular file: one line, offsets 0, and no wait on a FIFO.
TEST(ZoneOffsetsFile, MissingFileFifoAndFolderEachGiveOneLine) {
  testdir::TempDir dir("zim_zones");
  // With an empty folder path the names below would be relative, and the test would work in the
  // current directory.
  ASSERT_FALSE(dir.path().empty());
  // Nothing is created at this path; the other two exist but are not regular files.
  const std::string missing = (dir.path() / "ZIMTIME.DAT").string();
  const std::string fifo = (dir.path() / "FIFO.DAT").string();
  const std::string folder = (dir.path() / "FOLDER.DAT").string();
  // A plain blocking open of a FIFO for reading waits until a writer comes. None does here, so a
  // reader that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {missing, ": not found; both offsets are 0"},
      {fifo, ": cannot be read (not a regular file, or not readable); both offsets are 0"},
      {folder, ": cannot be read (not a regular file, or not readable); both offsets are 0"},
  };
  for (const Case& c : cases) {
    const ZoneOffsetsReading reading = ReadZoneOffsetsFileWithWarnings(c.path.c_str());
    // This must stop the test on failure, since warnings[0] is read next and an empty vector has
    // no such element.
    ASSERT_EQ(reading.warnings.size(), 1u) << c.path;
    // rfind with position 0 can match only at the start, so this is a "begins with" test: the line
    // must open with the path as passed in and the reason, and may go on after that.
    EXPECT_EQ(reading.warnings[0].rfind(c.path + c.says, 0), 0u) << reading.warnings[0];
    EXPECT_EQ(reading.offsets.a, 0);
    EXPECT_EQ(reading.offsets.b, 0);
  }
}

}  // namespace
