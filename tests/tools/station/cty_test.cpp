// The country file reader, the Country texts and the call-to-entity rules, on a small fixture
// with every override kind and on the Debian country file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/status_matchers.h"
#include "tests/test_files.h"
#include "tools/station/call_entity.h"
#include "tools/station/country_names.h"
#include "tools/station/cty_file.h"
#include "tools/station/prefix_records.h"

namespace {

using testing::HasSubstr;
using zimtest::FailsWith;

// Feeds country file texts to the parser and follows the result through the code built on it.
// Parsed entities are checked field by field, flattened to strings so that two files can be
// compared, turned into prefix records, shortened to country texts, or handed to the call rules. A
// match from those rules holds an index into the entities of the file they were built from, so the
// tests look names up in that same file. Tests on the installed Debian files skip themselves where
// the files are absent.
const char* const kDebianCty = "/usr/share/hamradio-files/cty.dat";

// For texts that must parse. A refusal is tested on ParseCty's own result, where the error text
// can be read.
station::CtyFile Parse(const std::string& text) {
  return zimtest::ValueOf(station::ParseCty(text));
}

TEST(CtyFile, FixtureWithEveryOverrideKind) {
  const auto file =
      Parse(testfiles::ReadFileText(ZIM_SOURCE_DIR "/tests/tools/station/fixtures/small_cty.dat"));
  // An assertion, not an expectation, because entities[0] and entities[3] are read below.
  ASSERT_EQ(file.entities.size(), 4u);
  EXPECT_EQ(file.alias_count, 13u);
  const station::CtyEntity& dl = file.entities[0];
  EXPECT_EQ(dl.name, "Fed. Rep. of Germany");
  EXPECT_EQ(dl.cq_zone, 14);
  EXPECT_EQ(dl.itu_zone, 28);
  EXPECT_EQ(dl.continent, "EU");
  EXPECT_DOUBLE_EQ(dl.position.latitude_deg, 51.0);
  // The country file counts longitude positive to the west, so Germany at 10 degrees east reads
  // -10.0. The UTC offset has its sign turned the same way: -1.0 stands for one hour ahead of UTC.
  EXPECT_DOUBLE_EQ(dl.position.longitude_deg, -10.0);
  EXPECT_DOUBLE_EQ(dl.utc_offset_h, -1.0);
  EXPECT_EQ(dl.primary_prefix, "DL");
  EXPECT_TRUE(dl.dxcc);
  ASSERT_EQ(dl.aliases.size(), 6u);
  EXPECT_EQ(dl.aliases[2].text, "DR");
  EXPECT_EQ(dl.aliases[2].overrides.cq_zone, 15);
  EXPECT_EQ(dl.aliases[2].overrides.itu_zone, 29);
  EXPECT_TRUE(dl.aliases[3].whole_call);
  EXPECT_EQ(dl.aliases[3].text, "DL0ABC/P");
  ASSERT_TRUE(dl.aliases[3].overrides.position);
  EXPECT_DOUBLE_EQ(dl.aliases[3].overrides.position->latitude_deg, 48.1);
  EXPECT_DOUBLE_EQ(dl.aliases[3].overrides.position->longitude_deg, -11.6);
  EXPECT_EQ(dl.aliases[4].overrides.continent, "AS");
  EXPECT_EQ(dl.aliases[4].overrides.utc_offset_h, -2.5);
  EXPECT_EQ(dl.aliases[5].text, "DL7");  // in capitals
  const station::CtyEntity& gm = file.entities[3];
  EXPECT_FALSE(gm.dxcc);
  // The primary prefix keeps its lower-case letter, while alias texts are raised to capitals.
  EXPECT_EQ(gm.primary_prefix, "GM/s");
  // All five overrides on one alias, in the order CQ zone, ITU zone, position, continent, UTC
  // offset. The offset 0.0 must arrive as a value that is set: an absent override would not
  // compare equal to it.
  const station::CtyOverrides all{14, 27, station::CtyPosition{60.1, 1.2}, "EU", 0.0};
  EXPECT_EQ(gm.aliases[1].overrides, all);
}

TEST(CtyFile, DamagedFilesAreRefusedWithTheLine) {
  const std::string good = "Germany: 14: 28: EU: 51.0: -10.0: -1.0: DL:\n DL,DA;\n";
  const struct {
    // A std::string, not a char pointer, so that the case with a zero byte keeps its full length
    // of three; a C string would end at that byte.
    std::string text;
    const char* error;
  } cases[] = {
      {good + "Hawaii: 31: 61: OC: 21.1: 157.4: 10.0:\n", "line 3: an entity needs eight"},
      {good + "Hawaii: 31: 61: OC: 21.1: 157.4: 10.0: KH6:\n KH6,AH6", "line 4: the aliases"},
      {good + "X: 0: 61: OC: 21.1: 157.4: 10.0: KH6: KH6;", "line 3: bad CQ zone \"0\""},
      {good + "X: 31: 91: OC: 21.1: 157.4: 10.0: KH6: KH6;", "bad ITU zone"},
      {good + "X: 31: 61: XX: 21.1: 157.4: 10.0: KH6: KH6;", "bad continent \"XX\""},
      {good + "X: 31: 61: OC: 91.0: 157.4: 10.0: KH6: KH6;", "bad latitude"},
      {good + "X: 31: 61: OC: 21.1: 1e5: 10.0: KH6: KH6;", "bad longitude"},
      {good + "X: 31: 61: OC: 21.1: 157.4: 10.0: K-6: KH6;", "bad primary prefix"},
      {good + "X: 31: 61: OC: 21.1: 157.4: 10.0: KH6:\n KH6(99);",
       "line 4: alias \"KH6(99)\" has a bad override \"(99)\""},
      {good + "X: 31: 61: OC: 21.1: 157.4: 10.0: KH6:\n KH6[61;", "unreadable override"},
      {good + "X: 31: 61: OC: 21.1: 157.4: 10.0: KH6:\n ,KH6;", "has no call or prefix"},
      {good + "X: 31: 61: OC: 21.1: 157.4: 10.0: KH6:\n " + std::string(40, 'K') + ";",
       "longer than 32"},
      {good + std::string("\0\1\2", 3), "not a text file"},
      {std::string(17u << 20, ' '), "more than a country file"},
      {good + "# a comment\n#   PFX: DR(15),\n XX[61;",
       "line 5: alias \"XX[61\" has an unreadable"},
      {"# RELEASE\n#   PFX: DR(15);\n", "line 2: a PFX block before the first entity"},
      {good + "\x01", "control characters"},
      {"DL,Germany,230,EU,14,28,51.0,-10.0,-1.0,DL;\nK,USA,291,NA,5,8,37.6,91.8,5.0;",
       "line 2: a line of the CSV form needs ten fields"},
      {"DL,Germany,two,EU,14,28,51.0,-10.0,-1.0,DL;", "bad DXCC code \"two\""},
      {"DL,Germany,230,EU,14,28,51.0,-10.0,-1.0,DL DA(99);", "line 1: alias \"DA(99)\" has a bad"},
      {"DL,Germany,230,EU,14,28,51.0,-10.0,-1.0,;", "\"Germany\" has no aliases"},
      {"DL,Germany,230,XX,14,28,51.0,-10.0,-1.0,DL;", "bad continent \"XX\""},
  };
  for (const auto& c : cases) {
    // Only part of the message is compared, so most cases leave out the line number and pin just
    // the reason.
    EXPECT_THAT(station::ParseCty(c.text), FailsWith(HasSubstr(c.error)));
  }
}

// An entity as one comparable text, its aliases sorted (a form may list them in another order).
std::string Described(const station::CtyEntity& e) {
  std::vector<std::string> aliases;
  for (const auto& a : e.aliases) {
    const auto& o = a.overrides;
    // The marks are those of the country file: "=" for a whole call, then (CQ), [ITU], <position>,
    // {continent} and ~offset~. An override is written only when it is set, so one that repeats
    // the entity's own value still differs from none. DR with just the zones 15 and 29 set becomes
    // "DR(15)[29]".
    std::string t = (a.whole_call ? "=" : "") + a.text;
    if (o.cq_zone) t += "(" + std::to_string(*o.cq_zone) + ")";
    if (o.itu_zone) t += "[" + std::to_string(*o.itu_zone) + "]";
    if (o.position)
      t += "<" + std::to_string(o.position->latitude_deg) + "/" +
           std::to_string(o.position->longitude_deg) + ">";
    if (o.continent) t += "{" + *o.continent + "}";
    if (o.utc_offset_h) t += "~" + std::to_string(*o.utc_offset_h) + "~";
    aliases.push_back(t);
  }
  std::sort(aliases.begin(), aliases.end());
  // std::to_string writes six decimals, 51.0 as "51.000000", so differences too small for that do
  // not count. The "*" before the primary prefix marks an entity whose dxcc flag is false.
  std::string out = e.name + ":" + std::to_string(e.cq_zone) + ":" + std::to_string(e.itu_zone) +
                    ":" + e.continent + ":" + std::to_string(e.position.latitude_deg) + ":" +
                    std::to_string(e.position.longitude_deg) + ":" +
                    std::to_string(e.utc_offset_h) + ":" + (e.dxcc ? "" : "*") + e.primary_prefix +
                    ":";
  for (const auto& a : aliases) out += " " + a;
  return out;
}

// The prefix records as lines, for comparing what two files give.
std::vector<std::string> RecordLines(const station::CtyFile& file) {
  std::vector<std::string> lines;
  // The records stay in the order PrefixRecordsOf gives them, so a changed order fails a
  // comparison too. The "|" keeps the fields apart: without it "AB" and "C" would read like "A"
  // and "BC".
  for (const auto& r : station::PrefixRecordsOf(file).records) {
    lines.push_back(r.Prefix + "|" + r.Country + "|" + r.ShortText + "|" + r.LongText + "|" +
                    r.Locator);
  }
  return lines;
}

TEST(CtyFile, EveryFormGivesTheSameEntitiesAndRecords) {
  const std::string dir = ZIM_SOURCE_DIR "/tests/tools/station/fixtures/cty_forms/";
  const auto reference = Parse(testfiles::ReadFileText(dir + "cty.dat"));
  // Fixed counts for the reference, so that the forms below cannot agree with it merely by all
  // being empty.
  ASSERT_EQ(reference.entities.size(), 5u);
  EXPECT_EQ(reference.alias_count, 21u);
  // cty_wt.dat with CRLF line ends and comments at its top, cty_wt_mod.dat with an "# ADIF"
  // comment before each entity, wl_cty.dat with the overriding aliases in PFX blocks (a block
  // named on its line, one begun on it and carried on a "#" line, one opened by a bare line).
  for (const char* form : {"cty_wt.dat", "cty_wt_mod.dat", "wl_cty.dat", "cty.csv"}) {
    SCOPED_TRACE(form);
    const auto file = Parse(testfiles::ReadFileText(dir + form));
    ASSERT_EQ(file.entities.size(), reference.entities.size());
    EXPECT_EQ(file.alias_count, reference.alias_count);
    for (size_t i = 0; i < file.entities.size(); ++i) {
      // Entities are compared by position: a form may reorder the aliases within an entity, but
      // not the entities.
      EXPECT_EQ(Described(file.entities[i]), Described(reference.entities[i]));
    }
    EXPECT_EQ(RecordLines(file), RecordLines(reference));
  }
}

// Debian's two files are not of one release: the CSV lacks some whole calls of the other and
// names three entities otherwise ("United States" for "United States of America", "Juan de Nova
// & Europa" for "Juan de Nova, Europa"). What both hold reads the same: every entity's values
// and prefixes, and so, under the same names, the same prefix records.
TEST(CtyFile, DebianCsvAndDatFilesGiveTheSameRecords) {
  const std::string csv = "/usr/share/hamradio-files/cty.csv";
  if (!std::filesystem::exists(kDebianCty) || !std::filesystem::exists(csv)) {
    GTEST_SKIP() << "hamradio-files not installed";
  }
  // Not const: whole calls and names are evened out below before the two files are compared.
  auto dat = Parse(testfiles::ReadFileText(kDebianCty));
  auto from_csv = Parse(testfiles::ReadFileText(csv));
  ASSERT_EQ(from_csv.entities.size(), dat.entities.size());
  for (auto* file : {&dat, &from_csv}) {
    for (auto& e : file->entities) {
      // Whole calls go from both files, not just from the longer list, which leaves the prefixes
      // as the aliases to compare.
      std::erase_if(e.aliases, [](const station::CtyAlias& a) { return a.whole_call; });
    }
  }
  size_t renamed = 0;
  for (size_t i = 0; i < dat.entities.size(); ++i) {
    if (from_csv.entities[i].name != dat.entities[i].name) {
      ++renamed;
      // The name is part of what Described and RecordLines write, so the CSV entity takes the
      // other file's name before either is called. The count checked after the loop keeps this
      // from hiding more than the known differences.
      from_csv.entities[i].name = dat.entities[i].name;
    }
    // Stops at the first difference, since one entity missing or out of place would make those
    // after it fail as well.
    ASSERT_EQ(Described(from_csv.entities[i]), Described(dat.entities[i]));
  }
  EXPECT_EQ(renamed, 3u);
  EXPECT_EQ(RecordLines(from_csv), RecordLines(dat));
}

TEST(CountryTexts, RuleStepsAndTheCollisionResolver) {
  // The words are cut only as far as needed: "Trinid Tobag" and "S Shetlan Is" both come out at
  // exactly twelve characters.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"Hawaii", "Hawaii"},
      {"Timor - Leste", "Timor Leste"},   // 1: a lone "-" dropped
      {"Spratly Islands", "Spratly Is"},  // 2: abbreviations
      {"St. Paul Island", "St Paul I"},
      {"Trinidad & Tobago", "Trinid Tobag"},       // 3 and 5: "&" dropped, long words cut
      {"Fed. Rep. of Germany", "Germany"},         // 4: the state's form dropped
      {"South Shetland Islands", "S Shetlan Is"},  // 5
      {"Sov Mil Order of Malta", "SMOM"},          // 6: initials
      {"United States of America", "USA"},
  };
  for (const auto& c : cases) EXPECT_EQ(station::ShortCountryName(c.name), c.text) << c.name;

