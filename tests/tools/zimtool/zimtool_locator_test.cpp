// zimtool locator as a user runs it: the printed figures, locators read as the map modes read
// them, and the refusal of bad locators.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "geo/distance.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ZimtoolLocator, PrintsFiguresAndRefusesBadLocators) {
  testdir::TempDir temp("zim_locator");
  const fs::path& dir = temp.path();
  const struct {
    const char* args;
    int code;
    const char* out;
    const char* err;  // a part of the message
  } cases[] = {
      {"locator JO31 FN31", 0, "5916.2900 292.8324\n", ""},
      {"locator jo31ll JO62", 0, "425.7600 72.5157\n", ""},
      {"locator JJ00AA LJ20MA", 0, "5003.7700 90.0000\n", ""},
      {"locator JO31 JO31", 0, "0.0000 0.0000\n", ""},
      {"locator --position JO31", 0, "51.458333 -6.916667\n", ""},
      {"locator --position FN31LL", 0, "41.458333 73.083333\n", ""},
      {"locator --position AA00AA", 0, "-90.000000 180.000000\n", ""},
      {"locator JO3 FN31", 2, "", "\"JO3\" is not a locator"},
      {"locator JO31 FS31", 2, "", "character 2 must be a letter A to R"},
      {"locator JO31AY JO31", 2, "", "character 6 must be a letter A to X"},
      // Read as the map modes read them: the first 6 characters count, blanks among them drop.
      {"locator JO31AB12 JO62AB", 0, "429.4400 72.6617\n", ""},
      {"locator JO31AB JO62ABXY", 0, "429.4400 72.6617\n", ""},
      {"locator ' jo 31' JO62", 0, "425.7600 72.5157\n", ""},
      {"locator JO31A JO62", 2, "", "it has 5 characters"},
      {"locator '' JO62", 2, "", "it has 0 characters"},
      {"locator --position", 2, "", "locator needs"},
      {"locator", 2, "", "locator needs"},
  };
  for (const auto& c : cases) {
    const testrun::RunResult r = testrun::RunZimtool(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.err)) << c.args;
  }
  // The figures the map modes compute for the same two texts (own locator, other locator).
  const struct {
    const char* own;
    const char* other;
  } pairs[] = {
      {"JO31AB12", "FN31"},
      {" jo 31", "JO62ab"},
      {"jo31", "QF56XX99"},
      {"JJ00AA", "LJ20MA"},
  };
  for (const auto& p : pairs) {
    const testrun::RunResult r =
        testrun::RunZimtool(dir, std::string("locator '") + p.own + "' '" + p.other + "'");
    const DistanceBearing db = DistanceAndBearing(p.own, p.other);
    char want[64];
    std::snprintf(want, sizeof want, "%.4f %.4f\n", db.distance_km, db.bearing_deg);
    EXPECT_EQ(r.out, want) << p.own << " " << p.other << ": " << r.err;
  }
}

}  // namespace
