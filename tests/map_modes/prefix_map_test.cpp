// The prefix lookup on both map layouts: what a lookup draws where and in which colour, the
// erase that gives back the bare map pixel for pixel, the misses, the Morse answers, the keys,
// the two states and Ctrl-P through the outline picture.
#include <gtest/gtest.h>

#include "display/pcx.h"
#include "display/primitives.h"
#include "geo/distance.h"
#include "maps/hardcopy.h"
#include "maps/prefix_map.h"
#include "maps/station_files.h"
#include "maps/station_writer.h"
#include "platform/dates.h"
#include "platform/graph.h"
#include "tests/map_modes/map_fixture.h"

namespace {

using map_test::Area;
using map_test::Text;
using station_test::Contact;
using station_test::Position;
using station_test::Prefix;

constexpr int32_t kEarlyDate = 150005;
constexpr const char* kGermanyLong = "FEDERAL REPUBLIC OF GERMANY";

// The places and colours of the two maps, written out here as the layout gives them.
struct Place {
  int x, y;
};
struct Layout {
  Place input, distance, bearing, country, short_text, long_text, call, date, info, mark,
      long_info;
  uint8_t text_colour;
};
const Layout kWorld = {{60, 416}, {60, 440}, {60, 465}, {230, 413}, {230, 438}, {230, 463},
                       {310, 435}, {410, 435}, {565, 435}, {605, 435}, {480, 435}, 0};
const Layout kEurope = {{40, 50}, {65, 80}, {65, 112}, {70, 142}, {70, 172}, {23, 220},
                        {25, 273}, {21, 300}, {85, 300}, {120, 300}, {0, 0}, 11};
const Layout& LayoutOf(const std::string& picture) {
  return picture == "E-AKTUEL" ? kEurope : kWorld;
}

// Under every text the map has the colour that text is erased with, as the real maps have.
std::vector<Area> GroundOf(const std::string& picture) {
  if (picture == "E-AKTUEL") {
    return {{0, 30, 229, 310, 4}, {0, 36, 229, 56, 1}, {0, 258, 229, 310, 0}};
  }
  return {{0, 395, 639, 479, 14}, {0, 398, 229, 422, 1}, {300, 421, 639, 446, 0}};
}

class PrefixMapTest : public map_test::MapModeTest {
 protected:
  void SetUp() override {
    MapModeTest::SetUp();
    for (const char* name : {"W-AKTUEL", "E-AKTUEL"}) {
      pictures.Add(name, map_test::TexturedPicture(GroundOf(name)));
    }
  }
  void TearDown() override {
    CloseStationFiles();
    MapModeTest::TearDown();
  }

