// zimtool print: printer output the suite writes (the screen hardcopy), made visible.
//
//   print render FILE.prn OUT.png
//
// Interprets the 9-pin bit-image stream and writes one PNG per printed page, 72 dots per inch,
// black dots on white: the first page to OUT.png, the following ones to OUT-2.png, OUT-3.png and
// so on (the number goes before the extension). Bytes the printer model does not know are listed
// on standard error with their offsets; the pages are still written from what was understood,
// and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "maps/hardcopy.h"
#include "platform/frontend/png_io.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/input_file.h"

namespace zimtool {
namespace {

// Larger files are not printer output of this suite; a full-screen copy is 38 766 bytes.
constexpr uint64_t kMaxStreamBytes = 64 * 1024 * 1024;

std::string PagePath(const std::string& first, size_t page_number) {
  if (page_number == 1) return first;
  const size_t slash = first.find_last_of('/');
  const size_t dot = first.find_last_of('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_ext ? first.substr(0, dot) : first;
  const std::string ext = has_ext ? first.substr(dot) : "";
  return stem + "-" + std::to_string(page_number) + ext;
}

pc::RgbImage PageImage(const hardcopy::PrinterPage& page) {
  pc::RgbImage image;
  // A page that received no bit image is a blank sheet; one white dot stands for it.
  image.width = page.width > 0 ? page.width : 1;
  image.height = page.height > 0 ? page.height : 1;
  image.rgb.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3, 255);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!page.Dot(x, y)) continue;
      const size_t at =
          (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
      image.rgb[at] = image.rgb[at + 1] = image.rgb[at + 2] = 0;
    }
  }
  return image;
}

int RenderCommand(const Args& args) {
  if (args.size() != 3 || args[0] != "render") {
    return UsageError("usage: zimtool print render FILE.prn OUT.png");
  }
  const std::string& input = args[1];
  const std::string& output = args[2];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(input, kMaxStreamBytes,
                     "any printer output of this suite (at most " + std::to_string(kMaxStreamBytes) + ")",
                     bytes, error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  const hardcopy::PrinterOutput printed =
      hardcopy::InterpretPrinterStream(bytes.data(), bytes.size());
  for (const std::string& problem : printed.problems) {
    std::cerr << "zimtool: " << input << ": " << problem << "\n";
  }
  if (printed.pages.empty()) {
    std::cerr << "zimtool: " << input << ": no page printed, nothing written\n";
    return 1;
  }
  if (!printed.ends_with_form_feed) {
    std::cerr << "zimtool: " << input << ": the stream ends without a form feed; its last page is "
              << "written as far as it was printed\n";
  }
  for (size_t p = 0; p < printed.pages.size(); ++p) {
    const std::string path = PagePath(output, p + 1);
    if (!pc::WritePngRgb(path, PageImage(printed.pages[p]), &error)) {
      std::cerr << "zimtool: " << error << "\n";
      return 1;
    }
    std::cout << path << ": page " << (p + 1) << ", ";
    if (printed.pages[p].width == 0) {
      std::cout << "blank\n";
    } else {
      std::cout << printed.pages[p].width << " x " << printed.pages[p].height << " dots\n";
    }
  }
  return printed.problems.empty() ? 0 : 1;
}

const CommandRegistration kPrint({"print", "print render FILE.prn OUT.png", RenderCommand});

}  // namespace
}  // namespace zimtool
