// The picture reader: chunked byte stream, scan-line runs, the masked plane writes into video
// memory, the colours, and hostile pictures that must neither crash nor hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "display/display_state.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "platform/vga.h"
#include "show/show_picture.h"
#include "tests/display/pcx_fixture.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tools/pictures/pcx_codec.h"

namespace {

// Feeds hand-built and encoded PCX files to the picture reader from an in-memory source and checks
// the emulated video memory, the line buffer and the number of record lookups. A test stores a
// file under a name, calls LoadPictureHeader and then draws, decodes single lines or sets the
// colours on the same DisplayState, which carries header and stream position from call to call.
// The header load has to come first, because the later calls work from what it left in the state.
// Tests without the fixture cover the key names and the exit on a bad header.
class PictureReader : public ::testing::Test {
 protected:
  // Table tests also call this at the start of each case, so that no pixels, lookup counts or
  // stream position carry over from the case before.
  void SetUp() override {
    pc::ResetVgaForTest();
    pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
    // Assigning a new source drops the stored pictures and the lookup count, while the member
    // keeps its address for the pointer set below.
    source = MemoryPictureSource();
    state = std::make_unique<DisplayState>();
    state->Source = &source;
  }

  // Loads `file` as picture "T" and draws it.
  void Draw(const std::vector<uint8_t>& file) {
    source.Add("T", file);
    state->PictureName = "T";
    LoadPictureHeader(*state);
    // A failed ASSERT leaves only Draw, not the calling test, which goes on to its own checks.
    ASSERT_GT(state->LookupRef, 0);
    // 479 is the bottom row of the 480-line mode; the tests of tall and low pictures depend on
    // this limit.
    state->LastLine = 479;
    DrawPicture(*state);
  }

  pc::ScreenState Screen() {
    auto s = std::make_unique<pc::ScreenState>();
    pc::CopyScreen(*s);
    return *s;
  }

  MemoryPictureSource source;
  std::unique_ptr<DisplayState> state;
};

// The file holds 0xFF for the full 80 bytes of every plane, so each zero on the screen comes from
// the width and not from the data. Width 100 needs 13 bytes: 12 full ones and 4 pixels in the
// last, hence 0xF0. Widths 633 and 639 reach the 80th byte and are expected to keep it whole,
// unlike narrower pictures.
TEST_F(PictureReader, LastByteOfEachPlaneIsMaskedToTheWidth) {
  struct Case {
    int width;
    int nbytes;
    uint8_t last;
  };
  const Case cases[] = {{640, 80, 0xFF}, {639, 80, 0xFF}, {633, 80, 0xFF}, {632, 79, 0xFF},
                        {100, 13, 0xF0}, {1, 1, 0x80},    {3, 1, 0xE0},    {7, 1, 0xFE},
                        {8, 1, 0xFF},    {9, 2, 0x80}};
  for (const Case& c : cases) {
    SetUp();
    testpcx::Header h;
    // xmax is inclusive, so a width of 1 gives xmax 0.
    h.xmax = int16_t(c.width - 1);
    h.bytes_per_line = 80;
    std::vector<uint8_t> data;
    // 320 bytes are one row of 4 planes with 80 bytes each.
    testpcx::AppendRun(data, 320, 0xFF);
    Draw(testpcx::Make(h, data));
    const pc::ScreenState s = Screen();
    for (int p = 0; p < 4; ++p) {
      for (int i = 0; i < 80; ++i) {
        // Three zones: full bytes before the last one, the masked last byte, and untouched zeros
        // up to the row's end. For width 9 that is 0xFF, 0x80, then 78 zeros.
        const uint8_t want = i < c.nbytes - 1 ? 0xFF : i == c.nbytes - 1 ? c.last : 0x00;
        ASSERT_EQ(s.planes[p][i], want) << "width " << c.width << " plane " << p << " byte " << i;
      }
    }
    // Only row 0 was in the picture.
    EXPECT_EQ(s.planes[0][80], 0) << c.width;
  }
}

// Decodes two lines without drawing, so that LineBuffer can be inspected after each. A byte from
// 0xC0 up is a marker whose low six bits count the repeats of the next byte. In the overrun case
// 0xC6 writes six bytes into a line of four; the next line starts again at index 0 with 7, and the
// two surplus 0x55 stay behind it because the buffer is not cleared between lines.
TEST_F(PictureReader, RunRulesOfTheScanLine) {
  struct Case {
    const char* name;
    uint8_t planes;
    uint16_t bpl;
    std::vector<uint8_t> data;
    std::vector<uint8_t> line1, line2;  // first bytes of LineBuffer after each line
  };
  const Case cases[] = {
      {"literals", 1, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
      {"count 0 consumes its value",
       1,
       4,
       {0xC0, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4},
       {5, 6, 7, 8}},
      {"run past the line's end is not carried over",
       1,
       4,
       {0xC6, 0x55, 7, 8, 9, 10},
       {0x55, 0x55, 0x55, 0x55, 0x55, 0x55},
       {7, 8, 9, 10, 0x55, 0x55}},
      {"runs cross planes",
       2,
       2,
       {0xC3, 0x11, 0x22, 0xC4, 0x33},
       {0x11, 0x11, 0x11, 0x22},
       {0x33, 0x33, 0x33, 0x33}},
      {"a run of one for a marker byte",
       1,
       2,
       {0xC1, 0xC7, 0xC1, 0xFF, 0, 0},
       {0xC7, 0xFF},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    testpcx::Header h;
    // A decoded line is planes times bytes per line long, so 2 planes of 2 bytes take 4 bytes, and
    // a run of 3 reaches into the second plane.
    h.planes = c.planes;
    h.bytes_per_line = c.bpl;
    h.xmax = 7;
    h.ymax = 1;
    source.Add("T", testpcx::Make(h, c.data));
    state->PictureName = "T";
    LoadPictureHeader(*state);
    DecodeScanLine(*state);
    EXPECT_EQ(
        std::vector<uint8_t>(state->LineBuffer.begin(), state->LineBuffer.begin() + c.line1.size()),
        c.line1)
        << c.name;
    // The second call continues in the stream where the first one stopped, which shows how many
    // input bytes the first line used up.
    DecodeScanLine(*state);
    EXPECT_EQ(
        std::vector<uint8_t>(state->LineBuffer.begin(), state->LineBuffer.begin() + c.line2.size()),
        c.line2)
        << c.name;
  }
}

TEST_F(PictureReader, FullPictureAcrossChunksMatchesItsPixels) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 7);
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(pic));
  // Makes sure the image data spans several chunks; a small file would not test the step from one
  // chunk to the next.
  ASSERT_GT(file.size(), 3 * 1024u);
  Draw(file);
  const pc::ScreenState s = Screen();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(pc::PlanePixel(s, x, y), pic.At(x, y)) << x << "," << y;
    }
  }
  // One lookup for the header and one per 1024 bytes of image data.
  EXPECT_EQ(source.lookups, 1 + int((file.size() - 128 + 1023) / 1024));
}

