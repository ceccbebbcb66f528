// The station commands as an operator runs them on the files other programs write: every form
// of the country file, the ADIF files of WSJT-X, LoTW, QRZ and a contest logger (imported, then
// listed with `station log` and compared with the file), and `station log --country`.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maps/station_files.h"
#include "tests/maps/station_fixture.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixtures = ZIM_SOURCE_DIR "/tests/tools/station/fixtures/";
const std::string kForms = kFixtures + "cty_forms/";
const std::string kCty = "--cty " + kForms + "cty.dat";

class StationTools : public station_test::StationFolderTest {
 protected:
  // Makes `name` in the test's folder the one the commands and the test work in.
  void WorkIn(const std::string& name) {
    folder_ = dir_ / name;
    fs::create_directory(folder_);
    fs::current_path(folder_);
  }
};

TEST_F(StationTools, EveryFormOfTheCountryFileGivesTheSamePrefixFile) {
  std::map<std::string, std::string> reference;
  for (const char* form : {"cty.dat", "cty_wt.dat", "cty_wt_mod.dat", "wl_cty.dat", "cty.csv"}) {
    SCOPED_TRACE(form);
    WorkIn(form);
    const auto r = Zimtool(std::string("station import-cty ") + kForms + form);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(": 5 entities, 21 aliases (7 whole calls"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("imported 14, skipped 0"), std::string::npos) << r.out;
    for (const char* file : {"ZIMPREF.DAT", "ZIMPREF.DIX"}) {
      const std::string bytes = testfiles::ReadFileText(folder_ / file);
      ASSERT_FALSE(bytes.empty()) << file;
      if (reference.count(file) == 0) reference[file] = bytes;
      EXPECT_TRUE(bytes == reference[file]) << file << " differs from the one of cty.dat";
    }
  }
}

// A record as the test compares it: its mark, its name (IndexedTextA) and its long info text.
struct Stored {
  char mark;
  const char* name;
  const char* long_info;
};

