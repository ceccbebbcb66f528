// The locator field map: the own circles, locator answers with their lines and numbers, band
// answers with their marks and "R", Ctrl-P through "LOC-UMRI" onto the printer, the state table
// as (from, key, to) rows, and keys and station files of any content.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "display/pcx.h"
#include "display/primitives.h"
#include "geo/distance.h"
#include "maps/hardcopy.h"
#include "maps/locator_field_map.h"
#include "maps/station_files.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "show/show_picture.h"
#include "tests/maps/map_fixture.h"
#include "tools/print/printer_model.h"
#include "tools/station/station_writer.h"

namespace {

using map_test::Text;
using station_test::Contact;
using station_test::Position;

// A four-character locator square and the screen position stored for it, which is the centre of
// its marks and the end point of its line.
struct Square {
  const char* name;
  int16_t x, y;
};
// JO31 is the own square; JO40 shares its column and JO62 its row.
constexpr Square kSquares[] = {{"JO31", 200, 150}, {"JN45", 260, 230}, {"JO01", 140, 100},
                               {"JO62", 300, 150}, {"JO40", 200, 250}, {"JO22", 120, 60}};
// The same position as JO31 in kSquares; the two must be changed together.
constexpr int16_t kOwnX = 200, kOwnY = 150;

// The own square is three rings in one colour, radii 2 to 4. A band mark has radii 2 and 3 only,
// so the outer ring tells them apart.
void OwnCircles(uint8_t colour = 15) {
  for (int r : {2, 3, 4}) DrawEllipse(kOwnX, kOwnY, r, r, colour);
}
// The colour is 11 on the normal map and 0 on the outline, where only pixels of colour 0 become
// printed dots.
void Mark(int16_t x, int16_t y, uint8_t colour) {
  DrawEllipse(x, y, 2, 2, colour);
  DrawEllipse(x, y, 3, 3, colour);
}

class LocatorFieldMapTest : public map_test::MapModeTest {
 protected:
  void SetUp() override {
    MapModeTest::SetUp();
    // The textured map lets a comparison notice background that was not restored. The outline is
    // plain colour 15, so that whatever is drawn on it in colour 0 is all that prints.
    pictures.Add("LOC-FELD", map_test::TexturedPicture({}));
    pictures.Add("LOC-UMRI", map_test::PlainPicture(15));
  }
  void TearDown() override {
    // The station files are closed before the base fixture takes down its own state.
    CloseStationFiles();
    MapModeTest::TearDown();
  }
  // Contacts on 2 m (on the own square, on its column and on two other squares), 70 cm (on the
  // own square's row), 6 m and 20 m.
  void MakeStation(const char* own_locator = "JO31LL") {
    MakeFile(StationFileKind::kLog, [&](store::KeyedFileWriter& w) {
      // Record 1 carries the station's own locator and has frequency 0, which lies in no band, so
      // it adds no mark to a band answer.
      LogRecord own = Contact(1, "DL1OWN", "JO31", "OWN", 140000, 0, 0);
      own.OwnLocator = own_locator;
      ASSERT_EQ(AddLogRecord(w, own), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(2, "DL2A", "JN45AB", "D", 150000, 0, 144.3)), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(3, "DL2B", "JO01", "D", 150001, 0, 145.5)), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(4, "DL2C", "JO31", "D", 150002, 0, 144.1)), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(5, "DL2D", "JO62", "D", 150003, 0, 432.2)), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(6, "DL2E", "JO22", "D", 150004, 0, 50.1)), 0);
      // JN45 is worked a second time, on 20 m, so a typed 14.2 does have a contact behind it and
      // still must mark nothing.
      ASSERT_EQ(AddLogRecord(w, Contact(7, "DL2F", "JN45", "D", 150005, 0, 14.2)), 0);
      // 146.52 lies above 146 but within the 2 m band of the current table, and the six-character
      // locator has to be cut to JO40 to find its position.
      ASSERT_EQ(AddLogRecord(w, Contact(8, "DL2G", "JO40XX", "D", 150006, 0, 146.52)), 0);
    });
    MakeFile(StationFileKind::kMapPosition, [](store::KeyedFileWriter& w) {
      for (const Square& s : kSquares) {
        // Positions are stored under picture name and square together, as in "LOC-FELD/JO31".
        ASSERT_EQ(AddMapPosition(w, Position(std::string("LOC-FELD/") + s.name, s.x, s.y)), 0);
      }
    });
  }
  // Builds the expected normal map: the picture, the own circles, then what `draw` adds, with the
  // given texts. An empty `draw` is allowed and leaves just the circles.
  pc::ScreenState Field(const std::vector<Text>& texts, const std::function<void()>& draw = {}) {
    return Expected("LOC-FELD", 6, texts, [&] {
      OwnCircles();
      if (draw) draw();
    });
  }
};

