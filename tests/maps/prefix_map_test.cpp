// The prefix lookup on both map layouts: what a lookup draws where and in which colour, the
// erase that gives back the bare map pixel for pixel, the misses, the Morse answers, the keys,
// the two states and Ctrl-P through the outline picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "display/primitives.h"
#include "geo/distance.h"
#include "maps/hardcopy.h"
#include "maps/prefix_map.h"
#include "maps/station_files.h"
#include "platform/dates.h"
#include "platform/graph.h"
#include "tests/maps/map_fixture.h"
#include "tests/status_matchers.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/print/printer_model.h"
#include "tools/station/station_writer.h"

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
  Place input, distance, bearing, country, short_text, long_text, call, date, info, mark, long_info;
  uint8_t text_colour;
};
const Layout kWorld = {{60, 416},  {60, 440},  {60, 465},  {230, 413}, {230, 438}, {230, 463},
                       {310, 435}, {410, 435}, {565, 435}, {605, 435}, {480, 435}, 0};
const Layout kEurope = {{40, 50},  {65, 80},  {65, 112}, {70, 142},  {70, 172}, {23, 220},
                        {25, 273}, {21, 300}, {85, 300}, {120, 300}, {0, 0},    11};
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
  // place of (0, 0) and no contact (the seek lands on Japan's); England no place at all. The own
  // station's record has `own_country` as its country (a new log's record 1 has none).
  void MakeStation(const std::string& own_country = "OWN STATION") {
    MakeFile(StationFileKind::kPrefix, [](store::KeyedFileWriter& w) {
      PrefixRecord dl = Prefix("DL", "GERMANY", "JO51");
      dl.ShortText = "EU";
      dl.LongText = kGermanyLong;
      ASSERT_EQ(AddPrefixRecord(w, dl), 0);
      ASSERT_EQ(AddPrefixRecord(w, Prefix("I", "ITALY", "JN61")), 0);
      ASSERT_EQ(AddPrefixRecord(w, Prefix("G", "ENGLAND", "IO91")), 0);
    });
    MakeFile(StationFileKind::kLog, [&](store::KeyedFileWriter& w) {
      LogRecord own = Contact(1, "DL1OWN", "JO31LL", own_country, 140000, 0, 0);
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
  static std::vector<Text> GermanyResult(const std::string& picture,
                                         const std::string& input = "DL") {
    const Layout& l = LayoutOf(picture);
    std::vector<Text> texts = {{input, l.input.x, l.input.y, 11},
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

TEST_F(PrefixMapTest, MissesDrawNoLineAndNoContactAndAnUnknownEntryShowsOnlyItself) {
  struct Case {
    const char* picture;
    const char* keys;         // typed from 1000 ms on, 100 ms apart
    const char* own_country;  // of log record 1
    std::vector<Text> texts;  // besides the input (the last entry, in capitals)
    const char* input;
    size_t e_tones;    // one "E" per Enter
    uint64_t e_at_ms;  // the first E's dot; "?" sends 150 ms of silence first
  };
  const Layout& w = kWorld;
  const Layout& e = kEurope;
  std::vector<Text> italy_w = {{"ITALY", w.country.x, w.country.y, 0}};
  for (const Text& t : Numbers(w, "JN61")) italy_w.push_back(t);
  std::vector<Text> italy_e = {{"ITALY", e.country.x, e.country.y, 11}};
  for (const Text& t : Numbers(e, "JN61")) italy_e.push_back(t);
  const Case cases[] = {
      {"W-AKTUEL", "i\r", "OWN STATION", italy_w, "I", 1, 1100},
      {"E-AKTUEL", "i\r", "OWN STATION", italy_e, "I", 1, 1100},
      // Not in the file: no 0.0, and not the own record (whose country is as empty as the
      // unread prefix record's) as the contact.
      {"W-AKTUEL", "zz\r", "", {}, "ZZ", 1, 1350},
      {"E-AKTUEL", "zz\r", "", {}, "ZZ", 1, 1350},
      // A miss after an answer: the bare map and the input, nothing of Germany.
      {"W-AKTUEL", "dl\rq7\r", "OWN STATION", {}, "Q7", 2, 1200},
      {"E-AKTUEL", "dl\rq7\r", "OWN STATION", {}, "Q7", 2, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + testing::PrintToString(std::string(c.keys)));
    if (&c != cases) Restart();
    MakeStation(c.own_country);
    TextAt(1000, c.keys);
    SnapshotAt(3000, "result");
    KeyAt(4000, 27);
    Show(c.picture);
    const Layout& l = LayoutOf(c.picture);
    std::vector<Text> texts = c.texts;
    texts.push_back({c.input, l.input.x, l.input.y, 11});
    EXPECT_EQ(Differences(Expected(c.picture, 5, texts), *snapshots["result"]), "");
    ASSERT_EQ(TonesAt(800), c.e_tones);
    EXPECT_EQ(FirstToneAt(800), c.e_at_ms);
  }
}

TEST_F(PrefixMapTest, ACallThatIsNoKeyIsAnsweredByItsListedPrefix) {
  const char* const entries[] = {"dl1abc", "dl1abc/p", "ea8/dl1abc", "dl1tw/uni"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    if (entry != entries[0]) Restart();
    MakeStation();
    TextAt(1000, std::string(entry) + "\r");
    SnapshotAt(3000, "result");
    KeyAt(4000, 27);
    Show("W-AKTUEL");
    std::string input = entry;
    for (char& ch : input) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const pc::ScreenState result = Expected("W-AKTUEL", 5, GermanyResult("W-AKTUEL", input), [] {
      DrawLine(320, 0, 350, 150, 9);
      DrawLine(321, 0, 351, 150, 9);
    });
    EXPECT_EQ(Differences(result, *snapshots["result"]), "");
  }
}

TEST_F(PrefixMapTest, TextsOnOneLineEndWhereTheNextBegins) {
  // Every place of a layout, and the places on its base line: each text's room ends at or before
  // the next place on that line, the last at the screen's edge.
  for (const maps::PrefixLayout* layout : {&maps::kWorldLayout, &maps::kEuropeLayout}) {
    const maps::TextPlace places[] = {layout->input,   layout->distance,   layout->bearing,
                                      layout->country, layout->short_text, layout->long_text,
                                      layout->call,    layout->date,       layout->info,
                                      layout->mark,    layout->long_info};
    for (const maps::TextPlace& p : places) {
      if (!p.Drawn() || &p == &places[0]) continue;  // the input is typed: it is never cut
      int16_t next = maps::kScreenRight;
      for (const maps::TextPlace& q : places) {
        if (q.Drawn() && q.y == p.y && q.x > p.x && q.x < next) next = q.x;
      }
      EXPECT_LE(p.right, next) << p.x << "," << p.y;
      EXPECT_GT(p.right, p.x) << p.x << "," << p.y;
    }
  }
  // A text drawn at a place leaves the columns from its room's end free, whatever its
  // characters, and is cut no shorter than it must be.
  for (int size : {maps::kPrefixTextSize, 6}) {
    for (int c = 33; c < 256; ++c) {
      SetGraphMode(kVgaHi);
      maps::SetMapTextStyle(size);
      SetColor(15);
      const std::string text(30, char(c));
      const maps::TextPlace place = {100, 200, 160};
      maps::DrawTextAt(place, text);
      pc::ScreenState screen;
      pc::CopyScreen(screen);
      int rightmost = -1;
      for (int y = 150; y < 230; ++y) {
        for (int x = 0; x < 640; ++x) {
          if (pc::PlanePixel(screen, x, y) != 0) rightmost = std::max(rightmost, x);
        }
      }
      const std::string cut = maps::CutToWidth(text, place.right - place.x - 1);
      EXPECT_LT(rightmost, place.right) << "size " << size << " character " << c;
      EXPECT_GT(TextWidth(cut + char(c)), place.right - place.x - 1) << c;
      EXPECT_GE(rightmost, place.right - 25) << c;  // drawn, and not cut to nothing
    }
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
  std::vector<uint8_t> outline_file = zimtest::ValueOf(pcx::EncodePcx16(outline));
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
    const hardcopy::PrinterOutput page =
        hardcopy::InterpretPrinterStream(printed.data(), printed.size());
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
    EXPECT_EQ(
        Differences(Expected(c.picture, 5, {{"X", l.input.x, l.input.y, 11}}), *snapshots["next"]),
        "");
  }
}

TEST_F(PrefixMapTest, ModeTwoDrawsItsLineInColourElevenAndRunsWithoutStationFiles) {
  KeyAt(1000, 27);
  SnapshotAt(500, "line");
  Show("W-AKTUEL", 10, 20, 100, 0);
  EXPECT_EQ(state->LineColour, 11);
  EXPECT_EQ(pc::PlanePixel(*snapshots["line"], 10, 20), 11);
  EXPECT_EQ(pc::PlanePixel(*snapshots["line"], 101, 1), 11);
  // One line per missing file, naming it and the command that makes it.
  EXPECT_THAT(notes,
              testing::ElementsAre(testing::HasSubstr("ZIMPREF"), testing::HasSubstr("ZIMLOG"),
                                   testing::HasSubstr("ZIMPOS")));
  EXPECT_THAT(notes, testing::Each(testing::HasSubstr("zimtool station create")));
}

}  // namespace
