/*
 * Checks that exit hooks run in reverse order of registration and once each, whether they are
 * started again from a hook, from several threads or through ExitProgram. The list of hooks is
 * shared by the process, so each test empties it first.
 */
#include "platform/exit_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ExitHooksTest, RunNewestFirstAndOnlyOnce) {
  pc::ResetExitHooksForTest();
  std::string order;
  pc::AddExitHook("first", [&] { order += "1"; });
  pc::AddExitHook("second", [&] { order += "2"; });
  pc::AddExitHook("third", [&] {
    order += "3";
    pc::RunExitHooks();  // from inside a hook: no second pass
  });
  pc::RunExitHooks();
  pc::RunExitHooks();
  EXPECT_EQ(order, "321");
}

TEST(ExitHooksTest, ConcurrentCallersRunEachHookOnce) {
  pc::ResetExitHooksForTest();
  std::atomic<int> runs{0};
  // Four threads running all 50 hooks would count 200.
  for (int i = 0; i < 50; ++i) pc::AddExitHook("count", [&] { runs.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { pc::RunExitHooks(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 50);
}

TEST(ExitHooksTest, ExitProgramRunsHooksFlushesAndEndsWithTheCode) {
  // The body runs in a child process whose standard error is matched, so standard output is
  // redirected there. Hook b exits with 9, the remaining hook a still runs, and the later code
  // replaces 3.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pc::ResetExitHooksForTest();
        pc::AddExitHook("a", [] { std::fputs("a", stdout); });
        pc::AddExitHook("b", [] {
          std::fputs("b", stdout);
          pc::ExitProgram(9);  // a hook that exits again does not run the hooks twice
        });
        std::fputs("body;", stdout);  // buffered: must be flushed before the end
        pc::ExitProgram(3);
      },
      ::testing::ExitedWithCode(9), "^body;ba$");
}

}  // namespace
