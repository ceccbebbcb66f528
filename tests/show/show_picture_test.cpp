// ShowPicture on the emulated PC with the virtual clock: which modes wait for a key, the line,
// the Ctrl-P hardcopy of the outline picture, the mode 9 label with its Morse code, the colour
// test, a picture that is not there, and the clock picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/picture_records.h"
#include "maps/hardcopy.h"
#include "platform/console.h"
#include "platform/exit_hooks.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"
#include "show/show_picture.h"
#include "tests/status_matchers.h"
#include "tools/pictures/pcx_codec.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;

struct Tone {
  uint64_t at_ms;
  uint32_t hz;  // 0: off
};
std::vector<Tone> tones;
void RecordSpeaker(pc::SpeakerState s) {
  tones.push_back({pc::MachineMs(), s.on ? s.frequency_hz : 0});
}

class CaptureSink : public pc::PrinterSink {
 public:
  void Put(uint8_t byte) override { bytes.push_back(byte); }
  void Flush() override {}
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Plain(uint8_t colour, int mark_x = -1, int mark_y = -1, uint8_t mark = 0) {
  pcx::Picture16 p(640, 480, colour);
  for (int i = 0; i < 16; ++i) p.palette[i] = {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)};
  if (mark_x >= 0) p.Set(mark_x, mark_y, mark);
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(p));
  return file;
}

class ShowPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    pc::ResetVgaForTest();
    pc::ResetGraphForTest();
    pc::ResetConsoleForTest();
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
    InitGraph(kDetectVga, kVgaHi, "");
    tones.clear();
    pc::SetSpeakerObserver(RecordSpeaker);
    pc::SetPrinterSink(&printer);
    state = std::make_unique<DisplayState>();
    state->Source = &source;
    state->Notes = [this](const std::string& line) { notes.push_back(line); };
    source.Add("T", Plain(4, 0, 0, 9));
    // A test that waits where it should not still ends.
    pc::ScheduleEvent(600000, [] { pc::RequestClose(); });
  }
  void TearDown() override {
    pc::SetSpeakerObserver(nullptr);
    pc::SetPrinterSink(nullptr);
  }

  void KeyAt(uint64_t ms, uint8_t ch, uint8_t scan = 0) {
    pc::ScheduleEvent(ms, [=] { pc::PushKey(ch, scan); });
  }
  // The screen as it stands at `ms` (during the call).
  void SnapshotAt(uint64_t ms) {
    pc::ScheduleEvent(ms, [this] { pc::CopyScreen(*snapshot); });
  }
  void Show(const std::string& name, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t mode,
            const std::string& label) {
    ShowPictureWith(*state, name, x1, y1, x2, y2, mode, label);
  }
  size_t TonesAt(uint32_t hz) const {
    size_t n = 0;
    for (const Tone& t : tones) n += t.hz == hz;
    return n;
  }

  MemoryPictureSource source;
  CaptureSink printer;
  std::unique_ptr<DisplayState> state;
  std::vector<std::string> notes;  // what the calls told the user
  std::unique_ptr<pc::ScreenState> snapshot = std::make_unique<pc::ScreenState>();
};

TEST_F(ShowPictureTest, WhichModesWaitForAKey) {
  struct Case {
    uint8_t mode;
    bool waits;
  };
  // Mode 2, the map modes, has tests of its own (tests/maps).
  const Case cases[] = {{0, true},   {1, true},   {3, true},  {8, true},   {9, true},
                        {10, false}, {98, false}, {99, true}, {255, false}};
  for (const Case& c : cases) {
    SetUp();
    KeyAt(1000, 'k');
    Show("T", 0, 0, 0, 0, c.mode, "");
    EXPECT_EQ(pc::MachineMs() >= 1000, c.waits) << "mode " << int(c.mode);
    EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25) << int(c.mode);
    pc::CopyScreen(*snapshot);
    EXPECT_TRUE(snapshot->cursor_start & 0x20) << "cursor hidden, mode " << int(c.mode);
    EXPECT_FALSE(snapshot->blink) << int(c.mode);
  }
}

