#pragma once
// The keyed-file writer: adds, changes and deletes records and index entries of a keyed file,
// in the layouts the engine reads (store/format.h), protected by the journal the engine replays.
// Used by the tools and the tests; the clock program only reads.
//
//   store::StoreStartup(false, 70000, 0);        // the writer recovers files through the engine
//   store::KeyedFileWriter w;
//   w.Open("STATION");
//   w.Begin();                                   // optional: many updates, one journal
//   store::RecordRef ref = 0;
//   w.AddRecord(bytes, ref);
//   w.InsertKey(1, "DL1ABC", ref);
//   w.Commit();
//   w.Close();
//
// The engine must be started with a heap reserve (the writer opens the file through it once, to
// let it replay a journal left behind), and the file must not be open in the engine while the
// writer changes it: the engine's page buffers would not see the changes (and the handle's
// shared lock keeps the writer out; a paused handle is fine).
//
// Sharing: from Open to Close the writer holds the file exclusively (store/sharing.h). Other
// programs wait for it and then see all of its committed transactions or none of the one it was
// in; it waits for programs that read the file, and Open fails with 10315 (readers) or 10310
// (another writer) when they do not let go within the DOS table's wait.
//
// Every call returns a status code, 0 on success: the engine's codes (store/status.h) for file
// errors, and the codes in `writer_status` below for what only a writer can get wrong.
//
// Durability. Nothing the files refer to changes before the transaction commits; only records
// added at the end of the data file may be written earlier, beyond its old end, where nothing
// refers to them yet (Abort cuts them off again). Commit:
//   1. the journal gets the old image of every page and header the transaction changes (and the
//      old first four bytes of every record slot it links into or out of a free chain), and an end
//      record, with an end tag standing in for its first tag; it is committed, the first tag is
//      written and it is committed again (until then a journal cut anywhere replays as nothing);
//   2. pages, headers and records are written; the data and index files are committed;
//   3. the journal is cut back to its one marker byte and committed.
// A crash before 3 leaves a journal that the next OpenKeyedFile replays, which restores the
// state before the transaction; after 3 the transaction is complete. What an interrupted
// transaction leaves behind is only what nothing refers to: record slots or page groups it had
// added at the ends of the files (after a crash they stay; a failed commit that was rolled back,
// and Abort, cut them off again). The one exception to "before or after"
// is ChangeRecord: the journal holds no record bytes, so a record changed in place keeps its new
// bytes when the rest of its transaction is rolled back. Such a record is written with one write
// request (up to 65 520 bytes), so a transaction that only changes records is all or nothing.
// One that changes a record together with entries made from its bytes is not: a crash during
// its commit can leave the new record with the old entries. The journal's layout has no room
// for record bytes; where the record number may change, a new record (AddRecord, its entries,
// then DeleteRecord of the old one) is all or nothing.
//
// A failed read, or a damaged page met in the middle of an update, discards the whole open
// transaction: the update, every later one up to Commit, and Commit itself report that failure.
// A failed commit also closes the writer (Open again to go on). A failure while the journal was
// being written leaves the files untouched and the journal is dropped; a failure after the
// files were touched lets the engine replay the journal, so the files are back in their state
// before the transaction. FilesUnchanged() tells which held: false only when that replay failed
// too, and the journal is left for the next writable open (zimtool recover) to replay. A failure
// of the very last step, the commit of the cut journal, comes after the change is complete:
// Commit then reports kChangeMadeUnconfirmed, the files hold the new contents (FilesUnchanged()
// is false) and the journal, only its marker by then, is removed.
//
// Allocation: a new record takes the head of the free-record chain, else a new slot at the end;
// slots freed in a transaction are linked into the chain at its commit and reused only by later
// transactions (so an interrupted transaction can still bring the deleted record back). Pages
// freed by merges are reused at once. When the index file grows by a page group, the new pages
// of the other indexes go onto their free chains.
//
// Used counts: the data header's counts the records in use, an index header's the pages in use
// by its tree; both are only moved up and down from what the file holds. Spare counters are kept.
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/dos_file.h"
#include "store/format.h"
#include "store/index_pages.h"
#include "store/names.h"
#include "store/record_space.h"
#include "store/sharing.h"
#include "store/store.h"
#include "store/writer_status.h"

