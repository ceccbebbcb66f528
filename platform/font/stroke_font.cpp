#include "platform/font/stroke_font.h"

#include <cstdlib>
#include <vector>

namespace pc::font {
namespace {

#include "stroke_font_data.inc"

constexpr int kFirstChar = 32;
constexpr int kLastChar = 126;
constexpr signed char kPenUp = -128;

// What one code page 437 byte is drawn as: up to two base glyphs and optional diaeresis dots.
struct Mapped {
  char first;
  char second;  // 0: none
  bool dots;
};

Mapped MapCharacter(uint8_t ch) {
  if (ch >= kFirstChar && ch <= kLastChar) return {static_cast<char>(ch), 0, false};
  switch (ch) {
    case 0x84: return {'a', 0, true};
    case 0x94: return {'o', 0, true};
    case 0x81: return {'u', 0, true};
    case 0x8E: return {'A', 0, true};
    case 0x99: return {'O', 0, true};
    case 0x9A: return {'U', 0, true};
    case 0xE1: return {'s', 's', false};  // sharp s as "ss"
    default: return {'?', 0, false};
  }
}

const StrokeGlyph& GlyphOf(char c) { return kStrokeGlyphs[static_cast<uint8_t>(c) - kFirstChar]; }

int Advance(char c) {
  const StrokeGlyph& g = GlyphOf(c);
  return g.right - g.left;
}

// The two dots over a letter: above the x-height for small letters, above the capitals for
// capital ones. Each dot is a unit square so it stays visible at every size.
void DotStrokes(char base, std::vector<std::vector<std::pair<int, int>>>& strokes) {
  const int y = (base >= 'a' && base <= 'z') ? -9 : -15;
  for (int x : {-4, 3}) {
    strokes.push_back({{x, y}, {x + 1, y}});
    strokes.push_back({{x, y + 1}, {x + 1, y + 1}});
  }
}

}  // namespace

int ToPixels(int units, Scale scale) {
  const long long n = static_cast<long long>(units) * scale.num;
  const long long q = (2 * std::llabs(n) + scale.den) / (2LL * scale.den);
  return static_cast<int>(n < 0 ? -q : q);
}

int AdvanceUnits(const std::string& text) {
  int units = 0;
  for (unsigned char ch : text) {
    const Mapped m = MapCharacter(ch);
    units += Advance(m.first);
    if (m.second != 0) units += Advance(m.second);
  }
  return units;
}

void WalkLine(int x0, int y0, int x1, int y1, const std::function<void(int, int)>& plot) {
  // Classic error-term walk: err tracks dx * (distance in y) - dy * (distance in x), doubled;
  // each step moves in x, in y or both, whichever keeps |err| smallest.
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void WalkText(const std::string& text, int x, int baseline_y, Scale scale, bool vertical,
              const std::function<void(int, int)>& plot) {
  int pen_units = 0;  // advance so far; positions are rounded from the sum, never accumulated
  auto to_screen = [&](int ux, int uy, int& sx, int& sy) {
    const int along = ToPixels(ux, scale);
    const int down = ToPixels(uy - kBaselineUnits, scale);
    if (vertical) {
      sx = x + down;
      sy = baseline_y - along;
    } else {
      sx = x + along;
      sy = baseline_y + down;
    }
  };
  auto draw_glyph = [&](char c, bool dots) {
    const StrokeGlyph& g = GlyphOf(c);
    std::vector<std::vector<std::pair<int, int>>> strokes(1);
    for (int i = 0; i < g.count; ++i) {
      const signed char* p = kStrokePoints[g.first + i];
      if (p[0] == kPenUp) {
        strokes.emplace_back();
      } else {
        strokes.back().emplace_back(p[0], p[1]);
      }
    }
    if (dots) DotStrokes(c, strokes);
    const int origin = pen_units - g.left;
    for (const auto& stroke : strokes) {
      for (size_t i = 0; i < stroke.size(); ++i) {
        int ax, ay, bx, by;
        to_screen(origin + stroke[i].first, stroke[i].second, ax, ay);
        if (stroke.size() == 1) {
          plot(ax, ay);
          break;
        }
        if (i + 1 == stroke.size()) break;
        to_screen(origin + stroke[i + 1].first, stroke[i + 1].second, bx, by);
        WalkLine(ax, ay, bx, by, plot);
      }
    }
    pen_units += g.right - g.left;
  };
  for (unsigned char ch : text) {
    const Mapped m = MapCharacter(ch);
    draw_glyph(m.first, m.dots);
    if (m.second != 0) draw_glyph(m.second, false);
  }
}

}  // namespace pc::font
