// zimshow NAME [X1 Y1 X2 Y2 MODE LABEL]: shows one stored picture through the picture display,
// with the same start-up and shut-down as zimclock.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/frontend/run.h"
#include "shell/life_cycle.h"
#include "show/show_picture.h"

namespace {

constexpr const char* kUsage =
    "usage: zimshow NAME [X1 Y1 X2 Y2 MODE LABEL]\n"
    "  NAME      picture in the picture store ZIM20107 of the current folder\n"
    "  X1 .. Y2  end points of a line to draw, two pixels thick, with a short beep\n"
    "            (-32768..32767; drawn when X2 + Y2 > 0)\n"
    "  MODE      0..255:\n"
    "              0, 3..8  the picture until a key; Ctrl-P prints its outline picture\n"
    "              1        the same over a 25-pixel grid\n"
    "              2        map mode: prefix look-up on W-AKTUEL or E-AKTUEL, the locator\n"
    "                       field map on LOC-FELD (Esc leaves it)\n"
    "              9        LABEL drawn below the picture and sent in Morse, then one key\n"
    "              99       colour test, then one key\n"
    "              other    the picture is drawn and zimshow ends at once\n"
    "            The picture UHR always shows the clock (mode 1: with the grid).\n"
    "  LABEL     label text\n"
    "Exit code 1 when the picture is not in the store, 2 for bad arguments.\n";

// Accepts a whole decimal number and nothing else. std::from_chars takes no plus sign, so one is
// skipped first: "+7" gives 7, while "12x" stops at the x and is refused by the end test. Empty
// text, a lone "+" and a number too large for long are refused too. `out` may already be
// overwritten when the range test fails, so use it only after true.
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
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Eight is the program name plus the seven arguments of the usage text.
  if (argc < 2 || argc > 8) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string name = argv[1];
  long values[5] = {0, 0, 0, 0, 0};
  const char* labels[5] = {"X1", "Y1", "X2", "Y2", "MODE"};
  // The arguments may stop anywhere, and those left out stay 0. With NAME 10 20, X2 and Y2 are 0,
  // so their sum is not above 0 and no line is drawn.
  for (int i = 0; i < 5 && i + 2 < argc; ++i) {
    // These are the ranges of int16_t and uint8_t, so the casts in the display call below keep
    // each value.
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
    // The display itself does nothing visible for a missing picture; the caller of zimshow (a
    // script, another program of the suite) learns of it from the exit code.
    ShowOutcome outcome = ShowOutcome::kShown;
    // RunWithLifeCycle hands back only its own code, so the display's result comes out through the
    // captured `outcome`.
    const int code = shell::RunWithLifeCycle([&] {
      outcome = ShowPicture(name, int16_t(values[0]), int16_t(values[1]), int16_t(values[2]),
                            int16_t(values[3]), uint8_t(values[4]), label);
    });
    return outcome == ShowOutcome::kNotInStore ? 1 : code;
  });
}