TEST_F(StationTools, AdifFilesOfTheLoggingProgramsAreListedAsTheyHoldThem) {
  const struct {
    const char* file;
    std::vector<std::string> log;  // `station log`, in time order
    std::vector<Stored> records;   // records 2, 3, ... in the order of the file
  } cases[] = {
      {"wsjtx_log.adi",
       {"05.01.24 18:30  K1ABC          FN42        14.0754  United State FT8 -10/-15",
        "05.01.24 19:02  DL1ABC         JO62         7.0475  Germany      FT4 +02/-05"},
       {{' ', "", ""}, {' ', "", "tnx fer QSO"}}},
      // LoTW's "QSL received" is its own confirmation; a record without FREQ has its BAND's edge.
      {"lotwreport.adi",
       {"25.11.23 12:01  KH6XX                      21.0251  Hawaii       CW",
        "05.01.24 18:30  K1ABC                      14.0754  United State FT8",
        "05.01.24 19:02  DL1ABC                      7.0000  Germany      FT4"},
       {{'L', "", ""}, {'L', "", ""}, {' ', "", ""}}},
      // The header alone tells it is LoTW's report: its records carry none of LoTW's own fields.
      {"lotw_plain.adi",
       {"05.01.24 18:30  K1ABC                      14.0754  United State FT8",
        "05.01.24 19:02  DL1ABC                      7.0000  Germany      FT4"},
       {{'L', "", ""}, {' ', "", ""}}},
      // A name in UTF-8, its length counted in bytes; a locator in small letters.
      {"qrz.adi",
       {"05.01.24 19:02  DL1ABC         JO62QM       7.0475  Germany      FT4",
        "03.03.24 19:30  DL3DEF         JO31NK     144.3000  Germany      SSB 59/57"},
       {{'L', "J\x81rgen M\x81ller", ""}, {'E', "Dieter", "Ortsrunde"}}},
      // Type indicators on every field, CRLF line ends, the contest's own fields.
      {"n1mm.adi",
       {"25.11.23 12:01  KH6XX                      21.0251  Hawaii       CW 599/599",
        "25.11.23 12:04  W6XYZ                      21.0310  United State CW 599/599"},
       {{' ', "", ""}, {' ', "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WorkIn(c.file);
    ASSERT_EQ(Zimtool("station import-cty " + kForms + "cty.dat").code, 0);
    const auto r = Zimtool("station import-adif " + kFixtures + "loggers/" + c.file +
                           " --own JO31LL --call DL0ZIM " + kCty);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("imported " + std::to_string(c.records.size()) + ", skipped 0"),
              std::string::npos)
        << r.out << r.err;
    std::string expected;
    for (const auto& line : c.log) expected += line + "\n";
    expected += std::to_string(c.log.size()) + " contacts\n";
    EXPECT_EQ(Zimtool("station log").out, expected);

    ASSERT_EQ(OpenStationFiles().size(), 1u);  // no ZIMPOS here
    for (size_t i = 0; i < c.records.size(); ++i) {
      LogRecord rec;
      ReadLogRecord(store::RecordRef(i + 2), rec);
      EXPECT_EQ(rec.Mark, c.records[i].mark) << rec.Call;
      EXPECT_EQ(rec.IndexedTextA, c.records[i].name) << rec.Call;
      EXPECT_EQ(rec.LongInfoText, c.records[i].long_info) << rec.Call;
    }
    CloseStationFiles();
  }
}

// The demo log (imported with Debian's country file) asked for its countries as an operator
// names them. Every listed line must be of that country: "germany" once listed England's.
TEST_F(StationTools, LogByCountryNameTextCallOrPrefix) {
  if (!fs::exists("/usr/share/hamradio-files/cty.dat")) GTEST_SKIP() << "hamradio-files missing";
  for (const char* file : {"ZIMLOG.DAT", "ZIMLOG.DIX"}) {
    fs::copy_file(fs::path(ZIM_BINARY_DIR) / "demo" / file, folder_ / file);
  }
  const struct {
    const char* country;
    int code;
    const char* text;  // the Country column of every line, or a part of the refusal
    size_t contacts;
  } cases[] = {
      {"Germany", 0, "Germany", 4},  // the text as the log holds it
      {"germany", 0, "Germany", 4},  // any case
      {"GERMANY", 0, "Germany", 4},
      {"Fed. Rep. of Germany", 0, "Germany", 4},  // the full name
      {"fed. rep. of germany", 0, "Germany", 4},
      {"DL", 0, "Germany", 4},      // a prefix
      {"DB5JKL", 0, "Germany", 4},  // a call
      {"G", 0, "England", 2},
      {"england", 0, "England", 2},
      {"usa", 0, "USA", 3},
      {"United States of America", 0, "USA", 3},
      {"w1aw", 0, "USA", 3},
      {"Norway", 0, "", 0},  // known, never worked
      {"Germny", 1, "the nearest: Fed. Rep. of Germany (Germany), ", 0},
      {"shetland", 1, "the nearest: Shetland Islands (Shetland Is), South Shetland Islands", 0},
      {"Atlantis", 1, "\"Atlantis\" names no entity of", 0},
      {"Q1ABC", 1, "\"Q1ABC\" belongs to no entity", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.country);
    const auto r = Zimtool(std::string("station log --country '") + c.country + "'");
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code != 0) {
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
      continue;
    }
    size_t lines = 0;
    for (size_t start = 0; start < r.out.size();) {
      const size_t end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end - start);
      start = end + 1;
      if (line.find(" contact") != std::string::npos && line.find(':') == std::string::npos) {
        EXPECT_EQ(line, std::to_string(c.contacts) + (c.contacts == 1 ? " contact" : " contacts"));
        continue;
      }
      ++lines;
      // date, time, call, locator, frequency, then the country in 12 columns
      ASSERT_GE(line.size(), 64u) << line;
      std::string column = line.substr(52, 12);
      while (!column.empty() && column.back() == ' ') column.pop_back();
      EXPECT_EQ(column, c.text) << line;
    }
    EXPECT_EQ(lines, c.contacts);
  }
}

}  // namespace
