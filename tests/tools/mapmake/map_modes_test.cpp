// Both map modes run headless by zimshow on the maps `zimtool maps build` made, with snapshots:
// a look-up lands on the prefix's place, and erasing it (or an entry) leaves the map exactly as
// it was; the locator field map draws on its squares.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/render/png_io.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/mapmake/map_positions.h"
#include "tools/station/station_writer.h"

namespace mapmake {
namespace {

using station_test::Contact;
using station_test::Prefix;

class MapModesOnBuiltMaps : public station_test::StationFolderTest {
 protected:
  void SetUp() override {
    StationFolderTest::SetUp();
    ASSERT_THAT(ReplaceStationFile(StationFileKind::kPrefix,
                                   [](store::KeyedFileWriter& w) {
                                     int16_t code =
                                         AddPrefixRecord(w, Prefix("DL", "Germany", "JO51AA"));
                                     if (code == 0)
                                       code = AddPrefixRecord(w, Prefix("VK", "Australia", "PG66"));
                                     return code;
                                   }),
                zimtest::IsOk());
    ASSERT_THAT(
        ReplaceStationFile(StationFileKind::kLog,
                           [](store::KeyedFileWriter& w) {
                             LogRecord own = Contact(1, "DL1OWN", "JO31", "OWN", 150000, 0, 0);
                             own.OwnLocator = "JO31LL";
                             int16_t code = AddLogRecord(w, own);
                             if (code == 0)
                               code = AddLogRecord(
                                   w, Contact(2, "DL2A", "JN45", "Germany", 150001, 0, 144.3));
                             return code;
                           }),
        zimtest::IsOk());
    std::ofstream("ZIMTIME.DAT", std::ios::binary) << "A=0\r\nB=0\r\n";
    const auto built = Zimtool("maps build");
    ASSERT_EQ(built.code, 0) << built.err;
  }

