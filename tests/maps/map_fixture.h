#pragma once
// Map-mode tests: each runs ShowPicture in mode 2 on the emulated PC with the virtual clock, in
// a fresh folder (a TempDir) holding the small station files it writes; pictures come from memory.
// Keys and screen copies are scheduled on the virtual clock; the speaker's tones and the printer's
// bytes are recorded.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/picture_records.h"
#include "maps/map_text.h"
#include "maps/station_layout.h"
#include "maps/station_records.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "store/writer.h"
#include "tests/maps/station_fixture.h"

namespace map_test {

struct Tone {
  uint64_t at_ms;
  uint32_t hz;  // 0: off
};

// A rectangle of one colour on a test picture (corners included).
struct Area {
  int x1, y1, x2, y2;
  uint8_t colour;
};

// A 640 x 480 picture with a texture of colours 2, 3, 5, 6, 7 (so a wrong restore shows) and the
// given areas painted over it in order.
std::vector<uint8_t> TexturedPicture(const std::vector<Area>& areas);
// One colour all over.
std::vector<uint8_t> PlainPicture(uint8_t colour);

// A text as the modes draw it: font 2, size, colour, left end and base line.
struct Text {
  std::string text;
  int x, y;
  uint8_t colour;
};

// Keeps every byte sent to the printer port.
class CapturePrinter : public pc::PrinterSink {
 public:
  explicit CapturePrinter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Put(uint8_t byte) override { bytes_.push_back(byte); }
  void Flush() override {}

 private:
  std::vector<uint8_t>& bytes_;
};

class MapModeTest : public station_test::StationFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates `kind`'s station file with its standard indexes and fills it in one transaction.
  void MakeFile(StationFileKind kind, const std::function<void(store::KeyedFileWriter&)>& fill);

  void KeyAt(uint64_t ms, uint8_t ch, uint8_t scan = 0);
  void TextAt(uint64_t ms, const std::string& text, uint64_t step_ms = 100);
  // The screen as it stands at `ms` goes to `snapshots[name]`.
  void SnapshotAt(uint64_t ms, const std::string& name);
  void Show(const std::string& name, int16_t x1 = 0, int16_t y1 = 0, int16_t x2 = 0,
            int16_t y2 = 0);

  // The screen a picture gives with `texts` drawn over it, then `draw` (lines, ellipses).
  pc::ScreenState Expected(const std::string& picture, int text_size,
                           const std::vector<Text>& texts, const std::function<void()>& draw = {});
  // Describes the first pixels where `actual` differs from `expected` ("" when none).
  static std::string Differences(const pc::ScreenState& expected, const pc::ScreenState& actual);

  size_t TonesAt(uint32_t hz) const;
  uint64_t FirstToneAt(uint32_t hz) const;  // when the first tone of `hz` started (0: none)
  // A fresh folder, machine and state within one test, for the next row of a table.
  void Restart() {
    TearDown();
    SetUp();
  }

  MemoryPictureSource pictures;
  std::unique_ptr<DisplayState> state;
  std::vector<std::string> notes;  // what the calls told the user
  std::vector<Tone> tones;
  std::vector<uint8_t> printed;
  std::map<std::string, std::unique_ptr<pc::ScreenState>> snapshots;
  CapturePrinter printer_{printed};
};

}  // namespace map_test
