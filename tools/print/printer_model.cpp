// The 9-pin printer model: a printer stream read back into pages of dots.
#include "tools/print/printer_model.h"

#include <algorithm>
#include <cstdint>

#include "maps/hardcopy.h"

namespace hardcopy {

namespace {

constexpr int kDefaultSpacing216ths = 36;  // 1/6 inch
constexpr int k216thsPerDot = 3;           // needles are 1/72 inch apart
constexpr size_t kMaxProblems = 100;       // a stream of garbage should not print megabytes

// The page being printed: rows of dots, grown as the head moves down and right, never beyond
// the page size limits, nor beyond the dots the stream may still print.
class PageBuilder {
 public:
  enum class Strike { kKept, kBeyondPage, kBeyondStream };
  bool empty() const { return width_ == 0; }
  // The page may grow to this many dots (width x height).
  void Limit(uint64_t dots) { limit_ = dots; }
  uint64_t Area() const { return uint64_t(width_) * rows_.size(); }
  // Strikes the needles of one column byte with the top needle at dot row `top`. Dots beyond
  // the page size limit, or a column the page may not grow to, are dropped and reported.
  Strike Column(int x, int top, uint8_t byte) {
    if (x >= kPageMaxWidthDots) return Strike::kBeyondPage;
    const size_t height = std::max(rows_.size(), size_t(std::min(top + 8, kPageMaxHeightDots)));
    if (uint64_t(std::max(width_, x + 1)) * height > limit_) return Strike::kBeyondStream;
    const Strike kept = top + 7 < kPageMaxHeightDots ? Strike::kKept : Strike::kBeyondPage;
    width_ = std::max(width_, x + 1);
    for (int r = 0; r < 8; ++r) {
      const int y = top + r;
      if (y >= kPageMaxHeightDots) break;
      if (static_cast<size_t>(y) >= rows_.size()) rows_.resize(static_cast<size_t>(y) + 1);
      std::vector<uint8_t>& row = rows_[static_cast<size_t>(y)];
      if (static_cast<size_t>(x) >= row.size()) row.resize(static_cast<size_t>(x) + 1, 0);
      if (byte & (0x80 >> r)) row[static_cast<size_t>(x)] = 1;
    }
    return kept;
  }
  // The page as one block of dots; each row is let go as soon as it is copied, so the page is
  // held about once, not twice.
  PrinterPage Finish() {
    PrinterPage page;
    page.width = width_;
    page.height = width_ == 0 ? 0 : static_cast<int>(rows_.size());
    page.dots.assign(static_cast<size_t>(page.width) * static_cast<size_t>(page.height), 0);
    for (size_t y = 0; y < static_cast<size_t>(page.height); ++y) {
      std::vector<uint8_t>& row = rows_[y];
      std::copy(row.begin(), row.end(),
                page.dots.begin() + static_cast<std::ptrdiff_t>(y * static_cast<size_t>(width_)));
      std::vector<uint8_t>().swap(row);
    }
    *this = PageBuilder();
    return page;
  }

