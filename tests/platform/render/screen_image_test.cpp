// The screen as the monitor shows it: planes and text cells through palette and DAC.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/render/console_font.h"
#include "platform/render/screen_image.h"

namespace {

std::array<uint8_t, 3> PixelAt(const pc::RgbImage& img, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * img.width + x) * 3;
  return {img.rgb[at], img.rgb[at + 1], img.rgb[at + 2]};
}

// Palette register i -> DAC entry 20 + i; DAC entry 20 + i = (i, 2i, 63 - i) in 6-bit terms.
std::unique_ptr<pc::ScreenState> ChangedPaletteScreen() {
  auto s = std::make_unique<pc::ScreenState>();
  for (int i = 0; i < 16; ++i) {
    s->attribute_palette[i] = static_cast<uint8_t>(20 + i);
    s->dac[(20 + i) * 3 + 0] = static_cast<uint8_t>(i);
    s->dac[(20 + i) * 3 + 1] = static_cast<uint8_t>(2 * i);
    s->dac[(20 + i) * 3 + 2] = static_cast<uint8_t>(63 - i);
  }
  return s;
}

std::array<uint8_t, 3> Expected(int index) {
  auto eight = [](int v6) { return static_cast<uint8_t>((v6 * 255 + 31) / 63); };
  return {eight(index), eight(2 * index), eight(63 - index)};
}

void ExpectNear(const std::array<uint8_t, 3>& got, const std::array<uint8_t, 3>& want,
                const std::string& where) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << where << " channel " << c;
}

TEST(RenderScreen, GraphicsPlanesGoThroughPaletteAndDac) {
  auto s = ChangedPaletteScreen();
  s->mode = pc::VideoMode::Graphics640x480x16;
  // Byte 0 of line 0: pixel x has plane bits making colour index x (x = 0..7); pixel 8..15 of
  // line 1 get colours 8..15 through plane 3 plus the same low bits.
  for (int p = 0; p < 4; ++p) {
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      if ((x >> p) & 1) bits |= static_cast<uint8_t>(0x80 >> x);
    }
    s->planes[p][0] = bits;
    s->planes[p][pc::kBytesPerLine + 1] = static_cast<uint8_t>(p == 3 ? 0xFF : bits);
  }
  const pc::RgbImage img = pc::RenderScreen(*s);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  for (int x = 0; x < 8; ++x) ExpectNear(PixelAt(img, x, 0), Expected(x), "x=" + std::to_string(x));
  for (int x = 8; x < 16; ++x) {
    ExpectNear(PixelAt(img, x, 1), Expected(x), "line 1 x=" + std::to_string(x));
  }
  ExpectNear(PixelAt(img, 639, 479), Expected(0), "corner");
}

TEST(RenderScreen, EveryGraphicsPixelMatchesThePlanes) {
  auto s = ChangedPaletteScreen();
  s->mode = pc::VideoMode::Graphics640x480x16;
  uint32_t seed = 12345;
  for (auto& plane : s->planes) {
    for (auto& byte : plane) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
  }
  const pc::RgbImage img = pc::RenderScreen(*s);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      mismatches += PixelAt(img, x, y) != pc::ColourToRgb(*s, pc::PlanePixel(*s, x, y));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(RenderScreen, TextCellUsesFontAttributeAndBlinkBit) {
  auto s = ChangedPaletteScreen();
  s->mode = pc::VideoMode::Text80x25;
  s->cursor_start = 32;  // hidden
  struct Case {
    bool blink;
    uint8_t attr;
    int fg, bg;
  };
  const Case cases[] = {
      {false, 0x1E, 14, 1},  // yellow on blue
      {false, 0xC3, 3, 12},  // bright background when blinking is off
      {true, 0xC3, 3, 4},    // the same attribute blinks: background without bit 7, steady
  };
  const uint8_t ch = 0xDB;  // full block in the upper rows, so both colours are visible
  for (const Case& c : cases) {
    s->blink = c.blink;
    s->text[0] = pc::TextCell{ch, c.attr};
    s->text[81] = pc::TextCell{0x84, c.attr};  // "ä" at row 1, column 1
    const pc::RgbImage img = pc::RenderScreen(*s);
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 400);
    const std::string where =
        "attr " + std::to_string(c.attr) + " blink " + std::to_string(c.blink);
    for (int line = 0; line < 16; ++line) {
      for (int bit = 0; bit < 8; ++bit) {
        const bool on = (pc::kConsoleFont8x16[ch][line] & (0x80 >> bit)) != 0;
        ExpectNear(PixelAt(img, bit, line), Expected(on ? c.fg : c.bg), where);
        const bool on_a = (pc::kConsoleFont8x16[0x84][line] & (0x80 >> bit)) != 0;
        ExpectNear(PixelAt(img, 8 + bit, 16 + line), Expected(on_a ? c.fg : c.bg),
                   where + " a-umlaut");
      }
    }
  }
}

