// A small program for trying the front ends by hand and for the end-to-end tests.
//
//   frontend_demo [screens]   colour bars and a label in graphics mode, a tone, a printed line;
//                             a key; a text screen; a key; exit code 0
//   frontend_demo keys        prints the code of every key read, one a line, until Esc
//   frontend_demo exitcode    ends at once with exit code 7
//   frontend_demo stubborn    prints "running", then never ends by itself and ignores keys and
//                             close requests
//   frontend_demo clock       prints the PC clock's time of day as HH:MM
//   frontend_demo poll        polls for a key (as the clock does) until one comes, then prints
//                             "N polls, N ticks, N ms" (the platform clock's)
//   frontend_demo tones       a few tones of different pitch and length, then a key
// Every variant registers an exit hook that prints "exit hook ran".
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/exit_hooks.h"
#include "platform/frontend/run.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace {

int Screens() {
  InitGraph(9, 2, "");
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      pc::BiosWritePixel(x, y, static_cast<uint8_t>(x / 40));  // 16 bars of 40 pixels
    }
  }
  SetColor(15);
  SetTextStyle(2, 0, 7);
  OutTextXY(20, 470, "zimclock front-end demo");
  StartTone(800);
  WaitMs(200);
  StopTone();
  for (const char* p = "Hello\r\n"; *p != '\0'; ++p) PrintByte(static_cast<uint8_t>(*p));
  ReadKey();

  RestoreCrtMode();
  SetBlinking(false);
  ClearScreen();
  WriteAt("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 2, 2, 0x1E);
  WriteAt(
      "\xBA Gr\x81\xE1"
      "e aus DL \xBA",
      3, 2, 0x1E);  // "Grüße aus DL"
  WriteAt("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 4, 2, 0x1E);
  WriteAt(" hell auf rot ", 6, 2, 0xCF);
  RestoreCursor();
  pc::SetCursorPosition(7, 2);
  ReadKey();
  ClearScreen();
  return 0;
}

int Keys() {
  for (;;) {
    const auto key = static_cast<uint8_t>(ReadKey());
    std::printf("%d\n", key);
    std::fflush(stdout);
    if (key == 27) return 0;
  }
}

int Stubborn() {
  std::printf("running\n");
  std::fflush(stdout);
  for (;;) WaitMs(50);
}

// Long and short, with silences shorter and longer than the sound's latency behind the clock.
int Tones() {
  struct Tone {
    unsigned hz, on_ms, off_ms;
  };
  for (const Tone& t : {Tone{800, 200, 40}, Tone{1000, 60, 60}, Tone{600, 25, 300},
                        Tone{1200, 120, 10}, Tone{700, 90, 0}}) {
    StartTone(t.hz);
    WaitMs(t.on_ms);
    StopTone();
    WaitMs(t.off_ms);
  }
  ReadKey();
  return 0;
}

int Clock() {
  const pc::DosDateTime now = pc::DosNow();
  std::printf("%02d:%02d\n", now.hour, now.minute);
  return 0;
}

int Poll() {
  unsigned long polls = 1;
  while (!KeyWaiting()) ++polls;
  std::printf("%lu polls, %llu ticks, %llu ms\n", polls,
              static_cast<unsigned long long>(pc::TickCount()),
              static_cast<unsigned long long>(pc::MachineMs()));
  ReadKey();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "screens";
  return pc::RunProgram([mode] {
    pc::AddExitHook("demo", [] { std::printf("exit hook ran\n"); });
    if (mode == "keys") return Keys();
    if (mode == "exitcode") return 7;
    if (mode == "stubborn") return Stubborn();
    if (mode == "clock") return Clock();
    if (mode == "poll") return Poll();
    if (mode == "tones") return Tones();
    return Screens();
  });
}
