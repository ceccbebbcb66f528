// The page-buffer ring: exact replacement order, hits without file access, release on close.
#include "platform/dos_fault.h"
#include "store/engine.h"
#include "store/page_buffers.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;

// An index whose pages 1..count are one-entry leaves, so that any page can be fetched.
void WriteLeaves(const std::string& name, int count) {
  IndexFile index({{10, false}});
  for (int p = 1; p <= count; ++p) index.SetPage(1, p, 0, {{"P" + std::to_string(p), p}});
  index.SetRoot(1, 1);
  WriteFileBytes(name + ".DAT", DataFile(30, 1));
  WriteFileBytes(name + ".DIX", index.bytes());
}

std::vector<int32_t> RingPages(const KeyedFileRecord* owner) {
  std::vector<int32_t> pages;
  for (const NodeView& n : RingFromLeastRecent()) pages.push_back(n.owner == owner ? n.page : 0);
  return pages;
}

TEST_F(StoreTest, RingOfEightReplacesLeastRecentlyUsed) {
  StartWithBuffers(8);
  WriteLeaves("R", 12);
  KeyedFile file = OpenReadOnly("R");
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);

  struct Step {
    int32_t page;
    bool reads_file;
    std::vector<int32_t> ring;  // pages from least to most recently used, 0 = none
  };
  const Step steps[] = {
      {1, true, {0, 0, 0, 0, 0, 0, 0, 1}},   {2, true, {0, 0, 0, 0, 0, 0, 1, 2}},
      {1, false, {0, 0, 0, 0, 0, 0, 2, 1}},  // a hit moves to the most recent end
      {1, false, {0, 0, 0, 0, 0, 0, 2, 1}},  // already most recent: nothing moves
      {3, true, {0, 0, 0, 0, 0, 2, 1, 3}},   {4, true, {0, 0, 0, 0, 2, 1, 3, 4}},
      {5, true, {0, 0, 0, 2, 1, 3, 4, 5}},   {6, true, {0, 0, 2, 1, 3, 4, 5, 6}},
      {7, true, {0, 2, 1, 3, 4, 5, 6, 7}},   {8, true, {2, 1, 3, 4, 5, 6, 7, 8}},
      {9, true, {1, 3, 4, 5, 6, 7, 8, 9}},   // page 2 was least recently used
      {1, false, {3, 4, 5, 6, 7, 8, 9, 1}},  // a hit on the head: the head moves on
      {10, true, {4, 5, 6, 7, 8, 9, 1, 10}}, {3, true, {5, 6, 7, 8, 9, 1, 10, 3}},
  };
  for (const Step& s : steps) {
    const uint32_t reads_before = faulty.Count(pc::DosOp::kRead);
    const uint8_t* page = GetPage(*file, 1, s.page);
    ASSERT_NE(page, nullptr) << s.page;
    EXPECT_EQ(faulty.Count(pc::DosOp::kRead) - reads_before, s.reads_file ? 1u : 0u) << s.page;
    EXPECT_EQ(RingPages(file), s.ring) << "after page " << s.page;
    EXPECT_TRUE(PoolInvariantsHold());
  }
  CloseKeyedFile(file);
}

TEST_F(StoreTest, ClosingAFileCollectsItsBuffersAtTheLeastRecentEnd) {
  StartWithBuffers(8);
  WriteLeaves("A", 4);
  WriteLeaves("B", 4);
  KeyedFile a = OpenReadOnly("A");
  KeyedFile b = OpenReadOnly("B");
  const KeyedFileRecord* b_record = b;
  for (int p : {1, 2}) ASSERT_NE(GetPage(*a, 1, p), nullptr);
  for (int p : {1, 2, 3}) ASSERT_NE(GetPage(*b, 1, p), nullptr);
  ASSERT_NE(GetPage(*a, 1, 3), nullptr);
  // A writable close releases its pages; a read-only one drops them. Either way they go.
  CloseKeyedFile(a);
  std::vector<int32_t> ring;
  for (const NodeView& n : RingFromLeastRecent()) ring.push_back(n.owner == b_record ? n.page : 0);
  // A's three nodes hold nothing now and B's keep their order.
  EXPECT_EQ(std::count(ring.begin(), ring.end(), 0), 5);
  std::vector<int32_t> b_pages;
  for (int32_t p : ring)
    if (p != 0) b_pages.push_back(p);
  EXPECT_EQ(b_pages, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(PoolInvariantsHold());
  CloseKeyedFile(b);

  // Writable close: flush with release touches the remaining owned nodes, so the freed ones
  // are at the least recently used end.
  KeyedFile w = nullptr;
  OpenKeyedFile(w, "A", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  KeyedFile r = OpenReadOnly("B");
  const KeyedFileRecord* r_record = r;
  ASSERT_NE(GetPage(*r, 1, 1), nullptr);
  ASSERT_NE(GetPage(*w, 1, 1), nullptr);
  ASSERT_NE(GetPage(*r, 1, 2), nullptr);
  ASSERT_NE(GetPage(*w, 1, 2), nullptr);
  CloseKeyedFile(w);
  ASSERT_TRUE(StoreOk);
  ring.clear();
  for (const NodeView& n : RingFromLeastRecent()) ring.push_back(n.owner == r_record ? n.page : 0);
  EXPECT_EQ(ring, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 2}));
  CloseKeyedFile(r);
}

TEST_F(StoreTest, EightBuffersWalkTwoThreeLevelIndexesLikeALargePool) {
  // Two indexes of three levels (13 pages each) walked in turn through 8 buffers.
  const std::vector<Entry> entries1 = NumberedEntries(26);
  std::vector<Entry> entries2;
  for (const Entry& e : entries1) entries2.push_back({"Z" + e.key, 100 + e.ref});
  IndexFile index({{10, false}, {12, true}});
  int32_t next_page = 1;
  index.SetRoot(1, index.BuildTree(1, entries1, 2, 3, next_page));
  next_page = 1;
  index.SetRoot(2, index.BuildTree(2, entries2, 2, 3, next_page));

  std::vector<std::pair<Entry, Entry>> results[2];
  uint32_t reads[2] = {0, 0};
  const uint32_t pools[2] = {8, 64};
  for (int run = 0; run < 2; ++run) {
    ResetEngineForTest();
    StartWithBuffers(pools[run]);
    WriteKeyedFile("W", DataFile(30, 2), index);
    KeyedFile file = OpenReadOnly("W");
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    ResetKeyCursor(file, 1);
    ResetKeyCursor(file, 2);
    for (;;) {
      Entry a{"", 0}, b{"", 0};
      NextKeyEntry(file, 1, a.ref, a.key);
      if (!StoreOk) break;
      NextKeyEntry(file, 2, b.ref, b.key);
      ASSERT_TRUE(StoreOk);
      results[run].push_back({a, b});
    }
    EXPECT_TRUE(PoolInvariantsHold());
    reads[run] = faulty.Count(pc::DosOp::kRead);
    CloseKeyedFile(file);
  }
  ASSERT_EQ(results[0].size(), 26u);
  for (size_t i = 0; i < 26; ++i) {
    EXPECT_EQ(results[0][i].first.key, entries1[i].key);
    EXPECT_EQ(results[0][i].second.key, entries2[i].key);
    EXPECT_EQ(results[0][i].second.ref, results[1][i].second.ref);
  }
  EXPECT_EQ(reads[1], 26u) << "a large pool reads each of the 26 pages once";
  EXPECT_GT(reads[0], reads[1]) << "8 buffers re-read evicted pages";
}

}  // namespace
}  // namespace store_test