  // The first holder of a text keeps it and later ones get a number from 2 on, with the results in
  // the order of the input. "Testland" has room for the digit. "Abcdefghijkl" already fills twelve
  // characters, so its last letter gives way: "Abcdefghijk2".
  const auto texts = station::CountryTexts(
      {"Testland", "Testland", "Testland", "Abcdefghijkl", "Abcdefghijkl", "Hawaii"});
  EXPECT_EQ(texts, (std::vector<std::string>{"Testland", "Testland2", "Testland3", "Abcdefghijkl",
                                             "Abcdefghijk2", "Hawaii"}));
}

TEST(CtyFile, DebianFileNamesEveryEntityApartWithoutTheResolver) {
  if (!std::filesystem::exists(kDebianCty)) GTEST_SKIP() << "hamradio-files not installed";
  const auto file = Parse(testfiles::ReadFileText(kDebianCty));
  // Lower bounds, not exact counts, because the installed file changes with the package's release.
  EXPECT_GT(file.entities.size(), 300u);
  EXPECT_GT(file.alias_count, 20000u);
  std::set<std::string> seen;
  for (const auto& e : file.entities) {
    // Calls the shortening rule directly, not CountryTexts, whose numbering would cover up two
    // names that shorten alike. A second insert of the same text returns false and fails the test.
    const std::string text = station::ShortCountryName(e.name);
    EXPECT_LE(text.size(), station::kCountryChars) << e.name;
    EXPECT_FALSE(text.empty()) << e.name;
    EXPECT_TRUE(seen.insert(text).second) << e.name << " gives " << text << " as another does";
  }
}

