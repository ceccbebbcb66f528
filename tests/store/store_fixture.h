#pragma once
// Shared test support for the store engine: a fixture that runs each test in a fresh temporary
// directory with a fresh engine, and builders of raw data, index and journal files, so that the
// engine's reading is tested against bytes laid down independently of any writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace store_test {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, size_t at, uint16_t v);
void PutS32(Bytes& b, size_t at, int32_t v);
void AppendU16(Bytes& b, uint16_t v);
void AppendS32(Bytes& b, int32_t v);

using testfiles::ReadFileBytes;
void WriteFileBytes(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

// A data file header slot of `record_length` bytes followed by `records` records, record n
// filled with the byte n.
Bytes DataFile(int32_t record_length, int key_count, int records = 0, uint8_t status = 0);

struct Entry {
  std::string key;
  int32_t ref;
};

// One index of an index file under construction.
struct IndexSpec {
  int key_length;
  bool duplicates;
};

// Builds an index file page by page. Page numbers are shared by all indexes (page groups).
class IndexFile {
 public:
  explicit IndexFile(std::vector<IndexSpec> indexes);

  int32_t GroupSize() const { return group_size_; }
  int32_t GroupOffset(int k) const { return offsets_[k - 1]; }
  int32_t PageSize(int k) const;

  // Sets header fields of index k.
  void SetRoot(int k, int32_t root);
  void SetHeaderS32(int k, size_t offset, int32_t value);
  // Writes a page: child 0 and entries with their children (children[i] follows entry i).
  void SetPage(int k, int32_t page, int32_t child0, const std::vector<Entry>& entries,
               const std::vector<int32_t>& children = {});
  // Raw access to page bytes of index k (the page is created if needed).
  uint8_t* PageBytes(int k, int32_t page);
  // Builds a perfect tree of height `height` with `fanout` entries a page over `entries`
  // (which must hold (fanout + 1)^height - 1 sorted entries), allocating pages from
  // `next_page`; returns the root page.
  int32_t BuildTree(int k, const std::vector<Entry>& entries, int fanout, int height,
                    int32_t& next_page);

  const Bytes& bytes() const { return bytes_; }

 private:
  void Ensure(int32_t page);
  std::vector<IndexSpec> indexes_;
  std::vector<int32_t> offsets_;
  int32_t group_size_ = 0;
  Bytes bytes_;
};

// Sorted entries "K000".."Knnn" with refs 1..n (keys of `width` characters).
std::vector<Entry> NumberedEntries(int count, int width = 4);

// Journal records.
Bytes JournalMarker();
void AppendEndRecord(Bytes& journal);
void AppendHeaderImage(Bytes& journal, uint16_t number, int32_t free_head, int32_t free_count,
                       int32_t used_count, int32_t slot_size, int32_t key_count_or_root,
                       uint8_t duplicates, int32_t spare, int32_t chain_link);
void AppendPageImage(Bytes& journal, uint16_t k, int key_length, int32_t page, int32_t child0,
                     const std::vector<Entry>& entries);

// Runs each test in its own empty directory with a fresh engine and heap.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // StoreStartup with a reserve that leaves `buffers` buffers (exactly), expecting success.
  void StartWithBuffers(uint32_t buffers);
  // Writes NAME.DAT and NAME.DIX.
  void WriteKeyedFile(const std::string& name, const Bytes& data, const IndexFile& index);
  // Opens read-only, expecting success.
  store::KeyedFile OpenReadOnly(const std::string& name);

  std::unique_ptr<testdir::TempDir> temp_;
  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
};

// Every entry of index k in order (forward walk from a reset cursor).
std::vector<Entry> WalkForward(store::KeyedFile file, int k);
std::vector<Entry> WalkBackward(store::KeyedFile file, int k);

}  // namespace store_test
