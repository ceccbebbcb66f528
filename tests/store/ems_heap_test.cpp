// The expanded-memory page heap: set-up and its slot split, granule arithmetic, the mapping of
// blocks through the least recently used physical page, contexts, errors and release.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ems_fixture.h"
#include "platform/ems.h"
#include "platform/exit_hooks.h"
#include "store/ems_heap.h"
#include "store/ems_hooks.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

using namespace store;
namespace he = ems_heap_error;

TEST_F(EmsHeapTest, NoDriverNoHeap) {
  pc::RemoveEmsDriver();
  EXPECT_FALSE(EmsHeapSetUp());
  EXPECT_FALSE(EmsHeapAvailable());
  EXPECT_EQ(GetExpandedMemoryHeap(), nullptr);
  EXPECT_EQ(EmsHeapAllocate(100), 0u);
  EXPECT_EQ(Errors(), std::vector<int>{he::kNoHeap});
}

TEST_F(EmsHeapTest, SetUpSplitsThePages) {
  struct Case {
    int unallocated;
    uint16_t leave;
    int heap_pages;  // 0: no heap
    std::vector<int> slot_pages;
  };
  const Case cases[] = {
      {100, 0, 96, {12, 12, 12, 12, 12, 12, 12, 12}},
      {20, 0, 16, {2, 2, 2, 2, 2, 2, 2, 2}},
      {11, 0, 0, {}},
      {12, 0, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
      {15, 0, 11, {1, 1, 1, 1, 1, 2, 2, 2}},  // the remainder goes to the last slots
      {30, 10, 16, {2, 2, 2, 2, 2, 2, 2, 2}},
      {3000, 0, 2040, {255, 255, 255, 255, 255, 255, 255, 255}},  // capped at 8 x 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unallocated);
    ASSERT_TRUE(pc::InstallEmsDriver(c.unallocated));
    bool ok = EmsHeapSetUp(c.leave);
    ASSERT_EQ(ok, c.heap_pages != 0);
    uint16_t unallocated = 0, total = 0;
    pc::EmsGetPageCounts(unallocated, total);
    if (!ok) {
      EXPECT_EQ(unallocated, c.unallocated);
      EXPECT_EQ(pc::EmsOpenHandles(), 0);
      continue;
    }
    EXPECT_EQ(EmsHeapPageCount(), uint32_t(c.heap_pages));
    EXPECT_EQ(unallocated, c.unallocated - c.heap_pages - 4);
    EXPECT_EQ(EmsHeapSlot(-1).pages, 1);
    EXPECT_EQ(EmsHeapSlot(0).pages, 3);
    std::vector<EmsFreeBlock> expected;
    for (int s = 1; s <= 8; ++s) {
      EXPECT_EQ(EmsHeapSlot(s).pages, c.slot_pages[s - 1]) << s;
      for (int p = 0; p < c.slot_pages[s - 1]; ++p)
        expected.push_back({0, uint8_t(p), 255, uint8_t(s)});
    }
    EXPECT_EQ(EmsHeapFreeBlocks(), expected);
    EXPECT_EQ(EmsHeapOrder(), 0x1B);
    EXPECT_EQ(GetExpandedMemoryHeap() != nullptr, true);
    EmsHeapRelease();
    pc::EmsGetPageCounts(unallocated, total);
    EXPECT_EQ(unallocated, c.unallocated);
    EXPECT_EQ(pc::EmsOpenHandles(), 0);
  }
}

TEST_F(EmsHeapTest, SetUpRefusesOldDriverAndSurvivesEveryDriverFailure) {
  ASSERT_TRUE(pc::InstallEmsDriver(100));
  pc::EmsSetVersionForTest(0x30);
  EXPECT_FALSE(EmsHeapSetUp());
  // A set-up makes about thirty driver calls; fail each one in turn.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(pc::InstallEmsDriver(100));
    pc::EmsInjectFault(pc::ems_function::kAny, n, pc::ems_status::kHardwareMalfunction);
    bool ok = EmsHeapSetUp();
    if (ok) {
      EXPECT_GT(n, 10);
      break;
    }
    uint16_t unallocated = 0, total = 0;
    pc::EmsGetPageCounts(unallocated, total);
    EXPECT_EQ(unallocated, 100);
    EXPECT_EQ(pc::EmsOpenHandles(), 0);
    EXPECT_FALSE(EmsHeapAvailable());
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, GranulesOfABufferAndBackToAWholePage) {
  SetUpHeap(100);
  uint32_t block = EmsHeapAllocate(5536);
  // 87 granules (5568 bytes) from the end of the first free page: granules 169..255.
  EXPECT_EQ(block, EmsOnePageBlock(1, 0, 169));
  std::vector<EmsFreeBlock> table = EmsHeapFreeBlocks();
  ASSERT_EQ(table.size(), 96u);
  EXPECT_EQ(table[0], (EmsFreeBlock{0, 0, 168, 1}));
  uint32_t second = EmsHeapAllocate(5536);
  EXPECT_EQ(second, EmsOnePageBlock(1, 0, 82));
  EXPECT_EQ(EmsHeapAllocate(5536), EmsOnePageBlock(1, 1, 169));  // 82 granules are too few
  EmsHeapFree(block, 5536);
  EmsHeapFree(second, 5536);
  EXPECT_EQ(EmsHeapFreeBlocks()[0], (EmsFreeBlock{0, 0, 255, 1}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, MergingFreedNeighbours) {
  SetUpHeap(12);                          // eight pages, one per slot
  uint32_t a = EmsHeapAllocate(64 * 10);  // granules 246..255
  uint32_t b = EmsHeapAllocate(64 * 20);  // 226..245
  uint32_t c = EmsHeapAllocate(64 * 30);  // 196..225
  EXPECT_EQ(c, EmsOnePageBlock(1, 0, 196));
  EmsHeapFree(a, 64 * 10);  // no free neighbour: a new entry
  EXPECT_EQ(EmsHeapFreeBlocks().size(), 9u);
  EmsHeapFree(c, 64 * 30);  // joins the free front of the page
  EXPECT_EQ(EmsHeapFreeBlocks().size(), 9u);
  EmsHeapFree(b, 64 * 20);  // joins both sides into one whole page
  std::vector<EmsFreeBlock> table = EmsHeapFreeBlocks();
  ASSERT_EQ(table.size(), 8u);
  int whole = 0;
  for (const EmsFreeBlock& e : table) whole += e.first_granule == 0 && e.length_minus_1 == 255;
  EXPECT_EQ(whole, 8);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, TwoPageBlocks) {
  SetUpHeap(12);
  uint32_t small = EmsHeapAllocate(64);   // slot 1 page 0 is no longer whole
  uint32_t big = EmsHeapAllocate(20000);  // 313 granules: a whole page and 57 of a second
  // The whole page is the first whole free page (slot 2); the rest comes from the front of the
  // first block starting at granule 0 (slot 1's page, granules 0..56).
  EXPECT_EQ(big & 0xFF, 1u);          // second page's slot
  EXPECT_EQ((big >> 8) & 0xFF, 2u);   // whole page's slot
  EXPECT_EQ((big >> 16) & 0xFF, 0u);  // whole page's logical page
  EXPECT_EQ(big >> 24, 0u);           // second page's logical page
  // The small block shares its page with the big block's second half and is mapped into physical
  // page 0, where the pair cannot use it: the page is moved into the pair.
  uint8_t* s0 = EmsHeapMap(small);
  ASSERT_EQ(s0, pc::EmsFrame() + 255 * 64);
  *s0 = 0x77;
  uint8_t* p = EmsHeapMap(big);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p == pc::EmsFrame() || p == pc::EmsFrame() + 2 * pc::kEmsPageBytes);
  EXPECT_EQ(p[pc::kEmsPageBytes + 255 * 64], 0x77);
  for (uint32_t i = 0; i < 20000; ++i) p[i] = uint8_t(i * 7);
  uint8_t* q = EmsHeapMap(small);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(*q, 0x77);
  *q = 0x5A;
  p = EmsHeapMap(big);
  EXPECT_EQ(p[pc::kEmsPageBytes + 255 * 64], 0x5A);
  bool same = true;
  for (uint32_t i = 0; i < 20000; ++i) same = same && p[i] == uint8_t(i * 7);
  EXPECT_TRUE(same);
  EmsHeapFree(big, 20000);
  EmsHeapFree(small, 64);
  std::vector<EmsFreeBlock> table = EmsHeapFreeBlocks();
  EXPECT_EQ(table.size(), 8u);
  EXPECT_EQ(EmsHeapAllocate(32768) != 0, true);  // two whole pages
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, MapUsesTheLeastRecentlyUsedPhysicalPage) {
  SetUpHeap(20);
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(EmsHeapAllocate(16384));  // one page each
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = EmsHeapMap(blocks[i]);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x10 + i, 16384);
  }
  // Blocks 4 and 5 took physical pages 0 and 1 back from blocks 0 and 1.
  EXPECT_EQ(EmsHeapMap(blocks[4]), pc::EmsFrame());
  EXPECT_EQ(EmsHeapMap(blocks[5]), pc::EmsFrame() + pc::kEmsPageBytes);
  // A block already in the frame costs no driver call and becomes the most recently used.
  uint64_t calls = pc::EmsCallCount();
  uint8_t* p3 = EmsHeapMap(blocks[3]);
  EXPECT_EQ(pc::EmsCallCount(), calls);
  EXPECT_EQ(p3, pc::EmsFrame() + 3 * pc::kEmsPageBytes);
  EXPECT_EQ(EmsHeapOrder() & 3, 3);
  // Everything written survives being mapped out and in again.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 6; ++i) {
      uint8_t* p = EmsHeapMap(blocks[i]);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p[0], 0x10 + i);
      EXPECT_EQ(p[16383], 0x10 + i);
    }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, SaveAndRestoreContext) {
  SetUpHeap(20);
  uint32_t a = EmsHeapAllocate(1000), b = EmsHeapAllocate(16384);
  uint8_t* pa = EmsHeapMap(a);
  std::memset(pa, 0xAA, 1000);
  std::array<uint16_t, 4> occupancy = EmsHeapOccupancy();
  uint8_t order = EmsHeapOrder();
  int slot = EmsHeapSaveContext();
  EXPECT_EQ(slot, 1);
  EXPECT_TRUE(EmsHeapSlot(1).saved);
  for (int i = 0; i < 4; ++i) std::memset(EmsHeapMap(b), 0xBB, 16384);
  EmsHeapRestoreContext(slot);
  EXPECT_FALSE(EmsHeapSlot(1).saved);
  EXPECT_EQ(EmsHeapOccupancy(), occupancy);
  EXPECT_EQ(EmsHeapOrder(), order);
  EXPECT_EQ(pa[999], 0xAA);  // the frame shows the saved mapping again
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, ErrorNumbers) {
  SetUpHeap(20);
  uint32_t one = EmsHeapAllocate(100);
  uint32_t two = EmsHeapAllocate(20000);
  struct Case {
    const char* name;
    std::function<void()> call;
    int error;
  };
  const Case cases[] = {
      {"allocate above 32768", [] { EmsHeapAllocate(32769); }, he::kSizeTooLarge},
      {"free above 32768", [&] { EmsHeapFree(one, 40000); }, he::kSizeTooLarge},
      {"free null", [] { EmsHeapFree(0, 100); }, he::kNullBlock},
      {"big size, one-page block", [&] { EmsHeapFree(one, 20000); }, he::kNotTwoPageBlock},
      {"small size, two-page block", [&] { EmsHeapFree(two, 100); }, he::kNotOnePageBlock},
      {"free of a free block", [] { EmsHeapFree(EmsOnePageBlock(3, 0, 0), 64); },
       he::kNotOnePageBlock},
      {"free past the page end", [&] { EmsHeapFree(one, 64 * 3); }, he::kNotOnePageBlock},
      {"free in no slot", [] { EmsHeapFree(EmsOnePageBlock(9, 0, 0), 64); }, he::kNotOnePageBlock},
      {"restore of an unsaved slot", [] { EmsHeapRestoreContext(4); }, he::kContextRestore},
      {"restore of slot 0", [] { EmsHeapRestoreContext(0); }, he::kContextRestore},
      {"map a page the heap does not have", [] { EmsHeapMap(EmsOnePageBlock(1, 9, 0)); },
       he::kMapOnePage},
  };
  std::vector<EmsFreeBlock> table = EmsHeapFreeBlocks();
  for (const Case& c : cases) {
    ClearErrors();
    c.call();
    EXPECT_EQ(Errors(), std::vector<int>{c.error}) << c.name;
    EXPECT_EQ(EmsHeapFreeBlocks(), table) << c.name << ": the table must not change";
  }
  EXPECT_EQ(EmsHeapAllocate(0), 0u);
  EmsHeapFree(one, 0);

  // Eight context slots, then none.
  ClearErrors();
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(EmsHeapSaveContext(), i);
  EXPECT_EQ(EmsHeapSaveContext(), 0);
  EXPECT_EQ(Errors(), std::vector<int>{he::kNoContextSlot});
  for (int i = 8; i >= 1; --i) EmsHeapRestoreContext(i);

  struct DriverCase {
    const char* name;
    uint8_t function;
    std::function<void()> call;
    int error;
  };
  const DriverCase driver_cases[] = {
      {"context save", pc::ems_function::kSaveMapping, [] { EmsHeapSaveContext(); },
       he::kContextSave},
      {"table bracket, first save", pc::ems_function::kSaveMapping, [] { EmsHeapAllocate(64); },
       he::kTableSaveApplication},
      {"table bracket, table restore", pc::ems_function::kRestoreMapping,
       [] { EmsHeapAllocate(64); }, he::kTableRestoreTable},
      {"map", pc::ems_function::kMap, [] { EmsHeapMap(EmsHeapAllocate(16384)); }, he::kMapOnePage},
  };
  for (const DriverCase& c : driver_cases) {
    ClearErrors();
    pc::EmsInjectFault(c.function, 1, pc::ems_status::kHardwareMalfunction);
    c.call();
    pc::EmsClearFaults();
    EXPECT_EQ(Errors(), std::vector<int>{c.error}) << c.name;
  }
}

