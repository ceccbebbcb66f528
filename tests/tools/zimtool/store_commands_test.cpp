// zimtool's keyed-file commands as a script of calls: the exit code and the exact output of
// each, since other checks read that output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/run_program.h"
#include "tests/store/writer_test_support.h"

namespace {

struct Step {
  const char* args;  // after "zimtool", NAME standing for the file under test
  int exit_code;
  const char* output;  // standard output, exactly
  const char* error;   // a text standard error must contain ("" for none expected)
};

TEST(ZimtoolStoreCommands, ScriptOfCalls) {
  writer_test::ScratchDir dir;
  ASSERT_TRUE(std::filesystem::exists(testrun::kZimtool)) << testrun::kZimtool;
  { std::ofstream(dir.path() / "rec.bin", std::ios::binary) << "DL1ABC"; }
  { std::ofstream(dir.path() / "long.bin", std::ios::binary) << std::string(41, 'x'); }
  std::filesystem::create_directories(dir.path() / "sub.dir");

  const Step steps[] = {
      {"create NAME 20 5", 1, "", "10020"},
      {"create NAME x 5", 2, "", "record length"},
      {"create sub.dir/S 40 6", 0, "", ""},
      {"insert sub.dir/S 1 ABC 1", 1, "", "20120"},
      {"check sub.dir/S", 0, "ok\n", ""},
      {"create AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 40 6", 2, "",
       "at most 64"},
      {"keys sub.dir/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 1", 2, "",
       "at most 64"},
      {"create NAME 40 81", 2, "", "KEYLEN"},
      // Names the naming rules would turn into others are refused, not followed.
      {"create 'sp ace' 40 6", 2, "",
       "cannot hold a blank (it would be dropped, and the name would be that of space.DAT)"},
      {"create x: 40 6", 2, "", "a drive letter names nothing here"},
      {"create '' 40 6", 2, "", "names no file"},
      {"create sub.dir/ 40 6", 2, "", "names no file"},
      {"picture list --store 'sp ace'", 2, "", "cannot hold a blank"},
      {"create NAME 40 6 3:dup", 0, "", ""},
      {"create NAME 40 6", 1, "", "exists"},
      {"add NAME rec.bin", 0, "1\n", ""},
      {"add NAME rec.bin", 0, "2\n", ""},
      {"add NAME long.bin", 1, "", "41 bytes"},
      {"insert NAME 1 DL1ABC 1", 0, "", ""},
      {"insert NAME 1 'A\\x5Cb\\x7F' 2", 0, "", ""},
      {"insert NAME 1 DL1ABC 2", 1, "", "20100"},
      {"insert NAME 1 X 9", 1, "", "20120"},
      {"insert NAME 3 X 1", 2, "", "not an index"},
      {"insert NAME 2 ab 2", 0, "", ""},
      {"insert NAME 2 ab 1", 0, "", ""},
      {"keys NAME 1", 0, "2\tA\\x5Cb\\x7F\n1\tDL1ABC\n", ""},
      {"keys NAME 2 --reverse", 0, "2\tab\n1\tab\n", ""},
      {"lookup NAME 2 ab", 0, "1\tab\n", ""},
      {"lookup NAME 1 DL1", 1, "", "10200"},
      {"seek NAME 1 DL1", 0, "1\tDL1ABC\n", ""},
      {"seek NAME 1 Z", 1, "", "10210"},
      {"record NAME 1", 0,
       "00000000  44 4c 31 41 42 43 00 00 00 00 00 00 00 00 00 00  |DL1ABC..........|\n"
       "00000010  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|\n"
       "00000020  00 00 00 00 00 00 00 00                          |........|\n",
       ""},
      {"record NAME 3", 1, "", "10070"},
      {"delete NAME 1 DL1ABC 2", 1, "", "20110"},
      {"delete NAME 1 DL1ABC 1", 0, "", ""},
      {"info NAME", 0,
       "record_length 40\nrecord_slots 2\nfree_head -1\nfree_count 0\nused_count 2\nkeys 2\n"
       "index 1 key_length 6 page_size 936 root 1 duplicates 0 entries 1 free_pages 0\n"
       "index 2 key_length 3 page_size 750 root 1 duplicates 1 entries 2 free_pages 0\n",
       ""},
      {"check NAME", 0, "ok\n", ""},
      {"recover NAME", 0, "journal NAME.DIA: none\n", ""},
      {"keys MISSING 1", 1, "", "9903"},
  };
  for (const Step& step : steps) {
    std::string args = step.args;
    for (size_t at; (at = args.find("NAME")) != std::string::npos;) args.replace(at, 4, "T");
    const testrun::RunResult r = testrun::RunZimtool(dir.path(), args);
    std::string expected = step.output;
    for (size_t at; (at = expected.find("NAME")) != std::string::npos;)
      expected.replace(at, 4, "T");
    EXPECT_EQ(r.code, step.exit_code) << step.args << "\n" << r.err;
    EXPECT_EQ(r.out, expected) << step.args;
    EXPECT_THAT(r.err, ::testing::HasSubstr(step.error)) << step.args;
  }
  // The refused names made nothing.
  for (const char* made : {"space.DAT", ".DAT", "sub.dir/.DAT", "x:.DAT"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / made)) << made;
  }
  // The extension went on the last part of sub.dir/S, not after the folder's ".".
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub.dir" / "S.DAT"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub.DAT"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub.DIX"));
}

// A journal left behind: read-only commands refuse it, recover replays and removes it. The
// image's used count of 7 cannot be true of a file without records: recover, having replayed
// it, sets it right and says so.
TEST(ZimtoolStoreCommands, LeftoverJournal) {
  writer_test::ScratchDir dir;
  testrun::RunResult last;  // of the latest run
  const auto run = [&](const std::string& args) {
    last = testrun::RunZimtool(dir.path(), args);
    return last.code;
  };
  ASSERT_EQ(run("create T 30 4"), 0);
  // A journal holding one header image of the data file (free count 0, used count 7) and the
  // end record.
  std::string journal(1, '\0');
  const auto put16 = [&](int v) {
    journal += char(v & 255);
    journal += char(v >> 8);
  };
  const auto put32 = [&](int32_t v) {
    put16(v & 0xffff);
    put16((v >> 16) & 0xffff);
  };
  put16(1000);
  put16(0);
  put32(-1);
  put32(0);
  put32(7);
  put32(30);
  put32(1);
  put16(0);
  put32(0);
  put32(-2);
  put16(2000);
  { std::ofstream(dir.path() / "T.DIA", std::ios::binary) << journal; }

  EXPECT_EQ(run("keys T 1"), 1);
  EXPECT_THAT(last.err, ::testing::HasSubstr("10440"));
  EXPECT_EQ(run("check T"), 1);
  EXPECT_EQ(run("recover T"), 0);
  EXPECT_EQ(
      last.out,
      "journal T.DIA: " + std::to_string(journal.size()) +
          " bytes, 0 page images and 1 header images, needs replay\nreplayed\njournal removed\n"
          "set data file: used count 7 -> 0\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "T.DIA"));
  EXPECT_EQ(run("info T"), 0);
  EXPECT_THAT(last.out, ::testing::HasSubstr("used_count 0\n"));
  EXPECT_EQ(run("check T"), 0);
}

}  // namespace
