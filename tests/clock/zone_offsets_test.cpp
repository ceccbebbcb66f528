// The rules for reading the zone offsets file, as one table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "clock/zone_time.h"
#include "tests/temp_dir.h"

namespace {

struct OffsetsCase {
  const char* name;
  std::string bytes;
  int a;
  int b;
};

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(ZoneOffsetsFile, Table) {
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
      {"Ctrl-Z inside a line", "A=7\x1A" "9\n", 7, 0},
      {"NUL in the number", Bytes("A=3\0\n", 5), 0, 0},
      {"only the first 80 characters", "A=" + std::string(77, ' ') + "12\n", 1, 0},
      {"rest of a long line skipped", "B=" + std::string(100, '9') + "\nA=2\n", 2, 0},
      {"huge line, then a tag", std::string(1 << 20, 'x') + "\nB=3", 0, 3},
      {"binary", Bytes("\xff\xfe\x00\x01\x80=A\x1b", 8), 0, 0},
  };
  for (const OffsetsCase& c : cases) {
    ZoneOffsets got = ReadZoneOffsets(c.bytes);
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
    out << std::string(10000, 'x') << "\r\nA=-3\r\nB=5\r\n";
  }
  ZoneOffsets got = ReadZoneOffsetsFile(file.string().c_str());
  EXPECT_EQ(got.a, -3);
  EXPECT_EQ(got.b, 5);

  std::filesystem::remove(file);
  got = ReadZoneOffsetsFile(file.string().c_str());
  EXPECT_EQ(got.a, 0);
  EXPECT_EQ(got.b, 0);
}

}  // namespace