  // Germany has a place on both maps and two contacts (the earlier one logged second); Italy a
  // place of (0, 0) and no contact (the seek lands on Japan's); England no place at all.
  void MakeStation() {
    MakeFile(StationFileKind::kPrefix, [](store::KeyedFileWriter& w) {
      PrefixRecord dl = Prefix("DL", "GERMANY", "JO51");
      dl.ShortText = "EU";
      dl.LongText = kGermanyLong;
      ASSERT_EQ(AddPrefixRecord(w, dl), 0);
      ASSERT_EQ(AddPrefixRecord(w, Prefix("I", "ITALY", "JN61")), 0);
      ASSERT_EQ(AddPrefixRecord(w, Prefix("G", "ENGLAND", "IO91")), 0);
    });
    MakeFile(StationFileKind::kLog, [](store::KeyedFileWriter& w) {
      LogRecord own = Contact(1, "DL1OWN", "JO31LL", "OWN STATION", 140000, 0, 0);
      own.OwnLocator = "JO31LL";
      ASSERT_EQ(AddLogRecord(w, own), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(2, "DL2LAT", "JO40", "GERMANY", 150010, 60, 144.3)), 0);
      LogRecord early = Contact(3, "DL1EAR", "JO62", "GERMANY", kEarlyDate, 60, 432.2);
      early.InfoText = "59";
      early.LongInfoText = "LONG INFO";
      early.Mark = '*';
      ASSERT_EQ(AddLogRecord(w, early), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(4, "JA1AAA", "PM95", "JAPAN", 150001, 0, 14.2)), 0);
    });
    MakeFile(StationFileKind::kMapPosition, [](store::KeyedFileWriter& w) {
      ASSERT_EQ(AddMapPosition(w, Position("DL/W-AKTUEL", 350, 150)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("DL/E-AKTUEL", 400, 200)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("I/W-AKTUEL", 0, 0)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("I/E-AKTUEL", -5, 5)), 0);
    });
  }

  static std::vector<Text> Numbers(const Layout& l, const std::string& other_locator) {
    const DistanceBearing db = DistanceAndBearing("JO31LL", other_locator);
    const double distance = db.distance_km, bearing = db.bearing_deg;
    return {{maps::FormatFixed(distance, 5, 1), l.distance.x, l.distance.y, l.text_colour},
            {maps::FormatFixed(bearing, 5, 1), l.bearing.x, l.bearing.y, l.text_colour}};
  }

  // Everything a Germany lookup shows, at the layout's places.
  static std::vector<Text> GermanyResult(const std::string& picture) {
    const Layout& l = LayoutOf(picture);
    std::vector<Text> texts = {{"DL", l.input.x, l.input.y, 11},
                               {"GERMANY", l.country.x, l.country.y, l.text_colour},
                               {"EU", l.short_text.x, l.short_text.y, l.text_colour}};
    if (picture == "E-AKTUEL") {
      texts.push_back({"FEDERAL REPUBLI", l.long_text.x, l.long_text.y, l.text_colour});
      texts.push_back({"C OF GERMANY", l.long_text.x, l.long_text.y + 15, l.text_colour});
    } else {
      texts.push_back({kGermanyLong, l.long_text.x, l.long_text.y, l.text_colour});
      texts.push_back({"LONG INFO", l.long_info.x, l.long_info.y, 11});
    }
    for (const Text& t : Numbers(l, "JO51")) texts.push_back(t);
    texts.push_back({"DL1EAR", l.call.x, l.call.y, 11});
    texts.push_back({"59", l.info.x, l.info.y, 11});
    texts.push_back({"*", l.mark.x, l.mark.y, 11});
    texts.push_back({pc::FormatDate(kEarlyDate, "dd.mm.yy"), l.date.x, l.date.y, 11});
    return texts;
  }
};

