#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pc::HeapSetBudget(1024)); }
  void TearDown() override { pc::HeapSetBudget(pc::kDefaultHeapBytes); }
};

TEST_F(HeapTest, BlocksAreRoundedToEightBytes) {
  const struct {
    uint32_t request, taken;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {15, 16}, {0, 8}, {1000, 1000}};
  for (const auto& c : cases) {
    void* p = pc::HeapGetMem(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    std::memset(p, 0xAB, c.request);  // real memory behind the budget
    EXPECT_EQ(pc::HeapMemAvail(), 1024 - c.taken) << c.request;
    pc::HeapFreeMem(p, c.request);
    EXPECT_EQ(pc::HeapMemAvail(), 1024u);
  }
  EXPECT_EQ(pc::HeapGetMem(1025), nullptr);
  EXPECT_EQ(pc::HeapGetMem(UINT32_MAX), nullptr);
}

TEST_F(HeapTest, FragmentationShowsInMaxAvailAndHealsOnFree) {
  void* blocks[8];
  for (auto& b : blocks) b = pc::HeapGetMem(128);
  EXPECT_EQ(pc::HeapMemAvail(), 0u);
  EXPECT_EQ(pc::HeapGetMem(1), nullptr);
  // Free every other block: 512 bytes free, but no block larger than 128.
  for (int i = 0; i < 8; i += 2) pc::HeapFreeMem(blocks[i], 128);
  EXPECT_EQ(pc::HeapMemAvail(), 512u);
  EXPECT_EQ(pc::HeapMaxAvail(), 128u);
  EXPECT_EQ(pc::HeapGetMem(129), nullptr);
  // Freeing the blocks between merges the neighbours into one.
  pc::HeapFreeMem(blocks[1], 128);
  EXPECT_EQ(pc::HeapMaxAvail(), 384u);
  for (int i = 3; i < 8; i += 2) pc::HeapFreeMem(blocks[i], 128);
  EXPECT_EQ(pc::HeapMaxAvail(), 1024u);
}

TEST_F(HeapTest, FirstFitTakesTheLowestHoleThatFits) {
  void* a = pc::HeapGetMem(64);
  void* b = pc::HeapGetMem(256);
  void* c = pc::HeapGetMem(64);
  pc::HeapFreeMem(a, 64);
  pc::HeapFreeMem(b, 256);  // merges with a: hole of 320 at the bottom
  void* d = pc::HeapGetMem(200);
  EXPECT_EQ(pc::HeapMaxAvail(), 1024u - 64 - 320);  // the top part, above c
  pc::HeapFreeMem(d, 200);
  pc::HeapFreeMem(c, 64);
  EXPECT_EQ(pc::HeapMaxAvail(), 1024u);
}

TEST_F(HeapTest, BadFreesAndBudgetChangesAreRefused) {
  int not_from_heap = 0;
  void* p = pc::HeapGetMem(16);
  pc::HeapFreeMem(&not_from_heap, 16);
  pc::HeapFreeMem(nullptr, 16);
  EXPECT_EQ(pc::HeapMemAvail(), 1024u - 16);
  EXPECT_FALSE(pc::HeapSetBudget(4096));  // a block is taken
  pc::HeapFreeMem(p, 16);
  pc::HeapFreeMem(p, 16);  // twice: ignored
  EXPECT_EQ(pc::HeapMemAvail(), 1024u);
  EXPECT_TRUE(pc::HeapSetBudget(4099));
  EXPECT_EQ(pc::HeapMemAvail(), 4096u);
}

}  // namespace