// Expected distance and bearing texts, reckoned from the full own locator JO31LL to the centre the
// library takes for the square. Both are at least 5 characters wide with one decimal, the distance
// placed above the bearing.
std::vector<Text> NumbersTo(const std::string& square) {
  const DistanceBearing db = DistanceAndBearing("JO31LL", square);
  const double distance = db.distance_km, bearing = db.bearing_deg;
  return {{maps::FormatFixed(distance, 5, 1), 70, 165, 11},
          {maps::FormatFixed(bearing, 5, 1), 70, 200, 11}};
}

TEST_F(LocatorFieldMapTest, ALocatorAnswerDrawsTheLineAndTheNumbersAndTheNextKeyANewMap) {
  struct Case {
    const char* typed;
    const char* square;  // what the answer uses
    bool found;
    bool line;
    int16_t x, y;
  };
  const Case cases[] = {
      {"jn45", "JN45", true, true, 260, 230},
      {"jo31ab", "JO31", true, false, 0, 0},   // the own square: no line
      {"jo40", "JO40", true, true, 200, 250},  // the own square's column and row get lines too
      {"jo62", "JO62", true, true, 300, 150},
      {"jn58", "JN58", false, false, 0, 0},  // no place: no line, no numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The first case runs on the state SetUp made; each later one needs a fresh start, or keys,
    // tones and snapshots of the case before would still count.
    if (&c != cases) Restart();
    MakeStation();
    SnapshotAt(500, "entry");
    // Keys and snapshots are queued by machine time before Show runs, so the gaps between them
    // give the mode time to finish drawing each answer.
    TextAt(1000, std::string(c.typed) + "\r");
    SnapshotAt(3000, "answer");
    KeyAt(4000, '7');
    SnapshotAt(5000, "next");
    TextAt(6000, "\x1B\x1B");
    Show("LOC-FELD");
    EXPECT_EQ(Differences(Field({}), *snapshots["entry"]), "");
    std::string shown = c.typed;
    // A locator is shown in capitals and at its full typed length, JO31AB for instance, although
    // only the first four characters choose the square.
    for (char& ch : shown) ch = char(std::toupper(ch));
    std::vector<Text> texts = {{shown, 30, 131, 11}};
    if (c.found) {
      for (const Text& t : NumbersTo(c.square)) texts.push_back(t);
    }
    EXPECT_EQ(Differences(Field(texts,
                                [&] {
                                  if (!c.line) return;
                                  DrawLine(kOwnX, kOwnY, c.x, c.y, 11);
                                  // The second line starts one pixel right and down but ends only
                                  // one pixel right. For JN45 the pair is (200, 150) to (260, 230)
                                  // and (201, 151) to (261, 230). The comparison is by pixel, so
                                  // this asymmetry counts.
                                  DrawLine(kOwnX + 1, kOwnY + 1, int16_t(c.x + 1), c.y, 11);
                                }),
                          *snapshots["answer"]),
              "");
    EXPECT_EQ(Differences(Field({{"7", 25, 80, 11}}), *snapshots["next"]), "");
    // A locator answer sends no Morse, whether the square was found or not.
    EXPECT_EQ(TonesAt(800), 0u);
  }
}

TEST_F(LocatorFieldMapTest, OwnSquareWithoutAPlaceDrawsNoCirclesAndLinesStartAtTheTopCentre) {
  // No position is stored for JJ00, so the own square cannot be placed on the map; distance and
  // bearing are still reckoned from this locator.
  MakeStation("JJ00AA");
  TextAt(1000, "jn45\r");
  SnapshotAt(3000, "answer");
  // The map drawn again for the next entry, and the outline of a band answer: no circles at the
  // top centre either.
  KeyAt(4000, '7');
  SnapshotAt(5000, "next");
  // The backspace first removes the 7 typed at 4000, so that the entry reads 144.3 and not 7144.3.
  // Ctrl-P then asks for the outline of that band answer.
  TextAt(6000, "\b144.3\r\x10");
  SnapshotAt(9000, "outline");
  TextAt(10000, "\x1B\x1B");
  Show("LOC-FELD");
  EXPECT_EQ(Differences(Expected("LOC-FELD", 6, {{"7", 25, 80, 11}}), *snapshots["next"]), "");
  EXPECT_EQ(
      Differences(
          Expected("LOC-UMRI", 6, {},
                   [] {
                     // JO31 too: it is not the own square here.
                     for (const Square& s : {kSquares[0], kSquares[1], kSquares[2], kSquares[4]}) {
                       Mark(s.x, s.y, 0);
                     }
                   }),
          *snapshots["outline"]),
      "");
  const DistanceBearing db = DistanceAndBearing("JJ00AA", "JN45");
  const double distance = db.distance_km, bearing = db.bearing_deg;
  const pc::ScreenState expected = Expected("LOC-FELD", 6,
                                            {{"JN45", 30, 131, 11},
                                             {maps::FormatFixed(distance, 5, 1), 70, 165, 11},
                                             {maps::FormatFixed(bearing, 5, 1), 70, 200, 11}},
                                            [] {
                                              // With no own position the line starts at the middle
                                              // of the top row, x = 640 / 2, and the second line
                                              // is offset from there by the usual pixel.
                                              DrawLine(320, 0, 260, 230, 11);
                                              DrawLine(321, 1, 261, 230, 11);
                                            });
  EXPECT_EQ(Differences(expected, *snapshots["answer"]), "");
}

