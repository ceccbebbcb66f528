// The writer against the engine: trees the engine reads back, a randomised run against a model,
// the free-record chain, refused updates and the journal's life cycle.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "store/checker.h"
#include "store/format.h"
#include "store/status.h"
#include "tests/test_files.h"
#include "writer_test_support.h"

namespace {

using store::KeyedFileWriter;
using store::RecordRef;
using writer_test::BrokenInvariant;
using writer_test::CheckFaults;
using writer_test::ReadState;

// Each test gets an engine started by the base fixture and its own scratch folder in dir_, so the
// short file names used below cannot clash between tests.
class WriterTest : public writer_test::StoreTest {};

// Pads with leading zeros so that keys sort as text in the same order as their numbers: KeyFor(7,
// 4) gives "0007". A number already wider than `width` is kept whole, KeyFor(123, 2) being "123",
// so callers must pick a width that fits the index's key length.
std::string KeyFor(int i, int width) {
  std::string key = std::to_string(i);
  return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(key.size()))), '0') +
         key;
}

using testfiles::ReadFileBytes;

// Each case builds a new file in one transaction, then compares two independent readings of it
// with the model: the checker for structure and the engine's own walk for content and order.
TEST_F(WriterTest, BuildsTreesTheEngineReadsBack) {
  enum class Order { kAscending, kDescending, kShuffled };
  struct Case {
    int key_length;
    bool duplicates;
    int count;
    Order order;
  };
  // The counts 62 and 63 sit on either side of a full page, 62 being the most entries the checker
  // accepts on one. The larger counts force many splits, and the three orders place the new
  // entries at the right edge, at the left edge and in the middle of the tree.
  const Case cases[] = {
      {20, false, 1, Order::kAscending},    {20, false, 62, Order::kAscending},
      {20, false, 63, Order::kDescending},  {6, false, 2500, Order::kAscending},
      {6, false, 2500, Order::kDescending}, {6, false, 5000, Order::kShuffled},
      {2, true, 3000, Order::kShuffled},    {80, true, 700, Order::kShuffled},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    const std::string name = dir_.Name("T" + std::to_string(n++));
    writer_test::CreateFile(
        name, 32, {{static_cast<uint8_t>(c.key_length), static_cast<uint8_t>(c.duplicates)}});
    // `order` holds the record numbers 0..count-1 in the order in which they are added. The
    // shuffle uses a fixed seed, so a failing case fails the same way on the next run.
    std::vector<int> order(static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) order[static_cast<size_t>(i)] = i;
    if (c.order == Order::kDescending) std::reverse(order.begin(), order.end());
    if (c.order == Order::kShuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));

    // With duplicates only a few distinct keys, each under many records.
    std::multimap<std::string, RecordRef> model;
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    ASSERT_EQ(w.Begin(), 0);
    for (int i : order) {
      RecordRef ref = 0;
      ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(32, static_cast<uint32_t>(i)), ref), 0);
      // With duplicates i % 37 leaves keys 0..36, which still fit the two-character index; 3000
      // records then put about 81 under each key, more than one page can hold, so runs of equal
      // keys cross pages. Without duplicates the key is at most 6 characters, which also tries
      // keys shorter than the 20 allowed.
      const std::string key =
          c.duplicates ? KeyFor(i % 37, c.key_length) : KeyFor(i, std::min(c.key_length, 6));
      ASSERT_EQ(w.InsertKey(1, key, ref), 0) << key;
      model.insert({key, ref});
    }
    ASSERT_EQ(w.Commit(), 0);
    ASSERT_EQ(w.Close(), 0);

    // The checker runs first and on its own, so a damaged tree is reported as such and not only as
    // a wrong walk.
    EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
    const writer_test::LogicalState state = ReadState(name);
    ASSERT_EQ(state.indexes.size(), 1u);
    std::vector<std::pair<std::string, RecordRef>> expected;
    for (auto it = model.begin(); it != model.end();) {  // equal keys by RecordRef
      // A multimap keeps equal keys in the order of insertion, while the index orders them by
      // record number. Each group of equal keys is therefore taken out whole and its refs sorted,
      // and the outer loop then jumps to the end of the group.
      auto [from, to] = model.equal_range(it->first);
      std::vector<RecordRef> refs;
      for (auto e = from; e != to; ++e) refs.push_back(e->second);
      std::sort(refs.begin(), refs.end());
      for (RecordRef r : refs) expected.push_back({it->first, r});
      it = to;
    }
    EXPECT_EQ(state.indexes[0], expected);
  }
}

