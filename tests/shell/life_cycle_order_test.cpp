// The program's start-up and end in one process: the exit hooks run in the order program end
// needs, the interrupt hooks first, so the timer tick is put back before the store engine and the
// expanded-memory heap are taken down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/exit_hooks.h"
#include "platform/machine_clock.h"
#include "shell/life_cycle.h"
#include "tests/temp_dir.h"

namespace {

TEST(LifeCycle, ProgramEndPutsTheInterruptHooksBackFirst) {
  testdir::TempDir dir("zim_life_cycle");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  pc::ResetExitHooksForTest();
  ASSERT_TRUE(pc::InstallEmsDriver(64));  // so the expanded-memory heap has a hook of its own
  const pc::InterruptHandler before = pc::CurrentVector(pc::kTimerTickVector);
  const pc::InterruptHandler rtc_before = pc::CurrentVector(pc::kRtcVector);

  std::vector<std::string> order;
  bool tick_installed = false;
  bool rtc_installed = false;
  const int code = shell::RunWithLifeCycle([&] {
    order = pc::PendingExitHookNames();
    tick_installed = pc::CurrentVector(pc::kTimerTickVector) != before;
    rtc_installed = pc::CurrentVector(pc::kRtcVector) != rtc_before;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(tick_installed);  // no ZIMTIME.DAT: offsets only, counted by the tick
  EXPECT_TRUE(rtc_installed);
  auto at = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  const auto vectors = at("interrupt vectors");
  const auto engine = at("store: close open keyed files");
  const auto heap = at("expanded-memory heap");
  ASSERT_LT(vectors, std::ssize(order)) << "no interrupt-hook service exit hook";
  ASSERT_LT(engine, std::ssize(order)) << "no store engine exit hook";
  ASSERT_LT(heap, std::ssize(order)) << "no expanded-memory heap exit hook";
  EXPECT_LT(vectors, engine);
  EXPECT_LT(engine, heap);

  // The tick handler stays installed through the shut-down and goes with the exit hooks, the
  // real-time clock's with it.
  EXPECT_NE(pc::CurrentVector(pc::kTimerTickVector), before);
  EXPECT_NE(pc::CurrentVector(pc::kRtcVector), rtc_before);
  pc::RunExitHooks();
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), before);
  EXPECT_EQ(pc::CurrentVector(pc::kRtcVector), rtc_before);
  pc::RemoveEmsDriver();
  std::filesystem::current_path(previous);
}

}  // namespace
