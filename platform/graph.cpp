#include "platform/graph.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/exit_hooks.h"
#include "platform/font/stroke_font.h"
#include "platform/vga.h"

namespace {

// Error codes GraphResult reports.
constexpr int kGrOk = 0;
constexpr int kGrNotDetected = -2;
constexpr int kGrFontNotFound = -8;
constexpr int kGrInvalidMode = -10;
constexpr int kGrError = -11;

constexpr int kDefaultFont = 0;
constexpr int kHorizDir = 0;
constexpr int kVertDir = 1;
constexpr int kMaxFont = 10;

enum class Phase { NeverInitialised, Graphics, TextAgain };

struct TextStyle {
  int font = kDefaultFont;
  int direction = kHorizDir;
  int size = 1;
  int horizontal = 0;  // 0 left, 1 centre, 2 right
  int vertical = 0;    // 0 bottom, 1 centre, 2 top
};

struct Graph {
  std::mutex mutex;
  Phase phase = Phase::NeverInitialised;
  int result = kGrOk;
  int colour = 15;
  int write_mode = kCopyPut;
  TextStyle text;
  ViewPortType view;
  pc::VideoMode mode_before = pc::VideoMode::Text80x25;
};

Graph& TheGraph() {
  static Graph* graph = new Graph;
  return *graph;
}

// The two error stops of the library: one line on standard output, exit code 1, and the exit
// hooks still run (they put the text screen and the interrupt vectors back).
[[noreturn]] void ErrorStop(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  pc::ExitProgram(1);
}

// Every operation that draws or reads the screen starts here.
void RequireGraphics(Phase phase) {
  if (phase == Phase::NeverInitialised) {
    ErrorStop("Graphics error: Graphics not initialized (use InitGraph)");
  }
  if (phase == Phase::TextAgain) ErrorStop("Graphics error:  Not in graphics mode");
}

// Resets what SetGraphMode promises: full-screen viewport, colour 15, copy mode, default text.
void ResetState(Graph& g) {
  g.colour = 15;
  g.write_mode = kCopyPut;
  g.text = TextStyle{};
  g.view = ViewPortType{};
}

// Pixels per font unit: the small stroked font's own scale; the default font 8 * size pixels
// from capital top to descender foot.
pc::font::Scale ScaleOf(const TextStyle& t) {
  if (t.font != kDefaultFont) return pc::font::SmallFontScale(t.size);
  return pc::font::Scale{8 * t.size, pc::font::kLineUnits};
}

int ClampCoord(int v) { return std::clamp(v, -32768, 32767); }

}  // namespace

void InitGraph(int driver, int mode, const std::string& /*driver_dir*/) {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  // 0 asks the library to detect the adapter; this machine always has a VGA.
  if (driver != 0 && driver != kDetectVga) {
    g.result = kGrNotDetected;
    return;
  }
  if (driver == kDetectVga && mode != kVgaHi) {
    g.result = kGrInvalidMode;
    return;
  }
  // The text mode to go back to; this adapter has one (mode 03h), whatever was set before.
  g.mode_before = pc::VideoMode::Text80x25;
  g.phase = Phase::Graphics;
  g.result = kGrOk;
  ResetState(g);
  lock.unlock();
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
}

int GraphResult() {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  const int r = g.result;
  g.result = kGrOk;
  return r;
}

void SetGraphMode(int mode) {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  if (g.phase == Phase::NeverInitialised) {
    lock.unlock();
    RequireGraphics(Phase::NeverInitialised);
  }
  if (mode != kVgaHi) {
    g.result = kGrInvalidMode;
    return;
  }
  g.phase = Phase::Graphics;
  ResetState(g);
  lock.unlock();
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
}

void RestoreCrtMode() {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  // Before InitGraph there is no mode to go back from.
  if (g.phase != Phase::Graphics) return;
  g.phase = Phase::TextAgain;
  const pc::VideoMode before = g.mode_before;
  lock.unlock();
  pc::BiosSetVideoMode(before);
}

void SetColor(int colour) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  g.colour = colour & 0x0F;
}

void SetWriteMode(int mode) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  // Copy (0) and exclusive-or (1) are the modes there are; the stroked text always copies.
  if (mode == 0 || mode == 1) {
    g.write_mode = mode;
  } else {
    g.result = kGrError;
  }
}