// What the call tells its caller: the picture was shown, is not in the store, or is there but
// cannot be read.
TEST_F(ShowPictureTest, TellsTheCallerWhatBecameOfThePicture) {
  class UnreadableSource : public PictureRecordSource {
   public:
    int32_t Find(const std::string&) override { return 1; }
    bool Read(int32_t, PictureRecord&) override { return false; }
  } unreadable;
  EXPECT_EQ(ShowPictureWith(*state, "T", 0, 0, 0, 0, 10, ""), ShowOutcome::kShown);
  SetUp();
  EXPECT_EQ(ShowPictureWith(*state, "NONE", 0, 0, 0, 0, 10, ""), ShowOutcome::kNotInStore);
  SetUp();
  state->Source = &unreadable;
  EXPECT_EQ(ShowPictureWith(*state, "T", 0, 0, 0, 0, 10, ""), ShowOutcome::kUnreadable);
}

TEST_F(ShowPictureTest, KeyLoopKeys) {
  struct Case {
    uint8_t ch, scan;
    char last;
    bool scan_left;
  };
  const Case cases[] = {
      {'q', 0, 'Q', false}, {'Q', 0, 'Q', false}, {27, 0, 27, false}, {0, pc::kScanF1, 0, true}};
  for (const Case& c : cases) {
    SetUp();
    KeyAt(500, c.ch, c.scan);
    Show("T", 0, 0, 0, 0, 0, "");
    EXPECT_EQ(state->LastKey, c.last);
    EXPECT_EQ(KeyWaiting(), c.scan_left);
    EXPECT_TRUE(printer.bytes.empty());
  }
}

TEST_F(ShowPictureTest, LineIsTwoPixelsThickAfterABeep) {
  KeyAt(1000, 'x');
  SnapshotAt(900);
  Show("T", 10, 20, 100, 0, 0, "");
  for (auto [x, y] : {std::pair{10, 20}, {100, 0}, {11, 21}, {101, 1}, {55, 10}}) {
    EXPECT_EQ(pc::PlanePixel(*snapshot, x, y), 9) << x << "," << y;
  }
  EXPECT_EQ(pc::PlanePixel(*snapshot, 10, 0), 4);
  ASSERT_GE(tones.size(), 2u);
  EXPECT_EQ(tones[0].hz, 700u);
  EXPECT_EQ(tones[1].hz, 0u);
  EXPECT_EQ(tones[1].at_ms - tones[0].at_ms, 100u);
  EXPECT_EQ(state->LineColour, 9);

  // X2 + Y2 = 0: no beep, no line.
  SetUp();
  KeyAt(1000, 'x');
  SnapshotAt(900);
  Show("T", 10, 20, -5, 5, 0, "");
  EXPECT_EQ(TonesAt(700), 0u);
  EXPECT_EQ(pc::PlanePixel(*snapshot, 10, 20), 4);
}

TEST_F(ShowPictureTest, CtrlPPrintsTheOutlineAndShowsThePictureAgain) {
  // The outline of "T" is "T-UMRIS": white with one black pixel at (0, 0).
  source.Add("T-UMRIS", Plain(15, 0, 0, 0));
  KeyAt(1000, 16);
  SnapshotAt(2000);
  KeyAt(3000, 'e');
  Show("T", 0, 0, 0, 0, 0, "");
  ASSERT_EQ(printer.bytes.size(), hardcopy::StreamSize(640, 480));
  // Inverted: only the black pixel prints, as bit 7 of column 0 in band 0.
  EXPECT_EQ(printer.bytes[8], 0x80);
  EXPECT_EQ(printer.bytes[9], 0x00);
  // The picture itself is back after the copy, and the loop went on to the next key.
  EXPECT_EQ(pc::PlanePixel(*snapshot, 0, 0), 9);
  EXPECT_EQ(pc::PlanePixel(*snapshot, 1, 0), 4);
  EXPECT_EQ(state->LastKey, 'E');
  EXPECT_EQ(state->PictureName, "T");
}

TEST_F(ShowPictureTest, CtrlPWithoutAnOutlinePrintsThePictureItself) {
  source.Add("DARK", Plain(0));
  KeyAt(1000, 16);
  KeyAt(3000, 16);
  KeyAt(5000, 'e');
  Show("DARK", 0, 0, 0, 0, 0, "");
  ASSERT_EQ(printer.bytes.size(), 2 * hardcopy::StreamSize(640, 480));
  EXPECT_EQ(printer.bytes[8], 0xFF);
  EXPECT_EQ(printer.bytes[8 + 639], 0xFF);
  EXPECT_EQ(state->PictureName, "DARK");
}