int g_oom_answer = kEmsOomNone;
int g_oom_calls = 0;
int OutOfMemory(uint32_t) {
  ++g_oom_calls;
  // While the callback runs, mapping is refused.
  EXPECT_EQ(EmsHeapMap(EmsOnePageBlock(1, 0, 0)), nullptr);
  return g_oom_answer;
}

uint32_t g_spare_block = 0;
int FreeSpareAndRetry(uint32_t) {
  // Runs with the table in the frame: the free inside does no bracket of its own.
  if (g_spare_block == 0) return kEmsOomNone;
  EmsHeapFree(g_spare_block, 16384);
  g_spare_block = 0;
  return kEmsOomRetry;
}

TEST_F(EmsHeapTest, OutOfMemoryCallbackFreesAndRetries) {
  SetUpHeap(12);
  std::vector<uint32_t> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(EmsHeapAllocate(16384));
  std::memset(EmsHeapMap(pages[0]), 0x3C, 16384);
  g_spare_block = pages[7];
  SetEmsOutOfMemoryCallback(FreeSpareAndRetry);
  uint32_t block = EmsHeapAllocate(1000);
  SetEmsOutOfMemoryCallback(nullptr);
  EXPECT_EQ(block & 0xFF, pages[7] & 0xFF);  // carved from the page the callback gave back
  EXPECT_EQ(block >> 24, pages[7] >> 24);
  EXPECT_EQ(EmsHeapMap(pages[0])[16383], 0x3C);
  EXPECT_EQ(EmsHeapFreeBlocks().size(), 1u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EmsHeapTest, OutOfMemoryCallback) {
  SetUpHeap(12);
  std::vector<uint32_t> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(EmsHeapAllocate(16384));
  EXPECT_EQ(EmsHeapAllocate(64), 0u);  // no callback: none
  EXPECT_TRUE(Errors().empty());
  SetEmsOutOfMemoryCallback(OutOfMemory);
  g_oom_answer = kEmsOomNone;
  EXPECT_EQ(EmsHeapAllocate(64), 0u);
  EXPECT_EQ(Errors(), std::vector<int>{he::kMapInCallback});
  ClearErrors();
  g_oom_answer = kEmsOomError;
  EXPECT_EQ(EmsHeapAllocate(64), 0u);
  EXPECT_EQ(Errors(), (std::vector<int>{he::kMapInCallback, he::kOutOfMemory}));
  SetEmsOutOfMemoryCallback(nullptr);
  // The pool switches the callback off while it builds.
  SetEmsOutOfMemoryCallback(OutOfMemory);
  g_oom_calls = 0;
  GetExpandedMemoryHeap()->enable_out_of_memory_callback(false);
  EXPECT_EQ(EmsHeapAllocate(64), 0u);
  EXPECT_EQ(g_oom_calls, 0);
  GetExpandedMemoryHeap()->enable_out_of_memory_callback(true);
  SetEmsOutOfMemoryCallback(nullptr);
}

TEST_F(EmsHeapTest, ReleaseAtProgramEnd) {
  SetUpHeap(100);
  int slot = EmsHeapSaveContext();
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(pc::EmsOpenHandles(), 10);
  pc::RunExitHooks();
  EXPECT_FALSE(EmsHeapAvailable());
  EXPECT_EQ(GetExpandedMemoryHeap(), nullptr);
  EXPECT_EQ(pc::EmsOpenHandles(), 0);
  uint16_t unallocated = 0, total = 0;
  pc::EmsGetPageCounts(unallocated, total);
  EXPECT_EQ(unallocated, 100);
}

TEST(EmsHeapErrorStop, WritesTheMessageAndEndsWithCodeZero) {
  testdir::TempDir dir("zim_ems_stop");
  const std::string out = (dir / "ems_error_stop.txt").string();
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(9);
        pc::ResetExitHooksForTest();
        pc::InstallEmsDriver(20);
        SetEmsErrorCallback(nullptr);
        EmsHeapSetUp();
        pc::AddExitHook("marker", [] { std::printf("hooks ran\n"); });
        EmsHeapAllocate(40000);
        std::_Exit(8);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testfiles::ReadFileText(out), "\nEMSHeap: error 120\nhooks ran\n");
}

}  // namespace