namespace store {

class KeyedFileWriter {
 public:
  KeyedFileWriter() = default;
  ~KeyedFileWriter();  // discards an open transaction and closes
  KeyedFileWriter(const KeyedFileWriter&) = delete;
  KeyedFileWriter& operator=(const KeyedFileWriter&) = delete;

  // Opens an existing keyed file for writing and holds it exclusively until Close. The engine
  // must be started (StoreStartup): a journal left behind is replayed first by opening the file
  // through the engine.
  int16_t Open(std::string_view name);
  // Discards an open transaction, closes the files and removes the (empty) journal.
  int16_t Close();
  bool IsOpen() const { return open_; }
  // After a failure: whether the files are as they were before the transaction (see above).
  bool FilesUnchanged() const { return files_unchanged_; }

  // Transactions. Outside Begin / Commit every update commits on its own.
  int16_t Begin();
  int16_t Commit();
  void Abort();  // forgets every update since Begin; nothing had reached the files
  bool InTransaction() const { return in_transaction_; }

  // Records. A shorter byte string is padded with zero bytes to the record length.
  int16_t AddRecord(std::span<const uint8_t> bytes, RecordRef& ref);
  int16_t ChangeRecord(RecordRef ref, std::span<const uint8_t> bytes);
  // Frees the slot; entries that refer to it are the caller's to delete.
  int16_t DeleteRecord(RecordRef ref);
  // Reads a record slot as it stands in the transaction (free slots included).
  int16_t ReadRecord(RecordRef ref, std::vector<uint8_t>& bytes);

  // Index entries (key numbers 1..key count). In an index without duplicates the key must be
  // new; with duplicates the pair (key, ref) must be; ref must be a record in use. DeleteKey
  // needs key and ref to match.
  int16_t InsertKey(int key_number, std::string_view key, RecordRef ref);
  int16_t DeleteKey(int key_number, std::string_view key, RecordRef ref);
  // Many entries of one index at once, in any order, with the checks and refusals of InsertKey
  // for each (duplicates within the batch included), all made before anything changes: a
  // refused batch adds nothing. An index of at most four times the batch's entries (by the
  // pages its header counts) is rebuilt bottom-up with the batch, in full pages; into a larger
  // index the entries go one by one in key order.
  struct KeyEntry {
    std::string key;
    RecordRef ref = 0;
  };
  int16_t InsertKeys(int key_number, std::vector<KeyEntry> entries);
  // The same for a batch laid out flat, which large loads fill without a string per entry:
  // entry i's key is the first lengths[i] of the `width` bytes at bytes[i * width]. Sort puts
  // the entries in the order InsertKeys works in (by key, then by RecordRef), so that InsertKeys
  // finds them in order and goes straight on; it touches nothing but the batch, so batches of
  // different indexes may be sorted on several threads at once.
  struct KeyBatch {
    explicit KeyBatch(size_t key_width = 0) : width(key_width) {}
    size_t width;
    std::vector<char> bytes;
    std::vector<uint8_t> lengths;
    std::vector<RecordRef> refs;
    size_t size() const { return refs.size(); }
    void Resize(size_t n) {
      bytes.resize(n * width);
      lengths.resize(n);
      refs.resize(n);
    }
    char* KeyAt(size_t i) { return bytes.data() + i * width; }
    std::string_view Key(size_t i) const { return {bytes.data() + i * width, lengths[i]}; }
    void Sort();
  };
  int16_t InsertKeys(int key_number, const KeyBatch& batch);

  int32_t RecordLength() const { return records_.RecordLength(); }
  int KeyCount() const { return pages_.KeyCount(); }
  int KeyLength(int key_number) const;
  // Slots in the data file, the header slot included.
  int32_t RecordSlots() const { return static_cast<int32_t>(records_.Slots()); }

