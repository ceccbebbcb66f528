// zimshow NAME [X1 Y1 X2 Y2 MODE LABEL]: shows one stored picture through the picture display,
// with the same start-up and shut-down as zimclock.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/run.h"
#include "shell/life_cycle.h"
#include "show/show_picture.h"

namespace {

constexpr const char* kUsage =
    "usage: zimshow NAME [X1 Y1 X2 Y2 MODE LABEL]\n"
    "  NAME      picture in the picture store ZIM20107 of the current directory\n"
    "  X1 .. Y2  end points of a line to draw (-32768..32767; 0 0 0 0: none)\n"
    "  MODE      0 key loop, 1 grid, 2 map mode (prefix lookup; on LOC-FELD the locator\n"
    "            field map), 9 label in Morse, 99 colour test (0..255)\n"
    "  LABEL     label text\n";

bool ParseNumber(const char* text, long min, long max, long& out) {
  const std::string s = text;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && first != last && out >= min && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 8) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string name = argv[1];
  long values[5] = {0, 0, 0, 0, 0};
  const char* labels[5] = {"X1", "Y1", "X2", "Y2", "MODE"};
  for (int i = 0; i < 5 && i + 2 < argc; ++i) {
    const long min = i < 4 ? INT16_MIN : 0;
    const long max = i < 4 ? INT16_MAX : 255;
    if (!ParseNumber(argv[i + 2], min, max, values[i])) {
      std::fprintf(stderr, "zimshow: %s must be a whole number from %ld to %ld, not \"%s\"\n%s",
                   labels[i], min, max, argv[i + 2], kUsage);
      return 2;
    }
  }
  const std::string label = argc > 7 ? argv[7] : "";
  return pc::RunProgram([&] {
    return shell::RunWithLifeCycle([&] {
      ShowPicture(name, int16_t(values[0]), int16_t(values[1]), int16_t(values[2]),
                  int16_t(values[3]), uint8_t(values[4]), label);
    });
  });
}
