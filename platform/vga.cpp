/*
 * Keeps the state of one emulated display adapter and changes it through port writes, memory
 * writes, BIOS-style calls and text calls. A change is made under the adapter's mutex, marked in
 * the dirty region if the current mode shows it, and then counted. A front end polls the count
 * without the lock and takes a copy of the screen together with the dirty region. Colours are
 * resolved only on that copy, through the palette and then the DAC, so the planes hold bare colour
 * indexes.
 */
#include "platform/vga.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/dirty_region.h"

namespace pc {
namespace {

constexpr uint16_t kSequencerIndexPort = 0x3C4;
constexpr uint16_t kSequencerDataPort = 0x3C5;
constexpr uint16_t kGraphicsIndexPort = 0x3CE;
constexpr uint16_t kGraphicsDataPort = 0x3CF;
constexpr uint8_t kSeqMapMask = 2;
constexpr uint8_t kGcReadMapSelect = 4;
// The graphics controller's mode register (index 5) is stored like the others; the system only
// ever selects write mode 0, so every write is a plain write through the map mask.

// The attribute palette a mode set loads: the EGA colours, so that colour 6 shows DAC register
// 20 (brown) and colours 8..15 the bright set 56..63.
constexpr std::array<uint8_t, 17> kDefaultPalette = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                                     57, 58, 59, 60, 61, 62, 63, 0};

// DAC registers 0..63 default to the 64 EGA colours: index bits 0..2 are blue, green and red at
// two thirds (42), bits 3..5 the same at one third (21). The remaining registers start black.
std::array<uint8_t, 256 * 3> DefaultDac() {
  // Red takes bits 2 and 5, green 1 and 4, blue 0 and 3. Register 20 (binary 010100) has bits 2
  // and 4 set, which gives red 42, green 21, blue 0: brown.
  std::array<uint8_t, 256 * 3> dac{};
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int strong_bit, int weak_bit) {
      return static_cast<uint8_t>(((i >> strong_bit) & 1) * 42 + ((i >> weak_bit) & 1) * 21);
    };
    dac[i * 3 + 0] = level(2, 5);
    dac[i * 3 + 1] = level(1, 4);
    dac[i * 3 + 2] = level(0, 3);
  }
  return dac;
}

// The mutex guards every field except `changes`, which is atomic. The methods take no lock
// themselves: callers hold it, and as std::mutex is not recursive, a method here must not call a
// public function that locks.
struct Vga {
  std::mutex mutex;
  ScreenState screen;
  uint8_t sequencer_index = 0;
  uint8_t graphics_index = 0;
  std::array<uint8_t, 8> sequencer{};  // registers 0..4 used; only the map mask matters here
  std::array<uint8_t, 16> graphics{};  // registers 0..8
  std::atomic<uint64_t> changes{0};
  // What changed in the image of the current mode since the front end last took it: plane
  // writes count only in graphics mode and text writes only in text mode, as a mode set
  // marks everything anyway.
  DirtyRegion dirty;

  bool Graphics() const { return screen.mode == VideoMode::Graphics640x480x16; }
  // `count` plane bytes from `offset` on (at most one screen's worth).
  void MarkPlaneBytes(int offset, int count) {
    if (!Graphics() || count <= 0) return;
    // Each byte covers eight pixels. Offset 85 with count 3 ends at byte 87, so row 1 is marked
    // from x 40 to 63.
    const int last = offset + count - 1;
    const int first_row = offset / kBytesPerLine, last_row = last / kBytesPerLine;
    if (first_row == last_row) {
      dirty.MarkSpan(first_row, offset % kBytesPerLine * 8, last % kBytesPerLine * 8 + 7);
      return;
    }
    // A run over several rows is a tail, whole rows and a head: offset 70 with count 100 marks row
    // 0 from x 560, all of row 1, and row 2 up to x 79. For two adjacent rows the middle rectangle
    // has its bottom above its top, so MarkRect has to take that as nothing.
    dirty.MarkSpan(first_row, offset % kBytesPerLine * 8, kScreenWidth - 1);
    dirty.MarkRect(0, first_row + 1, kScreenWidth - 1, last_row - 1);
    dirty.MarkSpan(last_row, 0, last % kBytesPerLine * 8 + 7);
  }
  // `count` text cells from cell index `start` on, running on into the next rows.
  void MarkCells(int start, int count) {
    if (Graphics() || count <= 0) return;
    // Cells are 8 by 16 pixels. Start 78 with count 5 gives columns 78..79 of row 0 (x 624..639)
    // and columns 0..2 of row 1 (x 0..23, y 16..31).
    for (int row = start / kTextColumns; row <= (start + count - 1) / kTextColumns; ++row) {
      const int first = std::max(start, row * kTextColumns) - row * kTextColumns;
      const int last = std::min(start + count, (row + 1) * kTextColumns) - 1 - row * kTextColumns;
      dirty.MarkRect(first * 8, row * 16, last * 8 + 7, row * 16 + 15);
    }
  }
  void MarkCursorCell() { MarkCells(screen.cursor_row * kTextColumns + screen.cursor_col, 1); }

