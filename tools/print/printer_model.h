#pragma once
// Reading a printer stream back: a model of the 9-pin printer, so a copy can be seen without one.
// It understands exactly the commands a hardcopy sends (maps/hardcopy.h), and CR:
//
//   1B 33 n            line spacing n/216 inch
//   1B 32              line spacing 1/6 inch (36/216), also the spacing at the start
//   1B 2A 04 nL nH ... bit image, 72 dots per inch, nL + 256 nH column bytes, top needle bit 7
//   0A                 line feed: down by the line spacing, back to the left margin
//   0D                 carriage return: back to the left margin
//   0C                 form feed: the page is finished, the next one starts at the top
//
// Pages are in printer dots, 72 per inch both ways (the 8 needles of a column byte are 1/72
// inch apart); a vertical position in 216ths of an inch falls on dot row position / 3. Any other
// byte, or a command cut off by the end of the stream, is reported with its offset and skipped;
// nothing is guessed. Bit images in other modes are reported and their columns skipped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hardcopy {

// A page holds one byte a dot while it is printed, so its size is capped: 2048 dots across is
// more than the widest carriage (28 inches), 8192 down is 9 feet of paper without a form feed.
// Dots beyond are reported and dropped; one page is at most 16 MB, whatever the stream says.
constexpr int kPageMaxWidthDots = 2048;
constexpr int kPageMaxHeightDots = 8192;
// All pages of a stream together hold at most this many dots (width x height, blank paper
// included): one page of the largest size, and per byte of the stream 8 times what a bit-image
// byte prints. A copy of a 640 x 480 screen holds 307 200 dots in 38 766 bytes; 2 MB that move
// the head across and down a thousand pages would otherwise make 16 gigadots. Columns beyond
// are reported and dropped.
constexpr uint64_t kFreeDots = uint64_t(kPageMaxWidthDots) * kPageMaxHeightDots;
constexpr uint64_t kDotsPerStreamByte = 64;
// A stream of more pages is not output of this suite (a hardcopy is one page); the pages after
// this many are reported and not interpreted.
constexpr size_t kMaxPages = 1000;

struct PrinterPage {
  int width = 0;  // dots; 0 for a page that received no bit image
  int height = 0;
  std::vector<uint8_t> dots;  // width * height, 1 where a needle struck
  bool Dot(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
  }
};

struct PrinterOutput {
  std::vector<PrinterPage> pages;  // one per form feed, plus unfinished trailing output
  size_t page_count = 0;           // pages printed (also when they went to a sink)
  bool ends_with_form_feed = false;
  bool stopped = false;               // the sink asked to stop
  std::vector<std::string> problems;  // "offset N: ..." in stream order
};

// Hands each page to `sink` as soon as it is finished, so only one page is held at a time; the
// result's `pages` stays empty. When the sink returns false the interpretation stops there.
using PageSink = std::function<bool(PrinterPage&& page)>;
PrinterOutput InterpretPrinterStream(const uint8_t* data, size_t size, const PageSink& sink);
// The same, keeping every page in the result.
PrinterOutput InterpretPrinterStream(const uint8_t* data, size_t size);

}  // namespace hardcopy