TEST(RenderScreen, VisibleCursorIsDrawnInItsCellsForeground) {
  auto s = ChangedPaletteScreen();
  s->mode = pc::VideoMode::Text80x25;
  s->blink = false;
  for (auto& cell : s->text) cell = pc::TextCell{' ', 0x07};
  s->cursor_row = 2;
  s->cursor_col = 5;
  s->cursor_start = 6;
  s->cursor_end = 7;
  const pc::RgbImage shown = pc::RenderScreen(*s);
  s->cursor_start = 32;
  const pc::RgbImage hidden = pc::RenderScreen(*s);
  const auto cursor_colour = pc::ColourToRgb(*s, 7);
  int cursor_lines = 0;
  for (int line = 0; line < 16; ++line) {
    const auto px = PixelAt(shown, 5 * 8 + 3, 2 * 16 + line);
    if (px == cursor_colour) ++cursor_lines;
    ExpectNear(PixelAt(hidden, 5 * 8 + 3, 2 * 16 + line), Expected(0), "hidden");
  }
  EXPECT_EQ(cursor_lines, 2);  // the underline of a colour text mode, in the lower part
  EXPECT_EQ(PixelAt(shown, 5 * 8 + 3, 2 * 16 + 14), cursor_colour);
}

// The font really is in code page 437 order.
TEST(ConsoleFont, BoxVerticalAndUmlautSitWhereCodePage437HasThem) {
  for (int line = 0; line < 16; ++line) EXPECT_EQ(pc::kConsoleFont8x16[0xB3][line], 0x18) << line;
  int dots = 0;
  for (int line = 0; line < 4; ++line) dots += pc::kConsoleFont8x16[0x84][line] != 0;
  EXPECT_GT(dots, 0);  // the two dots above the a
  EXPECT_EQ(pc::kConsoleFont8x16[' '][8], 0);
}

// The window draws changed areas into 32-bit pixels: exactly the snapshot's pixels, in both
// modes, at any place and with any row pitch.
TEST(RenderArea, GivesTheSnapshotsPixels) {
  auto graphics = ChangedPaletteScreen();
  graphics->mode = pc::VideoMode::Graphics640x480x16;
  uint32_t seed = 99;
  for (auto& plane : graphics->planes) {
    for (auto& byte : plane) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
  }
  auto text = ChangedPaletteScreen();
  text->mode = pc::VideoMode::Text80x25;
  for (size_t i = 0; i < text->text.size(); ++i) {
    text->text[i] = pc::TextCell{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13)};
  }
  text->cursor_row = 1;
  text->cursor_col = 3;
  text->cursor_start = 6;
  text->cursor_end = 7;
  for (const pc::ScreenState* s : {graphics.get(), text.get()}) {
    const pc::RgbImage want = pc::RenderScreen(*s);
    const auto colours = pc::ScreenColours(*s, [](uint8_t r, uint8_t g, uint8_t b) {
      return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    });
    const pc::PixelRect area{13, 7, 50, 33};  // across cells, tiles and the cursor's cell
    const int pitch = 64 * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * area.h);
    pc::RenderArea(*s, area, colours, pixels.data(), pitch);
    int mismatches = 0;
    for (int y = 0; y < area.h; ++y) {
      for (int x = 0; x < area.w; ++x) {
        uint32_t got;
        std::memcpy(&got, &pixels[static_cast<size_t>(y) * pitch + x * 4], 4);
        const auto rgb = PixelAt(want, area.x + x, area.y + y);
        mismatches += got != (uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
      }
    }
    EXPECT_EQ(mismatches, 0) << (s == text.get() ? "text" : "graphics");
  }
}

}  // namespace
