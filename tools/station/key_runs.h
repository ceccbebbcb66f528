#pragma once
// The new entries of a keyed file's indexes during a large load: gathered in sorted runs (one
// per slice of records, each sorted as KeyedFileWriter::KeyBatch::Sort sorts) and merged index
// by index at the end, for KeyedFileWriter::InsertKeys, which then finds them in its order.
//
// Runs stay in memory up to a budget of bytes; the runs after that go to an unnamed temporary
// file in the folder of the file being loaded (made with O_TMPFILE, or else opened and removed
// at once, so nothing of it is left when the program ends, however it ends). So a load holds
// about the budget however many entries it makes, plus the one index it merges at a time.
//
// File runs lie as written: the keys' bytes (count x width), their lengths (count), their
// RecordRefs (count x 4, host order); a merge reads them back in pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "store/writer.h"

namespace station {

class KeyRuns {
 public:
  using KeyBatch = store::KeyedFileWriter::KeyBatch;
  // One index per width (the batches' key widths, index 1 first); the temporary file, when one
  // is needed, goes into `folder` ("" for the current one).
  KeyRuns(std::vector<size_t> widths, std::string folder, size_t budget_bytes);
  ~KeyRuns();
  KeyRuns(const KeyRuns&) = delete;
  KeyRuns& operator=(const KeyRuns&) = delete;

  // Takes one sorted run per index (`runs[k - 1]` for index k, emptied). Fails when the
  // temporary file cannot take them (a full disk, a folder without room).
  pc::Status Add(std::vector<KeyBatch>& runs);
  // Every entry of index `key_no` in the order of InsertKeys, into `out`; that index's runs are
  // let go. Fails when the temporary file cannot give them back.
  pc::Status Merge(int key_no, KeyBatch& out);
  size_t Entries(int key_no) const;
  // Whether runs went to the temporary file.
  bool spilled() const { return fd_ >= 0; }

 private:
  struct Run {
    size_t count = 0;
    KeyBatch batch;       // the run itself while it is in memory
    int64_t offset = -1;  // where it lies in the temporary file, else -1
  };
  pc::Status OpenFile();
  pc::Status WriteAt(const void* bytes, size_t count, uint64_t offset);
  pc::Status ReadAt(void* bytes, size_t count, uint64_t offset) const;

  std::vector<size_t> widths_;
  std::string folder_;
  size_t budget_bytes_;
  size_t in_memory_bytes_ = 0;
  std::vector<std::vector<Run>> runs_;  // by index
  int fd_ = -1;
  uint64_t file_end_ = 0;
};

}  // namespace station
