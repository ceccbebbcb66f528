// Many entries at once: a batch gives the same index as the entries one by one, refused
// batches change nothing, and keys added in ascending order fill their pages.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/dos_fault.h"
#include "store/checker.h"
#include "store/format.h"
#include "store/names.h"
#include "store/status.h"
#include "tests/test_files.h"
#include "writer_test_support.h"

namespace {

using store::KeyedFileWriter;
using store::RecordRef;
using writer_test::BrokenInvariant;
using writer_test::CheckFaults;
using writer_test::ReadState;

class BulkTest : public writer_test::StoreTest {};

std::string Key(int i) {
  std::string s = std::to_string(i);
  return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
}

using testfiles::ReadFileBytes;

store::IndexSummary SummaryOf(const std::string& name, int key_number) {
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  EXPECT_EQ(store::CheckKeyedFile(name, summary, faults), 0);
  return summary.indexes.at(static_cast<size_t>(key_number - 1));
}

// A file of `records` records whose first `existing` ones have their keys in both indexes
// (index 1 unique, index 2 with duplicates); returns the keys the other records get.
std::vector<KeyedFileWriter::KeyEntry> Prepare(const std::string& name, int records, int existing,
                                               int key_number, uint32_t seed) {
  writer_test::CreateFile(name, 24, {{6, 0}, {4, 1}});
  KeyedFileWriter w;
  EXPECT_EQ(w.Open(name), 0);
  EXPECT_EQ(w.Begin(), 0);
  std::vector<KeyedFileWriter::KeyEntry> entries;
  std::mt19937 random(seed);
  for (int i = 1; i <= records; ++i) {
    RecordRef ref = 0;
    EXPECT_EQ(w.AddRecord(writer_test::RecordBytes(24, static_cast<uint32_t>(i)), ref), 0);
    // Index 1: every key once; index 2: 40 different keys for all of them.
    const std::string key =
        key_number == 1 ? Key(i * 7919 % 999983) : Key(static_cast<int>(random() % 40)).substr(2);
    if (i <= existing) {
      EXPECT_EQ(w.InsertKey(key_number, key, ref), 0);
    } else {
      entries.push_back({key, ref});
    }
  }
  EXPECT_EQ(w.Commit(), 0);
  EXPECT_EQ(w.Close(), 0);
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

// Bottom-up build of an empty index, a one-page index rebuilt with the batch, and a batch into a
// tree of several levels; for a unique index and one with duplicates.
TEST_F(BulkTest, BatchGivesTheIndexOfSingleInserts) {
  struct Case {
    const char* what;
    int records;
    int existing;
    int key_number;
    bool rebuilt;  // the batch is large beside the tree: all of it in full pages
  };
  const Case cases[] = {
      {"empty unique index, 4 levels of pages", 5000, 0, 1, true},
      {"empty index with duplicates", 3000, 0, 2, true},
      {"one page and a batch", 2000, 40, 1, true},
      {"one page with duplicates", 2000, 40, 2, true},
      {"a tree of two levels and a larger batch", 2500, 1000, 1, true},
      {"two levels with duplicates", 2500, 1000, 2, true},
      {"a tree and a small batch, one by one", 1500, 1440, 1, false},
      {"duplicates, one by one", 1500, 1440, 2, false},
      {"a batch of one into an empty index", 1, 0, 1, true},
      {"a batch that fills exactly one page", 62, 0, 1, true},
      {"a batch one above a page", 63, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string single = dir_.Name("SINGLE");
    const std::string batch = dir_.Name("BATCH");
    const auto entries = Prepare(single, c.records, c.existing, c.key_number, 11);
    ASSERT_EQ(Prepare(batch, c.records, c.existing, c.key_number, 11).size(), entries.size());
    {
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(single), 0);
      ASSERT_EQ(w.Begin(), 0);
      for (const auto& e : entries) ASSERT_EQ(w.InsertKey(c.key_number, e.key, e.ref), 0);
      ASSERT_EQ(w.Commit(), 0);
    }
    {
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(batch), 0);
      ASSERT_EQ(w.InsertKeys(c.key_number, entries), 0);  // committed on its own
    }
    EXPECT_EQ(CheckFaults(batch), std::vector<std::string>{});
    EXPECT_EQ(ReadState(batch), ReadState(single));
    // Built bottom-up: 61 or 62 entries a page, and a few pages above them; else split pages.
    const int32_t leaves = (c.records + 61) / 62;
    const int32_t used = SummaryOf(batch, c.key_number).used_count;
    if (c.rebuilt) {
      EXPECT_LE(used, leaves + leaves / 60 + 1);
    } else {
      EXPECT_GT(used, leaves + leaves / 60 + 1);
    }
    for (const std::string& name : {single, batch}) {
      const store::FileNames files = store::DeriveFileNames(name);
      std::filesystem::remove(files.data);
      std::filesystem::remove(files.index);
    }
  }
}

// Keys the batch's sort must order as the tree does: zero bytes and bytes above 127, keys that
// are prefixes of others, long keys agreeing in their first 16 bytes, equal keys of many records.
TEST_F(BulkTest, BatchSortsEveryKindOfKeyAsTheTreeDoes) {
  std::mt19937 random(9);
  const char alphabet[] = {'\0', '\x01', 'A', 'B', '\x7f', '\x80', '\xff'};
  std::vector<KeyedFileWriter::KeyEntry> entries;
  for (int i = 1; i <= 3000; ++i) {
    std::string key = i % 3 == 0 ? std::string(15 + random() % 3, 'A') : std::string();
    const size_t extra = random() % (i % 5 == 0 ? 3 : 25);
    for (size_t j = 0; j < extra; ++j) key += alphabet[random() % sizeof alphabet];
    entries.push_back({key.substr(0, 40), i});
  }
  std::shuffle(entries.begin(), entries.end(), random);
  // The same entries laid out flat: sorted first, and left as they are.
  KeyedFileWriter::KeyBatch flat(40);
  flat.Resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(flat.KeyAt(i), entries[i].key.data(), entries[i].key.size());
    flat.lengths[i] = static_cast<uint8_t>(entries[i].key.size());
    flat.refs[i] = entries[i].ref;
  }
  KeyedFileWriter::KeyBatch sorted = flat;
  sorted.Sort();
  for (size_t i = 1; i < sorted.size(); ++i) {
    const int c = store::format::CompareKeys(sorted.Key(i - 1), sorted.Key(i));
    ASSERT_TRUE(c < 0 || (c == 0 && sorted.refs[i - 1] < sorted.refs[i])) << "entry " << i;
  }
  const std::string single = dir_.Name("SINGLE");
  const std::string batch = dir_.Name("BATCH");
  const std::string flat_name = dir_.Name("FLAT");
  const std::string sorted_name = dir_.Name("SORTED");
  for (const std::string& name : {single, batch, flat_name, sorted_name}) {
    writer_test::CreateFile(name, 21, {{40, 1}});
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    ASSERT_EQ(w.Begin(), 0);
    for (int i = 1; i <= 3000; ++i) {
      RecordRef ref = 0;
      ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1}, ref), 0);
    }
    if (name == single) {
      for (const auto& e : entries) ASSERT_EQ(w.InsertKey(1, e.key, e.ref), 0);
    } else if (name == batch) {
      ASSERT_EQ(w.InsertKeys(1, entries), 0);
    } else {
      ASSERT_EQ(w.InsertKeys(1, name == flat_name ? flat : sorted), 0);
    }
    ASSERT_EQ(w.Commit(), 0);
  }
  EXPECT_EQ(CheckFaults(batch), std::vector<std::string>{});
  EXPECT_EQ(ReadState(batch), ReadState(single));
  EXPECT_EQ(ReadState(flat_name), ReadState(single));
  EXPECT_EQ(ReadFileBytes(store::DeriveFileNames(sorted_name).index),
            ReadFileBytes(store::DeriveFileNames(batch).index));
}

