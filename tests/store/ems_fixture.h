/*
 * Heap errors go through CollectError into one shared log, which SetUp empties and tests read with
 * Errors; SetUp leaves no driver or heap, so a test calls SetUpHeap first.
 */
#pragma once
// A fresh driver and heap per test, with heap errors collected instead of ending the program.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ems.h"
#include "platform/exit_hooks.h"
#include "store/ems_heap.h"

inline std::vector<int>& ErrorLog() {
  static std::vector<int> log;
  return log;
}
inline bool CollectError(int error) {
  ErrorLog().push_back(error);
  return false;  // keep running
}

class EmsHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    // Released before the driver is removed, because the heap's pages go back to that driver.
    store::EmsHeapRelease();
    pc::RemoveEmsDriver();
    ErrorLog().clear();
    store::SetEmsErrorCallback(CollectError);
  }
  void TearDown() override {
    store::EmsHeapRelease();
    pc::RemoveEmsDriver();
    store::SetEmsErrorCallback(nullptr);
    pc::ResetExitHooksForTest();
  }
  // A failed ASSERT leaves only this helper; the calling test carries on.
  void SetUpHeap(int unallocated) {
    ASSERT_TRUE(pc::InstallEmsDriver(unallocated));
    ASSERT_TRUE(store::EmsHeapSetUp());
  }
  static const std::vector<int>& Errors() { return ErrorLog(); }
  static void ClearErrors() { ErrorLog().clear(); }
};