 private:
  int width_ = 0;
  std::vector<std::vector<uint8_t>> rows_;
  uint64_t limit_ = UINT64_MAX;
};

std::string Hex(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// Closes the list of problems with the count of those that were not listed.
PrinterOutput& Summed(PrinterOutput& out, size_t problem_count) {
  if (problem_count > out.problems.size()) {
    out.problems.push_back("... and " + std::to_string(problem_count - out.problems.size()) +
                           " more");
  }
  return out;
}

}  // namespace

PrinterOutput InterpretPrinterStream(const uint8_t* data, size_t size) {
  PrinterOutput out;
  std::vector<PrinterPage> pages;
  out = InterpretPrinterStream(data, size, [&](PrinterPage&& page) {
    pages.push_back(std::move(page));
    return true;
  });
  out.pages = std::move(pages);
  return out;
}

PrinterOutput InterpretPrinterStream(const uint8_t* data, size_t size, const PageSink& sink) {
  PrinterOutput out;
  size_t problem_count = 0;
  const auto report = [&](size_t offset, const std::string& what) {
    ++problem_count;
    if (out.problems.size() < kMaxProblems) {
      out.problems.push_back("offset " + std::to_string(offset) + ": " + what);
    }
  };
  // Pages are made only as large as the stream's bytes can fill: a bit image byte prints a
  // column of 8 dots, and a page of a screen copy has about as many dots as its bytes print.
  // So a short stream that moves the head far right and down, page after page, makes pages
  // of blank paper only up to this, and the work stays in proportion to the stream.
  uint64_t dots_left = kFreeDots + kDotsPerStreamByte * uint64_t(size);
  bool stream_limit_reported = false;
  PageBuilder page;
  page.Limit(dots_left);
  bool page_touched = false;  // anything at all since the last form feed
  bool page_overflow_reported = false;
  int spacing = kDefaultSpacing216ths;
  int64_t y216 = 0;  // head position, 216ths of an inch from the top of the page
  int x = 0;         // head position, dots from the left margin

  // Hands the finished page on; false when the interpretation ends here.
  const auto finish_page = [&](size_t at) {
    if (out.page_count == kMaxPages) {
      report(at, "more than " + std::to_string(kMaxPages) +
                     " pages; the rest of the stream is not interpreted");
      return false;
    }
    ++out.page_count;
    dots_left -= std::min(dots_left, std::max<uint64_t>(page.Area(), 1));
    PrinterPage finished = page.Finish();
    page.Limit(dots_left);
    if (!sink(std::move(finished))) {
      out.stopped = true;
      return false;
    }
    return true;
  };

  size_t i = 0;
  while (i < size) {
    const size_t at = i;
    const uint8_t b = data[i++];
    out.ends_with_form_feed = false;
    switch (b) {
      case 10:
        y216 += spacing;
        x = 0;
        page_touched = true;
        continue;
      case 13: x = 0; continue;
      case 12:
        if (!finish_page(at)) return Summed(out, problem_count);
        out.ends_with_form_feed = true;
        page_touched = false;
        page_overflow_reported = false;
        y216 = 0;
        x = 0;
        continue;
      case 27: break;
      default: report(at, "unknown byte " + Hex(b)); continue;
    }
    if (i >= size) {
      report(at, "ESC at the end of the stream");
      break;
    }
    const uint8_t command = data[i++];
    if (command == '2') {
      spacing = kDefaultSpacing216ths;
    } else if (command == '3') {
      if (i >= size) {
        report(at, "ESC 3 without its spacing byte at the end of the stream");
        break;
      }
      spacing = data[i++];
    } else if (command == '*') {
      if (size - i < 3) {
        report(at, "ESC * cut off by the end of the stream");
        break;
      }
      const uint8_t mode = data[i];
      const size_t columns = data[i + 1] + 256u * data[i + 2];
      i += 3;
      const size_t available = std::min(columns, size - i);
      if (mode != kBitImageMode) {
        report(at, "bit image in mode " + std::to_string(mode) + " is not supported; its " +
                       std::to_string(columns) + " columns are skipped");
      } else {
        page_touched = true;
        const int64_t top = y216 / k216thsPerDot;
        for (size_t c = 0; c < available; ++c) {
          const int64_t col = int64_t{x} + static_cast<int64_t>(c);
          const PageBuilder::Strike strike =
              top < kPageMaxHeightDots && col < kPageMaxWidthDots
                  ? page.Column(static_cast<int>(col), static_cast<int>(top), data[i + c])
                  : PageBuilder::Strike::kBeyondPage;
          if (strike == PageBuilder::Strike::kBeyondPage && !page_overflow_reported) {
            report(at, "bit image beyond the page's " + std::to_string(kPageMaxWidthDots) + " x " +
                           std::to_string(kPageMaxHeightDots) + " dots; those dots are dropped");
            page_overflow_reported = true;
          } else if (strike == PageBuilder::Strike::kBeyondStream && !stream_limit_reported) {
            report(at, "bit image beyond the " +
                           std::to_string(kFreeDots + kDotsPerStreamByte * size) +
                           " dots a stream of " + std::to_string(size) +
                           " bytes may print; those dots are dropped");
            stream_limit_reported = true;
          }
        }
        x = static_cast<int>(
            std::min<int64_t>(int64_t{x} + static_cast<int64_t>(columns), kPageMaxWidthDots));
      }
      if (available < columns) {
        report(at, "bit image of " + std::to_string(columns) + " columns cut off after " +
                       std::to_string(available));
      }
      i += available;
    } else {
      report(at, "unknown command ESC " + Hex(command));
    }
  }
  if (page_touched || !page.empty()) finish_page(size);
  return Summed(out, problem_count);
}

}  // namespace hardcopy