TEST_F(BulkTest, RefusedBatchesChangeNothing) {
  namespace ws = store::writer_status;
  // With 20 new keys: large enough beside a tree of one page to rebuild it.
  auto Filled = [](std::vector<KeyedFileWriter::KeyEntry> batch) {
    for (int i = 1; i <= 20; ++i) batch.push_back({"N" + Key(i).substr(1), 600 + i});
    return batch;
  };
  struct Case {
    const char* what;
    int existing;  // entries of index 1 before: 10 is one page, 500 a tree of two levels
    std::vector<KeyedFileWriter::KeyEntry> batch;
    int key_number;
    int16_t expected;
  };
  const Case cases[] = {
      {"a key twice in the batch",
       10,
       {{"A1", 600}, {"B2", 601}, {"A1", 602}},
       1,
       ws::kDuplicateKey},
      {"a key of one page", 10, {{"ZZ", 600}, {"AA", 601}}, 1, ws::kDuplicateKey},
      {"a key of one page, rebuilt with the batch", 10, Filled({{"AA", 640}}), 1,
       ws::kDuplicateKey},
      {"the same, the tree's record higher", 10, Filled({{"C00005", 3}}), 1, ws::kDuplicateKey},
      {"a key of a deeper tree", 500, {{"ZZ", 600}, {"AA", 601}}, 1, ws::kDuplicateKey},
      {"key and record twice, duplicates", 10, {{"K", 600}, {"K", 600}}, 2, ws::kDuplicateKey},
      {"key longer than 6", 10, {{"ZZ", 600}, {"ABCDEFG", 601}}, 1, ws::kKeyTooLong},
      {"a free record", 10, {{"ZZ", 600}, {"ZY", 650}}, 1, ws::kBadRecordRef},
      {"record 0", 500, {{"ZZ", 0}}, 1, ws::kBadRecordRef},
      {"key number 3", 10, {{"ZZ", 600}}, 3, store::status::kBadKeyNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir_.Name("REFUSE");
    writer_test::CreateFile(name, 21, {{6, 0}, {4, 1}});
    {
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(name), 0);
      ASSERT_EQ(w.Begin(), 0);
      for (int i = 1; i <= 650; ++i) {
        RecordRef ref = 0;
        ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1}, ref), 0);
      }
      ASSERT_EQ(w.DeleteRecord(650), 0);
      ASSERT_EQ(w.InsertKey(1, "AA", 1), 0);
      for (int i = 2; i <= c.existing; ++i) ASSERT_EQ(w.InsertKey(1, "C" + Key(i).substr(1), i), 0);
      ASSERT_EQ(w.Commit(), 0);
    }
    const store::FileNames files = store::DeriveFileNames(name);
    const std::vector<uint8_t> data_before = ReadFileBytes(files.data);
    const std::vector<uint8_t> index_before = ReadFileBytes(files.index);
    {
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(name), 0);
      ASSERT_EQ(w.Begin(), 0);
      EXPECT_EQ(w.InsertKeys(c.key_number, c.batch), c.expected);
      // The transaction goes on and commits nothing.
      EXPECT_EQ(w.Commit(), 0);
    }
    EXPECT_EQ(ReadFileBytes(files.data), data_before);
    EXPECT_EQ(ReadFileBytes(files.index), index_before);
    std::filesystem::remove(files.data);
    std::filesystem::remove(files.index);
  }
}

