// Page buffers in expanded memory: the same walks and lookups with 8 buffers all in expanded
// memory, a mix, and none; the mapping context put back after every operation; a store call
// made while another runs refused with 10446.
#include <gtest/gtest.h>

#include <algorithm>

#include "ems_fixture.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "store/ems_heap.h"
#include "store/ems_hooks.h"
#include "store/format.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace {

using namespace store_test;
using store::KeyedFile;
using store::RecordRef;

// Whatever is added to this bit is heap to leave free, so kMinimumMode + 1000 keeps 1000 bytes.
// Buffers in expanded memory count towards the 8: with 3 asked for there, 5 more are made in the
// heap.
constexpr int32_t kMinimumMode = 1 << 30;  // a reserve of 2^30 + R: the minimum of 8 buffers

class EmsPoolTest : public StoreTest {
 protected:
  // The exit hooks, the expanded-memory heap and the error log are global, so what an earlier test
  // left is cleared first. The driver has to be installed before EmsHeapSetUp, which builds the
  // heap on it. A failure in either stops the test, as the buffer counts expected later depend on
  // both.
  void SetUp() override {
    StoreTest::SetUp();
    pc::ResetExitHooksForTest();
    store::EmsHeapRelease();
    ErrorLog().clear();
    store::SetEmsErrorCallback(CollectError);
    ASSERT_TRUE(pc::InstallEmsDriver(100));
    ASSERT_TRUE(store::EmsHeapSetUp());
  }
  // The heap is released while its driver is still installed. The callback goes after both, so an
  // error reported on the way still reaches the log.
  void TearDown() override {
    StoreTest::TearDown();
    store::EmsHeapRelease();
    pc::RemoveEmsDriver();
    store::SetEmsErrorCallback(nullptr);
    pc::ResetExitHooksForTest();
  }
  // Two indexes of three levels: walking one evicts the other's pages from 8 buffers.
  void WriteTwoIndexFile() {
    // With 9 keys a page and 10 children, three full levels hold 9 + 90 + 900 = 999 entries, which
    // is 10 * 10 * 10 - 1. That makes 1 + 10 + 100 = 111 pages for an index, far more than 8
    // buffers can keep.
    entries_ = NumberedEntries(10 * 10 * 10 - 1, 5);
    IndexFile index({{5, false}, {5, false}});
    int32_t next_page = 1;
    index.SetRoot(1, index.BuildTree(1, entries_, 9, 3, next_page));
    index.SetRoot(2, index.BuildTree(2, entries_, 9, 3, next_page));
    WriteKeyedFile("BIG", DataFile(30, 2), index);
  }
  std::vector<Entry> entries_;
};

struct WalkResult {
  std::vector<Entry> forward1, backward2, forward2;
  std::vector<RecordRef> lookups;
  std::vector<std::string> seeks;
};

// Runs one fixed sequence of calls and records the results without judging them, so that runs with
// differently placed buffers can be compared value by value.
WalkResult Exercise(KeyedFile file, const std::vector<Entry>& entries) {
  WalkResult r;
  r.forward1 = WalkForward(file, 1);
  r.backward2 = WalkBackward(file, 2);
  // The step of 7 is odd, so i % 2 changes on each turn: i = 0 looks up in index 1 and seeks in
  // index 2, i = 7 does the reverse. Both trees thus keep competing for the buffers. The 999
  // entries give 143 turns.
  for (size_t i = 0; i < entries.size(); i += 7) {
    RecordRef ref = 0;
    store::LookupKey(file, 1 + int(i % 2), ref, entries[i].key);
    r.lookups.push_back(ref);
    std::string key = entries[i].key.substr(0, 3);
    store::SeekKey(file, 2 - int(i % 2), ref, key);
    r.seeks.push_back(key + "/" + std::to_string(ref));
  }
  r.forward2 = WalkForward(file, 2);
  return r;
}