TEST_F(ShowPictureTest, LabelModeCentresTheLabelAndSendsItInMorse) {
  struct Case {
    const char* label;
    const char* shown;
  };
  const Case cases[] = {{"CALL", "  CALL  "},
                        {"", "        "},
                        {"ABCDEFG", " ABCDEFG "},
                        {"DL1ABC/P-0123456789XYZ", "DL1ABC/P-0123456789X"}};
  for (const Case& c : cases) {
    SetUp();
    SnapshotAt(10);
    KeyAt(20, 'x');
    Show("T", 0, 0, 0, 0, 9, c.label);
    EXPECT_EQ(state->InputText, c.shown);
    EXPECT_EQ(state->LastKey, 'x') << "no upper-case conversion in mode 9";
  }
  // "CALL": -.-. .- .-.. .-.. is 14 tones at 800 Hz, drawn from x = 300 up to the base line.
  SetUp();
  SnapshotAt(10);
  KeyAt(20, 'x');
  Show("T", 0, 0, 0, 0, 9, "CALL");
  EXPECT_EQ(TonesAt(800), 14u);
  int ink = 0, left = 0, below = 0;
  for (int y = 300; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (pc::PlanePixel(*snapshot, x, y) != 11) continue;
      ++ink;
      left += x < 300;
      below += y > 400;
    }
  }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(below, 0);
}

TEST_F(ShowPictureTest, ColourTestWipesThePictureAndNumbersTheColours) {
  SnapshotAt(100);
  KeyAt(200, 'x');
  Show("T", 0, 0, 0, 0, 99, "");
  EXPECT_EQ(state->InputText, " 15");
  std::vector<int> rows_of(16, 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int c = pc::PlanePixel(*snapshot, x, y);
      if (c == 0) continue;
      ASSERT_GE(x, 100) << "colour " << c;
      // Number c stands with its base line at y = 100 + 20 c.
      ASSERT_LE(y, 100 + 20 * c + 4) << "colour " << c;
      ASSERT_GT(y, 100 + 20 * c - 20) << "colour " << c;
      ++rows_of[c];
    }
  }
  for (int c = 1; c < 16; ++c) EXPECT_GT(rows_of[c], 0) << c;
}

TEST_F(ShowPictureTest, OnlyVersionFiveLoadsTheHeaderColours) {
  // The colours the mode set leaves, for comparison.
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  auto mode_set = std::make_unique<pc::ScreenState>();
  pc::CopyScreen(*mode_set);
  for (uint8_t version : {5, 3, 0}) {
    SetUp();
    std::vector<uint8_t> file = Plain(4);
    file[pcx::kVersionOffset] = version;
    for (size_t i = 0; i < 48; ++i) file[pcx::kPaletteOffset + i] = 200;
    source.Add("V", file);
    SnapshotAt(100);
    KeyAt(200, 'x');
    Show("V", 0, 0, 0, 0, 0, "");
    const bool same =
        std::equal(mode_set->dac.begin(), mode_set->dac.begin() + 48, snapshot->dac.begin());
    EXPECT_EQ(same, version != 5) << "version " << int(version);
    if (version == 5) {
      EXPECT_EQ(snapshot->dac[0], 50);
    }
  }
}

TEST_F(ShowPictureTest, PictureNotInTheStore) {
  pc::BiosWritePixel(5, 5, 7);
  Show("NOPE", 0, 0, 0, 0, 0, "");
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Graphics640x480x16);
  EXPECT_EQ(pc::BiosReadPixel(5, 5), 7);
  EXPECT_EQ(pc::MachineMs(), 0u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], AllOf(HasSubstr("\"NOPE\""), HasSubstr("ZIM20107"),
                              HasSubstr("zimtool picture import NOPE")));
}

TEST_F(ShowPictureTest, ClockPictureRunsTheClockUntilAKey) {
  source.Add("UHR", Plain(5));
  KeyAt(3000, 16);  // Ctrl-P only ends the clock
  Show("UHR", 10, 20, 100, 0, 1, "CALL");
  EXPECT_GE(pc::MachineMs(), 3000u);
  EXPECT_EQ(state->LastKey, 16);
  EXPECT_TRUE(printer.bytes.empty());
  EXPECT_EQ(TonesAt(700), 0u) << "no line for the clock picture";
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25);
}

}  // namespace