// Ascending inserts split at the right edge and leave full pages; mixed with inserts elsewhere
// and deletions in any order (the last page of a level may be nearly empty), every step
// leaves a sound file.
TEST_F(BulkTest, AscendingInsertsFillPagesAndEveryStepIsSound) {
  const std::string name = dir_.Name("EDGE");
  writer_test::CreateFile(name, 21, {{6, 0}});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  ASSERT_EQ(w.Begin(), 0);
  for (int i = 1; i <= 4000; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1}, ref), 0);
    ASSERT_EQ(w.InsertKey(1, Key(i * 10), ref), 0);
  }
  ASSERT_EQ(w.Commit(), 0);
  EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
  // 4000 entries: 65 or 66 pages of 61 or 62 (half full pages would be 129).
  EXPECT_LE(SummaryOf(name, 1).used_count, 68);

  // Single updates, each committed and checked: ascending keys beyond the last, keys between,
  // then deletions in a random order.
  std::mt19937 random(5);
  std::vector<std::pair<std::string, RecordRef>> added;
  for (int i = 0; i < 200; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{2}, ref), 0);
    const std::string key =
        i % 4 == 3 ? Key(static_cast<int>(random() % 4000) * 10 + 5) : Key(40000 + i);
    const int16_t s = w.InsertKey(1, key, ref);
    ASSERT_TRUE(s == 0 || s == store::writer_status::kDuplicateKey);
    if (s == 0) added.push_back({key, ref});
    ASSERT_EQ(BrokenInvariant(w), "") << "insert " << i;
    ASSERT_EQ(CheckFaults(name), std::vector<std::string>{}) << "insert " << i;
  }
  std::shuffle(added.begin(), added.end(), random);
  for (const auto& [key, ref] : added) {
    ASSERT_EQ(w.DeleteKey(1, key, ref), 0);
    ASSERT_EQ(BrokenInvariant(w), "") << "delete " << key;
    ASSERT_EQ(CheckFaults(name), std::vector<std::string>{}) << "delete " << key;
  }
  ASSERT_EQ(w.Close(), 0);
}

