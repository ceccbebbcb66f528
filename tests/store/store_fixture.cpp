/*
 * Builds keyed data files, index files and journal images byte by byte, so that tests can hand the
 * store exact contents without going through its writer. A data file or an index is put together
 * in memory and only then written out, while journal records are appended one after another to a
 * byte buffer. The test fixture runs each test in a temporary directory of its own with the engine
 * reset, and the walk functions read an index back through the store's cursor for comparison with
 * the entries that went in.
 */
#include "store_fixture.h"

#include <unistd.h>

#include <fstream>

#include "platform/bytes.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/status.h"

namespace store_test {

namespace fmt = store::format;

// Overwrites in place without a bounds check: the buffer must already reach past the value, which
// is why the Append functions resize first.
void PutU16(Bytes& b, size_t at, uint16_t v) { pc::StoreU16(b.data() + at, v); }
void PutS32(Bytes& b, size_t at, int32_t v) { pc::StoreS32(b.data() + at, v); }
void AppendU16(Bytes& b, uint16_t v) {
  b.resize(b.size() + 2);
  PutU16(b, b.size() - 2, v);
}
void AppendS32(Bytes& b, int32_t v) {
  b.resize(b.size() + 4);
  PutS32(b, b.size() - 4, v);
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Slot 0 is the header and record n starts at n * record_length, each of its bytes holding n. The
// fill is cut to 8 bits, so record 257 looks like record 1. A record length too short for the
// header fields would put them outside slot 0.
Bytes DataFile(int32_t record_length, int key_count, int records, uint8_t status) {
  Bytes b(static_cast<size_t>(record_length) * static_cast<size_t>(records + 1), 0);
  PutS32(b, fmt::kDataFreeHead, -1);
  PutS32(b, fmt::kDataRecordLength, record_length);
  PutS32(b, fmt::kDataKeyCount, key_count);
  b[fmt::kDataStatus] = status;
  for (int n = 1; n <= records; ++n)
    std::fill_n(b.begin() + n * record_length, record_length, static_cast<uint8_t>(n));
  return b;
}

// The file is a row of groups, each with one page per index. With page sizes of 100 and 60 the
// offsets are 0 and 100 and a group takes 160 bytes. Group 0 holds the headers, and a root stays 0
// until SetRoot is called.
IndexFile::IndexFile(std::vector<IndexSpec> indexes) : indexes_(std::move(indexes)) {
  for (const IndexSpec& index_spec : indexes_) {
    offsets_.push_back(group_size_);
    group_size_ += fmt::PageSize(index_spec.key_length);
  }
  bytes_.assign(static_cast<size_t>(group_size_), 0);
  for (size_t k = 1; k <= indexes_.size(); ++k) {
    SetHeaderS32(static_cast<int>(k), fmt::kIndexFreeHead, -1);
    SetHeaderS32(static_cast<int>(k), fmt::kIndexPageSize, PageSize(static_cast<int>(k)));
    bytes_[static_cast<size_t>(offsets_[k - 1]) + fmt::kIndexAllowDuplicates] =
        indexes_[k - 1].duplicates ? 1 : 0;
  }
}

int32_t IndexFile::PageSize(int k) const { return fmt::PageSize(indexes_[k - 1].key_length); }

void IndexFile::SetRoot(int k, int32_t root) { SetHeaderS32(k, fmt::kIndexRoot, root); }

void IndexFile::SetHeaderS32(int k, size_t offset, int32_t value) {
  PutS32(bytes_, static_cast<size_t>(offsets_[k - 1]) + offset, value);
}

void IndexFile::Ensure(int32_t page) {
  const size_t need = static_cast<size_t>(page + 1) * static_cast<size_t>(group_size_);
  if (bytes_.size() < need) bytes_.resize(need, 0);
}

// With a group of 160 bytes and an offset of 100, page 2 starts at 2 * 160 + 100 = 420. The
// pointer holds only until the file grows again, since a resize may move the bytes.
uint8_t* IndexFile::PageBytes(int k, int32_t page) {
  Ensure(page);
  return bytes_.data() + static_cast<size_t>(page) * group_size_ + offsets_[k - 1];
}

// Page 0 would wipe the index's header. Keys are copied unchecked, so each must fit key_length.
void IndexFile::SetPage(int k, int32_t page, int32_t child0, const std::vector<Entry>& entries,
                        const std::vector<int32_t>& children) {
  const int key_length = indexes_[k - 1].key_length;
  uint8_t* p = PageBytes(k, page);
  std::fill_n(p, PageSize(k), 0);
  pc::StoreU16(p + fmt::kPageCount, static_cast<uint16_t>(entries.size()));
  pc::StoreS32(p + fmt::kPageChild0, child0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = p + fmt::PackedEntryOffset(static_cast<int>(i + 1), key_length);
    pc::StoreS32(e + fmt::kEntryRef, entries[i].ref);
    // The child to the right of entry i is children[i], child0 being the one left of the first
    // entry. Leaves pass no children and get 0.
    pc::StoreS32(e + fmt::kEntryChild, i < children.size() ? children[i] : 0);
    const std::string& key = entries[i].key;
    e[fmt::kEntryKey] = static_cast<uint8_t>(key.size());
    std::copy(key.begin(), key.end(), e + fmt::kEntryKey + 1);
  }
}

// Takes sorted entries and returns the subtree's page, which the caller must pass to SetRoot. With
// fanout 2 and height 2, eight entries give child_size (8 - 2) / 3 = 2: leaves 1-2, 4-5 and 7-8
// under separators 3 and 6. The division must come out even at every level, or the last entries
// are left out of the tree.
int32_t IndexFile::BuildTree(int k, const std::vector<Entry>& entries, int fanout, int height,
                             int32_t& next_page) {
  // A parent takes its number before its children do, so starting from 1 the root is page 1 and
  // the leaves follow.
  const int32_t page = next_page++;
  if (height == 1) {
    SetPage(k, page, 0, entries);
    return page;
  }
  // Each of the fanout + 1 children holds (size - fanout) / (fanout + 1) entries.
  const size_t child_size =
      (entries.size() - static_cast<size_t>(fanout)) / static_cast<size_t>(fanout + 1);
  std::vector<Entry> separators;
  std::vector<int32_t> children;
  int32_t child0 = 0;
  size_t at = 0;
  for (int c = 0; c <= fanout; ++c) {
    std::vector<Entry> part(entries.begin() + static_cast<long>(at),
                            entries.begin() + static_cast<long>(at + child_size));
    at += child_size;
    const int32_t child = BuildTree(k, part, fanout, height - 1, next_page);
    if (c == 0)
      child0 = child;
    else
      children.push_back(child);
    if (c < fanout) separators.push_back(entries[at++]);
  }
  SetPage(k, page, child0, separators, children);
  return page;
}

// Zero padding makes key order match number order: width 5 gives K0001, K0002 and so on. The width
// must leave room for the digits of count after the K.
std::vector<Entry> NumberedEntries(int count, int width) {
  std::vector<Entry> entries;
  for (int i = 1; i <= count; ++i) {
    std::string digits = std::to_string(i);
    entries.push_back(
        {"K" + std::string(static_cast<size_t>(width - 1) - digits.size(), '0') + digits, i});
  }
  return entries;
}

Bytes JournalMarker() { return Bytes{0}; }

void AppendEndRecord(Bytes& journal) { AppendU16(journal, fmt::kJournalTagEnd); }

// Field offsets count from the body, after the tag; bytes no field covers stay 0.
void AppendHeaderImage(Bytes& journal, uint16_t number, int32_t free_head, int32_t free_count,
                       int32_t used_count, int32_t slot_size, int32_t key_count_or_root,
                       uint8_t duplicates, int32_t spare, int32_t chain_link) {
  AppendU16(journal, fmt::kJournalTagHeader);
  const size_t body = journal.size();
  journal.resize(body + fmt::kJournalHeaderBodySize, 0);
  PutU16(journal, body + fmt::kJournalHeaderNumber, number);
  PutS32(journal, body + fmt::kJournalHeaderFreeHead, free_head);
  PutS32(journal, body + fmt::kJournalHeaderFreeCount, free_count);
  PutS32(journal, body + fmt::kJournalHeaderUsedCount, used_count);
  PutS32(journal, body + fmt::kJournalHeaderSlotSize, slot_size);
  PutS32(journal, body + fmt::kJournalHeaderKeyCountOrRoot, key_count_or_root);
  journal[body + fmt::kJournalHeaderAllowDuplicates] = duplicates;
  PutS32(journal, body + fmt::kJournalHeaderSpareCounter, spare);
  PutS32(journal, body + fmt::kJournalHeaderChainLink, chain_link);
}

// The entry count stands where the other records have their tag, and the page number and child0
// come after the entries. An entry's child field stays 0.
void AppendPageImage(Bytes& journal, uint16_t k, int key_length, int32_t page, int32_t child0,
                     const std::vector<Entry>& entries) {
  AppendU16(journal, static_cast<uint16_t>(entries.size()));
  AppendU16(journal, k);
  AppendU16(journal, 0);
  for (const Entry& e : entries) {
    const size_t at = journal.size();
    journal.resize(at + static_cast<size_t>(fmt::EntrySize(key_length)), 0);
    PutS32(journal, at + fmt::kEntryRef, e.ref);
    journal[at + fmt::kEntryKey] = static_cast<uint8_t>(e.key.size());
    std::copy(e.key.begin(), e.key.end(),
              journal.begin() + static_cast<long>(at + fmt::kEntryKey + 1));
  }
  AppendS32(journal, page);
  AppendS32(journal, child0);
}

void StoreTest::SetUp() {
  store::ResetEngineForTest();
  previous_dir_ = std::filesystem::current_path();
  temp_ = std::make_unique<testdir::TempDir>("zim_store");
  dir_ = temp_->path();
  std::filesystem::current_path(dir_);
  pc::SetDosServices(nullptr);
  pc::HeapSetBudget(pc::kDefaultHeapBytes);
}

// The working directory is put back before the temporary one is removed, so the process never
// stands in a deleted directory.
void StoreTest::TearDown() {
  store::ResetEngineForTest();
  pc::SetDosServices(nullptr);
  pc::HeapSetBudget(pc::kDefaultHeapBytes);
  std::filesystem::current_path(previous_dir_);
  temp_.reset();
}

// For 3 buffers the budget is 3 * 5568 + 20000 = 36704; after the third, 20000 bytes are free, too
// few for a fourth. A failed ASSERT leaves only this helper, and the calling test runs on.
void StoreTest::StartWithBuffers(uint32_t buffers) {
  // Each buffer takes 5536 bytes and its node 32; the loop stops once fewer than
  // 5536 + 32 + reserve bytes are free, so a budget of exactly that many leaves `buffers`.
  const uint32_t per_buffer = fmt::kBufferSize + fmt::kNodeHeapRounded;
  pc::HeapSetBudget(buffers * per_buffer + 20000);
  const int32_t counts = store::StoreStartup(false, 20000, 0);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
  ASSERT_EQ(counts, static_cast<int32_t>(buffers));
}

void StoreTest::WriteKeyedFile(const std::string& name, const Bytes& data, const IndexFile& index) {
  WriteFileBytes(name + ".DAT", data);
  WriteFileBytes(name + ".DIX", index.bytes());
}

// EXPECT is used because ASSERT cannot return from a function with a result, so a failed open
// still hands back the handle.
store::KeyedFile StoreTest::OpenReadOnly(const std::string& name) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  EXPECT_TRUE(store::StoreOk) << store::StoreError;
  return file;
}

// Any failure ends the walk, not just the end of the index, and StoreError then tells which it
// was.
std::vector<Entry> WalkForward(store::KeyedFile file, int k) {
  std::vector<Entry> out;
  store::ResetKeyCursor(file, k);
  store::RecordRef ref = 0;
  std::string key;
  for (;;) {
    store::NextKeyEntry(file, k, ref, key);
    if (!store::StoreOk) break;
    out.push_back({key, ref});
    // Stops a walk that would circle forever in a damaged tree.
    if (out.size() > 100000) break;
  }
  return out;
}

std::vector<Entry> WalkBackward(store::KeyedFile file, int k) {
  std::vector<Entry> out;
  store::ResetKeyCursor(file, k);
  store::RecordRef ref = 0;
  std::string key;
  for (;;) {
    store::PrevKeyEntry(file, k, ref, key);
    if (!store::StoreOk) break;
    out.push_back({key, ref});
    if (out.size() > 100000) break;
  }
  return out;
}

}  // namespace store_test
