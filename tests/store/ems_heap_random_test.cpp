// Random allocations and frees checked after every step against a model of the free space: the
// block table must describe exactly the granules the model holds free, fully merged, and every
// block must keep what was written into it.
#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <random>
#include <vector>

#include "ems_fixture.h"
#include "store/ems_heap.h"

namespace {

using namespace store;

struct Live {
  uint32_t block;
  uint32_t size;
  uint8_t fill;
};

// Free granules per (slot, logical page).
using Model = std::map<std::pair<int, int>, std::bitset<256>>;

struct Span {
  int slot, page, first, granules;
};

// The granules a block covers: one page, or a whole page and the front of a second.
std::vector<Span> Spans(uint32_t block, uint32_t size) {
  int granules = int((size + 63) / 64);
  uint8_t b0 = block & 0xFF, b1 = (block >> 8) & 0xFF, b2 = (block >> 16) & 0xFF, b3 = block >> 24;
  if (granules <= 256) return {{b0, b3, b2, granules}};
  return {{b1, b2, 0, 256}, {b0, b3, 0, granules - 256}};
}

void CheckTableMatches(const Model& model) {
  Model from_table;
  for (const auto& [key, bits] : model) from_table[key].reset();
  for (const EmsFreeBlock& e : EmsHeapFreeBlocks()) {
    auto& bits = from_table[{e.slot, e.logical_page}];
    ASSERT_LE(e.first_granule + e.length_minus_1 + 1, 256);
    for (int g = e.first_granule; g <= e.first_granule + e.length_minus_1; ++g) {
      ASSERT_FALSE(bits[g]) << "entries overlap";
      bits[g] = true;
    }
  }
  ASSERT_EQ(from_table, model);
  // Fully merged: no two entries of one page touch.
  std::vector<EmsFreeBlock> table = EmsHeapFreeBlocks();
  for (const EmsFreeBlock& a : table)
    for (const EmsFreeBlock& b : table)
      if (a.slot == b.slot && a.logical_page == b.logical_page) {
        ASSERT_NE(a.first_granule + a.length_minus_1 + 1, b.first_granule);
      }
}

int LongestRun(const Model& model) {
  int best = 0;
  for (const auto& [key, bits] : model) {
    int run = 0;
    for (int g = 0; g < 256; ++g) {
      run = bits[g] ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

TEST_F(EmsHeapTest, RandomAllocateAndFreeAgainstAModel) {
  SetUpHeap(28);  // 24 heap pages: three per slot, so the heap fills up often
  Model model;
  for (int s = 1; s <= 8; ++s)
    for (int p = 0; p < 3; ++p) model[{s, p}].set();
  std::mt19937 rng(12345);
  std::vector<Live> live;
  int none = 0, taken = 0;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    bool allocate = live.empty() || rng() % 100 < 55;
    if (allocate) {
      uint32_t size = rng() % 8 == 0 ? 16385 + rng() % 16384 : 1 + rng() % 8000;
      uint32_t block = EmsHeapAllocate(size);
      if (block == 0) {
        ++none;
        int granules = int((size + 63) / 64);
        if (granules <= 256) {
          ASSERT_LT(LongestRun(model), granules) << "none although it fits";
        }
        continue;
      }
      ++taken;
      for (const Span& s : Spans(block, size)) {
        auto& bits = model[{s.slot, s.page}];
        for (int g = s.first; g < s.first + s.granules; ++g) {
          ASSERT_TRUE(bits[g]) << "handed out a granule that was not free";
          bits[g] = false;
        }
      }
      uint8_t fill = uint8_t(rng());
      uint8_t* p = EmsHeapMap(block);
      ASSERT_EQ(Errors(), std::vector<int>{});
      ASSERT_NE(p, nullptr);
      for (uint32_t i = 0; i < size; i += 97) p[i] = uint8_t(fill + i);
      p[size - 1] = fill;
      live.push_back({block, size, fill});
    } else {
      size_t i = rng() % live.size();
      Live l = live[i];
      live.erase(live.begin() + long(i));
      uint8_t* p = EmsHeapMap(l.block);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(p[l.size - 1], l.fill);
      for (uint32_t k = 0; k + 1 < l.size; k += 97) ASSERT_EQ(p[k], uint8_t(l.fill + k));
      EmsHeapFree(l.block, l.size);
      for (const Span& s : Spans(l.block, l.size)) {
        auto& bits = model[{s.slot, s.page}];
        for (int g = s.first; g < s.first + s.granules; ++g) bits[g] = true;
      }
    }
    CheckTableMatches(model);
    ASSERT_TRUE(Errors().empty());
  }
  EXPECT_GT(none, 20);  // the run did reach a full heap
  EXPECT_GT(taken, 300);
}

}  // namespace
