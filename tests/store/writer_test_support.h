#pragma once
// Shared pieces of the writer tests: a scratch folder, the engine started around each test,
// and a logical picture of a keyed file to compare states with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/checker.h"
#include "store/store.h"
#include "store/writer.h"
#include "tests/temp_dir.h"

namespace store {
// The writer's parts, for the tests' invariant checks.
struct WriterProbe {
  static int BrokenRecordInvariant(const KeyedFileWriter& w) {
    return w.records_.BrokenInvariant();
  }
  static int BrokenPageInvariant(const KeyedFileWriter& w) { return w.pages_.BrokenInvariant(); }
};
}  // namespace store

namespace writer_test {

// A test's own temporary folder, with the keyed-file names in it.
class ScratchDir : public testdir::TempDir {
 public:
  ScratchDir() : TempDir("zim_writer") {}
  // The keyed-file name of `base` in this folder.
  std::string Name(const std::string& base) const { return (path() / base).string(); }
};

// Starts the engine with a pool of `buffers_budget` heap bytes before each test and shuts it
// down after.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ScratchDir dir_;
};

// Creates an empty keyed file through the engine; fails the test on error.
void CreateFile(const std::string& name, int32_t record_length, std::vector<store::KeySpec> keys);

// What a keyed file means to its readers: every index in order as the engine walks it, the
// bytes of every record an index refers to, the free chain, and the data header's counts.
struct LogicalState {
  std::vector<std::vector<std::pair<std::string, store::RecordRef>>> indexes;
  std::map<store::RecordRef, std::vector<uint8_t>> records;
  std::vector<store::RecordRef> free_chain;
  int32_t used_count = 0;
  bool operator==(const LogicalState&) const = default;
};
// Opens the file with the engine (read-only) and reads its state; fails the test on error.
LogicalState ReadState(const std::string& name);

// Runs the checker; returns its fault lines (empty when sound), or one line naming the status.
std::vector<std::string> CheckFaults(const std::string& name);

// Copies the three files of keyed file `from` to `to` (a missing journal stays missing).
void CopyKeyedFile(const std::string& from, const std::string& to);

// "" while the writer keeps the invariants of its record space and index pages (or is closed),
// else the first that it breaks: "record space 4", "index pages 7" (store/record_space.h,
// store/index_pages.h).
std::string BrokenInvariant(const store::KeyedFileWriter& w);

// A record of `length` bytes derived from `seed`.
std::vector<uint8_t> RecordBytes(int32_t length, uint32_t seed);

}  // namespace writer_test
