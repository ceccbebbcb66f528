// Damaged index and data files: each is refused with a status code; nothing crashes or hangs,
// and the handle stays usable.
#include <random>

#include "platform/bytes.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/page_buffers.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;
namespace fmt = store::format;

struct DamageCase {
  const char* name;
  std::function<void(IndexFile&)> damage;  // applied to index 1; index 2 stays sound
  int16_t lookup_error;                    // LookupKey of "K000", below every key, on index 1
};

// Index 1: three levels of fanout 2 over K001..K026; index 2: one sound leaf.
IndexFile SoundIndex() {
  IndexFile index({{10, false}, {10, false}});
  int32_t next_page = 1;
  index.SetRoot(1, index.BuildTree(1, NumberedEntries(26), 2, 3, next_page));
  index.SetPage(2, 1, 0, {{"SOUND", 9}});
  index.SetRoot(2, 1);
  return index;
}

TEST_F(StoreTest, DamagedIndexesAreRefusedWithAStatus) {
  StartWithBuffers(8);
  const DamageCase cases[] = {
      {"entry count 63", [](IndexFile& x) { pc::StoreU16(x.PageBytes(1, 1), 63); },
       status::kIndexUnusable},
      {"entry count 65535", [](IndexFile& x) { pc::StoreU16(x.PageBytes(1, 1), 0xFFFF); },
       status::kIndexUnusable},
      {"key length byte above L",
       [](IndexFile& x) { x.PageBytes(1, 1)[fmt::PackedEntryOffset(1, 10) + fmt::kEntryKey] = 11; },
       status::kIndexUnusable},
      {"root past the end of the file", [](IndexFile& x) { x.SetRoot(1, 500); },
       status::kShortRead},
      {"negative root", [](IndexFile& x) { x.SetRoot(1, -3); }, status::kIndexUnusable},
      {"child 0 is its own parent",
       [](IndexFile& x) { pc::StoreS32(x.PageBytes(1, 1) + fmt::kPageChild0, 1); },
       status::kIndexUnusable},
      {"a cycle two levels down",
       [](IndexFile& x) {
         // page 1 -> child 0 = page 2 -> child 0 = page 3 (a leaf); make the leaf point up.
         pc::StoreS32(x.PageBytes(1, 3) + fmt::kPageChild0, 1);
       },
       status::kIndexUnusable},
      {"child past the end",
       [](IndexFile& x) { pc::StoreS32(x.PageBytes(1, 2) + fmt::kPageChild0, 100000); },
       status::kShortRead},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFile index = SoundIndex();
    c.damage(index);
    WriteKeyedFile("D", DataFile(30, 2), index);
    KeyedFile file = OpenReadOnly("D");
    ASSERT_NE(file, nullptr);
    RecordRef ref = 0;
    LookupKey(file, 1, ref, "K000");
    EXPECT_EQ(StoreError, c.lookup_error);
    // Walks end with a status in bounded time.
    const std::vector<Entry> forward = WalkForward(file, 1);
    EXPECT_LE(forward.size(), 26u);
    EXPECT_NE(StoreError, 0);
    WalkBackward(file, 1);
    EXPECT_NE(StoreError, 0);
    // The handle still works for the sound index, and closes.
    LookupKey(file, 2, ref, "SOUND");
    EXPECT_TRUE(StoreOk);
    EXPECT_EQ(ref, 9);
    EXPECT_TRUE(PoolInvariantsHold());
    CloseKeyedFile(file);
    EXPECT_TRUE(StoreOk);
  }
}