  uint8_t MapMask() const { return sequencer[kSeqMapMask] & 0x0F; }
  uint8_t ReadPlane() const { return graphics[kGcReadMapSelect] & 0x03; }
  void Changed() { changes.fetch_add(1, std::memory_order_release); }

  // Leaves the mode, planes, text and the two index registers alone; callers reset those
  // themselves where they need to.
  void LoadDefaults() {
    screen.attribute_palette = kDefaultPalette;
    screen.dac = DefaultDac();
    sequencer.fill(0);
    graphics.fill(0);
    sequencer[kSeqMapMask] = 0x0F;
    graphics[8] = 0xFF;  // bit mask: every bit writable
  }
};

// The static's initialisation is thread-safe, so the first call may come from any thread. The
// object is never deleted, so it stays valid for threads still running at program exit.
Vga& TheVga() {
  static Vga* vga = [] {
    auto* v = new Vga;
    v->LoadDefaults();
    return v;
  }();
  return *vga;
}

bool OnScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

void WriteRegister(Vga& v, uint16_t port, uint8_t value) {
  switch (port) {
    case kSequencerIndexPort: v.sequencer_index = value; break;
    case kSequencerDataPort:
      // An index past the array is kept, but data written to it is dropped.
      if (v.sequencer_index < v.sequencer.size()) v.sequencer[v.sequencer_index] = value;
      break;
    case kGraphicsIndexPort: v.graphics_index = value; break;
    case kGraphicsDataPort:
      if (v.graphics_index < v.graphics.size()) v.graphics[v.graphics_index] = value;
      break;
    default: break;  // ports this adapter does not decode
  }
}

void ClearText(ScreenState& s) {
  s.text.fill(TextCell{' ', 0x07});
  s.cursor_row = 0;
  s.cursor_col = 0;
  s.cursor_start = 6;
  s.cursor_end = 7;
}

}  // namespace

void OutPortWord(uint16_t port, uint16_t value) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  // The index has to go first, since it decides which register the high byte lands in.
  WriteRegister(v, port, static_cast<uint8_t>(value & 0xFF));
  WriteRegister(v, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void OutPort(uint16_t port, uint8_t value) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  WriteRegister(v, port, value);
}

void VideoMemoryWrite(uint32_t offset, uint8_t value) { VideoMemoryCopy(offset, &value, 1); }

void VideoMemoryCopy(uint32_t offset, const uint8_t* bytes, size_t count) {
  // This check comes first so that the subtraction below cannot wrap. Offset 38 399 with count 10
  // copies one byte.
  if (offset >= static_cast<uint32_t>(kPlaneBytes) || count == 0) return;
  // Bytes beyond the visible 38 400 fall into video memory nobody shows; they are dropped.
  const size_t n = std::min(count, static_cast<size_t>(kPlaneBytes - offset));
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  const uint8_t mask = v.MapMask();
  for (int p = 0; p < 4; ++p) {
    if (mask & (1 << p)) std::memcpy(v.screen.planes[p].data() + offset, bytes, n);
  }
  // With an empty map mask no plane was touched, so nothing is marked or counted.
  if (mask != 0) {
    v.MarkPlaneBytes(static_cast<int>(offset), static_cast<int>(n));
    v.Changed();
  }
}

