// zimtool maps build as a user runs it, in a folder of its own: after the prefix file, again
// and again, beside positions of other pictures, and refused without a prefix file.
#include <gtest/gtest.h>

#include <map>

#include "store/store.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/mapmake/map_positions.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"
#include "tools/station/station_writer.h"

namespace mapmake {
namespace {

using station_test::Position;
using station_test::Prefix;

// Runs the map builder through its command line against station files the fixture writes, then
// checks exit codes, messages and the resulting stores. A test first fills the prefix file, runs
// "maps build", and reads the position file back by name to compare it with places computed from
// the same locators. The picture store is checked through "picture list" or by file size. All
// state lies in files named relative to the current folder, so the prefix file has to be written
// before a build that should succeed.
class MapsBuild : public station_test::StationFolderTest {
 protected:
  // Replaces the whole prefix file, so a second call drops prefixes missing from the new list. A
  // failed ASSERT here returns from this helper alone; the calling test carries on.
  void WritePrefixes(const std::vector<PrefixRecord>& prefixes) {
    ASSERT_THAT(ReplaceStationFile(StationFileKind::kPrefix,
                                   [&](store::KeyedFileWriter& w) {
                                     for (const PrefixRecord& p : prefixes) {
                                       // A nonzero code ends the callback at the first record that
                                       // fails and hands that code to ReplaceStationFile.
                                       if (int16_t code = AddPrefixRecord(w, p)) return code;
                                     }
                                     // The cast keeps both returns of the lambda at int16_t; a
                                     // plain 0 would be an int and the return type could not be
                                     // deduced.
                                     return int16_t(0);
                                   }),
                zimtest::IsOk());
  }
  // Name -> (x, y) of every position, read through the map position file's key 1.
  std::map<std::string, std::pair<int, int>> Positions() {
    std::map<std::string, std::pair<int, int>> out;
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, "ZIMPOS", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    EXPECT_TRUE(store::StoreOk) << store::StoreError;
    // ASSERT needs a void function, so a failed open is recorded by EXPECT and an empty map goes
    // back.
    if (!store::StoreOk) return out;
    store::RecordRef ref = 0;
    std::string key;
    std::array<uint8_t, position_layout::kLength> bytes{};
    store::ResetKeyCursor(file, 1);
    // StoreOk doubles as the loop condition: it turns false once NextKeyEntry finds no further
    // entry.
    for (store::NextKeyEntry(file, 1, ref, key); store::StoreOk;
         store::NextKeyEntry(file, 1, ref, key)) {
      store::ReadRecord(file, ref, bytes.data(), false);
      const MapPositionRecord rec = DecodeMapPosition(bytes);
      out[rec.PositionName] = {rec.X, rec.Y};
    }
    // Each name is also found under the key the map modes search.
    for (const auto& [name, xy] : out) {
      // Square names such as "LOC-FELD/JO31" are searched through key 3, names such as
      // "DL/W-AKTUEL" through key 2.
      const int key_no = name.starts_with("LOC-FELD/") ? 3 : 2;
      store::ResetKeyCursor(file, key_no);
      store::LookupKey(file, key_no, ref, name);
      EXPECT_TRUE(store::StoreOk) << name;
    }
    store::CloseKeyedFile(file);
    return out;
  }
};

TEST_F(MapsBuild, StoresTheSixPicturesAndThePositionsAndCanRunAgain) {
  // Three cases: DL lies on both maps, KH6 on the world map alone, and XX9 has no locator. That
  // gives the 2 and 1 in the expected message.
  WritePrefixes({Prefix("DL", "Germany", "JO51AA"), Prefix("KH6", "Hawaii", "BL11"),
                 Prefix("XX9", "Nowhere", "")});
  // A position of another picture stays; an old one of the world map is replaced.
  ASSERT_THAT(ReplaceStationFile(StationFileKind::kMapPosition,
                                 [](store::KeyedFileWriter& w) {
                                   int16_t code = AddMapPosition(w, Position("DL/MYMAP", 17, 42));
                                   if (code == 0)
                                     code = AddMapPosition(w, Position("DL/W-AKTUEL", 1, 1));
                                   return code;
                                 }),
              zimtest::IsOk());

  // The second run meets the first run's own positions. They must be replaced and not counted as
  // foreign, so the count of kept positions stays at 1.
  for (int run = 0; run < 2; ++run) {
    const auto r = Zimtool("maps build");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 on W-AKTUEL, 1 on E-AKTUEL, 1200 squares"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 other positions kept"), std::string::npos) << r.out;

    const auto positions = Positions();
    // The four beside the squares are DL/MYMAP, DL/W-AKTUEL, DL/E-AKTUEL and KH6/W-AKTUEL.
    EXPECT_EQ(positions.size(), 1200u + 4u);
    EXPECT_EQ(positions.at("DL/MYMAP"), (std::pair{17, 42}));
    // The expected pixel comes from LocatorPlace, so this also shows that the old position (1, 1)
    // was overwritten.
    const Pixel dl = *LocatorPlace(MapKind::World, "JO51AA");
    EXPECT_EQ(positions.at("DL/W-AKTUEL"), (std::pair{dl.x, dl.y}));
    EXPECT_TRUE(positions.count("DL/E-AKTUEL"));
    EXPECT_TRUE(positions.count("KH6/W-AKTUEL"));
    EXPECT_FALSE(positions.count("KH6/E-AKTUEL"));  // the Pacific is off the Europe map
    EXPECT_FALSE(positions.count("XX9/W-AKTUEL"));  // no locator, no place
    EXPECT_TRUE(positions.count("LOC-FELD/JO31"));

