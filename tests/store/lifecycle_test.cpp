// Engine life cycle, the entry check, and the sizing of the buffer pool.
#include "platform/heap.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/page_buffers.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;

TEST_F(StoreTest, EveryOperationBeforeStartupFailsWith10455) {
  KeyedFile file = nullptr;
  RecordRef ref = 0;
  std::string key;
  uint8_t buffer[32];
  const KeySpec keys[] = {{10, 0}};
  // The file handle is null in all these calls, yet the error expected is the one for a missing
  // start-up and not the one for a bad handle. The start-up check therefore has to come first.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"StoreShutdown", [] { StoreShutdown(); }},
      {"CreateKeyedFile", [&] { CreateKeyedFile("X", 30, 1, keys); }},
      {"OpenKeyedFile",
       [&] { OpenKeyedFile(file, "X", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared); }},
      {"CloseKeyedFile", [&] { CloseKeyedFile(file); }},
      {"FlushKeyedFile", [&] { FlushKeyedFile(file); }},
      {"ReadRecord", [&] { ReadRecord(file, 1, buffer, false); }},
      {"ResetKeyCursor", [&] { ResetKeyCursor(file, 1); }},
      {"NextKeyEntry", [&] { NextKeyEntry(file, 1, ref, key); }},
      {"PrevKeyEntry", [&] { PrevKeyEntry(file, 1, ref, key); }},
      {"LookupKey", [&] { LookupKey(file, 1, ref, "A"); }},
      {"SeekKey", [&] { SeekKey(file, 1, ref, key); }},
  };
  for (const auto& [name, call] : calls) {
    call();
    EXPECT_FALSE(StoreOk) << name;
    EXPECT_EQ(StoreError, status::kNotInitialised) << name;
  }
  EXPECT_FALSE(FileExists("X.DAT"));
}

TEST_F(StoreTest, SecondStartupFailsAndKeepsThePool) {
  const int32_t first = StoreStartup(false, pc::kProgramHeapReserve, 0);
  ASSERT_TRUE(StoreOk);
  // A refused start returns 0 and must leave the running pool alone. The first count can be
  // compared with PoolSize directly because no expanded buffers were asked for, so its high word
  // is 0.
  EXPECT_EQ(StoreStartup(false, 0, 0), 0);
  EXPECT_EQ(StoreError, status::kAlreadyInitialised);
  EXPECT_EQ(PoolSize(), static_cast<uint32_t>(first));
  StoreShutdown();
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(PoolSize(), 0u);
  StoreShutdown();
  EXPECT_EQ(StoreError, status::kNotInitialised);
}

TEST_F(StoreTest, PoolSizingFollowsTheHeapBudget) {
  const uint32_t per_buffer = format::kBufferSize + format::kNodeHeapRounded;  // 5568
  struct Case {
    uint32_t budget;
    int32_t reserve;
    int32_t expected;  // conventional buffers, 0 for 10000
  };
  // Outside minimum mode the count is (budget - reserve) / 5568, rounded down, and a result below
  // 8 fails. 44544 bytes give 8 buffers, while 44536 give 7 and so error 10000. In the last case
  // 144536 bytes fall 8 short of 44544 + 100000.
  const Case cases[] = {
      // The program's own call: buffers until fewer than 75 568 bytes are free.
      {pc::kDefaultHeapBytes, 70000,
       static_cast<int32_t>((pc::kDefaultHeapBytes - 70000) / per_buffer)},
      {10 * per_buffer + 70000, 70000, 10},
      {8 * per_buffer, 0, 8},
      {8 * per_buffer - 8, 0, 0},      // fewer than 8: 10000
      {8 * per_buffer + 1000, -5, 8},  // a negative reserve counts as 0
      // Minimum mode: 2^30 + R builds just 8 buffers and leaves R.
      {pc::kDefaultHeapBytes, (1 << 30) + 100000, 8},
      {8 * per_buffer + 99992, (1 << 30) + 100000, 0},
  };
  for (const Case& c : cases) {
    // A successful case leaves the engine running; without the reset the next StoreStartup would
    // be refused as a second one.
    ResetEngineForTest();
    pc::HeapSetBudget(c.budget);
    const int32_t counts = StoreStartup(false, c.reserve, 0);
    if (c.expected == 0) {
      EXPECT_EQ(StoreError, status::kTooFewBuffers) << c.budget;
      EXPECT_EQ(pc::HeapMemAvail(), c.budget) << "nothing stays allocated";
      // A second attempt may be made.
      StoreStartup(false, 0, 0);
      // Without a reserve the budget of 144536 is now enough, while 44536 still is not.
      EXPECT_EQ(StoreOk, c.budget >= 8 * per_buffer);
    } else {
      EXPECT_TRUE(StoreOk) << c.budget;
      EXPECT_EQ(counts, c.expected) << c.budget << " " << c.reserve;
      EXPECT_TRUE(PoolInvariantsHold());
    }
  }
}

TEST_F(StoreTest, HandleChecksRejectNullClosedAndWrongKeyNumbers) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{10, 0}, {5, 1}};
  CreateKeyedFile("T", 30, 2, keys);
  ASSERT_TRUE(StoreOk);
  KeyedFile file = nullptr;
  OpenKeyedFile(file, "T", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  ASSERT_TRUE(StoreOk);

  RecordRef ref = 77;
  std::string key = "unchanged";
  // With two indexes the valid key numbers are 1 and 2, so 0 and 3 are the nearest wrong ones. A
  // refused call must leave the caller's ref and key as they were.
  for (int k : {0, 3, -1}) {
    NextKeyEntry(file, k, ref, key);
    EXPECT_EQ(StoreError, status::kBadKeyNumber) << k;
    EXPECT_EQ(ref, 77);
    EXPECT_EQ(key, "unchanged");
  }
  // Closing nulls the variable passed in and no other copy, so one is kept to try the stale
  // pointer.
  KeyedFile copy = file;
  CloseKeyedFile(file);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(file, nullptr);
  CloseKeyedFile(file);  // the variable is null now
  EXPECT_EQ(StoreError, status::kBadHandle);
  KeyedFile never = nullptr;
  ResetKeyCursor(never, 1);
  EXPECT_EQ(StoreError, status::kBadHandle);
  // A copy of the pointer to the closed (and freed) record is refused without being read.
  ResetKeyCursor(copy, 1);
  EXPECT_EQ(StoreError, status::kBadHandle);
  // This record is live memory but no open has registered it, so a non-null pointer alone must not
  // be accepted.
  KeyedFileRecord never_opened;
  ResetKeyCursor(&never_opened, 1);
  EXPECT_EQ(StoreError, status::kBadHandle);
}

TEST_F(StoreTest, ShutdownClosesEveryOpenFile) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{10, 0}};
  CreateKeyedFile("A", 30, 1, keys);
  CreateKeyedFile("B", 30, 0, {});
  KeyedFile a = nullptr;
  KeyedFile b = nullptr;
  OpenKeyedFile(a, "A", kReadWrite, kNotReadOnly2, kJournal, kNotShared);
  OpenKeyedFile(b, "B", kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
  ASSERT_EQ(g_engine.open_files.size(), 2u);
  StoreShutdown();
  EXPECT_TRUE(StoreOk);
  EXPECT_TRUE(g_engine.open_files.empty());
  EXPECT_FALSE(g_engine.initialised);
  // Total free memory equals the largest free block, so the heap is in one piece again with
  // nothing left allocated in the middle.
  EXPECT_EQ(pc::HeapMemAvail(), pc::HeapMaxAvail());
}

}  // namespace
}  // namespace store_test