TEST_F(PrefixMapTest, ALookupDrawsTheLayoutAndTheNextKeyGivesBackTheBareMap) {
  struct Case {
    const char* picture;
    int16_t x, y;  // Germany's place
  };
  const Case cases[] = {{"W-AKTUEL", 350, 150}, {"E-AKTUEL", 400, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    if (&c != cases) Restart();
    MakeStation();
    TextAt(1000, "dl\r");
    SnapshotAt(2000, "result");
    KeyAt(3000, 'x');
    SnapshotAt(4000, "erased");
    KeyAt(5000, 27);
    Show(c.picture);

    const pc::ScreenState result = Expected(c.picture, 5, GermanyResult(c.picture), [&] {
      DrawLine(320, 0, c.x, c.y, 9);
      DrawLine(321, 0, int16_t(c.x + 1), c.y, 9);
    });
    EXPECT_EQ(Differences(result, *snapshots["result"]), "");
    const Layout& l = LayoutOf(c.picture);
    const pc::ScreenState erased = Expected(c.picture, 5, {{"X", l.input.x, l.input.y, 11}});
    EXPECT_EQ(Differences(erased, *snapshots["erased"]), "");
    // "E" after the lookup: one dot, right after the Enter at 1200 ms.
    ASSERT_EQ(TonesAt(800), 1u);
    EXPECT_EQ(FirstToneAt(800), 1200u);
  }
}

TEST_F(PrefixMapTest, MissesDrawNoLineAndNoContactAndAnUnknownPrefixPausesForTheQuestionMark) {
  struct Case {
    const char* picture;
    const char* typed;
    std::vector<Text> texts;  // besides the input
    uint64_t e_at_ms;         // the E's dot; "?" sends 150 ms of silence first
  };
  const Layout& w = kWorld;
  const Layout& e = kEurope;
  std::vector<Text> italy_w = {{"ITALY", w.country.x, w.country.y, 0}};
  for (const Text& t : Numbers(w, "JN61")) italy_w.push_back(t);
  std::vector<Text> italy_e = {{"ITALY", e.country.x, e.country.y, 11}};
  for (const Text& t : Numbers(e, "JN61")) italy_e.push_back(t);
  // An unknown prefix first: the pass runs with the still empty prefix record.
  const Case cases[] = {
      {"W-AKTUEL", "i", italy_w, 1100},
      {"E-AKTUEL", "i", italy_e, 1100},
      {"W-AKTUEL", "zz", Numbers(w, ""), 1350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.typed);
    if (&c != cases) Restart();
    MakeStation();
    const std::string typed = std::string(c.typed) + "\r";
    TextAt(1000, typed);
    SnapshotAt(3000, "result");
    KeyAt(4000, 27);
    Show(c.picture);
    const Layout& l = LayoutOf(c.picture);
    std::vector<Text> texts = c.texts;
    std::string input = c.typed;
    for (char& ch : input) ch = char(ch - 'a' + 'A');
    texts.push_back({input, l.input.x, l.input.y, 11});
    EXPECT_EQ(Differences(Expected(c.picture, 5, texts), *snapshots["result"]), "");
    ASSERT_EQ(TonesAt(800), 1u);
    EXPECT_EQ(FirstToneAt(800), c.e_at_ms);
  }
}

// The mode on the screen of a call, key by key, for the key and state tables.
class PrefixMapKeysTest : public PrefixMapTest {
 protected:
  void SetUp() override {
    PrefixMapTest::SetUp();
    MakeStation();
    OpenStationFiles();
    SetGraphMode(kVgaHi);
    state->PictureName = "W-AKTUEL";
    mode = std::make_unique<maps::PrefixMapMode>(*state);
  }
  void TearDown() override {
    mode.reset();
    PrefixMapTest::TearDown();
  }
  // Feeds `keys`; false when one of them left the mode.
  bool Feed(const std::string& keys) {
    for (char k : keys) {
      if (!mode->HandleKey(uint8_t(k))) return false;
    }
    return true;
  }
  std::unique_ptr<maps::PrefixMapMode> mode;
};

TEST_F(PrefixMapKeysTest, TheKeyTableTakesEveryByteValue) {
  struct Case {
    std::string keys;
    std::string input;
  };
  const Case cases[] = {
      {"dl", "DL"},
      {std::string(21, 'a') + "b", std::string(20, 'A')},  // the 21st character is dropped
      {"d\b", ""},
      {"\b", ""},
      {"dl\b", "D"},
      {std::string("\0;", 3), ";"},  // an extended key: the 0 does nothing, its scan code types
      {"\xE1\x7F ", "\xE1\x7F "},
      {"q\x1B", ""},
  };
  for (const Case& c : cases) {
    Restart();
    Feed(c.keys);
    EXPECT_EQ(state->InputText, c.input) << testing::PrintToString(c.keys);
  }
  // Every byte value on its own, each taken away again with Backspace.
  Restart();
  for (int b = 0; b < 256; ++b) {
    if (b == 13 || b == 16 || b == 27) continue;  // Enter, Ctrl-P and Esc have rows of their own
    EXPECT_TRUE(mode->HandleKey(uint8_t(b)));
    const uint8_t upper = b >= 'a' && b <= 'z' ? uint8_t(b - 32) : uint8_t(b);
    EXPECT_EQ(state->InputText, b >= 30 ? std::string(1, char(upper)) : "") << b;
    EXPECT_FALSE(mode->ResultShown()) << b;
    mode->HandleKey(maps::kKeyBackspace);
    ASSERT_EQ(state->InputText, "");
  }
}

TEST_F(PrefixMapKeysTest, TwoStatesAndTheirTransitions) {
  enum State { kEntering, kResult, kLeft };
  struct Row {
    State from;
    std::string setup;  // keys that lead to `from`
    std::string key;
    State to;
  };
  const Row rows[] = {
      {kEntering, "", "d", kEntering},
      {kEntering, "", "\r", kEntering},  // Enter on an empty input only repeats the loop
      {kEntering, "dl", "\r", kResult},
      {kEntering, "zz", "\r", kResult},  // an unknown prefix is a result too
      {kEntering, "dl", "\x1B", kLeft},
      {kEntering, "", "\b", kEntering},
      {kEntering, "dl", "\x10", kEntering},
      {kResult, "dl\r", "x", kEntering},
      {kResult, "dl\r", std::string("\0", 1), kResult},
      {kResult, "dl\r", "\b", kResult},
      {kResult, "dl\r", "\r", kResult},
      {kResult, "dl\r", "\x1B", kLeft},  // leaves without erasing
      {kResult, "dl\r", "\x10", kResult},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.setup) + " then " + testing::PrintToString(r.key));
    Restart();
    ASSERT_TRUE(Feed(r.setup));
    ASSERT_EQ(mode->ResultShown(), r.from == kResult);
    const bool stays = Feed(r.key);
    EXPECT_EQ(!stays, r.to == kLeft);
    if (stays) {
      EXPECT_EQ(mode->ResultShown(), r.to == kResult);
    }
  }
}