TEST_F(PictureReader, RowsBelowTheScreenAreNeverRead) {
  const pcx::Picture16 tall = testpcx::NoisyPicture(640, 600, 3);
  pcx::Picture16 screen(640, 480);
  // Pixels are stored row by row, so the first 640 * 480 are the top 480 rows.
  std::copy(tall.pixels.begin(), tall.pixels.begin() + 640 * 480, screen.pixels.begin());
  const std::vector<uint8_t> tall_file = zimtest::ValueOf(pcx::EncodePcx16(tall));
  const std::vector<uint8_t> screen_file = zimtest::ValueOf(pcx::EncodePcx16(screen));
  Draw(tall_file);
  // The expected count is that of the top 480 rows encoded alone; reading on into the 120 hidden
  // rows would raise it.
  EXPECT_EQ(source.lookups, 1 + int((screen_file.size() - 128 + 1023) / 1024));
  EXPECT_EQ(pc::PlanePixel(Screen(), 5, 479), tall.At(5, 479));
}

// Row 480 is the first one past LastLine, so the header is the only record looked up and ChunkNo
// stays at 0.
TEST_F(PictureReader, YminBelowTheScreenReadsNothing) {
  testpcx::Header h;
  h.ymin = 480;
  h.ymax = 500;
  Draw(testpcx::Make(h, {0xC5, 0xFF}));
  EXPECT_EQ(source.lookups, 1);
  EXPECT_EQ(state->ChunkNo, 0);
}

// Rows -2 and -1 have no place on the screen, but their bytes must still be consumed; otherwise
// row 0 would show 0x10 instead of 0x12. Rows are 80 bytes apart in a plane.
TEST_F(PictureReader, RowsAboveTheScreenAreDecodedAndDropped) {
  // Rows -2..2, each row one plane byte: row r is the byte 0x10 + r + 2.
  testpcx::Header h;
  h.ymin = -2;
  h.ymax = 2;
  h.xmax = 7;
  h.planes = 1;
  h.bytes_per_line = 1;
  Draw(testpcx::Make(h, {0x10, 0x11, 0x12, 0x13, 0x14}));
  const pc::ScreenState s = Screen();
  EXPECT_EQ(s.planes[0][0 * 80], 0x12);
  EXPECT_EQ(s.planes[0][1 * 80], 0x13);
  EXPECT_EQ(s.planes[0][2 * 80], 0x14);
}

