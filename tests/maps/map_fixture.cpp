/*
 * Runs the map display on the emulated machine and compares the screens it leaves with screens
 * drawn here. Keys and screen copies are queued first; Show then runs the display, and each event
 * takes effect when the virtual clock reaches its time. Expected draws on the same emulated
 * screen, so it belongs after Show, and Differences compares its result with a stored snapshot.
 * SetUp connects the speaker and printer to the fixture's lists, and TearDown disconnects them
 * before the fixture goes away.
 */
#include "tests/maps/map_fixture.h"

#include <sstream>

#include "display/picture_reader.h"
#include "maps/map_text.h"
#include "platform/exit_hooks.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "show/show_picture.h"
#include "tests/status_matchers.h"
#include "tools/pictures/pcx_codec.h"

namespace map_test {

namespace {

// RecordSpeaker has no fixture at hand, so it finds the running test's list here; outside SetUp to
// TearDown this is null and changes are dropped.
std::vector<Tone>* g_tones = nullptr;

void RecordSpeaker(pc::SpeakerState s) {
  if (g_tones) g_tones->push_back({pc::MachineMs(), s.on ? s.frequency_hz : 0});
}

std::vector<uint8_t> Encode(const pcx::Picture16& p) {
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(p));
  return file;
}

pcx::Picture16 Greys(uint8_t fill) {
  pcx::Picture16 p(640, 480, fill);
  for (int i = 0; i < 16; ++i) p.palette[i] = {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)};
  return p;
}

}  // namespace

std::vector<uint8_t> TexturedPicture(const std::vector<Area>& areas) {
  static constexpr uint8_t kTexture[] = {2, 3, 5, 6, 7};
  pcx::Picture16 p = Greys(0);
  for (int y = 0; y < 480; ++y) {
    // At (3, 1) the index is 1 + 0 + 3 = 4, colour 7; the product term changes the pattern from
    // row to row.
    for (int x = 0; x < 640; ++x) p.Set(x, y, kTexture[(x / 3 + y / 2 + x * y) % 5]);
  }
  for (const Area& a : areas) {
    for (int y = a.y1; y <= a.y2; ++y) {
      for (int x = a.x1; x <= a.x2; ++x) p.Set(x, y, a.colour);
    }
  }
  return Encode(p);
}

std::vector<uint8_t> PlainPicture(uint8_t colour) { return Encode(Greys(colour)); }

void MapModeTest::SetUp() {
  StationFolderTest::SetUp();
  pc::ResetExitHooksForTest();
  pc::ResetVgaForTest();
  pc::ResetGraphForTest();
  pc::ResetConsoleForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
  InitGraph(kDetectVga, kVgaHi, "");
  // Restart runs SetUp again on the same object, so the lists of the previous run must be emptied;
  // pictures stays filled.
  tones.clear();
  printed.clear();
  snapshots.clear();
  g_tones = &tones;
  pc::SetSpeakerObserver(RecordSpeaker);
  pc::SetPrinterSink(&printer_);
  state = std::make_unique<DisplayState>();
  state->Source = &pictures;
  notes.clear();
  state->Notes = [this](const std::string& line) { notes.push_back(line); };
  // A test that waits where it should not still ends: the close request reads as Esc.
  pc::ScheduleEvent(3'600'000, [] { pc::RequestClose(); });
}

void MapModeTest::TearDown() {
  pc::SetSpeakerObserver(nullptr);
  pc::SetPrinterSink(nullptr);
  g_tones = nullptr;
  StationFolderTest::TearDown();
}

// A failed ASSERT inside fill returns from fill alone, so Commit still runs after it.
void MapModeTest::MakeFile(StationFileKind kind,
                           const std::function<void(store::KeyedFileWriter&)>& fill) {
  const StationFileLayout& layout = LayoutOf(kind);
  store::CreateKeyedFile(layout.name, layout.record_length, uint16_t(layout.keys.size()),
                         layout.keys);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
  store::KeyedFileWriter w;
  ASSERT_EQ(w.Open(layout.name), 0);
  ASSERT_EQ(w.Begin(), 0);
  fill(w);
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Close(), 0);
}

void MapModeTest::KeyAt(uint64_t ms, uint8_t ch, uint8_t scan) {
  pc::ScheduleEvent(ms, [=] { pc::PushKey(ch, scan); });
}

void MapModeTest::TextAt(uint64_t ms, const std::string& text, uint64_t step_ms) {
  for (char c : text) {
    KeyAt(ms, uint8_t(c));
    ms += step_ms;
  }
}

void MapModeTest::SnapshotAt(uint64_t ms, const std::string& name) {
  // Use each name once per run: a second use frees the buffer that the first event still points
  // to.
  auto& slot = snapshots[name];
  slot = std::make_unique<pc::ScreenState>();
  pc::ScreenState* out = slot.get();
  pc::ScheduleEvent(ms, [out] { pc::CopyScreen(*out); });
}

void MapModeTest::Show(const std::string& name, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ShowPictureWith(*state, name, x1, y1, x2, y2, 2, "");
}

pc::ScreenState MapModeTest::Expected(const std::string& picture, int text_size,
                                      const std::vector<Text>& texts,
                                      const std::function<void()>& draw) {
  // A separate state keeps the picture name and other fields of the tested one as Show left them.
  auto scratch = std::make_unique<DisplayState>();
  scratch->Source = &pictures;
  scratch->PictureName = picture;
  LoadAndDrawPicture(*scratch);
  maps::SetMapTextStyle(text_size);
  for (const Text& t : texts) {
    SetColor(t.colour);
    OutTextXY(t.x, t.y, t.text);
  }
  if (draw) draw();
  pc::ScreenState screen;
  pc::CopyScreen(screen);
  RestoreCrtMode();
  return screen;
}

std::string MapModeTest::Differences(const pc::ScreenState& expected,
                                     const pc::ScreenState& actual) {
  std::ostringstream out;
  int count = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int e = pc::PlanePixel(expected, x, y);
      const int a = pc::PlanePixel(actual, x, y);
      if (e == a) continue;
      // Eight samples keep the message short while count still covers every differing pixel; the
      // actual colour comes first, as in (10,20): 0 not 11.
      if (count < 8) out << " (" << x << "," << y << "): " << a << " not " << e;
      ++count;
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ:" + out.str();
}

size_t MapModeTest::TonesAt(uint32_t hz) const {
  size_t n = 0;
  for (const Tone& t : tones) n += t.hz == hz;
  return n;
}

uint64_t MapModeTest::FirstToneAt(uint32_t hz) const {
  for (const Tone& t : tones) {
    if (t.hz == hz) return t.at_ms;
  }
  return 0;
}

}  // namespace map_test