TEST_F(StoreTest, TreeDeeperThanEightLevelsIsRefused) {
  StartWithBuffers(16);
  for (int height : {8, 9}) {
    IndexFile index({{6, false}});
    int32_t next_page = 1;
    const std::vector<Entry> entries = NumberedEntries((1 << height) - 1, 6);
    index.SetRoot(1, index.BuildTree(1, entries, 1, height, next_page));
    WriteKeyedFile("DEEP", DataFile(30, 1), index);
    KeyedFile file = OpenReadOnly("DEEP");
    RecordRef ref = 0;
    LookupKey(file, 1, ref, entries.front().key);  // the smallest key sits in the deepest leaf
    if (height == 8) {
      EXPECT_TRUE(StoreOk);
      EXPECT_EQ(WalkForward(file, 1).size(), entries.size());
    } else {
      EXPECT_EQ(StoreError, status::kIndexUnusable);
    }
    CloseKeyedFile(file);
  }
}

TEST_F(StoreTest, EmptyNonRootPageIsSteppedOver) {
  StartWithBuffers(8);
  IndexFile index({{10, false}});
  index.SetPage(1, 1, 2, {{"M", 1}}, {3});
  index.SetPage(1, 2, 0, {});
  index.SetPage(1, 3, 0, {{"Z", 2}});
  index.SetRoot(1, 1);
  WriteKeyedFile("E", DataFile(30, 1), index);
  KeyedFile file = OpenReadOnly("E");
  const std::vector<Entry> forward = WalkForward(file, 1);
  ASSERT_EQ(forward.size(), 2u);
  EXPECT_EQ(forward[0].key, "M");
  EXPECT_EQ(WalkBackward(file, 1).size(), 2u);
  RecordRef ref = 0;
  LookupKey(file, 1, ref, "A");
  EXPECT_EQ(StoreError, status::kKeyNotFound);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, IndexPageCutShort) {
  StartWithBuffers(8);
  IndexFile index({{10, false}});
  index.SetPage(1, 1, 0, NumberedEntries(5));
  index.SetRoot(1, 1);
  Bytes bytes = index.bytes();
  const int32_t group = index.GroupSize();
  struct Case {
    size_t keep;  // bytes of page 1 left in the file
    int16_t error;
  };
  // The meaningful part is 6 + 5 * 19 = 101 bytes; the rest of the page may be missing.
  for (const Case& c : {Case{101, 0}, Case{100, status::kShortRead}, Case{3, status::kShortRead}}) {
    WriteFileBytes("S.DAT", DataFile(30, 1));
    WriteFileBytes("S.DIX",
                   Bytes(bytes.begin(), bytes.begin() + group + static_cast<long>(c.keep)));
    KeyedFile file = OpenReadOnly("S");
    RecordRef ref = 0;
    LookupKey(file, 1, ref, "K003");
    EXPECT_EQ(StoreError, c.error) << c.keep;
    CloseKeyedFile(file);
  }
}

// Random damage to a sound file: every operation ends with some status, within bounds.
TEST_F(StoreTest, RandomlyDamagedFilesNeverCrash) {
  StartWithBuffers(8);
  const Bytes sound = SoundIndex().bytes();
  std::mt19937 random(20107);
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = sound;
    const int flips = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < flips; ++i) {
      // Most damage aimed at the page headers and key bytes, some anywhere.
      const size_t at =
          random() % 4 == 0 ? random() % bytes.size() : (1 + random() % 13) * 2368 + random() % 40;
      if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(random());
    }
    if (random() % 10 == 0) bytes.resize(random() % bytes.size());
    WriteFileBytes("X.DAT", DataFile(30, 2));
    WriteFileBytes("X.DIX", bytes);
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "X", kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
    if (file == nullptr) continue;
    WalkForward(file, 1);
    WalkBackward(file, 2);
    RecordRef ref = 0;
    for (const Entry& e : NumberedEntries(26)) LookupKey(file, 1, ref, e.key);
    std::string key = "K013";
    SeekKey(file, 1, ref, key);
    ASSERT_TRUE(PoolInvariantsHold()) << round;
    CloseKeyedFile(file);
    ASSERT_TRUE(StoreOk) << round;
  }
}

}  // namespace
}  // namespace store_test
