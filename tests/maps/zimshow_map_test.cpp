// zimshow in both map modes as an operator runs it: headless, a script of typed keys, snapshots,
// the speaker log for the Morse answers and the printer file for Ctrl-P, on station files and a
// picture store made in a fresh folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "maps/hardcopy.h"
#include "platform/render/png_io.h"
#include "tests/maps/map_fixture.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/test_files.h"
#include "tools/pictures/stored_pictures.h"
#include "tools/station/station_writer.h"

namespace {

using station_test::Contact;
using station_test::Position;
using station_test::Prefix;

class ZimshowMapTest : public map_test::MapModeTest {
 protected:
  void SetUp() override {
    MapModeTest::SetUp();
    // zimshow reads the zone offsets at start and says so on standard error when there are none.
    std::ofstream(folder_ / "ZIMTIME.DAT", std::ios::binary) << "A=0\r\nB=0\r\n";
    bool created = false;
    for (const char* name : {"W-AKTUEL", "LOC-FELD"}) {
      ASSERT_THAT(ReplacePicture("ZIM20107", name, map_test::TexturedPicture({}), &created),
                  zimtest::IsOk());
    }
    MakeFile(StationFileKind::kPrefix, [](store::KeyedFileWriter& w) {
      ASSERT_EQ(AddPrefixRecord(w, Prefix("DL", "GERMANY", "JO51")), 0);
    });
    MakeFile(StationFileKind::kLog, [](store::KeyedFileWriter& w) {
      LogRecord own = Contact(1, "DL1OWN", "JO31", "OWN", 140000, 0, 0);
      own.OwnLocator = "JO31LL";
      ASSERT_EQ(AddLogRecord(w, own), 0);
      ASSERT_EQ(AddLogRecord(w, Contact(2, "DL2A", "JN45", "GERMANY", 150000, 0, 144.3)), 0);
    });
    MakeFile(StationFileKind::kMapPosition, [](store::KeyedFileWriter& w) {
      ASSERT_EQ(AddMapPosition(w, Position("DL/W-AKTUEL", 350, 150)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("LOC-FELD/JO31", 200, 150)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("LOC-FELD/JN45", 260, 230)), 0);
    });
  }

  using Result = testrun::RunResult;
  Result Run(const std::string& args, const std::string& script) {
    std::ofstream(folder_ / "script", std::ios::binary) << script;
    return testrun::RunShell(testrun::Quoted(testrun::kZimshow) + " " + args,
                             {.folder = folder_,
                              .env = {{"ZIM_FRONTEND", "headless"},
                                      {"ZIM_TIME", "virtual"},
                                      {"ZIM_SCRIPT", "script"},
                                      {"ZIM_SPEAKER_LOG", "speaker.log"},
                                      {"ZIM_PRINTER", "printer.prn"}},
                              .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
  }
  // The colour index of a snapshot pixel: the test pictures show colour i as grey 17 i.
  int Colour(const pc::PngImage& image, int x, int y) {
    const size_t at = size_t(y) * size_t(image.width) + size_t(x);
    const uint8_t red = image.indexed ? image.palette[image.pixels[at]][0] : image.pixels[at * 4];
    return (red + 8) / 17;
  }
  pc::PngImage Snapshot(const std::string& name) {
    return zimtest::ValueOf(pc::ReadPng((folder_ / name).string()));
  }
  // Tones of `hz` in the speaker log.
  int Tones(const std::string& log, uint32_t hz) {
    std::istringstream in(log);
    std::string ms, what;
    int n = 0;
    while (in >> ms >> what) n += what == std::to_string(hz);
    return n;
  }
};

TEST_F(ZimshowMapTest, PrefixLookupAndLocatorFieldMapFromTheCommandLine) {
  Result r = Run("W-AKTUEL 0 0 0 0 2",
                 "1 text dl\n2 key Enter\n3 snapshot prefix.png\n4 key CtrlP\n6 key Esc\n");
  EXPECT_EQ(r.code, 0) << r.err;
  pc::PngImage prefix = Snapshot("prefix.png");
  ASSERT_EQ(prefix.width, 640) << r.err;
  EXPECT_EQ(Colour(prefix, 350, 150), 9);  // the line's end on Germany
  EXPECT_EQ(Colour(prefix, 351, 150), 9);
  EXPECT_EQ(Tones(testfiles::ReadFileText(folder_ / "speaker.log"), 800), 1);  // E
  // No outline picture: the map itself is printed, and the operator is told.
  EXPECT_EQ(testfiles::ReadFileText(folder_ / "printer.prn").size(),
            hardcopy::StreamSize(640, 480));
  EXPECT_THAT(r.err, ::testing::HasSubstr("W-UMRIS1"));

  r = Run("LOC-FELD 0 0 0 0 2",
          "1 text jn45\n2 key Enter\n3 snapshot line.png\n4 text 144.3\n5 key Enter\n"
          "6 snapshot band.png\n7 key Esc\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Colour(Snapshot("line.png"), 260, 230), 11);
  const pc::PngImage band = Snapshot("band.png");
  EXPECT_EQ(Colour(band, 263, 230), 11);  // the 2 m mark around JN45
  EXPECT_EQ(Colour(band, 204, 150), 15);  // the own circles
  EXPECT_EQ(Tones(testfiles::ReadFileText(folder_ / "speaker.log"), 800), 3);  // R
}

}  // namespace
