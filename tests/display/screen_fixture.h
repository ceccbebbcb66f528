#pragma once
// The emulated VGA in the 640 x 480 x 16 mode, with helpers to paint and compare whole screens.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace testing_screen {

using Screen = std::vector<uint8_t>;  // 640 * 480 colour indices

inline Screen Capture() {
  static pc::ScreenState state;  // large; one copy is enough
  pc::CopyScreen(state);
  Screen s(static_cast<size_t>(pc::kScreenWidth) * pc::kScreenHeight);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      s[static_cast<size_t>(y) * pc::kScreenWidth + x] = pc::PlanePixel(state, x, y);
    }
  }
  return s;
}

// A background no hand colour can hide in: every pixel a random colour 1..15.
inline void PaintNoise(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> colour(1, 15);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      pc::BiosWritePixel(x, y, static_cast<uint8_t>(colour(rng)));
    }
  }
}

// Number of differing pixels, with the first few listed in the failure message.
inline ::testing::AssertionResult SameScreen(const Screen& actual, const Screen& expected) {
  int differing = 0;
  std::string where;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (++differing <= 8) {
      where += " (" + std::to_string(i % pc::kScreenWidth) + "," +
               std::to_string(i / pc::kScreenWidth) + ")=" + std::to_string(actual[i]) + " not " +
               std::to_string(expected[i]);
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ:" << where;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVgaForTest();
    pc::ResetConsoleForTest();
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
    pc::ResetGraphForTest();
    InitGraph(kDetectVga, kVgaHi, "");
  }
};

}  // namespace testing_screen
