// How long the dual clock takes for its two kinds of move on the emulated screen: the full-minute
// update (every hand taken off and put back) and the once-a-second update (second hands only).
// Beside each: the host's memcpy of as many bytes as the update touches pixels, which is the
// floor any pixel-by-pixel drawing is measured against.
//
//   bench_clock_update [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/analog_clock.h"
#include "display/primitives.h"
#include "platform/graph.h"
#include "platform/vga.h"

namespace {

using Clock = std::chrono::steady_clock;

int LinePoints(const clockface::HandLines& hand) {
  int points = 0;
  for (int i = 0; i < hand.count; ++i) {
    const auto& l = hand.lines[static_cast<size_t>(i)];
    WalkLine(l.x1, l.y1, l.x2, l.y2, [&](int, int16_t, int16_t) { ++points; });
  }
  return points;
}

// Pixels one move touches: the old hands' backgrounds written back, the new ones read and the
// new hands drawn, on both dials.
int PixelsOfMove(int h0, int m0, int s0, int h1, int m1, int s1, bool full) {
  int pixels = 0;
  for (int cx : {clockface::kCentreXA, clockface::kCentreXB}) {
    pixels += LinePoints(clockface::SecondHandLines(cx, s0));
    pixels += 2 * LinePoints(clockface::SecondHandLines(cx, s1));
    if (!full) continue;
    pixels += LinePoints(clockface::MinuteHandLines(cx, m0));
    pixels += 2 * LinePoints(clockface::MinuteHandLines(cx, m1));
    pixels += LinePoints(clockface::HourHandLines(cx, h0, m0));
    pixels += 2 * LinePoints(clockface::HourHandLines(cx, h1, m1));
  }
  return pixels;
}

double MemcpyNs(size_t bytes, int rounds) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  volatile uint8_t sink = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    from[static_cast<size_t>(r) % bytes] = static_cast<uint8_t>(r);
    std::memcpy(to.data(), from.data(), bytes);
    sink = sink + to[static_cast<size_t>(r) % bytes];
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  InitGraph(kDetectVga, kVgaHi, "");
  clockface::DualClock clock;
  // 10:29:59 <-> 10:30:00 crosses a minute each way; 10:30:01 <-> 10:30:02 moves seconds only.
  constexpr int32_t kBefore = 10 * 3600 + 29 * 60 + 59;
  constexpr int32_t kAfter = kBefore + 1;
  clock.Start(0, "CALL", kBefore, kBefore);

  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    clock.MoveTo(r % 2 == 0 ? kAfter : kBefore, r % 2 == 0 ? kAfter : kBefore);
  const double minute_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;

  clock.MoveTo(kAfter + 1, kAfter + 1);
  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    const int32_t t = kAfter + 1 + (r % 2 == 0 ? 1 : 0);
    clock.MoveTo(t, t);
  }
  const double second_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;

  const int minute_pixels = PixelsOfMove(10, 29, 59, 10, 30, 0, true);
  const int second_pixels = PixelsOfMove(10, 30, 1, 10, 30, 2, false);
  const double minute_memcpy = MemcpyNs(static_cast<size_t>(minute_pixels), rounds * 100);
  const double second_memcpy = MemcpyNs(static_cast<size_t>(second_pixels), rounds * 100);

  std::printf(
      "full-minute update: %8.1f us  (%d pixels, %.1f ns/pixel)  memcpy of %d bytes: %.3f us\n",
      minute_ns / 1000, minute_pixels, minute_ns / minute_pixels, minute_pixels,
      minute_memcpy / 1000);
  std::printf(
      "second update:      %8.1f us  (%d pixels, %.1f ns/pixel)  memcpy of %d bytes: %.3f us\n",
      second_ns / 1000, second_pixels, second_ns / second_pixels, second_pixels,
      second_memcpy / 1000);
  return 0;
}
