// The bracket around operations with buffers in expanded memory, close failures, and opens and
// replays failing at every DOS call.
#include "platform/bytes.h"
#include "platform/dos_fault.h"
#include "platform/heap.h"
#include "store/ems_hooks.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/page_buffers.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;
namespace fmt = store::format;
namespace de = pc::dos_error;

// A stand-in expanded-memory heap: blocks are host arrays; it records what the pool asks.
struct FakeExpanded {
  // The fake's state is static because its functions go into a table without an object to work on.
  // It outlives a test, so Reset has to run before each use.
  static inline std::vector<std::vector<uint8_t>> blocks;
  static inline int saves = 0;
  static inline int restores = 0;
  static inline int maps = 0;
  static inline uint32_t limit = 0;
  static inline std::function<void()> on_map;

  // Block numbers start at 1 because 0 reports that there is no room. With a limit of 8 the calls
  // return 1 to 8 and then 0. Free gives nothing back, so released blocks go on counting until
  // Reset.
  static uint32_t Allocate(uint32_t bytes) {
    if (blocks.size() >= limit) return 0;
    blocks.emplace_back(bytes);
    return static_cast<uint32_t>(blocks.size());
  }
  static void Free(uint32_t, uint32_t) {}
  // The hook runs while a store operation is reaching for a page, which lets a test step in there.
  // The pointer returned stays valid when Allocate grows blocks, because moving the inner vectors
  // keeps their storage.
  static uint8_t* Map(uint32_t block) {
    ++maps;
    if (on_map) on_map();
    return blocks[block - 1].data();
  }
  static int Save() { return ++saves; }
  static void Restore(int) { ++restores; }
  static void Reset(uint32_t block_limit) {
    blocks.clear();
    saves = restores = maps = 0;
    limit = block_limit;
    on_map = nullptr;
  }
};

const ExpandedMemoryHeap kFakeHeap = {FakeExpanded::Allocate, FakeExpanded::Free,
                                      FakeExpanded::Map,      FakeExpanded::Save,
                                      FakeExpanded::Restore,  nullptr};

class ExpandedTest : public StoreTest {
 protected:
  // The registration is global; left in place, a later test asking for expanded buffers would get
  // the fake's.
  void TearDown() override {
    SetExpandedMemoryHeap(nullptr);
    StoreTest::TearDown();
  }
};

TEST_F(ExpandedTest, StartupCountsExpandedBuffersInTheHighWord) {
  FakeExpanded::Reset(20);
  SetExpandedMemoryHeap(&kFakeHeap);
  // Beyond the reserve of 20000 this pays for ten conventional buffers. The nodes of the 12
  // expanded buffers come out of the same heap and cost one of the ten, so 9 are left.
  pc::HeapSetBudget(10 * (fmt::kBufferSize + 32) + 20000);
  const int32_t counts = StoreStartup(false, 20000, 12);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(counts >> 16, 12);
  EXPECT_EQ(counts & 0xFFFF, 9) << "the expanded buffers' nodes took heap too";
  EXPECT_EQ(FakeExpanded::saves, FakeExpanded::restores);
  StoreShutdown();

  // Without an expanded-memory heap the count asked for is taken as 0.
  SetExpandedMemoryHeap(nullptr);
  EXPECT_EQ(StoreStartup(false, 20000, 12) >> 16, 0);
}

