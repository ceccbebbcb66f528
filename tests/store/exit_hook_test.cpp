// The program-end close: runs through the exit hooks even without StoreShutdown. A program's
// exit hooks run once, so this is a test program of its own.
#include "platform/exit_hooks.h"
#include "platform/heap.h"
#include "store/engine.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;

pc::CriticalAction Before(uint16_t) { return pc::CriticalAction::kAbort; }

TEST_F(StoreTest, ProgramEndClosesOpenFilesAndPutsTheCriticalHandlerBack) {
  pc::SetCriticalErrorHandler(Before);
  StoreProgramStart();
  EXPECT_NE(pc::GetCriticalErrorHandler(), Before);
  StartWithBuffers(8);
  CreateKeyedFile("P", 30, 0, {});
  KeyedFile file = nullptr;
  // Journaled: the journal stays open.
  OpenKeyedFile(file, "P", kReadWrite, kNotReadOnly2, kJournal, kNotShared);
  ASSERT_TRUE(StoreOk);
  pc::RunExitHooks();
  EXPECT_TRUE(g_engine.open_files.empty());
  EXPECT_EQ(pc::GetCriticalErrorHandler(), Before);
  EXPECT_TRUE(FileExists("P.DIA"));
  pc::SetCriticalErrorHandler(nullptr);
}

}  // namespace
}  // namespace store_test