uint8_t VideoMemoryRead(uint32_t offset) {
  if (offset >= static_cast<uint32_t>(kPlaneBytes)) return 0;
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  return v.screen.planes[v.ReadPlane()][offset];
}

void BiosSetVideoMode(VideoMode mode) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  // The mode is set before anything is marked, as marking depends on it. Only the new mode's
  // contents are cleared: going to text leaves the planes as they were.
  v.screen.mode = mode;
  v.LoadDefaults();
  v.screen.blink = true;
  if (mode == VideoMode::Graphics640x480x16) {
    for (auto& plane : v.screen.planes) plane.fill(0);
  } else {
    ClearText(v.screen);
  }
  v.dirty.MarkAll();
  v.Changed();
}

VideoMode CurrentVideoMode() {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  return v.screen.mode;
}

// Writes all four planes whatever the map mask says. For x 10, y 1 the byte is 81 and the bit 20h;
// colour 85h inverts that bit in planes 0 and 2 only, and a second such write restores the pixel.
void BiosWritePixel(int x, int y, uint8_t colour) {
  if (!OnScreen(x, y)) return;
  const int offset = y * kBytesPerLine + x / 8;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  const bool exclusive_or = (colour & 0x80) != 0;
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  for (int p = 0; p < 4; ++p) {
    uint8_t& byte = v.screen.planes[p][offset];
    const bool on = (colour >> p) & 1;
    if (exclusive_or) {
      if (on) byte ^= bit;
    } else {
      byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    }
  }
  // In text mode the planes still change and the count still moves, but the visible image does
  // not, so nothing is marked.
  if (v.Graphics()) v.dirty.MarkSpan(y, x, x);
  v.Changed();
}

void FillRectangle(int left, int top, int right, int bottom, uint8_t colour) {
  // Clipping before the lock keeps every offset inside the planes and lets an empty rectangle
  // leave without counting a change. Only the low four bits of `colour` are used.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kScreenWidth - 1);
  bottom = std::min(bottom, kScreenHeight - 1);
  if (left > right || top > bottom) return;
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const int offset = y * kBytesPerLine + x / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      for (int p = 0; p < 4; ++p) {
        uint8_t& byte = v.screen.planes[p][offset];
        byte = ((colour >> p) & 1) ? static_cast<uint8_t>(byte | bit)
                                   : static_cast<uint8_t>(byte & ~bit);
      }
    }
  }
  if (v.Graphics()) v.dirty.MarkRect(left, top, right, bottom);
  v.Changed();
}

uint8_t BiosReadPixel(int x, int y) {
  if (!OnScreen(x, y)) return 0;
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  return PlanePixel(v.screen, x, y);
}

void BiosSetAllPalette(const uint8_t table[17]) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  // Six bits keep each entry within DAC registers 0..63.
  for (int i = 0; i < 17; ++i) v.screen.attribute_palette[i] = table[i] & 0x3F;
  v.dirty.MarkAll();  // every pixel may show another colour now
  v.Changed();
}

void BiosSetDacBlock(int first, int count, const uint8_t* rgb6) {
  if (first < 0 || count <= 0 || first >= 256) return;
  // Subtracting from 256 avoids overflow in `first + count`: first 250 with count 10 loads six
  // registers, reading 18 bytes of `rgb6`.
  count = std::min(count, 256 - first);
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  for (int i = 0; i < count * 3; ++i) v.screen.dac[first * 3 + i] = rgb6[i] & 0x3F;
  v.dirty.MarkAll();
  v.Changed();
}

void WriteTextCell(int row0, int col0, TextCell cell) {
  WriteTextRun(row0, col0, &cell.ch, 1, cell.attr);
}

void WriteTextRun(int row0, int col0, const uint8_t* chars, size_t count, uint8_t attr) {
  if (row0 < 0 || row0 >= kTextRows || col0 < 0 || col0 >= kTextColumns || count == 0) return;
  const size_t start = static_cast<size_t>(row0 * kTextColumns + col0);
  // Row 24, column 75 is cell 1995, so of ten characters five are written.
  const size_t n = std::min(count, static_cast<size_t>(kTextColumns * kTextRows) - start);
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  for (size_t i = 0; i < n; ++i) v.screen.text[start + i] = TextCell{chars[i], attr};
  v.MarkCells(static_cast<int>(start), static_cast<int>(n));
  v.Changed();
}