TEST_F(EmsPoolTest, SameResultsWithBuffersInExpandedMemoryAMixAndNone) {
  WriteTwoIndexFile();
  struct Case {
    uint16_t expanded;
    int32_t counts;
  };
  // The first case, without expanded memory, is the baseline. Expanded buffers are counted in the
  // high word and conventional ones in the low word, so 3 and 5 come back as 196613. Asking for 20
  // already exceeds the minimum of 8, and no conventional buffer is added.
  const Case cases[] = {{0, 8}, {8, 8 << 16}, {3, 3 << 16 | 5}, {20, 20 << 16}};
  std::vector<WalkResult> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expanded);
    int32_t counts = store::StoreStartup(false, kMinimumMode + 1000, c.expanded);
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    ASSERT_EQ(counts, c.counts);
    KeyedFile file = OpenReadOnly("BIG");
    runs.push_back(Exercise(file, entries_));
    store::CloseKeyedFile(file);
    store::StoreShutdown();
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    EXPECT_EQ(store::EmsHeapFreeBlocks().size(), 96u) << "every buffer went back to the heap";
    for (int s = 1; s <= 8; ++s) EXPECT_FALSE(store::EmsHeapSlot(s).saved) << "context slot " << s;
    EXPECT_TRUE(ErrorLog().empty());
  }
  // The baseline is checked against the entries written before the other runs are compared with
  // it; otherwise four equally wrong runs would pass. The backward walk is read from its end, so
  // entry 0 is expected at position 998.
  ASSERT_EQ(runs[0].forward1.size(), entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    ASSERT_EQ(runs[0].forward1[i].key, entries_[i].key);
    ASSERT_EQ(runs[0].backward2[entries_.size() - 1 - i].ref, entries_[i].ref);
  }
  for (size_t r = 1; r < runs.size(); ++r) {
    // Given both end iterators, std::equal also returns false for walks of different lengths and
    // does not read past the shorter one.
    EXPECT_TRUE(std::equal(
        runs[r].forward1.begin(), runs[r].forward1.end(), runs[0].forward1.begin(),
        runs[0].forward1.end(),
        [](const Entry& a, const Entry& b) { return a.key == b.key && a.ref == b.ref; }));
    EXPECT_EQ(runs[r].forward2.size(), runs[0].forward2.size());
    EXPECT_EQ(runs[r].lookups, runs[0].lookups);
    EXPECT_EQ(runs[r].seeks, runs[0].seeks);
  }
}

TEST_F(EmsPoolTest, MappingContextIsPutBackAfterEveryOperation) {
  WriteTwoIndexFile();
  store::StoreStartup(false, kMinimumMode, 8);
  ASSERT_TRUE(store::StoreOk);
  KeyedFile file = OpenReadOnly("BIG");
  // Taken once the file is open, so that the effects of start-up and opening belong to the
  // expected state.
  const auto occupancy = store::EmsHeapOccupancy();
  const uint8_t order = store::EmsHeapOrder();
  for (int i = 0; i < 50; ++i) {
    RecordRef ref = 0;
    std::string key;
    store::NextKeyEntry(file, 1 + i % 2, ref, key);
    ASSERT_TRUE(store::StoreOk);
    ASSERT_EQ(store::EmsHeapOccupancy(), occupancy);
    ASSERT_EQ(store::EmsHeapOrder(), order);
    for (int s = 1; s <= 8; ++s) ASSERT_FALSE(store::EmsHeapSlot(s).saved) << s;
  }
  store::CloseKeyedFile(file);
  store::StoreShutdown();
  EXPECT_TRUE(ErrorLog().empty());
}