TEST_F(LocatorFieldMapTest, ABandAnswerMarksTheBandsSquaresAndSendsR) {
  struct Case {
    const char* typed;
    std::vector<Square> marked;
  };
  // Comma and point both serve as the decimal sign. The typed text stays on the screen as entered,
  // and an entry that marks nothing leaves just the own circles beside it.
  const Case cases[] = {
      // Not the own square's contact, but the one on its column.
      {"144.3", {{"JN45", 260, 230}, {"JO01", 140, 100}, {"JO40", 200, 250}}},
      {"144,3", {{"JN45", 260, 230}, {"JO01", 140, 100}, {"JO40", 200, 250}}},
      {"50.1", {{"JO22", 120, 60}}},
      {"432", {{"JO62", 300, 150}}},  // 70 cm: on the own square's row
      {"14.2", {}},                   // 20 m is not a band that is marked: nothing, and no "R"
      {"A", {}},                      // A does not start a locator entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (&c != cases) Restart();
    MakeStation();
    TextAt(1000, std::string(c.typed) + "\r");
    SnapshotAt(3000, "answer");
    TextAt(4000, "\x1B");
    Show("LOC-FELD");
    EXPECT_EQ(Differences(Field({{c.typed, 25, 80, 11}},
                                [&] {
                                  for (const Square& s : c.marked) Mark(s.x, s.y, 11);
                                }),
                          *snapshots["answer"]),
              "");
    const bool marked_band = std::string(c.typed) != "14.2" && std::string(c.typed) != "A";
    // R: dot, dash, dot.
    EXPECT_EQ(TonesAt(800), marked_band ? 3u : 0u);
  }
}

TEST_F(LocatorFieldMapTest, CtrlPAfterABandAnswerPrintsTheMarksOnTheOutline) {
  MakeStation();
  TextAt(1000, "144.3\r\x10");
  SnapshotAt(3000, "outline");
  KeyAt(4000, '5');
  SnapshotAt(5000, "next");
  KeyAt(6000, 27);
  Show("LOC-FELD");
  // On the outline the own square is a single circle of radius 3 in colour 0, unlike the three
  // rings of the normal map.
  const pc::ScreenState outline = Expected("LOC-UMRI", 6, {}, [] {
    DrawEllipse(kOwnX, kOwnY, 3, 3, 0);
    Mark(260, 230, 0);
    Mark(140, 100, 0);
    Mark(200, 250, 0);
  });
  EXPECT_EQ(Differences(outline, *snapshots["outline"]), "");
  // Printed inverted: a dot for every pixel of colour 0 and nowhere else.
  ASSERT_EQ(printed.size(), hardcopy::StreamSize(640, 480));
  const hardcopy::PrinterOutput out =
      hardcopy::InterpretPrinterStream(printed.data(), printed.size());
  ASSERT_EQ(out.pages.size(), 1u);
  int wrong = 0, dots = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // The expected dots come from the expected outline and not from the live screen, which shows
      // the normal map again by the time Show returns.
      const bool dot = pc::PlanePixel(outline, x, y) == 0;
      dots += dot;
      wrong += out.pages[0].Dot(x, y) != dot;
    }
  }
  // Guards the comparison below it: a blank outline and a blank page would otherwise agree.
  EXPECT_GT(dots, 30);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(TonesAt(800), 6u) << "R after the answer and after the printed answer";
  // The next printable key draws the normal map again.
  EXPECT_EQ(Differences(Field({{"5", 25, 80, 11}}), *snapshots["next"]), "");
  // The outline is borrowed only for the printed answer; the mode still has the field map as its
  // picture.
  EXPECT_EQ(state->PictureName, "LOC-FELD");
}