    const auto list = Zimtool("picture list");
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* name :
         {"W-AKTUEL", "W-UMRIS1", "E-AKTUEL", "E-UMRIS1", "LOC-FELD", "LOC-UMRI"}) {
      EXPECT_NE(list.out.find(name), std::string::npos) << name << "\n" << list.out;
    }
    EXPECT_NE(list.out.find("6 pictures"), std::string::npos) << list.out;
  }
}

TEST_F(MapsBuild, ARunAfterThePrefixFileChangedDropsThePositionsOfGonePrefixes) {
  WritePrefixes({Prefix("DL", "Germany", "JO51AA"), Prefix("KH6", "Hawaii", "BL11")});
  ASSERT_EQ(Zimtool("maps build").code, 0);
  EXPECT_TRUE(Positions().count("KH6/W-AKTUEL"));
  // KH6 is left out and DL moves from JO51AA to JO62, so one rebuild has to both drop and move
  // positions.
  WritePrefixes({Prefix("DL", "Germany", "JO62")});
  const auto r = Zimtool("maps build");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto positions = Positions();
  EXPECT_FALSE(positions.count("KH6/W-AKTUEL"));
  const Pixel moved = *LocatorPlace(MapKind::Europe, "JO62");
  EXPECT_EQ(positions.at("DL/E-AKTUEL"), (std::pair{moved.x, moved.y}));
}

TEST_F(MapsBuild, SeveralPicturesAreStoredAllOrNone) {
  const std::vector<uint8_t> pcx = zimtest::ValueOf(pcx::EncodePcx16(pcx::Picture16(16, 8, 3)));
  ASSERT_THAT(ReplacePictures("ZIM20107", {{"A", pcx}}, nullptr), zimtest::IsOk());
  // The size with one picture stored is the baseline; both refused calls below must leave it
  // unchanged.
  const auto size = std::filesystem::file_size("ZIM20107.DAT");
  // A bad second picture, or a name given twice: refused before anything is written.
  EXPECT_THAT(ReplacePictures("ZIM20107", {{"A", pcx}, {"B", {1, 2, 3}}}, nullptr),
              zimtest::FailsWith(testing::HasSubstr("shorter than its header")));
  // The repeat counts within one call. A name already in the store is accepted, as A is in the
  // next call, and replaced: the list then shows 2 pictures, not 3.
  EXPECT_THAT(ReplacePictures("ZIM20107", {{"B", pcx}, {"B", pcx}}, nullptr),
              zimtest::FailsWith(testing::HasSubstr("twice")));
  EXPECT_EQ(std::filesystem::file_size("ZIM20107.DAT"), size);
  ASSERT_THAT(ReplacePictures("ZIM20107", {{"A", pcx}, {"B", pcx}}, nullptr), zimtest::IsOk());
  const auto list = Zimtool("picture list");
  EXPECT_NE(list.out.find("2 pictures"), std::string::npos) << list.out;
}

TEST_F(MapsBuild, WithoutAPrefixFileNothingIsWritten) {
  const auto r = Zimtool("maps build");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ZIMPREF"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists("ZIM20107.DAT"));
  EXPECT_FALSE(std::filesystem::exists("ZIMPOS.DAT"));
  // An option lacking its value exits with 2, while a value naming a file that does not exist
  // exits with 1.
  const auto bad = Zimtool("maps build --dcw");
  EXPECT_EQ(bad.code, 2);
  const auto bad_data = Zimtool("maps build --dcw nothing-here.nc");
  EXPECT_EQ(bad_data.code, 1);
}

TEST_F(MapsBuild, AMapPositionFileOfAnotherLayoutIsLeftAsItIs) {
  WritePrefixes({Prefix("DL", "Germany", "JO51AA")});
  // One key in place of the three that Positions() searches makes this a different layout under
  // the expected file name.
  const store::KeySpec keys[1] = {{10, 0}};
  store::CreateKeyedFile("ZIMPOS", 50, 1, keys);
  ASSERT_TRUE(store::StoreOk);
  const auto before = std::filesystem::file_size("ZIMPOS.DAT");
  const auto r = Zimtool("maps build");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ZIMPOS"), std::string::npos) << r.err;
  // Pictures are stored before positions, so this failure still leaves the new pictures in place,
  // and the message has to say so.
  EXPECT_NE(r.err.find("the pictures are stored, the positions are not"), std::string::npos)
      << r.err;
  EXPECT_EQ(std::filesystem::file_size("ZIMPOS.DAT"), before);
}

}  // namespace
}  // namespace mapmake
