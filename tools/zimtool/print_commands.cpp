// zimtool print: printer output the suite writes (the screen hardcopy), made visible.
//
//   print render FILE.prn OUT.png
//
// Interprets the 9-pin bit-image stream and writes one PNG per printed page as soon as it is
// finished, 72 dots per inch, black dots on white: the first page to OUT.png, the following ones to
// OUT-2.png, OUT-3.png and so on (the number goes before the extension). Bytes the printer model
// does not know are listed on standard error with their offsets; the pages are still written from
// what was understood, and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/render/png_io.h"
#include "tools/print/printer_model.h"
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

// The page as a two-colour PNG: the page's dots are the palette indices (0 white, 1 black), so
// the page is not copied into a larger image first. A page that received no bit image is a
// blank sheet; one white dot stands for it.
pc::IndexedImage PageImage(hardcopy::PrinterPage&& page) {
  pc::IndexedImage image;
  image.palette = {{255, 255, 255}, {0, 0, 0}};
  if (page.width == 0 || page.height == 0) {
    image.width = image.height = 1;
    image.pixels = {0};
  } else {
    image.width = page.width;
    image.height = page.height;
    image.pixels = std::move(page.dots);
  }
  return image;
}

int RenderCommand(const Args& args) {
  if (args.size() != 3 || args[0] != "render") {
    return UsageError("usage: zimtool print render FILE.prn OUT.png");
  }
  const std::string& input = args[1];
  const std::string& output = args[2];
  pc::Result<std::vector<uint8_t>> read = ReadInputFile(
      input, kMaxStreamBytes,
      "any printer output of this suite (at most " + std::to_string(kMaxStreamBytes) + " bytes)");
  if (!read.ok()) {
    std::cerr << "zimtool: " << read.status().message() << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = std::move(read).value();
  // Each page is written as soon as it is finished and then let go: one page in memory at a
  // time, however many the stream prints.
  bool write_failed = false;
  size_t number = 0;
  const hardcopy::PrinterOutput printed = hardcopy::InterpretPrinterStream(
      bytes.data(), bytes.size(), [&](hardcopy::PrinterPage&& page) {
        const std::string path = PagePath(output, ++number);
        const int width = page.width;
        const int height = page.height;
        if (const pc::Status written = pc::WritePngIndexed(path, PageImage(std::move(page)));
            !written.ok()) {
          std::cerr << "zimtool: " << written.message() << "\n";
          write_failed = true;
          return false;
        }
        std::cout << path << ": page " << number << ", ";
        if (width == 0) {
          std::cout << "blank\n";
        } else {
          std::cout << width << " x " << height << " dots\n";
        }
        return true;
      });
  for (const std::string& problem : printed.problems) {
    std::cerr << "zimtool: " << input << ": " << problem << "\n";
  }
  if (write_failed) return 1;
  if (printed.page_count == 0) {
    std::cerr << "zimtool: " << input << ": no page printed, nothing written\n";
    return 1;
  }
  if (!printed.ends_with_form_feed) {
    std::cerr << "zimtool: " << input << ": the stream ends without a form feed; its last page is "
              << "written as far as it was printed\n";
  }
  return printed.problems.empty() ? 0 : 1;
}

const CommandRegistration kPrint({"print", "print render FILE.prn OUT.png", RenderCommand});

}  // namespace
}  // namespace zimtool
