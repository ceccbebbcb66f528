// The writer's life cycle and transactions. Its records are the record space's
// (store/record_space.h), its pages the index pages' (store/index_pages.h); the B-tree updates
// are in writer_tree.cpp and writer_bulk.cpp, the journal and the commit in writer_commit.cpp.
#include "store/writer.h"

#include <cassert>
#include <cstdio>

#include "store/format.h"
#include "store/recovery.h"
#include "store/status.h"

namespace store {

namespace f = format;

KeyedFileWriter::~KeyedFileWriter() { Close(); }

#ifndef NDEBUG
void KeyedFileWriter::AssertPartsHold(bool whole) const {
  if (!open_) return;
  const int records = whole ? records_.BrokenInvariant() : records_.BrokenInvariantQuick();
  const int pages = whole ? pages_.BrokenInvariant() : pages_.BrokenInvariantQuick();
  if (records != 0 || pages != 0) {
    std::fprintf(stderr, "%s: broken invariant of the record space %d, of the index pages %d\n",
                 name_.c_str(), records, pages);
  }
  assert(records == 0 && pages == 0);
}
#endif

int KeyedFileWriter::KeyLength(int key_number) const {
  if (key_number < 1 || key_number > KeyCount()) return 0;
  return pages_.KeyLength(key_number);
}

int16_t KeyedFileWriter::Open(std::string_view name) {
  const CallEnd call_end(*this);
  Close();
  files_unchanged_ = true;
  name_ = std::string(name);
  paths_ = DeriveFileNames(name_);

  // The file to itself first: a journal found from here on is no live program's.
  if (const int16_t s = hold_.Take(name_)) return s;
  auto fail = [this](int16_t code) {
    data_file_.Close();
    index_file_.Close();
    journal_file_.Close();
    hold_.Release();
    return code;
  };

  // The engine classifies a journal left behind, replays it if needed and removes it, and it
  // refuses headers it could not read.
  KeyedFile engine_file = nullptr;
  OpenKeyedFile(engine_file, name, kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  if (!StoreOk) return fail(StoreError);
  CloseKeyedFile(engine_file);
  if (!StoreOk) return fail(StoreError);

  if (const int16_t s = data_file_.Open(paths_.data, true)) return fail(s);
  int16_t state = ReadFileState();
  if (state == kLooseSpace) {
    // Slots or pages the counts do not account for: what an update cut off by a crash leaves
    // at the ends of the files. Given back when that is all the checker finds; anything else
    // is for zimtool check and recover, not for a writer to build on.
    RecoveryReport report;
    state = MendKeyedFile(name_, true, report);
    if (state == status::kOk) state = ReadFileState();
    if (state == kLooseSpace) state = writer_status::kDamaged;
  }
  if (state != status::kOk) return fail(state);

  // A fresh journal of one marker byte, kept open while the writer is. The engine's open above
  // removed a journal left behind, so anything under the name now (a link planted there, say)
  // is refused rather than followed.
  if (const int16_t s = journal_file_.CreateNew(paths_.journal)) return fail(s);
  const uint8_t marker = 0;
  int16_t s = journal_file_.WriteAt(0, &marker, 1);
  if (s == status::kOk) s = journal_file_.Commit();
  if (s != status::kOk) {
    journal_file_.Close();
    DeleteDosFile(paths_.journal);
    return fail(s);
  }

  ResetTransactionState();
  in_transaction_ = false;
  open_ = true;
  return status::kOk;
}

// The headers, the free-record chain and the files' lengths, read and checked as far as that
// is cheap: a full check of the trees would cost a read of every page at every open. What the
// writer relies on is checked here (header fields, the free chain link by link, roots inside
// the file, counts that fit the files); damage inside a tree is met page by page as updates
// read them, and a damaged page refuses the update before anything is written. kLooseSpace
// when the counts leave slots or page groups unaccounted for.
int16_t KeyedFileWriter::ReadFileState() {
  if (const int16_t s = records_.Load()) return s;
  if (const int16_t s = pages_.LoadHeaders(records_.KeyCount(), paths_.index)) return s;
  // The counts must fit the files: used and free together are the slots after the header, and
  // each index's the page groups after the header group. Fewer means loose space.
  bool loose = false;
  if (const int16_t s = records_.CheckCounts(loose)) return s;
  if (const int16_t s = pages_.CheckCounts(loose)) return s;
  return loose ? kLooseSpace : status::kOk;
}

int16_t KeyedFileWriter::Close() {
  const CallEnd call_end(*this);
  if (!open_) return status::kOk;
  Abort();
  open_ = false;
  int16_t result = status::kOk;
  for (DosFile* file : {&data_file_, &index_file_, &journal_file_}) {
    const int16_t s = file->Close();
    if (result == status::kOk) result = s;
  }
  // The journal holds only its marker byte here; nothing needs it any more.
  const int16_t s = DeleteDosFile(paths_.journal);
  if (result == status::kOk) result = s;
  hold_.Release();
  pages_.Clear();
  return result;
}

int16_t KeyedFileWriter::Begin() {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (in_transaction_) return writer_status::kTransactionState;
  in_transaction_ = true;
  return status::kOk;
}

int16_t KeyedFileWriter::Commit() {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (!in_transaction_) return writer_status::kTransactionState;
  in_transaction_ = false;
  if (const int16_t failure = transaction_failure_) {
    transaction_failure_ = 0;
    return failure;
  }
  return CommitChanges();
}

void KeyedFileWriter::Abort() {
  const CallEnd call_end(*this);
  in_transaction_ = false;
  transaction_failure_ = 0;
  if (!open_) return;
  records_.Abort();
  pages_.Abort();
}

// What is on disk now is what the next transaction starts from.
void KeyedFileWriter::ResetTransactionState() {
  records_.ResetTransaction();
  pages_.ResetTransaction();
}

// A commit failed, and the writer stops. Before the files were touched the journal is only
// dropped (cut back to its marker and removed; even left behind it would replay as nothing).
// After, the files may hold part of the transaction and the journal the way back: the engine
// replays it now, and if that fails too the journal stays for the next open to replay. A
// journal already cut back means the files hold the whole transaction: true.
bool KeyedFileWriter::FailClosed(bool files_touched) {
  open_ = false;
  in_transaction_ = false;
  if (!files_touched) records_.CutBackAppended();
  data_file_.Close();
  index_file_.Close();
  pages_.Clear();
  if (!files_touched) {
    if (journal_file_.Truncate(f::kJournalMarkerSize) == status::kOk) journal_file_.Commit();
    journal_file_.Close();
    DeleteDosFile(paths_.journal);
    files_unchanged_ = true;
    return false;
  }
  // A journal cut back to its marker: the transaction had reached its end, the files hold it.
  // A journal whose size cannot be read may be either; the replay below then proves nothing.
  uint32_t journal_size = 0;
  const bool size_known = journal_file_.Size(journal_size) == status::kOk;
  if (size_known && journal_size == f::kJournalMarkerSize) {
    journal_file_.Close();
    DeleteDosFile(paths_.journal);
    files_unchanged_ = false;
    return true;
  }
  journal_file_.Close();
  const bool ok = StoreOk;
  const int16_t error = StoreError;
  KeyedFile engine_file = nullptr;
  OpenKeyedFile(engine_file, name_, kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  files_unchanged_ = StoreOk && size_known;
  if (StoreOk) CloseKeyedFile(engine_file);
  if (files_unchanged_) CutBackGrowth();
  hold_.Release();
  StoreOk = ok;
  StoreError = error;
  return false;
}

int16_t KeyedFileWriter::Update(int16_t result) {
  switch (result) {
    case status::kOk: return in_transaction_ ? status::kOk : CommitChanges();
    // Refused before anything was changed: the transaction goes on.
    case writer_status::kDuplicateKey:
    case writer_status::kEntryNotFound:
    case writer_status::kBadRecordRef:
    case writer_status::kRecordTooLong:
    case writer_status::kKeyTooLong:
    case writer_status::kTreeTooDeep:
    case writer_status::kFileTooLarge:
    case status::kBadKeyNumber: return result;
    default: return Discard(result);
  }
}

int16_t KeyedFileWriter::Discard(int16_t failure) {
  const bool explicit_transaction = in_transaction_;
  Abort();
  if (explicit_transaction) {
    in_transaction_ = true;
    transaction_failure_ = failure;
  }
  return failure;
}

// After a failed commit was rolled back: the slots and page groups the transaction had added
// at the ends of the files are cut off again (nothing refers to them since the replay). A cut
// that fails leaves them; they stay unused.
void KeyedFileWriter::CutBackGrowth() {
  auto cut = [](const std::string& path, uint32_t before) {
    DosFile file;
    uint32_t size = 0;
    if (file.Open(path, true) == status::kOk && file.Size(size) == status::kOk && size > before) {
      file.Truncate(before);
    }
  };
  cut(paths_.data, records_.LengthBefore());
  if (pages_.KeyCount() > 0) cut(paths_.index, pages_.LengthBefore());
}

int16_t KeyedFileWriter::AddRecord(std::span<const uint8_t> bytes, RecordRef& ref) {
  const CallEnd call_end(*this);
  ref = 0;
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  return Update(records_.Add(bytes, in_transaction_, ref));
}

int16_t KeyedFileWriter::ChangeRecord(RecordRef ref, std::span<const uint8_t> bytes) {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  return Update(records_.Change(ref, bytes));
}

int16_t KeyedFileWriter::DeleteRecord(RecordRef ref) {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  return Update(records_.Delete(ref));
}

int16_t KeyedFileWriter::ReadRecord(RecordRef ref, std::vector<uint8_t>& bytes) {
  const CallEnd call_end(*this, CallKind::kRead);
  if (!open_) return writer_status::kNotOpen;
  return records_.Read(ref, bytes);
}

int16_t KeyedFileWriter::InsertKey(int key_number, std::string_view key, RecordRef ref) {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  if (key.size() > static_cast<size_t>(pages_.KeyLength(key_number))) {
    return writer_status::kKeyTooLong;
  }
  // An entry must lead to a record: the checker and every reader count on it.
  if (const int16_t s = records_.CheckInUse(ref)) return s;
  return Update(InsertEntry(key_number, key, ref));
}

int16_t KeyedFileWriter::DeleteKey(int key_number, std::string_view key, RecordRef ref) {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  if (key.size() > static_cast<size_t>(pages_.KeyLength(key_number))) {
    return writer_status::kEntryNotFound;
  }
  return Update(DeleteEntry(key_number, key, ref));
}

}  // namespace store