// Each row has six plane bytes. If the last two were not consumed, row 1 would start with 5
// instead of 11.
TEST_F(PictureReader, PlanesBeyondFourAreDecodedButNotDrawn) {
  testpcx::Header h;
  h.ymax = 1;
  h.xmax = 7;
  h.planes = 6;
  h.bytes_per_line = 1;
  Draw(testpcx::Make(h, {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}));
  const pc::ScreenState s = Screen();
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(s.planes[p][0], 1 + p);
    EXPECT_EQ(s.planes[p][80], 11 + p);
  }
  // Draw set this value, and decoding the surplus planes must not change it.
  EXPECT_EQ(state->LastLine, 479);
}

// Row 0 comes from chunk 1 and is still drawn, while the rows after the data ran out are filled
// with zero bytes.
TEST_F(PictureReader, MissingChunkEndsTheStreamWithColourZero) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 9);
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(pic));
  // Chunks 0 and 1 only: the picture stops after 1024 data bytes.
  std::vector<PictureRecord> chunks = CutIntoChunks("T", file);
  source.AddRecord(ChunkKey("T", 0), chunks[0]);
  source.AddRecord(ChunkKey("T", 1), chunks[1]);
  state->PictureName = "T";
  LoadPictureHeader(*state);
  DrawPicture(*state);
  EXPECT_EQ(source.lookups, 3);  // header, chunk 1, the missing chunk 2; nothing after it
  EXPECT_TRUE(state->StreamEnded);
  const pc::ScreenState s = Screen();
  EXPECT_EQ(pc::PlanePixel(s, 0, 0), pic.At(0, 0));
  // Steps of 7 pixels fall on every bit position within a byte, so a stray bit in any position can
  // show up.
  for (int x = 0; x < 640; x += 7) EXPECT_EQ(pc::PlanePixel(s, x, 479), 0);
}

TEST_F(PictureReader, HostileHeadersNeitherCrashNorHang) {
  struct Case {
    const char* name;
    testpcx::Header h;
  };
  // Starts each case from a full-screen header and changes only the fields that the case is about.
  auto header = [](auto change) {
    testpcx::Header h;
    h.xmax = 639;
    h.ymax = 479;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"line wider than the buffer", header([](testpcx::Header& h) {
         // 255 * 257 is 65535, so the line length still just fits 16 bits.
         h.planes = 255;
         h.bytes_per_line = 257;
       })},
      {"widest 16-bit line", header([](testpcx::Header& h) {
         h.planes = 1;
         h.bytes_per_line = 65535;
       })},
      {"no bytes per line", header([](testpcx::Header& h) { h.bytes_per_line = 0; })},
      {"no planes", header([](testpcx::Header& h) { h.planes = 0; })},
      {"inverted width", header([](testpcx::Header& h) {
         h.xmin = 600;
         h.xmax = 10;
       })},
      {"width of the whole 16-bit range", header([](testpcx::Header& h) {
         // The inclusive width is 65536, one more than 16 bits can hold.
         h.xmin = -32768;
         h.xmax = 32767;
       })},
      {"all rows of the 16-bit range", header([](testpcx::Header& h) {
         h.ymin = -32768;
         h.ymax = 32767;
       })},
      {"widest lines on every row of the 16-bit range", header([](testpcx::Header& h) {
         // From row -32768 down to 479 there are 33248 rows of 65535 bytes, over two billion in
         // all, against 3000 bytes of data. The end of the stream has to cut this work short for
         // the test to finish in reasonable time.
         h.ymin = -32768;
         h.ymax = 32767;
         h.planes = 1;
         h.bytes_per_line = 65535;
       })},
      {"bytes per line smaller than the width",
       header([](testpcx::Header& h) { h.bytes_per_line = 3; })},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<uint8_t> data;
    for (int i = 0; i < 3000; ++i) data.push_back(uint8_t(i * 37 + 11));  // runs of every length
    Draw(testpcx::Make(c.h, data));
    // An upper bound, because a case may stop before it has used its data. 3000 bytes fill two
    // chunks and part of a third; the last lookup is the one that finds nothing.
    EXPECT_LE(source.lookups, 1 + 3 + 1) << c.name;  // 3 data chunks, then the stream has ended
  }
}