TEST(CallEntityRules, FixtureOverridesReachTheMatch) {
  const auto file =
      Parse(testfiles::ReadFileText(ZIM_SOURCE_DIR "/tests/tools/station/fixtures/small_cty.dat"));
  const station::CallEntityRules rules(file);
  // The fixture has no entity for plain W1AW, so only its whole call with /KH6 is found. DF0XYZ/P
  // shows an alias's continent surviving a dropped suffix.
  const struct {
    const char* call;
    int entity;  // -1: none
    int cq;
    const char* continent;
  } cases[] = {
      {"DL1ABC", 0, 14, "EU"},   {"DR5X", 0, 15, "EU"},     {"DF0XYZ", 0, 14, "AS"},
      {"df0xyz", 0, 14, "AS"},   {"DF0XYZ/P", 0, 14, "AS"}, {"DL0ABC/P", 0, 14, "EU"},
      {"W1AW/KH6", 1, 31, "OC"}, {"W1AW", -1, 0, ""},       {"VK9XX", 2, 32, "OC"},
      {"GM3ABC", 3, 14, "EU"},   {"DL1ABC/MM", -1, 0, ""},  {"D-1", -1, 0, ""},
  };
  for (const auto& c : cases) {
    const auto match = rules.Find(c.call);
    // Checks both directions: a call that should match nothing must not match. Past this line and
    // the next, c.entity is known to be 0 or more, so its cast to size_t cannot wrap.
    ASSERT_EQ(match.has_value(), c.entity >= 0) << c.call;
    if (!match) continue;
    EXPECT_EQ(match->entity, static_cast<size_t>(c.entity)) << c.call;
    // The entity's values with the matched alias's overrides laid over them: DR5X gets CQ zone 15
    // from the alias DR, though its entity has 14.
    const auto values = rules.ValuesOf(*match);
    EXPECT_EQ(values.cq_zone, c.cq) << c.call;
    EXPECT_EQ(values.continent, c.continent) << c.call;
  }
  // The whole call DL0ABC/P has a position of its own, latitude 48.1. Without the "/P" it is a
  // different call, falls to a prefix and gets the entity's 51.0.
  const auto where = rules.ValuesOf(*rules.Find("DL0ABC/P")).position;
  EXPECT_DOUBLE_EQ(where.latitude_deg, 48.1);
  EXPECT_DOUBLE_EQ(rules.ValuesOf(*rules.Find("DL0ABC")).position.latitude_deg, 51.0);
}