// Shuffled inserts and deletes on two indexes, the checker after every commit, the engine's view
// against a model now and then.
TEST_F(WriterTest, RandomUpdatesMatchAModel) {
  const std::string name = dir_.Name("RANDOM");
  // Index 1 takes unique 4-character keys and index 2 takes 3-character keys with duplicates, so
  // each record exercises both kinds of index.
  writer_test::CreateFile(name, 24, {{4, 0}, {3, 1}});
  // The fixed seed makes the whole run repeatable; the round and step in a failure message are
  // enough to reach the same state again. An added or removed call to random() changes everything
  // after it.
  std::mt19937 random(12345);
  std::set<std::pair<std::string, RecordRef>> unique_model;  // key -> ref, keys distinct
  std::set<std::pair<std::string, RecordRef>> dup_model;
  std::map<RecordRef, std::pair<std::string, std::string>> live;  // ref -> (key1, key2)

  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  // The keys 0..5999 that no live record holds. Shuffling them makes the inserts land all over the
  // tree.
  std::vector<int> unused_keys(6000);
  for (int i = 0; i < 6000; ++i) unused_keys[static_cast<size_t>(i)] = i;
  std::shuffle(unused_keys.begin(), unused_keys.end(), random);

  for (int round = 0; round < 120; ++round) {
    ASSERT_EQ(w.Begin(), 0);
    // Transactions hold 1 to 60 updates, so both tiny and large commits occur.
    const int steps = 1 + static_cast<int>(random() % 60);
    // Grow for the first rounds, then shrink, with both kinds of step throughout.
    const unsigned insert_share = round < 60 ? 75 : 30;
    for (int step = 0; step < steps; ++step) {
      // An empty model forces an insert, as there is nothing to delete, and a used-up key list
      // forces a delete.
      if ((random() % 100 < insert_share || live.empty()) && !unused_keys.empty()) {
        const int k = unused_keys.back();
        // Keys are taken from the back and a deleted key is put back at the front, so it returns
        // only after the keys still waiting have been used. That keeps unique keys unique among
        // live records.
        unused_keys.pop_back();
        RecordRef ref = 0;
        ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(24, static_cast<uint32_t>(k)), ref), 0);
        // The unique key spells out k in full, so the number that seeded the record's bytes can be
        // read back from the key when the contents are compared.
        const std::string key1 = KeyFor(k, 4);
        // k % 97 spreads the records over 97 keys, "000" to "096", so many records share a key and
        // only the ref tells their entries apart.
        const std::string key2 = KeyFor(k % 97, 3);
        ASSERT_EQ(w.InsertKey(1, key1, ref), 0);
        ASSERT_EQ(w.InsertKey(2, key2, ref), 0);
        live[ref] = {key1, key2};
        unique_model.insert({key1, ref});
        dup_model.insert({key2, ref});
      } else if (!live.empty()) {
        auto it = live.begin();
        // Map iterators step one at a time, so reaching a random record costs time in proportion
        // to the number of live ones.
        std::advance(it, static_cast<long>(random() % live.size()));
        const auto [ref, keys] = *it;
        // Both entries are removed along with the record, because an index entry that still names
        // a freed record is a fault to the checker at the next commit.
        ASSERT_EQ(w.DeleteKey(1, keys.first, ref), 0);
        ASSERT_EQ(w.DeleteKey(2, keys.second, ref), 0);
        ASSERT_EQ(w.DeleteRecord(ref), 0);
        unique_model.erase({keys.first, ref});
        dup_model.erase({keys.second, ref});
        unused_keys.insert(unused_keys.begin(), std::stoi(keys.first));
        live.erase(it);
      }
      // Checked in the middle of the transaction as well, so a broken invariant is pinned to the
      // step that caused it rather than to the commit.
      ASSERT_EQ(BrokenInvariant(w), "") << "round " << round << ", step " << step;
    }
    ASSERT_EQ(w.Commit(), 0);
    ASSERT_EQ(BrokenInvariant(w), "") << "round " << round;
    // The writer is still open here: the checker works from the files by name, so it sees what the
    // commit has put on disk.
    const std::vector<std::string> faults = CheckFaults(name);
    ASSERT_EQ(faults, std::vector<std::string>{}) << "round " << round;
    // Holds for rounds 9, 19 and so on up to 119, so the full comparison also covers the state
    // after the last round.
    if (round % 10 == 9) {
      const writer_test::LogicalState state = ReadState(name);
      ASSERT_EQ(state.indexes.size(), 2u);
      // A set of pairs sorts by key and then by ref, the same order in which the engine walks an
      // index, so the sets can be compared directly.
      EXPECT_EQ(state.indexes[0], std::vector(unique_model.begin(), unique_model.end()));
      EXPECT_EQ(state.indexes[1], std::vector(dup_model.begin(), dup_model.end()));
      EXPECT_EQ(state.used_count, static_cast<int32_t>(live.size()));
      for (const auto& [ref, keys] : live) {
        // Records are collected by following index entries, so at() throws if no index led to this
        // ref.
        EXPECT_EQ(state.records.at(ref),
                  writer_test::RecordBytes(24, static_cast<uint32_t>(std::stoi(keys.first))));
      }
    }
  }
  ASSERT_EQ(w.Close(), 0);
}

