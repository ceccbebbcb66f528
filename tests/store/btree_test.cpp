// Key order, duplicates, and the cursor operations at both ends of an index.
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;

// An index of one leaf page holding `entries` (sorted as the file must have them).
KeyedFile OpenOneLeaf(StoreTest* test, const std::vector<Entry>& entries, bool duplicates,
                      int key_length = 10) {
  (void)test;
  IndexFile index({{key_length, duplicates}});
  // With no entries, neither a page nor a root is set; EmptyIndexCodes tests the index in that
  // state.
  if (!entries.empty()) {
    index.SetPage(1, 1, 0, entries);
    index.SetRoot(1, 1);
  }
  // Every call writes the same two files, so a test closes its file before it calls this again, as
  // CursorStepsAtBothEnds does.
  WriteFileBytes("L.DAT", DataFile(30, 1));
  WriteFileBytes("L.DIX", index.bytes());
  KeyedFile file = nullptr;
  OpenKeyedFile(file, "L", kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
  // ASSERT_TRUE needs a function that returns void, so a failed open is only reported here and the
  // test goes on with the returned file.
  EXPECT_TRUE(StoreOk) << StoreError;
  return file;
}

TEST_F(StoreTest, KeysCompareAsUnsignedBytesShorterFirst) {
  StartWithBuffers(8);
  // Sorted the way the engine must sort them.
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would end at the first one. Entry 11 has
  // seven zeros after AB, entry 12 has six and then a 1, so the ninth byte decides, 0 before 1,
  // although key 11 is the longer. The refs do not rise with the keys, so an entry found by
  // mistake shows.
  const std::vector<Entry> sorted = {{"", 9},
                                     {"AB", 1},
                                     {"AB\0"s, 10},
                                     {"AB\0\0\0\0\0\0\0X"s, 11},
                                     {"AB\0\0\0\0\0\0\1"s, 12},
                                     {"ABC", 2},
                                     {"B", 3},
                                     {"a", 4},
                                     {"a\x7f", 5},
                                     {"a\x80", 6},
                                     {"\xff", 7}};
  KeyedFile file = OpenOneLeaf(this, sorted, false);
  for (const Entry& e : sorted) {
    RecordRef ref = -1;
    LookupKey(file, 1, ref, e.key);
    EXPECT_TRUE(StoreOk) << e.key;
    EXPECT_EQ(ref, e.ref) << e.key;
  }
  // The last two are AB with two and with seven zeros, both prefixes of stored keys: a comparison
  // that padded short keys with zeros would take them for AB.
  const std::string misses[] = {"A", "ABD", "b", "a\x81", "AB ", "AB\0\0"s, "AB\0\0\0\0\0\0\0"s};
  for (const std::string& key : misses) {
    // No entry has ref -1, so the check for 0 below proves that a miss writes ref.
    RecordRef ref = -1;
    LookupKey(file, 1, ref, key);
    EXPECT_EQ(StoreError, status::kKeyNotFound) << key;
    EXPECT_EQ(ref, 0);
  }
  CloseKeyedFile(file);
}

TEST_F(StoreTest, DuplicatesAreOrderedByRecordRef) {
  StartWithBuffers(8);
  KeyedFile file = OpenOneLeaf(this, {{"J", 1}, {"K", 3}, {"K", 7}, {"L", 2}}, true);
  RecordRef ref = 0;
  // Two entries match; the lookup stops at the lower ref, 3, and the step after it reaches 7.
  LookupKey(file, 1, ref, "K");
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(ref, 3);
  std::string key;
  NextKeyEntry(file, 1, ref, key);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(ref, 7);
  EXPECT_EQ(key, "K");

  // A miss in a duplicates index leaves the cursor on the next larger entry.
  LookupKey(file, 1, ref, "JZ");
  EXPECT_EQ(StoreError, status::kKeyNotFound);
  EXPECT_EQ(ref, 3) << "the RecordRef of the entry the step moved to";
  // JZ falls between J and K, so the miss stopped on K with ref 3 and this step goes on to 7.
  // Without duplicates, the step after a miss returns the entry above itself.
  NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(ref, 7);
  // M is above every entry, so there is none to stop on and ref becomes 0.
  LookupKey(file, 1, ref, "M");
  EXPECT_EQ(StoreError, status::kKeyNotFound);
  EXPECT_EQ(ref, 0);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, CursorStepsAtBothEnds) {
  StartWithBuffers(8);
  KeyedFile file = OpenOneLeaf(this, {{"A", 1}, {"B", 2}, {"C", 3}}, false);
  RecordRef ref = 0;
  std::string key;
  // First step after opening searches the caller's (empty) key: the first entry.
  NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, "A");
  LookupKey(file, 1, ref, "C");
  NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kEndOfIndex);
  EXPECT_EQ(key, "A") << "nothing copied at the end";
  NextKeyEntry(file, 1, ref, key);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(key, "A") << "the step after the end starts over";
  // The cursor is on A again, so nothing lies before it; the next backward step then starts over
  // from the last entry.
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kBeginningOfIndex);
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, "C");
  // The cursor stands on C here; without the reset the backward step would give B.
  ResetKeyCursor(file, 1);
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, "C") << "backward from a reset cursor: the last entry";
  // A miss leaves the cursor at the search position: the next step gives the entry above.
  LookupKey(file, 1, ref, "AA");
  NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, "B");
  CloseKeyedFile(file);

  // Unpositioned backward step: the largest entry below the caller's key, or 10260.
  file = OpenOneLeaf(this, {{"A", 1}, {"B", 2}, {"C", 3}}, false);
  // Reopening leaves the cursor without a position, so key is input here as well as output: BB
  // lies between B and C.
  key = "BB";
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, "B");
  CloseKeyedFile(file);
  file = OpenOneLeaf(this, {{"A", 1}, {"B", 2}, {"C", 3}}, false);
  // The character 0 (48) sorts before A (65), so no entry lies below it.
  key = "0";
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kBeginningOfIndex);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, SeekKeyCases) {
  StartWithBuffers(8);
  KeyedFile file = OpenOneLeaf(this, {{"BB", 1}, {"DD", 2}}, false);
  struct Case {
    std::string key;
    int16_t error;
    RecordRef ref;
    std::string key_after;
  };
  // C lies between BB and DD and moves up to DD. For E, beyond the last key, ref becomes 0 and the
  // key stays as it was.
  const Case cases[] = {{"A", 0, 1, "BB"},
                        {"BB", 0, 1, "BB"},
                        {"C", 0, 2, "DD"},
                        {"DD", 0, 2, "DD"},
                        {"E", status::kNoKeyAtOrAfter, 0, "E"}};
  for (const Case& c : cases) {
    // SeekKey writes the key it found into its argument, so each case works on a copy.
    std::string key = c.key;
    RecordRef ref = -1;
    SeekKey(file, 1, ref, key);
    EXPECT_EQ(StoreError, c.error) << c.key;
    EXPECT_EQ(ref, c.ref) << c.key;
    EXPECT_EQ(key, c.key_after) << c.key;
  }
  CloseKeyedFile(file);
}