TEST(CallEntityRules, DebianFileTable) {
  if (!std::filesystem::exists(kDebianCty)) GTEST_SKIP() << "hamradio-files not installed";
  const auto file = Parse(testfiles::ReadFileText(kDebianCty));
  const station::CallEntityRules rules(file);
  const struct {
    const char* call;
    const char* entity;  // "" for none
    // The rule that decided, since the entity alone can hide a wrong path: VE3ABC/2 would be
    // Canada by VE3 too, and only "prefix VE2" shows that the call area was replaced.
    const char* how;
  } cases[] = {
      {"DL1ABC", "Fed. Rep. of Germany", "prefix DL"},
      {"DA0HQ", "Fed. Rep. of Germany", "prefix DA"},
      {"K1ABC", "United States of America", "prefix K"},
      {"W6XYZ", "United States of America", "prefix W6"},
      {"KH6ABC", "Hawaii", "prefix KH6"},
      {"VK9NA", "Norfolk Island", "primary prefix VK9N"},  // no alias gives VK9N
      {"VK9XY", "Christmas Island", "prefix VK9X"},
      {"G3ABC", "England", "prefix G"},
      {"DL/G3ABC/P", "Fed. Rep. of Germany", "prefix DL"},  // portable: the shorter part
      {"G3ABC/DL", "Fed. Rep. of Germany", "prefix DL"},
      {"KH6/W1ABC", "Hawaii", "prefix KH6"},
      {"W1ABC/KH6", "Hawaii", "prefix KH6"},
      {"G3ABC/P", "England", "prefix G"},  // suffixes dropped
      {"OE2XYZ/M", "Austria", "prefix OE"},
      {"OE2XYZ/QRP", "Austria", "prefix OE"},
      {"VE3ABC/2", "Canada", "prefix VE2"},  // call area: VE2ABC
      {"G3ABC/MM", "", ""},                  // maritime and aeronautical mobile
      {"DL1ABC/AM", "", ""},
      {"=9M4SDX", "", ""},                                 // not a call
      {"9M4SDX", "Spratly Islands", "whole call 9M4SDX"},  // whole calls before prefixes
      {"3D2C", "Conway Reef", "whole call 3D2C"},
      {"3D2AG/P", "Rotuma Island", "whole call 3D2AG/P"},
      {"N2NL/MM", "United States of America", "whole call N2NL/MM"},
      {"3D2ABC", "Fiji", "prefix 3D2"},
  };
  for (const auto& c : cases) {
    const auto match = rules.Find(c.call);
    // An empty name means no match is expected, and then there is nothing to dereference below.
    if (*c.entity == '\0') {
      EXPECT_FALSE(match.has_value()) << c.call;
      continue;
    }
    ASSERT_TRUE(match.has_value()) << c.call;
    EXPECT_EQ(file.entities[match->entity].name, c.entity) << c.call;
    EXPECT_EQ(station::HowMatched(*match), c.how) << c.call;
  }
  // The whole call is looked up before the rule that gives /MM no entity, so N2NL/MM both matches
  // and brings its own zone.
  EXPECT_EQ(rules.ValuesOf(*rules.Find("N2NL/MM")).cq_zone, 7);  // its own (7)
  EXPECT_EQ(rules.ValuesOf(*rules.Find("AA0ABC")).itu_zone, 7);  // AA0(4)[7]
}

}  // namespace