TEST_F(WriterTest, FreedSlotsAreReusedByLaterTransactionsOnly) {
  const std::string name = dir_.Name("FREE");
  // No keys at all: the test concerns the record slots alone.
  writer_test::CreateFile(name, 21, {});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  RecordRef ref = 0;
  for (int i = 1; i <= 5; ++i) {
    // Outside Begin and Commit each update is a transaction of its own, so these five are already
    // committed when the deletes begin.
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>(21, static_cast<uint8_t>(i)), ref), 0);
    // Numbering starts at 1 because slot 0 is the data file's header.
    EXPECT_EQ(ref, i);
  }
  ASSERT_EQ(w.Begin(), 0);
  ASSERT_EQ(w.DeleteRecord(2), 0);
  ASSERT_EQ(w.DeleteRecord(4), 0);
  // Slots 2 and 4 are free by now, but only within this transaction, so the record goes to the end
  // of the file, after slot 5.
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{9}, ref), 0);
  EXPECT_EQ(ref, 6) << "a slot freed in the same transaction must not be reused";
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.Commit(), 0);
  EXPECT_EQ(BrokenInvariant(w), "");
  // The slot freed last heads the chain: 2 was freed first, then 4 was put in front of it.
  EXPECT_EQ(ReadState(name).free_chain, (std::vector<RecordRef>{4, 2}));

  // Later adds take slots from the head of the chain, 4 and then 2; with the chain used up the
  // file grows again, by slot 7.
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{7}, ref), 0);
  EXPECT_EQ(ref, 4);
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{8}, ref), 0);
  EXPECT_EQ(ref, 2);
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{8}, ref), 0);
  EXPECT_EQ(ref, 7);
  // The count includes the header slot: slot 0 and records 1 to 7.
  EXPECT_EQ(w.RecordSlots(), 8);
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(ReadState(name).free_chain, std::vector<RecordRef>{});
  EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
}

