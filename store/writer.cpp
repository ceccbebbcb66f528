// The writer's life cycle, transactions and records. The B-tree updates are in writer_tree.cpp,
// the journal and the commit in writer_commit.cpp.
#include "store/writer.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "store/format.h"
#include "store/recovery.h"
#include "store/status.h"

namespace store {

namespace f = format;

namespace {
constexpr size_t kAppendedBlock = 1 << 20;  // bytes of added records kept together
}  // namespace

KeyedFileWriter::~KeyedFileWriter() { Close(); }

int KeyedFileWriter::KeyLength(int key_number) const {
  if (key_number < 1 || key_number > KeyCount()) return 0;
  return pages_.KeyLength(key_number);
}

int16_t KeyedFileWriter::Open(std::string_view name) {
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

  pages_.Clear();
  chain_pos_ = 0;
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
  uint8_t header[f::kDataHeaderSize];
  if (const int16_t s = data_file_.ReadAt(0, header, sizeof header)) return s;
  data_ = f::DecodeDataHeader(header);
  if (data_.record_length < f::kMinRecordLength || data_.key_count > f::kMaxKeys) {
    return writer_status::kDamaged;
  }
  uint32_t size = 0;
  if (const int16_t s = data_file_.Size(size)) return s;
  slots_ = size / static_cast<uint32_t>(data_.record_length);
  if (slots_ == 0) return status::kShortRead;

  // The free-record chain, checked link by link: every slot inside the file, none twice, as
  // many as the header counts.
  chain_.clear();
  free_set_.clear();
  for (int32_t slot = data_.free_head; slot != f::kNoFreeSlot;) {
    if (slot < 1 || static_cast<uint32_t>(slot) >= slots_ ||
        chain_.size() >= static_cast<size_t>(std::max(data_.free_count, 0)) ||
        !free_set_.insert(slot).second) {
      return writer_status::kDamaged;
    }
    chain_.push_back(slot);
    uint8_t link[4];
    if (const int16_t s = ReadFirstBytes(slot, link)) return s;
    slot = pc::LoadS32(link);
  }
  if (chain_.size() != static_cast<size_t>(std::max(data_.free_count, 0))) {
    return writer_status::kDamaged;
  }

  if (const int16_t s = pages_.LoadHeaders(data_.key_count, paths_.index)) return s;

  // The counts must fit the files: used and free together are the slots after the header, and
  // each index's the page groups after the header group. Fewer means loose space.
  bool loose = false;
  const int64_t record_slots = int64_t{slots_} - 1;
  if (data_.used_count < 0 || int64_t{data_.used_count} + data_.free_count > record_slots) {
    return writer_status::kDamaged;
  }
  loose |= int64_t{data_.used_count} + data_.free_count < record_slots;
  if (const int16_t s = pages_.CheckCounts(loose)) return s;
  return loose ? kLooseSpace : status::kOk;
}

int16_t KeyedFileWriter::Close() {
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
  if (!open_) return writer_status::kNotOpen;
  if (in_transaction_) return writer_status::kTransactionState;
  in_transaction_ = true;
  return status::kOk;
}

int16_t KeyedFileWriter::Commit() {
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
  in_transaction_ = false;
  transaction_failure_ = 0;
  if (!open_) return;
  CutBackAppended();
  data_ = data_before_;
  slots_ = slots_before_;
  chain_pos_ = chain_pos_before_;
  pages_.Abort();
  free_set_.clear();
  free_set_.insert(chain_.begin() + static_cast<std::ptrdiff_t>(chain_pos_), chain_.end());
  ResetTransactionState();
}

// What is on disk now is what the next transaction starts from.
void KeyedFileWriter::ResetTransactionState() {
  data_before_ = data_;
  slots_before_ = slots_;
  slots_on_disk_ = slots_;
  chain_pos_before_ = chain_pos_;
  appended_.clear();
  appended_on_disk_.clear();
  spare_block_ = std::vector<uint8_t>();
  rewritten_.clear();
  pending_free_.clear();
  first_bytes_before_.clear();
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
  if (!files_touched) CutBackAppended();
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

int16_t KeyedFileWriter::ReadFirstBytes(RecordRef ref, uint8_t out[4]) {
  const uint32_t offset = static_cast<uint32_t>(ref) * static_cast<uint32_t>(data_.record_length);
  return data_file_.ReadAt(offset, out, 4);
}

uint32_t KeyedFileWriter::SlotsPerBlock() const {
  return static_cast<uint32_t>(
      std::max<size_t>(1, kAppendedBlock / static_cast<size_t>(data_.record_length)));
}

int16_t KeyedFileWriter::AppendedSlot(uint32_t slot, uint8_t*& at) {
  const auto length = static_cast<size_t>(data_.record_length);
  const size_t i = slot - slots_before_;
  std::vector<uint8_t>& block = appended_[i / SlotsPerBlock()];
  if (block.empty()) {
    // Let go once it was on the disk (a full block): read back for a change.
    block.resize(SlotsPerBlock() * length);
    const uint32_t first = slots_before_ + static_cast<uint32_t>(i / SlotsPerBlock()) * SlotsPerBlock();
    if (const int16_t s = data_file_.ReadAt(first * static_cast<uint32_t>(length), block.data(),
                                            static_cast<uint32_t>(block.size()))) {
      std::vector<uint8_t>().swap(block);
      at = nullptr;
      return s;
    }
  }
  at = block.data() + (i % SlotsPerBlock()) * length;
  return status::kOk;
}

// Block `block` of the added records to the file, after growing the file to the block's end in
// one call (so that a crash in between leaves whole slots of zero bytes, which nothing refers to).
int16_t KeyedFileWriter::WriteAppendedBlock(size_t block) {
  const auto length = static_cast<uint32_t>(data_.record_length);
  const std::vector<uint8_t>& bytes = appended_[block];
  const uint32_t first = slots_before_ + static_cast<uint32_t>(block) * SlotsPerBlock();
  const uint32_t end = first + static_cast<uint32_t>(bytes.size() / length);
  if (end > slots_on_disk_) {
    if (const int16_t s = data_file_.Truncate(end * length)) return s;
    slots_on_disk_ = end;
  }
  if (const int16_t s = data_file_.WriteAt(first * length, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()))) {
    return s;
  }
  if (appended_on_disk_.size() <= block) appended_on_disk_.resize(block + 1, false);
  appended_on_disk_[block] = true;
  return data_file_.StartWriteback();
}

void KeyedFileWriter::MarkAppendedChanged(uint32_t slot) {
  const size_t block = (slot - slots_before_) / SlotsPerBlock();
  if (block < appended_on_disk_.size()) appended_on_disk_[block] = false;
}

// Undoes the early writes of an abandoned transaction: the data file gets its old length back.
// Should the cut fail, the slots beyond the old end stay; nothing refers to them.
void KeyedFileWriter::CutBackAppended() {
  if (slots_on_disk_ > slots_before_ && data_file_.IsOpen()) {
    data_file_.Truncate(slots_before_ * static_cast<uint32_t>(data_.record_length));
  }
  slots_on_disk_ = slots_before_;
  appended_on_disk_.clear();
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
  cut(paths_.data, slots_before_ * static_cast<uint32_t>(data_.record_length));
  if (pages_.KeyCount() > 0) cut(paths_.index, pages_.LengthBefore());
}

int16_t KeyedFileWriter::CheckSlotInUse(RecordRef ref) const {
  if (ref < 1 || static_cast<uint32_t>(ref) >= slots_ || free_set_.count(ref) != 0) {
    return writer_status::kBadRecordRef;
  }
  return status::kOk;
}

int16_t KeyedFileWriter::AddRecord(std::span<const uint8_t> bytes, RecordRef& ref) {
  ref = 0;
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  const auto length = static_cast<size_t>(data_.record_length);
  if (bytes.size() > length) return writer_status::kRecordTooLong;
  int16_t written = status::kOk;  // a full block of added records goes to the file at once
  // Slots freed by this transaction are not in the chain yet, so the chain position holds
  // only slots that were free before it began.
  if (chain_pos_ < chain_.size()) {
    const RecordRef slot = chain_[chain_pos_++];
    free_set_.erase(slot);
    data_.free_head = chain_pos_ < chain_.size() ? chain_[chain_pos_] : f::kNoFreeSlot;
    data_.free_count -= 1;
    std::vector<uint8_t> record(length, 0);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    rewritten_[slot] = std::move(record);
    ref = slot;
  } else {
    const uint64_t end = (static_cast<uint64_t>(slots_) + 1) * length;
    if (end > static_cast<uint64_t>(INT32_MAX)) return writer_status::kFileTooLarge;
    const size_t block_bytes = SlotsPerBlock() * length;
    if ((slots_ - slots_before_) % SlotsPerBlock() == 0) {  // the last block is full
      appended_.emplace_back(std::move(spare_block_));
      spare_block_ = std::vector<uint8_t>();
      appended_.back().clear();
      appended_.back().reserve(block_bytes);
    }
    std::vector<uint8_t>& block = appended_.back();
    block.insert(block.end(), bytes.begin(), bytes.end());
    block.resize(block.size() + length - bytes.size(), 0);
    ref = static_cast<RecordRef>(slots_);
    slots_ += 1;
    if (in_transaction_ && block.size() == block_bytes) {
      written = WriteAppendedBlock(appended_.size() - 1);
      // On the disk now, where a later change or read finds it: its memory serves the next
      // block, so that a transaction of many records holds about one block of them, not all.
      if (written == status::kOk) {
        spare_block_ = std::move(block);
        block = std::vector<uint8_t>();
      }
    }
  }
  data_.used_count += 1;
  return Update(written);
}

int16_t KeyedFileWriter::ChangeRecord(RecordRef ref, std::span<const uint8_t> bytes) {
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (const int16_t s = CheckSlotInUse(ref)) return s;
  const auto length = static_cast<size_t>(data_.record_length);
  if (bytes.size() > length) return writer_status::kRecordTooLong;
  const auto slot = static_cast<uint32_t>(ref);
  if (slot >= slots_before_) {
    uint8_t* at = nullptr;
    if (const int16_t s = AppendedSlot(slot, at)) return Update(s);
    std::fill(at, at + length, 0);
    std::copy(bytes.begin(), bytes.end(), at);
    MarkAppendedChanged(slot);
  } else {
    std::vector<uint8_t> record(length, 0);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    rewritten_[ref] = std::move(record);
  }
  return Update(status::kOk);
}

int16_t KeyedFileWriter::DeleteRecord(RecordRef ref) {
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (const int16_t s = CheckSlotInUse(ref)) return s;
  const auto slot = static_cast<uint32_t>(ref);
  const bool taken_from_chain =
      std::find(chain_.begin() + static_cast<std::ptrdiff_t>(chain_pos_before_),
                chain_.begin() + static_cast<std::ptrdiff_t>(chain_pos_), ref) !=
      chain_.begin() + static_cast<std::ptrdiff_t>(chain_pos_);
  // A record that was in use before the transaction loses its first four bytes to the chain
  // link; the journal must be able to put them back.
  if (slot < slots_before_ && !taken_from_chain) {
    uint8_t first[4];
    if (const int16_t s = ReadFirstBytes(ref, first)) return Update(s);
    first_bytes_before_[ref] = static_cast<uint32_t>(pc::LoadS32(first));
  }
  pending_free_.push_back(ref);
  free_set_.insert(ref);
  data_.used_count -= 1;
  return Update(status::kOk);
}

int16_t KeyedFileWriter::ReadRecord(RecordRef ref, std::vector<uint8_t>& bytes) {
  if (!open_) return writer_status::kNotOpen;
  const auto length = static_cast<size_t>(data_.record_length);
  if (ref < 1 || static_cast<uint32_t>(ref) >= slots_) return writer_status::kBadRecordRef;
  const auto slot = static_cast<uint32_t>(ref);
  if (slot >= slots_before_ && !appended_[(slot - slots_before_) / SlotsPerBlock()].empty()) {
    uint8_t* at = nullptr;
    if (const int16_t s = AppendedSlot(slot, at)) return s;
    bytes.assign(at, at + length);
    return status::kOk;
  }
  if (auto it = rewritten_.find(ref); it != rewritten_.end()) {
    bytes = it->second;
    return status::kOk;
  }
  bytes.assign(length, 0);
  return data_file_.ReadAt(slot * static_cast<uint32_t>(length), bytes.data(),
                           static_cast<uint32_t>(length));
}

int16_t KeyedFileWriter::InsertKey(int key_number, std::string_view key, RecordRef ref) {
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  if (key.size() > static_cast<size_t>(pages_.KeyLength(key_number))) {
    return writer_status::kKeyTooLong;
  }
  // An entry must lead to a record: the checker and every reader count on it.
  if (const int16_t s = CheckSlotInUse(ref)) return s;
  return Update(InsertEntry(key_number, key, ref));
}

int16_t KeyedFileWriter::DeleteKey(int key_number, std::string_view key, RecordRef ref) {
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  if (key.size() > static_cast<size_t>(pages_.KeyLength(key_number))) {
    return writer_status::kEntryNotFound;
  }
  return Update(DeleteEntry(key_number, key, ref));
}

}  // namespace store