TEST_F(ExpandedTest, OperationsSaveTheMappingOnceAndRejectNestedCalls) {
  FakeExpanded::Reset(8);
  SetExpandedMemoryHeap(&kFakeHeap);
  pc::HeapSetBudget(200000);
  // Minimum mode with 8 expanded buffers adds no conventional one, so pages have to be reached
  // through Map. The result is 8 << 16 = 524288.
  ASSERT_EQ(StoreStartup(false, 1 << 30, 8), 8 << 16);
  IndexFile index({{10, false}});
  int32_t next_page = 1;
  // Two keys a page in three full levels make 2 + 6 + 18 = 26 entries. K001 is the first key and
  // so lies in a leaf, and the way to it takes one page from each level.
  index.SetRoot(1, index.BuildTree(1, NumberedEntries(26), 2, 3, next_page));
  WriteKeyedFile("E", DataFile(30, 1), index);
  KeyedFile file = OpenReadOnly("E");
  // Start-up and opening may save the mapping too, so the count starts again here.
  FakeExpanded::saves = FakeExpanded::restores = 0;

  RecordRef ref = 0;
  LookupKey(file, 1, ref, "K001");  // three pages, three maps, one save
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(FakeExpanded::saves, 1);
  EXPECT_EQ(FakeExpanded::restores, 1);
  EXPECT_FALSE(g_engine.call_in_progress);

  // A store call made while another runs (as from an interrupt handler) is refused.
  int16_t nested_error = 0;
  bool nested_flag_kept = false;
  bool armed = true;
  FakeExpanded::on_map = [&] {
    if (!armed) return;
    // Cleared before the nested call, so the hook does nothing on later maps of the running
    // operation.
    armed = false;
    RecordRef inner = 0;
    LookupKey(file, 1, inner, "K002");
    nested_error = StoreError;
    nested_flag_kept = g_engine.call_in_progress;
    // The refused call has left its error in the global status. It is cleared so that the check of
    // StoreOk below speaks for the outer call.
    ResetStatus();
  };
  std::string key;
  ResetKeyCursor(file, 1);
  NextKeyEntry(file, 1, ref, key);
  FakeExpanded::on_map = nullptr;
  EXPECT_EQ(nested_error, status::kCallInProgress);
  EXPECT_TRUE(nested_flag_kept);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(key, "K001");
  EXPECT_FALSE(g_engine.call_in_progress);
  CloseKeyedFile(file);
  EXPECT_TRUE(StoreOk);
}

TEST_F(StoreTest, FailingCloseStillFreesTheHandle) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{10, 0}};
  CreateKeyedFile("F", 30, 1, keys);
  KeyedFile file = OpenReadOnly("F");
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  // Even when DOS refuses the close, the handle has to be given up: the caller's variable becomes
  // null and the file leaves the list, or a later shutdown would try to close it again.
  faulty.FailEvery(pc::DosOp::kClose, de::kInvalidHandle);
  CloseKeyedFile(file);
  EXPECT_EQ(StoreError, status::kCloseFailed);
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(g_engine.open_files.empty());
}

TEST_F(StoreTest, ShutdownReportsTheFirstFailedCloseAndStaysInitialised) {
  StartWithBuffers(8);
  CreateKeyedFile("A", 30, 0, {});
  CreateKeyedFile("B", 30, 0, {});
  KeyedFile a = nullptr;
  OpenKeyedFile(a, "A", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  a->descriptors[0].header_changed = true;  // writable and changed: its close writes the header
  KeyedFile b = OpenReadOnly("B");
  {
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    // Failing writes hit A, whose changed header must go out, and not B, which is read-only.
    // Shutdown still goes on to close B and reports A's error. Once faulty is out of scope, the
    // second shutdown can write the header and finish.
    faulty.FailEvery(pc::DosOp::kWrite, de::kGeneralFailure);
    StoreShutdown();
    EXPECT_EQ(StoreError, status::kDosError);
    EXPECT_TRUE(g_engine.initialised);
    ASSERT_EQ(g_engine.open_files.size(), 1u) << "B closed, A stays open";
    EXPECT_EQ(g_engine.open_files[0], a);
  }
  StoreShutdown();
  EXPECT_TRUE(StoreOk);
  EXPECT_FALSE(g_engine.initialised);
  (void)b;
}

// Opening with the journal option, failing at DOS call n: no handle, nothing left open, and the
// journal this open created is gone again.
TEST_F(StoreTest, OpenFailingAtEveryCallLeavesNothingBehind) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{10, 0}, {12, 1}};
  CreateKeyedFile("O", 30, 2, keys);
  const Bytes data = ReadFileBytes("O.DAT");
  uint32_t n = 1;
  for (;; ++n) {
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    // Each round uses a fresh FaultyDos and fails one call later than the round before. The loop
    // ends at the first n for which the open succeeds, and the limit of 100 stops it if that never
    // happens.
    faulty.FailCall(n, de::kGeneralFailure);
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "O", kReadWrite, kNotReadOnly2, kJournal, kNotShared);
    if (StoreOk) {
      CloseKeyedFile(file);
      break;
    }
    EXPECT_EQ(file, nullptr) << n;
    EXPECT_TRUE(g_engine.open_files.empty()) << n;
    EXPECT_FALSE(FileExists("O.DIA")) << n;
    EXPECT_EQ(ReadFileBytes("O.DAT"), data) << n;
    ASSERT_LT(n, 100u);
  }
  // Guards against a loop that tests next to nothing: calls 1 to 6 at least must have made the
  // open fail.
  EXPECT_GT(n, 6u);
}