TEST_F(PrefixMapTest, CtrlPPrintsTheOutlineAndLeavesTheMapBare) {
  // The outlines are white with a black top-left pixel: inverted, only it prints.
  pcx::Picture16 outline(640, 480, 15);
  outline.Set(0, 0, 0);
  std::vector<uint8_t> outline_file;
  ASSERT_TRUE(pcx::EncodePcx16(outline, outline_file, nullptr));
  struct Case {
    const char* picture;
    const char* outline;  // "" : not in the store, the map itself is printed
  };
  const Case cases[] = {{"W-AKTUEL", "W-UMRIS1"}, {"E-AKTUEL", "E-UMRIS1"}, {"E-AKTUEL", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.outline);
    if (&c != cases) Restart();
    MakeStation();
    pictures = MemoryPictureSource();
    pictures.Add(c.picture, map_test::TexturedPicture(GroundOf(c.picture)));
    if (*c.outline) pictures.Add(c.outline, outline_file);
    TextAt(1000, "dl\r\x10");
    SnapshotAt(2000, "printed");
    KeyAt(3000, 'x');
    SnapshotAt(4000, "next");
    KeyAt(5000, 27);
    Show(c.picture);
    ASSERT_EQ(printed.size(), hardcopy::StreamSize(640, 480));
    const hardcopy::PrinterOutput page = hardcopy::InterpretPrinterStream(printed.data(), printed.size());
    ASSERT_EQ(page.pages.size(), 1u);
    if (*c.outline) {
      EXPECT_TRUE(page.pages[0].Dot(0, 0));
      EXPECT_FALSE(page.pages[0].Dot(1, 0));
    } else {
      // The Europe map's contact ground is colour 0: it prints.
      EXPECT_TRUE(page.pages[0].Dot(100, 280));
    }
    EXPECT_EQ(state->PictureName, c.picture);
    const Layout& l = LayoutOf(c.picture);
    // The result is not drawn again; the next key's erase runs over the bare map.
    EXPECT_EQ(Differences(Expected(c.picture, 5, {}), *snapshots["printed"]), "");
    EXPECT_EQ(Differences(Expected(c.picture, 5, {{"X", l.input.x, l.input.y, 11}}),
                          *snapshots["next"]),
              "");
  }
}

TEST_F(PrefixMapTest, ModeTwoDrawsItsLineInColourElevenAndRunsWithoutStationFiles) {
  KeyAt(1000, 27);
  SnapshotAt(500, "line");
  testing::internal::CaptureStderr();
  Show("W-AKTUEL", 10, 20, 100, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(state->LineColour, 11);
  EXPECT_EQ(pc::PlanePixel(*snapshots["line"], 10, 20), 11);
  EXPECT_EQ(pc::PlanePixel(*snapshots["line"], 101, 1), 11);
  // One line per missing file, naming it and the command that makes it.
  for (const char* name : {"ZIMPREF", "ZIMLOG", "ZIMPOS"}) {
    EXPECT_NE(err.find(name), std::string::npos) << err;
  }
  EXPECT_NE(err.find("zimtool station create"), std::string::npos) << err;
}

}  // namespace