  // zimshow headless on the virtual clock with `script`; the snapshots it names land in the
  // folder.
  void Show(const std::string& args, const std::string& script) {
    std::ofstream("script", std::ios::binary) << script;
    const testrun::RunResult r = testrun::RunShell(testrun::Quoted(testrun::kZimshow) + " " + args,
                                                   {.env = {{"ZIM_FRONTEND", "headless"},
                                                            {"ZIM_TIME", "virtual"},
                                                            {"ZIM_SCRIPT", "script"},
                                                            {"ZIM_PRINTER", "printer.prn"}},
                                                    .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    ASSERT_EQ(r.code, 0) << args << ": " << r.err;
  }
  static pc::PngImage Shot(const std::string& name) { return zimtest::ValueOf(pc::ReadPng(name)); }
  static std::array<uint8_t, 3> At(const pc::PngImage& image, int x, int y) {
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
  }
  // Pixels in which two snapshots differ.
  static int Differences(const pc::PngImage& a, const pc::PngImage& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
      n += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
           a.pixels[i + 2] != b.pixels[i + 2];
    }
    return n;
  }
};

TEST_F(MapModesOnBuiltMaps, ALookUpLandsOnThePrefixsPlaceAndItsEraseLeavesNoTrace) {
  for (MapKind kind : {MapKind::World, MapKind::Europe}) {
    const std::string map = kind == MapKind::World ? "W-AKTUEL" : "E-AKTUEL";
    // Look up DL, then start a new entry (the erase) and take its one letter back.
    Show(map + " 0 0 0 0 2",
         "1 snapshot before.png\n2 text dl\n3 key Enter\n5 snapshot shown.png\n6 text x\n"
         "7 key Backspace\n8 snapshot erased.png\n9 key Esc\n");
    const pc::PngImage before = Shot("before.png"), shown = Shot("shown.png"),
                       erased = Shot("erased.png");
    const Pixel dl = *LocatorPlace(kind, "JO51AA");
    // The line in colour 9 reaches Germany from the top centre.
    EXPECT_NE(At(shown, dl.x, dl.y), At(before, dl.x, dl.y)) << map;
    EXPECT_EQ(At(shown, dl.x, dl.y), At(shown, 320, 0)) << map;
    EXPECT_GT(Differences(before, shown), 500) << map;  // texts, numbers, contact, line
    EXPECT_EQ(Differences(before, erased), 0) << map;
  }
}

TEST_F(MapModesOnBuiltMaps, APrefixOffTheEuropeMapGetsNoLineThere) {
  Show("E-AKTUEL 0 0 0 0 2",
       "1 snapshot before.png\n2 text vk\n3 key Enter\n5 snapshot shown.png\n"
       "6 key Esc\n");
  Show("W-AKTUEL 0 0 0 0 2",
       "1 snapshot world.png\n2 text vk\n3 key Enter\n5 snapshot vk.png\n"
       "6 key Esc\n");
  // On the Europe map only the texts change: nothing along the top centre's column.
  const pc::PngImage before = Shot("before.png"), shown = Shot("shown.png");
  for (int y = 0; y < 20; ++y) EXPECT_EQ(At(shown, 320, y), At(before, 320, y)) << y;
  const Pixel vk = *LocatorPlace(MapKind::World, "PG66");
  EXPECT_NE(At(Shot("vk.png"), vk.x, vk.y), At(Shot("world.png"), vk.x, vk.y));
}

TEST_F(MapModesOnBuiltMaps, TheLocatorFieldMapDrawsOnItsSquaresAndEntriesEraseCleanly) {
  Show("LOC-FELD 0 0 0 0 2",
       "1 snapshot before.png\n"
       "2 text 1\n3 key Backspace\n4 snapshot frequency-erased.png\n"
       "5 text j\n6 key Backspace\n7 snapshot locator-erased.png\n"
       "8 key Esc\n9 text jn45\n10 key Enter\n11 snapshot line.png\n"
       "12 text 144.3\n13 key Enter\n14 snapshot band.png\n15 key Esc\n16 key Esc\n");
  const pc::PngImage before = Shot("before.png");
  EXPECT_EQ(Differences(before, Shot("frequency-erased.png")), 0);
  EXPECT_EQ(Differences(before, Shot("locator-erased.png")), 0);
  const std::map<std::string, Pixel> squares = [] {
    std::map<std::string, Pixel> out;
    for (const NamedPosition& p : MapPositions({})) out[p.name] = {p.x, p.y};
    return out;
  }();
  const Pixel own = squares.at("LOC-FELD/JO31"), jn45 = squares.at("LOC-FELD/JN45");
  // Own circles of radius 2, 3 and 4 in colour 15 around the own square's centre.
  EXPECT_NE(At(before, own.x + 4, own.y), At(before, own.x + 4, own.y - 6));
  // The line to JN45 in colour 11 ends at its centre; the 2 m mark circles it.
  const pc::PngImage line = Shot("line.png"), band = Shot("band.png");
  EXPECT_NE(At(line, jn45.x, jn45.y), At(before, jn45.x, jn45.y));
  EXPECT_EQ(At(band, jn45.x + 3, jn45.y), At(line, jn45.x, jn45.y));
  EXPECT_NE(At(band, jn45.x + 3, jn45.y), At(before, jn45.x + 3, jn45.y));
}

// The same modes on real data: the prefix file of Debian's country file, and a log of 2 m
// contacts all around the own square JO31, on its row and its column too.
class MapModesOnRealData : public MapModesOnBuiltMaps {
 protected:
  static constexpr const char* kSquares[] = {"JO21", "JO41", "IO91", "JO32", "JO30", "JO60"};
  void SetUp() override {
    if (!std::filesystem::exists("/usr/share/hamradio-files/cty.dat")) {
      GTEST_SKIP() << "hamradio-files not installed";
    }
    // The helpers of the fixture above, without its small prefix file and its maps.
    StationFolderTest::SetUp();
    std::ofstream("ZIMTIME.DAT", std::ios::binary) << "A=0\r\nB=0\r\n";
    ASSERT_THAT(
        ReplaceStationFile(StationFileKind::kLog,
                           [](store::KeyedFileWriter& w) {
                             LogRecord own = Contact(1, "DL9XYZ", "JO31", "", 150000, 0, 0);
                             own.OwnLocator = "JO31LL";
                             int16_t code = AddLogRecord(w, own);
                             int32_t n = 2;
                             for (const char* square : kSquares) {
                               if (code == 0)
                                 code = AddLogRecord(w, Contact(n, "DL1AA", square, "Germany",
                                                                150000 + n, 0, 146.52));
                               ++n;
                             }
                             // On the own square itself: never marked over the own circles.
                             if (code == 0)
                               code = AddLogRecord(
                                   w, Contact(n, "DL1AB", "JO31", "Germany", 150100, 0, 144.3));
                             return code;
                           }),
        zimtest::IsOk());
    const auto cty = Zimtool("station import-cty");
    ASSERT_EQ(cty.code, 0) << cty.err;
    const auto built = Zimtool("maps build");
    ASSERT_EQ(built.code, 0) << built.err;
  }
};

TEST_F(MapModesOnRealData, EverySquareIsMarkedCallsAnswerAsTheirPrefixAndAMissShowsOnlyItself) {
  Show("LOC-FELD 0 0 0 0 2",
       "1 snapshot before.png\n2 text 146.52\n3 key Enter\n4 snapshot band.png\n"
       "5 text jo32\n6 key Enter\n7 snapshot column.png\n8 text jo61\n9 key Enter\n"
       "10 snapshot row.png\n11 key Esc\n12 key Esc\n");
  std::map<std::string, Pixel> squares;
  for (const NamedPosition& p : MapPositions({})) squares[p.name] = {p.x, p.y};
  const pc::PngImage before = Shot("before.png"), band = Shot("band.png");
  const Pixel own = squares.at("LOC-FELD/JO31");
  for (const char* square : kSquares) {
    const Pixel at = squares.at(std::string("LOC-FELD/") + square);
    // The mark's ring of radius 3, in the marks' colour.
    EXPECT_NE(At(band, at.x + 3, at.y), At(before, at.x + 3, at.y)) << square;
    EXPECT_EQ(At(band, at.x + 3, at.y),
              At(band, squares.at("LOC-FELD/JO21").x - 3, squares.at("LOC-FELD/JO21").y))
        << square;
  }
  EXPECT_EQ(At(band, own.x + 3, own.y), At(before, own.x + 3, own.y));  // the own circles only
  // Lines along the own square's column and row.
  const Pixel jo32 = squares.at("LOC-FELD/JO32"), jo61 = squares.at("LOC-FELD/JO61");
  const pc::PngImage column = Shot("column.png"), row = Shot("row.png");
  EXPECT_NE(At(column, jo32.x, (jo32.y + own.y) / 2), At(before, jo32.x, (jo32.y + own.y) / 2));
  EXPECT_NE(At(row, (jo61.x + own.x) / 2, own.y), At(before, (jo61.x + own.x) / 2, own.y));

  for (const char* map : {"W-AKTUEL", "E-AKTUEL"}) {
    // W1AW, first on a fresh map, is answered as K is; a miss after an answer leaves the bare
    // map and the input, just as the same keys typed without Enter on a fresh map.
    Show(std::string(map) + " 0 0 0 0 2",
         "1 snapshot bare.png\n2 text w1aw\n3 key Enter\n4 snapshot w1aw.png\n5 text k\n"
         "6 key Enter\n7 snapshot k.png\n8 text q7\n9 key Enter\n10 snapshot miss.png\n"
         "11 key Esc\n");
    Show(std::string(map) + " 0 0 0 0 2", "1 text q7\n2 snapshot typed.png\n3 key Esc\n");
    const pc::PngImage bare = Shot("bare.png"), k = Shot("k.png"), w1aw = Shot("w1aw.png");
    EXPECT_GT(Differences(bare, k), 500) << map;
    // Only the input differs: "W1AW" in the place of "K".
    const bool world = std::string(map) == "W-AKTUEL";
    const int x0 = world ? 55 : 35, x1 = world ? 230 : 200, y0 = world ? 398 : 32,
              y1 = world ? 422 : 56;
    int outside = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const bool input = x >= x0 && x < x1 && y >= y0 && y <= y1;
        outside += !input && At(k, x, y) != At(w1aw, x, y);
      }
    }
    EXPECT_EQ(outside, 0) << map;
    EXPECT_EQ(Differences(Shot("miss.png"), Shot("typed.png")), 0) << map;
  }
}

}  // namespace
}  // namespace mapmake