// The header holds three bytes per colour, so colour 5 starts at byte 15. The DAC takes 6-bit
// values, hence the shift by two: 255 gives 63 and 128 gives 32.
TEST_F(PictureReader, HeaderColoursGoThroughTheBiosPalette) {
  testpcx::Header h;
  std::vector<uint8_t> file = testpcx::Make(h, {0xC0, 0});
  const uint8_t entry5[3] = {255, 128, 0};
  for (int c = 0; c < 3; ++c) file[pcx::kPaletteOffset + 15 + c] = entry5[c];
  file[pcx::kPaletteOffset + 0] = 3;  // below 4: shifts to 0
  source.Add("T", file);
  state->PictureName = "T";
  LoadPictureHeader(*state);
  SetPictureColours(*state);
  const pc::ScreenState s = Screen();
  // Each attribute must select the DAC register of its own number, or colour 5 would not show what
  // dac[15] to dac[17] hold. Entry 16 is the border.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.attribute_palette[i], i);
  EXPECT_EQ(s.attribute_palette[16], 0);
  EXPECT_EQ(s.dac[15], 63);
  EXPECT_EQ(s.dac[16], 32);
  EXPECT_EQ(s.dac[17], 0);
  EXPECT_EQ(s.dac[0], 0);
}

// 42 and 17 are marks that a partial load would overwrite.
TEST_F(PictureReader, NameNotInTheStoreChangesNothing) {
  state->PictureName = "NOPE";
  state->PcxHeader[0] = 42;
  state->ChunkPos = 17;
  LoadPictureHeader(*state);
  EXPECT_LE(state->LookupRef, 0);
  EXPECT_EQ(state->PcxHeader[0], 42);
  EXPECT_EQ(state->ChunkPos, 17);
}

TEST_F(PictureReader, UnreadableFirstChunkIsAMissingPictureNotAFatalOne) {
  class Unreadable : public MemoryPictureSource {
   public:
    // The lookup still finds the record and only the read fails, a different path from a name that
    // is not there.
    bool Read(int32_t, PictureRecord&) override { return false; }
  } broken;
  broken.Add("T", testpcx::Make({}, {0}));
  state->Source = &broken;
  state->PictureName = "T";
  state->PcxHeader[0] = 42;
  LoadPictureHeader(*state);
  // The positive reference from the lookup is replaced by -1, so a caller testing for LookupRef >
  // 0 treats the picture as missing.
  EXPECT_EQ(state->LookupRef, -1);
  EXPECT_EQ(state->PcxHeader[0], 42);
}

// Keys are cut at 20 characters: 13 for the name, the slash and six for the number. A 14-letter
// name pushes the last digit out, so its chunks 0 to 9 would share one key. Outline names append
// -UMRI and are cut at 8, which leaves W-AKTUEL without any suffix.
TEST(ChunkKeys, NameSlashAndNumberInSix) {
  EXPECT_EQ(ChunkKey("UHR", 1), "UHR/     1");
  EXPECT_EQ(ChunkKey("UHR", 0), "UHR/     0");
  EXPECT_EQ(ChunkKey("W-AKTUEL", 123456), "W-AKTUEL/123456");
  EXPECT_EQ(ChunkKey("ABCDEFGHIJKLM", 7), "ABCDEFGHIJKLM/     7");   // 13: still distinct
  EXPECT_EQ(ChunkKey("ABCDEFGHIJKLMN", 7), "ABCDEFGHIJKLMN/     ");  // 14: digits lost
  EXPECT_EQ(OutlineName("UHR"), "UHR-UMRI");
  EXPECT_EQ(OutlineName("W-AKTUEL"), "W-AKTUEL");
  EXPECT_EQ(OutlineName("DEMO"), "DEMO-UMR");
}

TEST(PictureHeaderCheck, NotAPcxEndsTheProgramWithItsMessage) {
  testdir::TempDir dir("zim_reader");
  const std::string out_path = (dir / "pcx_message.txt").string();
  // EXPECT_EXIT runs the block in a child process and matches only stderr, so stdout is sent to a
  // file that the parent reads afterwards. Exit code 0 tells the program's own end from the 3 that
  // follows if LoadPictureHeader returns.
  EXPECT_EXIT(
      {
        std::freopen(out_path.c_str(), "w", stdout);
        MemoryPictureSource source;
        testpcx::Header h;
        h.encoding = 2;
        source.Add("BAD", testpcx::Make(h, {0}));
        auto state = std::make_unique<DisplayState>();
        state->Source = &source;
        state->PictureName = "BAD";
        LoadPictureHeader(*state);
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testfiles::ReadFileText(out_path), "Keine gültige PCX-Datei\n");
}

}  // namespace