// A DOS table whose reads make a second store call, as an interrupt handler calling the store
// in the middle of an operation would.
class ReentrantDos : public pc::DosServices {
 public:
  explicit ReentrantDos(pc::DosServices& host) : host_(host) {}
  uint16_t Create(const char* p, pc::DosHandle& h) override { return host_.Create(p, h); }
  uint16_t CreateNew(const char* p, pc::DosHandle& h) override { return host_.CreateNew(p, h); }
  uint16_t Open(const char* p, uint8_t a, pc::DosHandle& h) override { return host_.Open(p, a, h); }
  uint16_t Close(pc::DosHandle h) override { return host_.Close(h); }
  uint16_t Delete(const char* p) override { return host_.Delete(p); }
  uint16_t Seek(pc::DosHandle h, uint8_t o, int32_t off, uint32_t& pos) override {
    return host_.Seek(h, o, off, pos);
  }
  uint16_t Read(pc::DosHandle h, void* b, uint16_t n, uint16_t& done) override {
    // file is cleared before LookupKey because that call may read pages itself and come back into
    // this method; with file still set it would recurse. The host's read follows, so the outer
    // caller's buffer is filled after the nested call has ended.
    if (file != nullptr && nested_error == 0) {
      KeyedFile f = file;
      file = nullptr;
      RecordRef ref = 0;
      store::LookupKey(f, 1, ref, key);
      nested_error = store::StoreOk ? -1 : store::StoreError;
    }
    return host_.Read(h, b, n, done);
  }
  uint16_t Write(pc::DosHandle h, const void* b, uint16_t n, uint16_t& done) override {
    return host_.Write(h, b, n, done);
  }
  uint16_t Commit(pc::DosHandle h) override { return host_.Commit(h); }
  uint16_t Duplicate(pc::DosHandle h, pc::DosHandle& c) override { return host_.Duplicate(h, c); }
  uint16_t SetHandleCount(uint16_t c) override { return host_.SetHandleCount(c); }
  uint16_t Lock(pc::DosHandle h, pc::DosLock k, pc::DosLock& held) override {
    return host_.Lock(h, k, held);
  }
  uint16_t OpenFolder(const char* p, pc::DosHandle& h) override { return host_.OpenFolder(p, h); }
  uint16_t Rename(const char* f, const char* t) override { return host_.Rename(f, t); }
  pc::DosVersion Version() override { return host_.Version(); }

  KeyedFile file = nullptr;  // armed: the next read makes the nested call
  std::string key;
  int nested_error = 0;  // its StoreError, -1 when it succeeded

 private:
  pc::DosServices& host_;
};

TEST_F(EmsPoolTest, CallDuringAnotherIsRefusedOnlyWithExpandedBuffers) {
  WriteTwoIndexFile();
  struct Case {
    uint16_t expanded;
    int nested_error;
  };
  const Case cases[] = {{8, 10446}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expanded);
    store::StoreStartup(false, kMinimumMode, c.expanded);
    ASSERT_TRUE(store::StoreOk);
    KeyedFile file = OpenReadOnly("BIG");
    // DOS handles pass through this table unchanged, so a file opened before it was installed can
    // be read through it and closed after it is gone.
    ReentrantDos dos(pc::HostDos());
    pc::SetDosServices(&dos);
    dos.file = file;
    dos.key = entries_[1].key;
    RecordRef ref = 0;
    store::LookupKey(file, 2, ref, entries_[500].key);  // reads pages: the nested call happens
    EXPECT_EQ(dos.nested_error, c.nested_error);
    // Refused, the nested call leaves the running one undisturbed. (With conventional buffers
    // nothing guards the running operation; this system never calls the store from the tick.)
    if (c.expanded != 0) {
      EXPECT_EQ(ref, entries_[500].ref);
    }
    // dos lives for one turn of the loop, so it has to be taken out of use before it is destroyed.
    pc::SetDosServices(nullptr);
    // The refused call left the running operation's flag alone; later calls work.
    store::LookupKey(file, 1, ref, entries_[20].key);
    EXPECT_TRUE(store::StoreOk) << store::StoreError;
    EXPECT_EQ(ref, entries_[20].ref);
    store::CloseKeyedFile(file);
    store::StoreShutdown();
  }
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_F(EmsPoolTest, RepeatedStartAndShutdownWithOpenFilesKeepNoContext) {
  WriteTwoIndexFile();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    store::StoreStartup(false, kMinimumMode, 8);
    ASSERT_TRUE(store::StoreOk);
    KeyedFile file = OpenReadOnly("BIG");
    RecordRef ref = 0;
    // The rounds look up entries 0, 50 and so on to 550, inside the 999 written.
    store::LookupKey(file, 1, ref, entries_[round * 50].key);
    ASSERT_EQ(ref, entries_[round * 50].ref);
    store::StoreShutdown();  // closes the file
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    for (int s = 1; s <= 8; ++s) ASSERT_FALSE(store::EmsHeapSlot(s).saved) << s;
  }
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_F(EmsPoolTest, WithoutADriverThePoolIsConventional) {
  store::EmsHeapRelease();
  pc::RemoveEmsDriver();
  // Eight expanded buffers are asked for with no heap to take them from. The result 8 has a high
  // word of 0, so the minimum was made up of conventional buffers.
  int32_t counts = store::StoreStartup(false, kMinimumMode, 8);
  ASSERT_TRUE(store::StoreOk);
  EXPECT_EQ(counts, 8);
  store::StoreShutdown();
}

}  // namespace
