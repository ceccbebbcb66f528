/*
 * Starts and stops the engine around each test and gives the tests several ways to look at a keyed
 * file. ReadState sees it as a reader does, through the engine's calls; CheckFaults runs the
 * checker over the files; BrokenInvariant looks inside a writer that is still open. The engine's
 * calls report through the shared StoreOk and StoreError, which must be read before the next call
 * replaces them.
 */
#include "writer_test_support.h"

#include <random>

#include "platform/bytes.h"
#include "platform/heap.h"
#include "store/format.h"
#include "store/names.h"
#include "store/status.h"

namespace writer_test {

void StoreTest::SetUp() {
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  // A failed assertion in SetUp keeps the test body from running, so no test works with an engine
  // that did not start.
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
}

void StoreTest::TearDown() { store::StoreShutdown(); }

void CreateFile(const std::string& name, int32_t record_length, std::vector<store::KeySpec> keys) {
  store::CreateKeyedFile(name, record_length, static_cast<uint16_t>(keys.size()), keys);
  // The assertion returns from this helper only; the test is marked as failed, but its body goes
  // on.
  ASSERT_TRUE(store::StoreOk) << "create " << name << ": " << store::StoreError;
}

LogicalState ReadState(const std::string& name) {
  LogicalState state;
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  EXPECT_TRUE(store::StoreOk) << "open " << name << ": " << store::StoreError;
  // An assertion that returns needs a void function, so a failed open is recorded and an empty
  // state handed back.
  if (!store::StoreOk) return state;
  const int32_t length = store::RecordLength(file);
  for (int k = 1; k <= store::KeyCount(file); ++k) {
    auto& entries = state.indexes.emplace_back();
    // Puts the cursor before the first entry, so the first NextKeyEntry returns the lowest key.
    store::ResetKeyCursor(file, k);
    store::RecordRef ref = 0;
    std::string key;
    for (;;) {
      store::NextKeyEntry(file, k, ref, key);
      if (!store::StoreOk) break;
      entries.push_back({key, ref});
      // A record reached through several entries or indexes is read once.
      if (!state.records.count(ref)) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        store::ReadRecord(file, ref, bytes.data(), false);
        EXPECT_TRUE(store::StoreOk) << "record " << ref;
        state.records[ref] = bytes;
      }
    }
    // The loop stops at any error, so this tells the normal end of the index from a real failure.
    EXPECT_EQ(store::StoreError, store::status::kEndOfIndex) << "walking index " << k;
  }
  std::vector<uint8_t> header(static_cast<size_t>(length));
  // Record 0 is the header slot, which holds the used count and the head of the free chain.
  store::ReadRecord(file, 0, header.data(), false);
  state.used_count = pc::LoadS32(header.data() + store::format::kDataUsedCount);
  int32_t slot = pc::LoadS32(header.data() + store::format::kDataFreeHead);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // -1 ends the chain, and the limit stops the walk if the chain runs in a circle.
  while (slot != -1 && state.free_chain.size() < 1000000) {
    state.free_chain.push_back(slot);
    store::ReadRecord(file, slot, bytes.data(), false);
    if (!store::StoreOk) break;
    // A free slot keeps the number of the next one in its first four bytes. A chain {4, 2} means
    // that the head is 4, slot 4 holds 2 and slot 2 holds -1.
    slot = pc::LoadS32(bytes.data());
  }
  store::CloseKeyedFile(file);
  return state;
}

std::vector<std::string> CheckFaults(const std::string& name) {
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  const int16_t s = store::CheckKeyedFile(name, summary, faults);
  // Becomes a fault line, so a test that expects an empty list also fails when the checker could
  // not run.
  if (s != 0) faults.push_back("cannot check: status " + std::to_string(s));
  return faults;
}

void CopyKeyedFile(const std::string& from, const std::string& to) {
  const store::FileNames a = store::DeriveFileNames(from);
  const store::FileNames b = store::DeriveFileNames(to);
  for (auto [src, dst] : {std::pair{a.data, b.data}, {a.index, b.index}, {a.journal, b.journal}}) {
    // copy_file refuses an existing target, and an old journal under the new name must not outlive
    // a copy whose source has none.
    std::filesystem::remove(dst);
    if (std::filesystem::exists(src)) std::filesystem::copy_file(src, dst);
  }
}

std::string BrokenInvariant(const store::KeyedFileWriter& w) {
  if (!w.IsOpen()) return "";
  if (const int n = store::WriterProbe::BrokenRecordInvariant(w)) {
    return "record space " + std::to_string(n);
  }
  if (const int n = store::WriterProbe::BrokenPageInvariant(w)) {
    return "index pages " + std::to_string(n);
  }
  return "";
}

std::vector<uint8_t> RecordBytes(int32_t length, uint32_t seed) {
  // The same seed gives the same bytes, so a test can rebuild a record's expected contents from a
  // number instead of storing them.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace writer_test