TEST_F(WriterTest, RefusedUpdatesChangeNothing) {
  const std::string name = dir_.Name("REFUSE");
  writer_test::CreateFile(name, 30, {{5, 0}, {5, 1}});
  {
    // Leaves records 1 and 2 live, slot 3 free, and "AB" pointing to record 1 in both indexes. The
    // block ends this writer before the files are read for the later comparison.
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0);
    RecordRef ref = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1}, ref), 0);
    ASSERT_EQ(w.DeleteRecord(3), 0);
    ASSERT_EQ(w.InsertKey(1, "AB", 1), 0);
    ASSERT_EQ(w.InsertKey(2, "AB", 1), 0);
  }
  const store::FileNames names = store::DeriveFileNames(name);
  const std::vector<uint8_t> data_before = ReadFileBytes(names.data);
  const std::vector<uint8_t> index_before = ReadFileBytes(names.index);

  namespace ws = store::writer_status;
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  RecordRef ref = 0;
  struct Case {
    const char* what;
    int16_t got;
    int16_t expected;
  };
  // The updates run here, in the order of the rows, while the array is being built; the loop below
  // only compares results. The rows share one writer, so an update wrongly accepted in one row
  // would alter the start of those after it. Record 2 is live but not indexed, which leaves the
  // key or the ref as the reason for refusal, and 4 is the first number past slots 0..3.
  const Case cases[] = {
      {"same key, unique index", w.InsertKey(1, "AB", 2), ws::kDuplicateKey},
      {"same key and ref, duplicates", w.InsertKey(2, "AB", 1), ws::kDuplicateKey},
      {"key longer than 5", w.InsertKey(1, "ABCDEF", 2), ws::kKeyTooLong},
      {"key number 0", w.InsertKey(0, "AB", 2), store::status::kBadKeyNumber},
      {"key number 3", w.DeleteKey(3, "AB", 2), store::status::kBadKeyNumber},
      {"missing key", w.DeleteKey(1, "AC", 1), ws::kEntryNotFound},
      {"key with another ref", w.DeleteKey(1, "AB", 2), ws::kEntryNotFound},
      {"duplicate with another ref", w.DeleteKey(2, "AB", 2), ws::kEntryNotFound},
      {"record too long", w.AddRecord(std::vector<uint8_t>(31), ref), ws::kRecordTooLong},
      {"change record 0", w.ChangeRecord(0, std::vector<uint8_t>{1}), ws::kBadRecordRef},
      {"change past the end", w.ChangeRecord(4, std::vector<uint8_t>{1}), ws::kBadRecordRef},
      {"change a free slot", w.ChangeRecord(3, std::vector<uint8_t>{1}), ws::kBadRecordRef},
      {"delete a free slot", w.DeleteRecord(3), ws::kBadRecordRef},
      {"delete record -1", w.DeleteRecord(-1), ws::kBadRecordRef},
      {"commit outside a transaction", w.Commit(), ws::kTransactionState},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.Close(), 0);
  // Comparing whole files after the close also catches a change in a header or a free chain that
  // no index walk would show.
  EXPECT_EQ(ReadFileBytes(names.data), data_before);
  EXPECT_EQ(ReadFileBytes(names.index), index_before);
}

TEST_F(WriterTest, JournalIsOneByteWhileOpenAndGoneAfterClose) {
  const std::string name = dir_.Name("JRN");
  writer_test::CreateFile(name, 40, {{10, 0}});
  const store::FileNames names = store::DeriveFileNames(name);
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  RecordRef ref = 0;
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1, 2, 3}, ref), 0);
  ASSERT_EQ(w.InsertKey(1, "KEY", ref), 0);
  // Two updates have been committed by now, so the size shows that a commit cuts the journal back
  // to its one marker byte instead of leaving the images in it.
  EXPECT_EQ(std::filesystem::file_size(names.journal), 1u);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_FALSE(std::filesystem::exists(names.journal));
  // Two slots of 40 bytes: the header and record 1.
  EXPECT_EQ(std::filesystem::file_size(names.data), 80u);
  // With one index a page group is one page, so these are the header page and the root that holds
  // "KEY".
  EXPECT_EQ(std::filesystem::file_size(names.index), 2u * store::format::PageSize(10));
}

// A link planted under the journal's name, pointing where the files should never write (here
// a file that does not exist yet, outside the folder): neither the engine's journaled open nor
// the writer follows it, both refuse, and the link and the store are left as they are.
TEST_F(WriterTest, JournalIsNeverCreatedThroughALink) {
  const std::string name = dir_.Name("LNK");
  writer_test::CreateFile(name, 40, {{10, 0}});
  const store::FileNames names = store::DeriveFileNames(name);
  writer_test::ScratchDir elsewhere;
  const std::filesystem::path target = elsewhere.path() / "victim";
  // The target is not created, so the link dangles. Creating the journal through it would make the
  // target appear, which is checked for at the end.
  std::filesystem::create_symlink(target, names.journal);
  const std::vector<uint8_t> data = ReadFileBytes(names.data);

  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadWrite, store::kNotReadOnly2, store::kJournal,
                       store::kNotShared);
  // StoreOk and StoreError are shared by the engine's calls, so they are read before anything else
  // runs.
  EXPECT_FALSE(store::StoreOk);
  EXPECT_EQ(store::StoreError, store::status::kDosError);
  EXPECT_EQ(file, nullptr);
  {
    KeyedFileWriter w;
    EXPECT_EQ(w.Open(name), store::status::kDosError);
    EXPECT_FALSE(w.IsOpen());
  }
  // symlink_status looks at the target's own name without following it, so even a link left there
  // would count as existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  EXPECT_TRUE(std::filesystem::is_symlink(names.journal));
  EXPECT_EQ(ReadFileBytes(names.data), data);
}