void SetTextStyle(int font, int direction, int size) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  if (font < 0 || font > kMaxFont) {
    g.result = kGrFontNotFound;
    return;
  }
  if (direction != kHorizDir && direction != kVertDir) {
    g.result = kGrError;
    return;
  }
  // Every stroked font number draws with the one stroked font there is; 0 keeps its 8-pixel
  // lines. Sizes run from 1 to 10; 0 or less counts as 1.
  g.text.font = font;
  g.text.direction = direction;
  g.text.size = std::clamp(size, 1, 10);
}

void SetTextJustify(int horizontal, int vertical) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  if (horizontal < 0 || horizontal > 2 || vertical < 0 || vertical > 2) {
    g.result = kGrError;
    return;
  }
  g.text.horizontal = horizontal;
  g.text.vertical = vertical;
}

int TextWidth(const std::string& text) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  return pc::font::ToPixels(pc::font::AdvanceUnits(text), ScaleOf(g.text));
}

void OutTextXY(int x, int y, const std::string& text) {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  const Phase phase = g.phase;
  if (phase != Phase::Graphics) {
    lock.unlock();
    RequireGraphics(phase);
  }
  const TextStyle style = g.text;
  const ViewPortType view = g.view;
  const uint8_t colour = static_cast<uint8_t>(g.colour);
  lock.unlock();

  const pc::font::Scale scale = ScaleOf(style);
  const int width = pc::font::ToPixels(pc::font::AdvanceUnits(text), scale);
  const int cap = pc::font::ToPixels(pc::font::kBaselineUnits - pc::font::kCapTopUnits, scale);
  // Justification moves the start along the text and the baseline across it.
  const int along_shift = style.horizontal == 1 ? width / 2 : style.horizontal == 2 ? width : 0;
  const int across_shift = style.vertical == 1 ? cap / 2 : style.vertical == 2 ? cap : 0;
  const bool vertical = style.direction == kVertDir;
  int start_x = view.left + x, start_y = view.top + y;
  if (vertical) {
    start_y += along_shift;
    start_x += across_shift;
  } else {
    start_x -= along_shift;
    start_y += across_shift;
  }
  const int min_x = view.clip ? std::max<int>(view.left, 0) : 0;
  const int min_y = view.clip ? std::max<int>(view.top, 0) : 0;
  const int max_x =
      view.clip ? std::min<int>(view.right, pc::kScreenWidth - 1) : pc::kScreenWidth - 1;
  const int max_y =
      view.clip ? std::min<int>(view.bottom, pc::kScreenHeight - 1) : pc::kScreenHeight - 1;
  pc::font::WalkText(text, start_x, start_y, scale, vertical, [&](int px, int py) {
    if (px < min_x || px > max_x || py < min_y || py > max_y) return;
    pc::BiosWritePixel(px, py, colour);
  });
}

void ClearViewPort() {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  const Phase phase = g.phase;
  if (phase != Phase::Graphics) {
    lock.unlock();
    RequireGraphics(phase);
  }
  const ViewPortType view = g.view;
  lock.unlock();
  pc::FillRectangle(view.left, view.top, view.right, view.bottom, 0);
}

void GetViewSettings(ViewPortType& view) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  view = g.view;
}

void SetViewPort(int left, int top, int right, int bottom, bool clip) {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  // A viewport must lie on the screen and have its corners in order; anything else is refused
  // and the viewport stays as it was.
  if (left < 0 || top < 0 || right > pc::kScreenWidth - 1 || bottom > pc::kScreenHeight - 1 ||
      left > right || top > bottom) {
    g.result = kGrError;
    return;
  }
  g.view.left = static_cast<int16_t>(ClampCoord(left));
  g.view.top = static_cast<int16_t>(ClampCoord(top));
  g.view.right = static_cast<int16_t>(ClampCoord(right));
  g.view.bottom = static_cast<int16_t>(ClampCoord(bottom));
  g.view.clip = clip ? 1 : 0;
}

uint8_t GetPixel(int x, int y) {
  Graph& g = TheGraph();
  std::unique_lock lock(g.mutex);
  const Phase phase = g.phase;
  if (phase != Phase::Graphics) {
    lock.unlock();
    RequireGraphics(phase);
  }
  const int left = g.view.left, top = g.view.top;
  lock.unlock();
  return pc::BiosReadPixel(left + x, top + y);
}

int GetMaxX() { return pc::kScreenWidth - 1; }
int GetMaxY() { return pc::kScreenHeight - 1; }

namespace pc {
void ResetGraphForTest() {
  Graph& g = TheGraph();
  std::lock_guard lock(g.mutex);
  g.phase = Phase::NeverInitialised;
  g.result = kGrOk;
  g.mode_before = VideoMode::Text80x25;
  ResetState(g);
}
}  // namespace pc