// Pages built bottom-up are read and changed again by the same writer: in the transaction that
// built them (single updates, a second batch that rebuilds the tree over them) and in the next
// one, whose journal must hold their images as on disk: a commit that fails at any call is rolled
// back to the state the first transaction left.
TEST_F(BulkTest, PagesBuiltBottomUpTakeLaterUpdates) {
  auto first = [](KeyedFileWriter& w, bool batch) {
    ASSERT_EQ(w.Begin(), 0);
    std::vector<KeyedFileWriter::KeyEntry> one, two, more;
    for (int i = 1; i <= 3000; ++i) {
      RecordRef ref = 0;
      ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(24, static_cast<uint32_t>(i)), ref), 0);
      one.push_back({Key(i * 7919 % 999983), ref});
      (i <= 2000 ? two : more).push_back({Key(i % 90).substr(2), ref});
    }
    auto insert = [&](int key_number, const std::vector<KeyedFileWriter::KeyEntry>& entries) {
      if (batch) {
        ASSERT_EQ(w.InsertKeys(key_number, entries), 0);
      } else {
        for (const auto& e : entries) ASSERT_EQ(w.InsertKey(key_number, e.key, e.ref), 0);
      }
    };
    insert(1, one);
    insert(2, two);
    EXPECT_EQ(BrokenInvariant(w), "") << "built";
    for (int i = 1; i <= 2000; i += 7) {
      ASSERT_EQ(w.DeleteKey(1, one[static_cast<size_t>(i - 1)].key, i), 0);
      ASSERT_EQ(w.InsertKey(1, "X" + Key(i).substr(1), i), 0);
      ASSERT_EQ(w.DeleteKey(2, two[static_cast<size_t>(i - 1)].key, i), 0);
    }
    insert(2, more);  // about as many entries as the tree: rebuilt with them
    EXPECT_EQ(BrokenInvariant(w), "") << "changed and rebuilt";
    ASSERT_EQ(w.Commit(), 0);
  };
  auto second = [](KeyedFileWriter& w) {
    ASSERT_EQ(w.Begin(), 0);
    for (int i = 2001; i <= 3000; i += 3) {
      ASSERT_EQ(w.DeleteKey(2, Key(i % 90).substr(2), i), 0);
      ASSERT_EQ(w.DeleteKey(1, Key(i * 7919 % 999983), i), 0);
    }
    for (int i = 2; i <= 3000; i += 5) ASSERT_EQ(w.InsertKey(2, "Y", i), 0);
    EXPECT_EQ(BrokenInvariant(w), "") << "second";
  };
  const std::string single = dir_.Name("SINGLE");
  const std::string batch = dir_.Name("BATCH");
  writer_test::LogicalState after_first, after_second;
  for (const std::string& name : {single, batch}) {
    SCOPED_TRACE(name);
    writer_test::CreateFile(name, 24, {{6, 0}, {4, 1}});
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    first(w, name == batch);
    EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
    const writer_test::LogicalState state = ReadState(name);
    second(w);
    ASSERT_EQ(w.Commit(), 0);
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
    if (name == single) {
      after_first = state;
      after_second = ReadState(name);
    } else {
      EXPECT_EQ(state, after_first);
      EXPECT_EQ(ReadState(name), after_second);
    }
  }

  int rolled_back = 0;
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of the second commit fails");
    const store::FileNames files = store::DeriveFileNames(batch);
    std::filesystem::remove(files.data);
    std::filesystem::remove(files.index);
    writer_test::CreateFile(batch, 24, {{6, 0}, {4, 1}});
    int16_t s = 0;
    bool unchanged = false;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(batch), 0);
      first(w, true);
      second(w);
      faulty.FailCall(faulty.Calls() + n, pc::dos_error::kAccessDenied);
      s = w.Commit();
      unchanged = w.FilesUnchanged();
      w.Close();
    }
    if (s == 0) break;
    if (s == store::writer_status::kChangeMadeUnconfirmed) {
      EXPECT_EQ(ReadState(batch), after_second);
    } else {
      ASSERT_TRUE(unchanged);
      EXPECT_EQ(ReadState(batch), after_first);
      ++rolled_back;
    }
    EXPECT_EQ(CheckFaults(batch), std::vector<std::string>{});
  }
  EXPECT_GT(rolled_back, 0);
}