void FillText(TextCell cell) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  v.screen.text.fill(cell);
  if (!v.Graphics()) v.dirty.MarkAll();
  v.Changed();
}

TextCell ReadTextCell(int row0, int col0) {
  if (row0 < 0 || row0 >= kTextRows || col0 < 0 || col0 >= kTextColumns) return TextCell{};
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  return v.screen.text[row0 * kTextColumns + col0];
}

void SetCursorPosition(int row0, int col0) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  // Both cells need marking: the old one to erase the cursor, the new one to draw it. Positions
  // off the screen are clamped, not ignored as text writes are.
  v.MarkCursorCell();  // where it was
  v.screen.cursor_row = std::clamp(row0, 0, kTextRows - 1);
  v.screen.cursor_col = std::clamp(col0, 0, kTextColumns - 1);
  v.MarkCursorCell();
  v.Changed();
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  v.screen.cursor_start = start_line;
  v.screen.cursor_end = end_line;
  v.MarkCursorCell();
  v.Changed();
}

void SetBlinkEnabled(bool blink) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  v.screen.blink = blink;
  if (!v.Graphics()) v.dirty.MarkAll();  // the bright backgrounds change
  v.Changed();
}

namespace {
std::atomic<ScreenIdleObserver> g_idle_observer{nullptr};
// Starts at a value the count does not reach in practice, so the first idle call notifies even
// when nothing has been counted yet.
std::atomic<uint64_t> g_idle_notified{~uint64_t{0}};
}  // namespace

void SetScreenIdleObserver(ScreenIdleObserver observer) { g_idle_observer.store(observer); }

void NotifyProgramIdle() {
  const ScreenIdleObserver observer = g_idle_observer.load();
  if (observer == nullptr) return;
  // The count is read before the observer runs, so a change made meanwhile triggers the next
  // notification. No lock is held during the call, which leaves the observer free to copy the
  // screen.
  const uint64_t changes = ScreenChangeCount();
  if (g_idle_notified.exchange(changes) != changes) observer();
}

uint64_t ScreenChangeCount() { return TheVga().changes.load(std::memory_order_acquire); }

void CopyScreen(ScreenState& out) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  out = v.screen;
}

void TakeScreenChanges(ScreenState& out, DirtyRegion& changed) {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  // Copying and clearing under one lock means no change can slip between the image and its region.
  out = v.screen;
  changed = v.dirty;
  v.dirty.Clear();
}

// Takes no lock: `s` is either the caller's own copy or, from BiosReadPixel, the live screen with
// the lock already held.
uint8_t PlanePixel(const ScreenState& s, int x, int y) {
  if (!OnScreen(x, y)) return 0;
  const int offset = y * kBytesPerLine + x / 8;
  const int shift = 7 - (x & 7);
  uint8_t colour = 0;
  for (int p = 0; p < 4; ++p)
    colour |= static_cast<uint8_t>(((s.planes[p][offset] >> shift) & 1) << p);
  return colour;
}

std::array<uint8_t, 3> ColourToRgb(const ScreenState& s, uint8_t index) {
  // With the defaults, index 6 leads to DAC register 20 and (42, 21, 0), which widens to (170, 85,
  // 0).
  const int dac_index = s.attribute_palette[index & 0x0F] & 0x3F;
  std::array<uint8_t, 3> rgb{};
  for (int c = 0; c < 3; ++c) {
    const uint8_t v6 = s.dac[dac_index * 3 + c] & 0x3F;
    rgb[c] = static_cast<uint8_t>((v6 << 2) | (v6 >> 4));  // 63 -> 255, 0 -> 0
  }
  return rgb;
}

void ResetVgaForTest() {
  Vga& v = TheVga();
  std::lock_guard lock(v.mutex);
  v.screen = ScreenState{};
  // Must follow the assignment above, which leaves the palette and DAC all zero. The change count
  // is not reset but moves on, so a front end notices the reset.
  v.LoadDefaults();
  v.sequencer_index = 0;
  v.graphics_index = 0;
  ClearText(v.screen);
  v.dirty.MarkAll();
  v.Changed();
}

}  // namespace pc