TEST_F(LocatorFieldMapTest, EveryStateAndTransitionOfTheTable) {
  // Four states are read from the mode by state_of. kLeft stands for HandleKey returning false,
  // after which the mode takes no more keys.
  enum State { kFrequency, kLocator, kBandResult, kLocatorResult, kLeft };
  struct Row {
    const char* setup;  // keys from the entry that lead to the `from` state
    State from;
    bool from_pending;
    std::string key;
    State to;
    bool to_pending;
    const char* input;  // InputText afterwards; a band answer leaves the last band it read there
  };
  const std::string esc = "\x1B", enter = "\r", ctrl_p = "\x10", bs = "\b";
  // Only the first key of an entry chooses its kind: "b" alone opens a locator entry, while "1"
  // and then "b" stays a frequency. Ctrl-P after a locator answer only sets the pending flag.
  // While that flag is set, a printable key no longer starts a new entry, and the flag outlives
  // both Escs that lead out.
  const Row rows[] = {
      {"", kFrequency, false, "1", kFrequency, false, "1"},
      {"", kFrequency, false, "b", kLocator, false, "B"},
      {"", kFrequency, false, "a", kLocator, false, "A"},  // lower-case a is within B..y
      {"", kFrequency, false, "A", kFrequency, false, "A"},
      {"", kFrequency, false, "z", kFrequency, false, ""},  // beyond 121: not taken
      {"1", kFrequency, false, "b", kFrequency, false, "1B"},
      {"144.3", kFrequency, false, enter, kBandResult, false, " 70"},
      {"", kFrequency, false, esc, kLeft, false, ""},
      {"14", kFrequency, false, ctrl_p, kFrequency, false, "14"},
      {"14", kFrequency, false, bs, kFrequency, false, "1"},
      {"j", kLocator, false, "n", kLocator, false, "JN"},
      {"jn45", kLocator, false, enter, kLocatorResult, false, ""},
      {"jn", kLocator, false, esc, kFrequency, false, "JN"},
      {"jn", kLocator, false, ctrl_p, kLocator, false, "JN"},
      {"144.3\r", kBandResult, false, "5", kFrequency, false, "5"},
      {"144.3\r", kBandResult, false, "j", kLocator, false, "J"},
      {"144.3\r", kBandResult, false, enter, kBandResult, false, " 70"},
      {"144.3\r", kBandResult, false, esc, kLeft, false, ""},
      {"144.3\r", kBandResult, false, ctrl_p, kBandResult, false, " 70"},
      {"jn45\r", kLocatorResult, false, "7", kFrequency, false, "7"},
      {"jn45\r", kLocatorResult, false, "x", kLocator, false, "X"},
      {"jn45\r", kLocatorResult, false, enter, kLocatorResult, false, ""},
      {"jn45\r", kLocatorResult, false, esc, kBandResult, false, ""},
      {"jn45\r", kLocatorResult, false, ctrl_p, kLocatorResult, true, ""},
      {"jn45\r\x10", kLocatorResult, true, "5", kLocatorResult, true, ""},
      {"jn45\r\x10", kLocatorResult, true, esc, kBandResult, true, ""},
      {"jn45\r\x10\x1B", kBandResult, true, esc, kLeft, true, ""},
  };
  // Two flags give the four states: whether a result is shown, and whether the entry is a locator.
  // After jn45 and Enter both are true, which is kLocatorResult.
  auto state_of = [](const maps::LocatorFieldMapMode& m) {
    if (m.ResultShown()) return m.LocatorEntry() ? kLocatorResult : kBandResult;
    return m.LocatorEntry() ? kLocator : kFrequency;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.setup)) + " then " +
                 testing::PrintToString(r.key));
    Restart();
    MakeStation();
    // The mode is built directly here and not through Show, so the test itself opens the files,
    // sets the graphics mode and names the picture first.
    OpenStationFiles();
    SetGraphMode(kVgaHi);
    state->PictureName = "LOC-FELD";
    maps::LocatorFieldMapMode mode(*state);
    // Each setup key must keep the mode running. ASSERT stops the test if one does not, since the
    // later checks would then describe a mode already left.
    for (const char* k = r.setup; *k; ++k) ASSERT_TRUE(mode.HandleKey(uint8_t(*k)));
    ASSERT_EQ(state_of(mode), r.from);
    ASSERT_EQ(mode.HardcopyPending(), r.from_pending);
    const bool stays = mode.HandleKey(uint8_t(r.key[0]));
    EXPECT_EQ(!stays, r.to == kLeft);
    // After the mode is left, its state and the input text are not compared, so `input` has no
    // effect in the kLeft rows. The pending flag is checked in every row.
    if (stays) {
      EXPECT_EQ(state_of(mode), r.to);
      EXPECT_EQ(state->InputText, r.input);
    }
    EXPECT_EQ(mode.HardcopyPending(), r.to_pending);
  }
  EXPECT_TRUE(printed.empty()) << "a locator answer is never printed";
}