TEST_F(StoreTest, EmptyIndexCodes) {
  StartWithBuffers(8);
  KeyedFile file = OpenOneLeaf(this, {}, false);
  RecordRef ref = 0;
  std::string key;
  // On an empty index each step fails with the code of the end it was heading for.
  NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kEndOfIndex);
  PrevKeyEntry(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kBeginningOfIndex);
  LookupKey(file, 1, ref, "X");
  EXPECT_EQ(StoreError, status::kKeyNotFound);
  SeekKey(file, 1, ref, key);
  EXPECT_EQ(StoreError, status::kNoKeyAtOrAfter);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, MultiLevelTreesWalkAndLookUpEveryEntry) {
  StartWithBuffers(64);
  struct Case {
    int fanout;
    int height;
    int key_length;
  };
  // (fanout + 1)^height - 1 entries each: 3 levels of 2, 2 levels of 62, 4 levels of 3 with
  // the longest keys (nothing moves when unpacking).
  const Case cases[] = {{2, 3, 4}, {62, 2, 5}, {3, 4, 80}, {1, 8, 6}};
  for (const Case& c : cases) {
    int n = 1;
    // A full page of fanout entries has fanout + 1 children. For fanout 2 and height 3, n becomes
    // 27, and the 26 entries fill 1 + 3 + 9 = 13 pages. The last two cases need 85 and 255 pages,
    // more than the 64 buffers, so their walks replace pages too.
    for (int i = 0; i < c.height; ++i) n *= c.fanout + 1;
    const std::vector<Entry> entries = NumberedEntries(n - 1, std::min(c.key_length, 6));
    IndexFile index({{c.key_length, false}});
    int32_t next_page = 1;
    index.SetRoot(1, index.BuildTree(1, entries, c.fanout, c.height, next_page));
    WriteFileBytes("M.DAT", DataFile(30, 1));
    WriteFileBytes("M.DIX", index.bytes());
    KeyedFile file = OpenReadOnly("M");
    const std::vector<Entry> forward = WalkForward(file, 1);
    // The loop below indexes both walks by the size of entries, so a walk of another length must
    // end the test here.
    ASSERT_EQ(forward.size(), entries.size()) << c.fanout;
    std::vector<Entry> backward = WalkBackward(file, 1);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(forward[i].key, entries[i].key);
      EXPECT_EQ(forward[i].ref, entries[i].ref);
      EXPECT_EQ(backward[i].key, entries[i].key);
      RecordRef ref = 0;
      LookupKey(file, 1, ref, entries[i].key);
      EXPECT_EQ(ref, entries[i].ref) << entries[i].key;
    }
    // The next case writes M.DAT and M.DIX anew, so the file is closed first.
    CloseKeyedFile(file);
  }
}

}  // namespace
}  // namespace store_test