TEST_F(WriterTest, AbortForgetsTheTransaction) {
  const std::string name = dir_.Name("ABORT");
  writer_test::CreateFile(name, 40, {{10, 0}});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  RecordRef ref = 0;
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{1}, ref), 0);
  ASSERT_EQ(w.InsertKey(1, "KEEP", ref), 0);
  ASSERT_EQ(w.Begin(), 0);
  // These records take refs 2 to 201 and fill the index with keys that would sort before "KEEP",
  // so any leftover would show in the final walk.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{2}, ref), 0);
    ASSERT_EQ(w.InsertKey(1, KeyFor(i, 5), ref), 0);
  }
  EXPECT_EQ(BrokenInvariant(w), "");
  w.Abort();
  EXPECT_EQ(BrokenInvariant(w), "");
  ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{3}, ref), 0);
  // The ref after the abort is 2 again: the 200 slots handed out in the transaction are forgotten,
  // not put on the free chain.
  EXPECT_EQ(ref, 2);
  ASSERT_EQ(w.InsertKey(1, "ALSO", ref), 0);
  ASSERT_EQ(w.Close(), 0);
  const writer_test::LogicalState state = ReadState(name);
  EXPECT_EQ(state.indexes[0],
            (std::vector<std::pair<std::string, RecordRef>>{{"ALSO", 2}, {"KEEP", 1}}));
  EXPECT_EQ(CheckFaults(name), std::vector<std::string>{});
}

}  // namespace

namespace {

// Every single update committed on its own and the checker run after each, growing a tree of
// two levels and shrinking it to nothing again.
TEST_F(WriterTest, CheckerAfterEveryStep) {
  const std::string name = dir_.Name("STEP");
  writer_test::CreateFile(name, 21, {{2, 1}});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  std::vector<RecordRef> refs;
  // All the records are added before the first key, so the loops below change nothing but the
  // index.
  for (int i = 0; i < 150; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{static_cast<uint8_t>(i)}, ref), 0);
    refs.push_back(ref);
  }
  std::mt19937 random(4);
  std::shuffle(refs.begin(), refs.end(), random);
  // ref % 9 gives the keys "00" to "08" for 150 records, 16 or 17 under each, so an entry can be
  // found for deletion only by key and ref together.
  const auto key = [](RecordRef ref) { return KeyFor(ref % 9, 2); };
  for (RecordRef ref : refs) {
    ASSERT_EQ(w.InsertKey(1, key(ref), ref), 0);
    ASSERT_EQ(BrokenInvariant(w), "") << "insert " << ref;
    ASSERT_EQ(CheckFaults(name), std::vector<std::string>{}) << "insert " << ref;
  }
  // A second shuffle makes the deletes come in a different order from the inserts, so pages empty
  // in another pattern than they filled.
  std::shuffle(refs.begin(), refs.end(), random);
  for (RecordRef ref : refs) {
    ASSERT_EQ(w.DeleteKey(1, key(ref), ref), 0);
    ASSERT_EQ(BrokenInvariant(w), "") << "delete " << ref;
    ASSERT_EQ(CheckFaults(name), std::vector<std::string>{}) << "delete " << ref;
  }
  ASSERT_EQ(w.Close(), 0);
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  ASSERT_EQ(store::CheckKeyedFile(name, summary, faults), 0);
  // Empty again: no root, no page in use, every page but the header on the free chain.
  EXPECT_EQ(summary.indexes[0].root, 0);
  EXPECT_EQ(summary.indexes[0].used_count, 0);
  EXPECT_EQ(summary.indexes[0].free_count, static_cast<int32_t>(summary.page_groups) - 1);
}

}  // namespace
