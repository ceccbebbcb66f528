// The call rules as one table of examples, answered from three lists: a small country file and
// Debian's cty.dat through the station tools' rules, and the prefix file made from the small
// country file through the prefix map's look-up (which has no whole calls). Every list gives
// every row the same entity.
#include <gtest/gtest.h>

#include <filesystem>

#include "maps/call_rules.h"
#include "maps/prefix_lookup.h"
#include "maps/station_files.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/station/call_entity.h"
#include "tools/station/cty_file.h"
#include "tools/station/prefix_records.h"
#include "tools/station/station_writer.h"

namespace {

const char* const kDebianCty = "/usr/share/hamradio-files/cty.dat";

// The entities the table needs, with their headers and some of their aliases as Debian's file
// has them (VK9N and 1S are primary prefixes no alias gives; LH is a prefix of Norway).
const char* const kCty =
    "Spratly Islands: 26: 50: AS: 9.88: -114.23: -8.0: 1S:\n    9M0,=9M4SDX;\n"
    "Fed. Rep. of Germany: 14: 28: EU: 51.00: -10.00: -1.0: DL:\n    DA,DH,DL,=DL0ABC;\n"
    "Spain: 14: 37: EU: 40.32: 3.43: -1.0: EA:\n    EA;\n"
    "Canary Islands: 33: 36: AF: 28.32: 15.85: 0.0: EA8:\n    EA8;\n"
    "England: 14: 27: EU: 52.77: 1.47: 0.0: G:\n    G,M;\n"
    "Liechtenstein: 14: 28: EU: 47.13: -9.57: -1.0: HB0:\n    HB0;\n"
    "United States of America: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    K,N,W,=N2NL/MM;\n"
    "Hawaii: 31: 61: OC: 21.12: 157.48: 10.0: KH6:\n    KH6,NH6,WH6;\n"
    "Norway: 14: 18: EU: 61.00: -9.00: -1.0: LA:\n    LA,LH;\n"
    "Kazakhstan: 17: 30: AS: 48.17: -65.18: -5.0: UN:\n    UN;\n"
    "Canada: 05: 09: NA: 44.35: 78.75: 5.0: VE:\n    VE,VE2[4];\n"
    "Norfolk Island: 32: 60: OC: -29.03: -167.93: -11.5: VK9N:\n    VK9;\n"
    "Christmas Island: 29: 54: OC: -10.48: -105.63: -7.0: VK9X:\n    VK9X;\n"
    "Anguilla: 08: 11: NA: 18.23: 63.00: 4.0: VP2E:\n    VP2E;\n"
    "Myanmar: 26: 49: AS: 20.00: -96.37: -6.5: XZ:\n    XY,XZ;\n";

constexpr const char* kUsa = "United States of America";
constexpr const char* kGermany = "Fed. Rep. of Germany";

struct Row {
  const char* call;
  const char* entity;  // "" for none
  bool whole_call;     // answered by a whole call of the country file: not on the prefix map
};
const Row kRows[] = {
    // A call of one part: its longest listed prefix; a listed prefix is itself.
    {"DL1ABC", kGermany, false},
    {"dl1abc", kGermany, false},
    {"W1AW", kUsa, false},
    {"KH6", "Hawaii", false},
    {"VK9NA", "Norfolk Island", false},  // the primary prefix VK9N
    {"VK9XY", "Christmas Island", false},
    {"1S1A", "Spratly Islands", false},
    {"Q1ABC", "", false},
    {"=9M4SDX", "", false},  // no call
    // Whole calls, as listed; the rest of a call once its appendices are dropped.
    {"9M4SDX", "Spratly Islands", true},
    {"N2NL/MM", kUsa, true},
    {"DL0ABC/P", kGermany, false},  // =DL0ABC, or DL on the prefix map
    // Appendices that say how, not where: a letter, LH, and words of three letters or more that
    // are no listed prefix.
    {"G3ABC/P", "England", false},
    {"G3ABC/M", "England", false},
    {"DL1ABC/LH", kGermany, false},
    {"DL1ABC/QRP", kGermany, false},
    {"DL1ABC/QRPP", kGermany, false},
    {"DL1ABC/BCN", kGermany, false},
    {"DL1ABC/NOT", kGermany, false},
    {"DL1ABC/POTA", kGermany, false},
    {"DL1ABC/SOTA", kGermany, false},
    {"DL1ABC/IOTA", kGermany, false},
    {"DL1ABC/YOTA", kGermany, false},
    {"DL1ABC/JOTA", kGermany, false},
    {"DL1ABC/WFF", kGermany, false},
    {"DH1TW/UNI", kGermany, false},  // not Kazakhstan (UN)
    {"DL1ABC/QRP/P", kGermany, false},
    // Maritime and aeronautical mobile: no entity.
    {"G3ABC/MM", "", false},
    {"DL1ABC/AM", "", false},
    {"DL1ABC/MM/P", "", false},
    // A digit alone after the call is its call area.
    {"K1ABC/4", kUsa, false},
    {"VE3ABC/2", "Canada", false},
    // Of two parts that look like calls, the one that is a listed prefix is the location.
    {"K1AB/VP2E", "Anguilla", false},
    {"VP2E/K1AB", "Anguilla", false},
    {"W1AW/VK9X", "Christmas Island", false},
    {"K2A/KH6", "Hawaii", false},
    {"KH6/W1ABC", "Hawaii", false},
    {"EA8/DL1ABC", "Canary Islands", false},
    {"DL1ABC/EA8", "Canary Islands", false},
    {"HB0/DL1ABC/P", "Liechtenstein", false},
    {"DL1ABC/XY", "Myanmar", false},
    {"DL/G3ABC/P", kGermany, false},
    {"G3ABC/DL", kGermany, false},
    // Else the shorter part; when that begins with no listed prefix, the other.
    {"EA8A/DL1ABC", "Canary Islands", false},
    {"DL1ABC/QQ", kGermany, false},
};

station::CtyFile Parse(const std::string& text) {
  return zimtest::ValueOf(station::ParseCty(text));
}

void CheckToolRules(const char* name, const station::CtyFile& file) {
  const station::CallEntityRules rules(file);
  for (const Row& row : kRows) {
    const auto match = rules.Find(row.call);
    EXPECT_EQ(match ? file.entities[match->entity].name : "", row.entity)
        << name << ": " << row.call << (match ? " by " + station::HowMatched(*match) : "");
  }
}

TEST(CallRules, TheTableFromTheCountryFiles) {
  CheckToolRules("small file", Parse(kCty));
  if (std::filesystem::exists(kDebianCty)) {
    CheckToolRules("Debian", Parse(testfiles::ReadFileText(kDebianCty)));
  }
}

class CallRulesOnThePrefixFile : public station_test::StationFolderTest {};

TEST_F(CallRulesOnThePrefixFile, TheTableFromThePrefixFile) {
  const station::PrefixRecordSet set = station::PrefixRecordsOf(Parse(kCty));
  ASSERT_THAT(ReplaceStationFile(StationFileKind::kPrefix,
                                 [&](store::KeyedFileWriter& w) {
                                   for (const PrefixRecord& rec : set.records) {
                                     if (const int16_t code = AddPrefixRecord(w, rec)) return code;
                                   }
                                   return int16_t{0};
                                 }),
              zimtest::IsOk());
  OpenStationFiles();  // the log and the map positions are missing: they are not asked
  for (const Row& row : kRows) {
    if (row.whole_call) continue;
    const store::RecordRef ref = maps::FindPrefixOfEntry(row.call);
    PrefixRecord rec;
    if (ref > 0) ReadPrefixRecord(ref, rec);
    EXPECT_EQ(ref > 0 ? rec.LongText : "", row.entity)
        << row.call << (ref > 0 ? " by " + rec.Prefix : "");
  }
  CloseStationFiles();
}

TEST(CallRules, CallsAreCapitalsWithoutBlanks) {
  const struct {
    const char* raw;
    const char* call;  // "" for no call
  } cases[] = {
      {"dl1abc", "DL1ABC"},
      {" DL 1ABC\t", "DL1ABC"},
      {"dl/g3abc/p", "DL/G3ABC/P"},
      {"/", ""},
      {"", ""},
      {"DL-1", ""},
      {"=DL1ABC", ""},
      {"DL1\xC4", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maps::NormalisedCall(c.raw).value_or(""), c.call) << c.raw;
  }
  EXPECT_EQ(maps::NormalisedCall(std::string(32, 'A')).value_or(""), std::string(32, 'A'));
  EXPECT_FALSE(maps::NormalisedCall(std::string(33, 'A')));
}

}  // namespace