// A large transaction writes its full blocks of records before the commit, beyond the file's old
// end. What changes in them afterwards still reaches the file, and a transaction that ends
// without its commit (aborted, or stopped by a full disk) leaves the file as it was, byte for byte.
TEST_F(BulkTest, RecordsWrittenBeforeTheCommitEndAsTheTransactionEnds) {
  const std::string name = dir_.Name("EARLY");
  const store::FileNames files = store::DeriveFileNames(name);
  writer_test::CreateFile(name, 4000, {{6, 0}});
  const std::vector<uint8_t> empty_data = ReadFileBytes(files.data);
  const std::vector<uint8_t> empty_index = ReadFileBytes(files.index);
  // 262 records of 4000 bytes fill a block; 600 fill two and part of a third.
  auto add = [](KeyedFileWriter& w, std::vector<RecordRef>& refs) {
    for (int i = 0; i < 600; ++i) {
      RecordRef ref = 0;
      ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(4000, 100u + static_cast<uint32_t>(i)), ref),
                0);
      refs.push_back(ref);
    }
  };
  {
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    ASSERT_EQ(w.Begin(), 0);
    std::vector<RecordRef> refs;
    add(w, refs);
    EXPECT_GT(std::filesystem::file_size(files.data), empty_data.size()) << "written early";
    EXPECT_EQ(BrokenInvariant(w), "") << "written early";
    w.Abort();
    EXPECT_EQ(ReadFileBytes(files.data), empty_data);
    ASSERT_EQ(w.Close(), 0);
  }
  // The disk fills when the second block is to be written, then when the commit is.
  for (const bool at_commit : {false, true}) {
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    ASSERT_EQ(w.Begin(), 0);
    int16_t s = 0;
    for (int i = 0; i < 600 && s == 0; ++i) {
      if (i == (at_commit ? 599 : 262)) faulty.DiskFullFromWrite(faulty.Writes() + 1, 1000);
      RecordRef ref = 0;
      s = w.AddRecord(writer_test::RecordBytes(4000, 1), ref);
    }
    EXPECT_EQ(s, at_commit ? 0 : store::status::kShortWrite);
    EXPECT_EQ(BrokenInvariant(w), "") << "disk full at the commit: " << at_commit;
    EXPECT_EQ(w.Commit(), store::status::kShortWrite);
    EXPECT_TRUE(w.FilesUnchanged());
    w.Close();
    EXPECT_EQ(ReadFileBytes(files.data), empty_data) << "disk full at the commit: " << at_commit;
    EXPECT_EQ(ReadFileBytes(files.index), empty_index) << "disk full at the commit: " << at_commit;
  }

  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  ASSERT_EQ(w.Begin(), 0);
  std::vector<RecordRef> refs;
  add(w, refs);
  const std::vector<uint8_t> changed(4000, 0xEE);
  ASSERT_EQ(w.ChangeRecord(refs[0], changed), 0);  // in the first block, already on disk
  ASSERT_EQ(w.DeleteRecord(refs[300]), 0);         // in the second: its chain link goes there
  EXPECT_EQ(BrokenInvariant(w), "");
  std::vector<KeyedFileWriter::KeyEntry> keys;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (i != 300) keys.push_back({Key(static_cast<int>(i)), refs[i]});
  }
  ASSERT_EQ(w.InsertKeys(1, keys), 0);
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.Commit(), 0);
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
  const writer_test::LogicalState state = ReadState(name);
  EXPECT_EQ(state.records.size(), 599u);
  EXPECT_EQ(state.records.at(refs[0]), changed);
  EXPECT_EQ(state.records.at(refs[599]), writer_test::RecordBytes(4000, 699));
  EXPECT_EQ(state.free_chain, std::vector<RecordRef>{refs[300]});
}

}  // namespace