// A replay failing at any call leaves a journal that a later open replays to the same result.
TEST_F(StoreTest, ReplayFailingAtEveryCallCanBeRepeated) {
  StartWithBuffers(8);
  IndexFile index({{10, false}});
  index.SetPage(1, 1, 0, {{"OLD", 1}});
  index.SetRoot(1, 1);
  Bytes journal = JournalMarker();
  AppendPageImage(journal, 1, 10, 2, 0, {{"NEW", 5}});
  AppendHeaderImage(journal, 1, -1, 0, 0, fmt::PageSize(10), 2, 0, 0, fmt::kJournalNoChainLink);
  // In the data header, slot 2 heads the free chain, one slot is free and 7 are in use. The link
  // -1 goes into the first four bytes of slot 2, where ReadRecord finds it below.
  AppendHeaderImage(journal, 0, 2, 1, 7, 30, 1, 0, 0, -1);
  AppendEndRecord(journal);

  uint32_t n = 1;
  for (;; ++n) {
    // The round before has changed the files and its replay has deleted the journal, so all three
    // are written again.
    WriteKeyedFile("Y", DataFile(30, 1, 3), index);
    WriteFileBytes("Y.DIA", journal);
    bool failed = false;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.FailCall(n, de::kGeneralFailure);
      KeyedFile file = nullptr;
      OpenKeyedFile(file, "Y", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
      // Taken before the close, which sets the status anew. The loop is left after the checks, so
      // the round without a failure is checked too.
      failed = !StoreOk;
      if (file != nullptr) CloseKeyedFile(file);
    }
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "Y", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
    ASSERT_TRUE(StoreOk) << n << " " << StoreError;
    RecordRef ref = 0;
    LookupKey(file, 1, ref, "NEW");
    EXPECT_EQ(ref, 5) << n;
    uint8_t record[30];
    ReadRecord(file, 2, record, false);
    EXPECT_EQ(pc::LoadS32(record), -1) << n;
    CloseKeyedFile(file);
    const Bytes header = ReadFileBytes("Y.DAT");
    EXPECT_EQ(pc::LoadS32(&header[fmt::kDataFreeHead]), 2) << n;
    EXPECT_EQ(pc::LoadS32(&header[fmt::kDataUsedCount]), 7) << n;
    EXPECT_FALSE(FileExists("Y.DIA")) << n;
    if (!failed) break;
    ASSERT_LT(n, 100u);
  }
  EXPECT_GT(n, 10u);
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

TEST_F(StoreTest, FlushOfAnUnchangedFileTouchesNothing) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{10, 0}};
  CreateKeyedFile("U", 30, 1, keys);
  KeyedFile file = nullptr;
  OpenKeyedFile(file, "U", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  FlushKeyedFile(file);
  EXPECT_TRUE(StoreOk);
  // faulty was installed after the open, so the count covers the flush alone.
  EXPECT_EQ(faulty.Calls(), 0u);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, TwoHandlesOnOneFileHaveTheirOwnCursors) {
  StartWithBuffers(8);
  IndexFile index({{10, false}});
  index.SetPage(1, 1, 0, NumberedEntries(3));
  index.SetRoot(1, 1);
  WriteKeyedFile("T", DataFile(30, 1), index);
  KeyedFile a = OpenReadOnly("T");
  KeyedFile b = OpenReadOnly("T");
  ASSERT_NE(a, b);
  RecordRef ref = 0;
  std::string key;
  ResetKeyCursor(a, 1);
  ResetKeyCursor(b, 1);
  NextKeyEntry(a, 1, ref, key);
  NextKeyEntry(a, 1, ref, key);
  // a has moved two entries on; with a shared cursor b would read K003 here instead of K001.
  NextKeyEntry(b, 1, ref, key);
  EXPECT_EQ(key, "K001");
  NextKeyEntry(a, 1, ref, key);
  EXPECT_EQ(key, "K003");
  CloseKeyedFile(a);
  NextKeyEntry(b, 1, ref, key);
  EXPECT_EQ(key, "K002") << "closing one handle leaves the other's pages and cursor alone";
  CloseKeyedFile(b);
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// The three ways a file reaches the disk: DOS commit; on DOS before 3.30 (or when commit fails)
// closing a duplicate handle; without a handle to spare, closing and reopening the file.
TEST_F(StoreTest, CommitFallsBackToDuplicateThenReopen) {
  struct Case {
    pc::DosVersion version;
    bool fail_commit;
    bool fail_duplicate;
    uint32_t commits, duplicates;
    bool reopens;
  };
  // The 3s are the data file, the index and the journal. DOS 3.20 goes straight to duplicates.
  // Where commit fails it is still tried for each file before the duplicate, so a failure does not
  // switch it off for the next file.
  const Case cases[] = {
      {{5, 0}, false, false, 3, 0, false},
      {{3, 20}, false, false, 0, 3, false},
      {{5, 0}, true, false, 3, 3, false},
      {{5, 0}, true, true, 3, 3, true},
  };
  for (const Case& c : cases) {
    ResetEngineForTest();
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    faulty.SetVersion(c.version);
    StartWithBuffers(8);
    IndexFile index({{10, false}});
    WriteKeyedFile("K", DataFile(30, 1, 2), index);
    Bytes journal = JournalMarker();
    AppendHeaderImage(journal, 0, -1, 0, 9, 30, 1, 0, 0, fmt::kJournalNoChainLink);
    AppendEndRecord(journal);
    WriteFileBytes("K.DIA", journal);
    if (c.fail_commit) faulty.FailEvery(pc::DosOp::kCommit, de::kInvalidFunction);
    if (c.fail_duplicate) faulty.FailEvery(pc::DosOp::kDuplicate, de::kTooManyOpenFiles);
    // Calls made while starting up are dropped, so the counts below belong to the open and its
    // replay.
    faulty.ResetCounters();
    KeyedFile file = nullptr;
    // The replay commits data, index, journal.
    OpenKeyedFile(file, "K", kReadWrite, kNotReadOnly2, kJournal, kNotShared);
    ASSERT_TRUE(StoreOk) << StoreError;
    EXPECT_EQ(faulty.Count(pc::DosOp::kCommit), c.commits);
    EXPECT_EQ(faulty.Count(pc::DosOp::kDuplicate), c.duplicates);
    // Reopening shows as opens beyond the journal's and the two files' own.
    EXPECT_EQ(faulty.Count(pc::DosOp::kOpen) > 3, c.reopens);
    faulty.Clear();
    EXPECT_EQ(ReadFileBytes("K.DIA").size(), 1u);
    CloseKeyedFile(file);
    EXPECT_TRUE(StoreOk);
    // The 9 comes from the journal's header image, so the replayed value must reach the data file
    // by whichever way was taken.
    EXPECT_EQ(pc::LoadS32(&ReadFileBytes("K.DAT")[fmt::kDataUsedCount]), 9);
  }
}

}  // namespace
}  // namespace store_test