TEST_F(LocatorFieldMapTest, AnyKeyAndDamagedStationFilesNeverHoldEitherMode) {
  MakeStation();
  OpenStationFiles();
  SetGraphMode(kVgaHi);
  state->PictureName = "LOC-FELD";
  {
    // The inner block ends the life of this mode before the station files are closed.
    maps::LocatorFieldMapMode mode(*state);
    for (int b = 0; b < 256; ++b) {
      // Esc is skipped because it can end the mode, and the loop needs it to take all the other
      // bytes.
      if (b == 27) continue;
      ASSERT_TRUE(mode.HandleKey(uint8_t(b))) << b;
      ASSERT_LE(state->InputText.size(), 20u);
    }
    // Thirty digits are more than the 20 characters an entry may hold; the surplus must be dropped
    // without ending the mode.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(mode.HandleKey('1'));
    EXPECT_LE(state->InputText.size(), 20u);
  }
  CloseStationFiles();

  // Every page of the index files and most of the records overwritten with a pattern: the modes
  // answer whatever they find and still end on Esc.
  for (const char* name : {"ZIMLOG.DIX", "ZIMPOS.DIX", "ZIMLOG.DAT", "ZIMPOS.DAT"}) {
    // Opening for both reading and writing keeps the file's contents and length, so only the bytes
    // put below change.
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    // The first 700 bytes stay as they were, then one byte in every 37 is replaced by the low byte
    // of its offset times 131. At 700 that is 91700 mod 256 = 52, at 737 it is 35.
    for (std::streamoff at = 700; at < size; at += 37) {
      f.seekp(at);
      f.put(char(at * 131));
    }
  }
  for (const char* picture : {"LOC-FELD", "W-AKTUEL"}) {
    pictures.Add(picture, map_test::TexturedPicture({}));
    // The clock runs on from the first picture to the second, so the keys are timed from now. The
    // text is split after \x10 because the d that follows is a hex digit and would be read as part
    // of the escape.
    TextAt(pc::MachineMs() + 1000,
           "jn45\r144.3\r\x10"
           "dl\r\x10\x1B\x1B\x1B");
    Show(picture);
    EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25) << picture;
  }
}

TEST(MapTextTest, NumbersAndFrequenciesAsTheModesReadAndWriteThem) {
  struct Number {
    double value;
    int width, decimals;
    const char* text;
  };
  // The width is a minimum: 20015.1 is wider than 5 and is not cut. Exact halves round away from
  // zero, 0.25 to 0.3 and 1234.25 to 1234.3, and a value that rounds to zero loses its minus sign.
  // NaN and infinity print as zero.
  const Number numbers[] = {
      {123.44, 5, 1, "123.4"},
      {5.0, 5, 1, "  5.0"},
      {20015.0868, 5, 1, "20015.1"},
      {0.25, 5, 1, "  0.3"},
      {1234.25, 5, 1, "1234.3"},
      {-0.04, 5, 1, "  0.0"},
      {2, 3, 0, "  2"},
      {160, 3, 0, "160"},
      {std::numeric_limits<double>::quiet_NaN(), 5, 1, "  0.0"},
      {std::numeric_limits<double>::infinity(), 5, 1, "  0.0"},
  };
  for (const Number& n : numbers) {
    EXPECT_EQ(maps::FormatFixed(n.value, n.width, n.decimals), n.text) << n.value;
  }
  struct Frequency {
    std::string text;
    double mhz;
  };
  // Reading stops at the first character that cannot continue a plain decimal number, so "1e5"
  // gives 1 and a unit after the number is ignored. Text without digits gives 0, and so do 400
  // nines, which are too large for a double.
  const Frequency frequencies[] = {
      {"144.3", 144.3}, {"144,3", 144.3}, {"  50", 50}, {"1296.2 MHz", 1296.2},
      {".5", 0.5},      {"-3.5", -3.5},   {"", 0},      {"-", 0},
      {"nan", 0},       {"inf", 0},       {"1e5", 1},   {std::string(400, '9'), 0},
  };
  for (const Frequency& f : frequencies) {
    EXPECT_EQ(maps::FrequencyOfText(f.text), f.mhz) << f.text;
  }
}

}  // namespace
