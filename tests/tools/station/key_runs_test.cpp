// Index entries gathered in sorted runs and merged: the order of one sort of all of them,
// whether the runs stayed in memory or went to the temporary file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tools/station/key_runs.h"

namespace {

using KeyBatch = store::KeyedFileWriter::KeyBatch;

// `n` entries of keys of up to `width` bytes from a small alphabet (so that keys repeat and
// share long prefixes, zero bytes included), RecordRefs from `first_ref` on.
KeyBatch RandomBatch(size_t width, size_t n, store::RecordRef first_ref, std::mt19937& rng) {
  KeyBatch batch(width);
  batch.Resize(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t length = rng() % (width + 1);
    for (size_t b = 0; b < length; ++b) batch.KeyAt(i)[b] = "\0AB~\xFF"[rng() % 5];
    batch.lengths[i] = uint8_t(length);
    batch.refs[i] = first_ref + store::RecordRef(i);
  }
  return batch;
}

std::vector<std::pair<std::string, store::RecordRef>> Entries(const KeyBatch& batch) {
  std::vector<std::pair<std::string, store::RecordRef>> out;
  for (size_t i = 0; i < batch.size(); ++i)
    out.emplace_back(std::string(batch.Key(i)), batch.refs[i]);
  return out;
}

TEST(KeyRuns, MergedRunsAreInTheOrderOfOneSort) {
  testdir::TempDir dir("zim-keyruns");
  const std::vector<size_t> widths = {7, 22};
  for (const size_t budget : {size_t(0), size_t(3000), size_t(1) << 30}) {
    std::mt19937 rng(5);
    station::KeyRuns runs(widths, dir.str(), budget);
    std::vector<KeyBatch> all;
    for (const size_t width : widths) all.emplace_back(width);
    store::RecordRef ref = 1;
    for (const size_t n : {300, 1, 0, 2500, 77}) {
      std::vector<KeyBatch> slice;
      for (size_t k = 0; k < widths.size(); ++k) {
        slice.push_back(RandomBatch(widths[k], n, ref, rng));
        // The whole load in one batch, for the one sort.
        KeyBatch& whole = all[k];
        const size_t at = whole.size();
        whole.Resize(at + n);
        std::copy(slice.back().bytes.begin(), slice.back().bytes.end(), whole.KeyAt(at));
        std::copy(slice.back().lengths.begin(), slice.back().lengths.end(),
                  whole.lengths.begin() + long(at));
        std::copy(slice.back().refs.begin(), slice.back().refs.end(),
                  whole.refs.begin() + long(at));
        slice.back().Sort();
      }
      ref += store::RecordRef(n);
      ASSERT_THAT(runs.Add(slice), zimtest::IsOk());
    }
    EXPECT_EQ(runs.spilled(), budget < (size_t(1) << 30)) << budget;
    for (size_t k = 0; k < widths.size(); ++k) {
      all[k].Sort();
      KeyBatch merged;
      ASSERT_THAT(runs.Merge(int(k + 1), merged), zimtest::IsOk());
      EXPECT_EQ(Entries(merged), Entries(all[k])) << "budget " << budget << ", index " << k + 1;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the temporary file has no name";
}

}  // namespace