 private:
  using Entry = IndexPages::Entry;
  using Page = IndexPages::Page;
  struct Step {
    int32_t page;
    size_t slot;  // child followed (upper levels) or entry (the level of a hit)
  };
  // An entry of a batch, sorted and then built bottom-up. `high` and `low` hold the key's first
  // 16 bytes (zero bytes after its end), most significant first: the sort orders by them and
  // the build writes short keys from them, so neither reads the keys where they are unless they
  // are longer. The bytes at `data` belong to the batch or to the old tree's entries, which
  // outlive the build.
  struct BuildItem {
    uint64_t high = 0;
    uint64_t low = 0;
    const char* data = nullptr;
    uint32_t length = 0;
    RecordRef ref = 0;
    int32_t child = 0;
    std::string_view Key() const { return {data, length}; }
  };
  static BuildItem MakeBuildItem(std::string_view key, RecordRef ref);
  // The checks and sort of InsertKeys for `count` entries that `entry(i)` gives as (key, ref).
  template <typename EntryAt>
  int16_t InsertKeysFrom(int key_number, size_t count, const EntryAt& entry);

  // At the end of the public call that makes one (its destructor runs after the call's result
  // is computed), builds with assertions check that the record space and the index pages keep
  // their invariants: all of them after an update outside a transaction and wherever a
  // transaction ends, their constant-time checks after every update inside one and after a
  // read (which only brings a block of added records back into memory). A call left by an
  // exception is not checked: std::bad_alloc in the middle of an update leaves the transaction
  // for the caller to abort or close. Builds without assertions make no check (the guard is
  // empty).
  enum class CallKind { kUpdate, kRead };
#ifdef NDEBUG
  struct CallEnd {
    explicit CallEnd(const KeyedFileWriter&, CallKind = CallKind::kUpdate) {}
  };
#else
  class CallEnd {
   public:
    explicit CallEnd(const KeyedFileWriter& writer, CallKind kind = CallKind::kUpdate)
        : writer_(writer), kind_(kind), exceptions_(std::uncaught_exceptions()) {}
    CallEnd(const CallEnd&) = delete;
    CallEnd& operator=(const CallEnd&) = delete;
    ~CallEnd() {
      if (std::uncaught_exceptions() > exceptions_) return;
      writer_.AssertPartsHold(kind_ == CallKind::kUpdate && !writer_.in_transaction_);
    }

   private:
    const KeyedFileWriter& writer_;
    CallKind kind_;
    int exceptions_;
  };
#endif
  void AssertPartsHold(bool whole) const;

  // writer.cpp
  // ReadFileState's answer for files whose counts leave slots or page groups unaccounted for.
  static constexpr int16_t kLooseSpace = -1;
  int16_t ReadFileState();
  int16_t Update(int16_t result);    // ends an auto-committed update, or discards on failure
  int16_t Discard(int16_t failure);  // drops the open transaction's updates for good
  void ResetTransactionState();
  void CutBackGrowth();
  bool FailClosed(bool files_touched);  // true: the transaction had reached the files whole
  // writer_tree.cpp
  int16_t InsertEntry(int key_number, std::string_view key, RecordRef ref);
  int16_t DeleteEntry(int key_number, std::string_view key, RecordRef ref);
  int16_t Rebalance(int key_number, std::vector<Step>& path);
  // writer_bulk.cpp
  int16_t InsertSorted(int key_number, std::vector<BuildItem>& sorted);
  int16_t BuildTree(int key_number, std::vector<BuildItem> items);
  int16_t CollectEntries(int key_number, int32_t page, size_t depth, std::vector<Entry>& out,
                         std::vector<int32_t>& pages, std::unordered_set<int32_t>& seen);
  // writer_commit.cpp
  bool HasChanges() const;
  int16_t WriteJournal();
  int16_t WriteFiles();
  int16_t CommitChanges();

  bool open_ = false;
  bool in_transaction_ = false;
  bool files_unchanged_ = true;
  // The failure that discarded the open transaction; its later updates and its Commit report it.
  int16_t transaction_failure_ = 0;
  std::string name_;
  FileNames paths_;
  StoreHold hold_;
  DosFile data_file_;
  DosFile index_file_;
  DosFile journal_file_;

  // What the transaction changes, each part with its invariants: the data file's record slots
  // and the index pages.
  RecordSpace records_{data_file_};
  IndexPages pages_{index_file_};

  // The writer tests check the parts' invariants whole through it
  // (tests/store/writer_test_support.h).
  friend struct WriterProbe;
};

}  // namespace store
