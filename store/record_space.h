#pragma once
// The record slots of a keyed file's data file as a writer's transaction sees them
// (store/writer.h): the data header, as it stands and as it was on disk when the transaction
// began; the free-record chain as on disk, from whose head the transaction takes slots; the
// slots it frees, which join the chain only at its commit (so that an interrupted transaction
// can still bring a deleted record back); the new bytes of slots that were there before; and
// the slots it adds at the end of the file, kept in blocks of about a megabyte. In a
// transaction a block that is full is written beyond the file's old end at once, where nothing
// refers to it yet, so that the disk works while the caller goes on and a transaction of many
// records holds about one block of them in memory.
//
// Invariants, between any two of the writer's calls. BrokenInvariant() checks every one of them
// and names one that does not hold; the writer tests run it after their updates. It walks the
// free chain and the slots the transaction freed and rewrote, so builds with assertions run it
// only where a transaction ends, and BrokenInvariantQuick(), the checks that take constant
// time, after each of the writer's other calls (store/writer.h).
//   1. The record length is at least 21; the slots on disk when the transaction began, at least
//      the header slot, are no more than the file's length in slots as the transaction has
//      written it, and that is no more than the slots now.
//   2. The added slots are in the blocks, SlotsPerBlock() to a block, every block full but the
//      last; a block is empty only when it went to the disk whole and let its memory go.
//   3. The chain holds distinct slots that were there before the transaction; the transaction
//      took the first `taken` of them.
//   4. The header's free head is the first slot not taken (-1 when none is left), its free
//      count the one on disk less the slots taken, its used count the one on disk plus the
//      slots taken and added, less those freed.
//   5. The free set holds the slots not taken and the freed ones, exactly; the freed ones are
//      distinct slots that were in use.
//   6. New bytes, a record length of them, are kept only for slots that were there before, and
//      old first bytes only for freed ones among those.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/dos_file.h"
#include "store/format.h"
#include "store/store.h"
#include "store/writer_status.h"

namespace store {

class RecordSpace {
 public:
  explicit RecordSpace(DosFile& data_file) : file_(data_file) {}
  RecordSpace(const RecordSpace&) = delete;
  RecordSpace& operator=(const RecordSpace&) = delete;

  // Reads the header, the file's length and the free chain, checked as far as the writer
  // relies on them: a record length of at least 21 and at most 100 keys, the free chain link
  // by link (every slot inside the file, none twice, as many as the header counts) (kDamaged).
  int16_t Load();
  // The counts must fit the file: used and free together at most the slots after the header
  // (kDamaged); fewer sets `loose`.
  int16_t CheckCounts(bool& loose) const;

  int32_t RecordLength() const { return data_.record_length; }
  int KeyCount() const { return data_.key_count; }
  uint32_t Slots() const { return slots_; }  // the header slot included
  // 0 for a slot that holds a record in the transaction, else kBadRecordRef.
  int16_t CheckInUse(RecordRef ref) const {
    if (ref < 1 || static_cast<uint32_t>(ref) >= slots_ ||
        (!free_set_.empty() && free_set_.count(ref) != 0)) {
      return writer_status::kBadRecordRef;
    }
    return 0;
  }

  // A new record, padded with zero bytes to the record length: the head of the free chain, else
  // a new slot at the end. With `write_full_blocks` a block of added slots that is full now goes
  // to the file at once; the status is that write's. kRecordTooLong and kFileTooLarge come
  // before anything changes.
  int16_t Add(std::span<const uint8_t> bytes, bool write_full_blocks, RecordRef& ref);
  int16_t Change(RecordRef ref, std::span<const uint8_t> bytes);
  int16_t Delete(RecordRef ref);
  // A slot as it stands in the transaction (free slots included).
  int16_t Read(RecordRef ref, std::vector<uint8_t>& bytes);

  // The transaction.
  bool HasChanges() const;
  const format::DataHeader& HeaderBefore() const { return data_before_; }
  // fn(slot, old value) for every slot whose first four bytes the commit changes and the
  // journal must be able to put back: the free slots the transaction took (their chain links),
  // then the records in use before it that it freed. Stops at the first status that is not 0.
  template <typename Fn>
  int16_t ForEachOldFirstBytes(Fn&& fn) const;
  // The commit's writes: the file grown to its new slots in one call, then the records (each
  // freed slot with its chain link), then, last of all the files' writes, the header.
  int16_t GrowFile();
  int16_t WriteRecords();
  int16_t WriteHeader();
  // After the commit: the chain on disk now starts with the slots freed last. May throw
  // std::bad_alloc, before it changes anything.
  void ChainCommitted();
  // What is on disk now is what the next transaction starts from.
  void ResetTransaction();
  // Forgets the transaction (the slots written early are cut off again) and starts the next
  // one from the state before it.
  void Abort();
  // Undoes the early writes of an abandoned transaction: the data file gets its old length
  // back. Should the cut fail, the slots beyond the old end stay; nothing refers to them.
  void CutBackAppended();
  // The data file's length when the transaction began.
  uint32_t LengthBefore() const {
    return slots_before_ * static_cast<uint32_t>(data_.record_length);
  }

  // 0 when every invariant above holds, else the number of one that does not.
  int BrokenInvariant() const;
  // 0, or the number of an invariant that its constant-time checks find broken.
  int BrokenInvariantQuick() const;

 private:
  int16_t ReadFirstBytes(RecordRef ref, uint8_t out[4]);
  uint32_t SlotsPerBlock() const;
  int16_t AppendedSlot(uint32_t slot, uint8_t*& at);
  int16_t WriteAppendedBlock(size_t block);
  void MarkAppendedChanged(uint32_t slot);

  DosFile& file_;
  format::DataHeader data_;
  format::DataHeader data_before_;
  uint32_t slots_ = 0;  // data file slots, header slot included
  uint32_t slots_before_ = 0;
  // Slots [slots_before_, slots_) in blocks of about a megabyte (whole slots each), so that a
  // large transaction never copies the records it has added. A block written early (full, in a
  // transaction) lets its memory go and stays empty here until a change of one of its records
  // reads it back.
  std::vector<std::vector<uint8_t>> appended_;
  std::vector<uint8_t> spare_block_;  // the memory of the last block let go, for the next one
  // Blocks on the disk as they stand: the commit writes only the others.
  std::vector<bool> appended_on_disk_;
  uint32_t slots_on_disk_ = 0;  // the data file's length in slots
  std::unordered_map<RecordRef, std::vector<uint8_t>> rewritten_;  // existing slots, new bytes
  // The free-record chain as on disk; the transaction takes slots from its head, chain_[0] to
  // chain_[taken_ - 1].
  std::vector<RecordRef> chain_;
  size_t taken_ = 0;
  std::vector<RecordRef> pending_free_;  // linked in at commit, in this order
  std::unordered_map<RecordRef, uint32_t> first_bytes_before_;  // deleted records' first bytes
  std::unordered_set<RecordRef> free_set_;  // every slot that is or will be free
};

template <typename Fn>
int16_t RecordSpace::ForEachOldFirstBytes(Fn&& fn) const {
  for (size_t i = 0; i < taken_; ++i) {
    const int32_t next = i + 1 < chain_.size() ? chain_[i + 1] : format::kNoFreeSlot;
    if (const int16_t s = fn(chain_[i], next)) return s;
  }
  for (const auto& [slot, bytes] : first_bytes_before_) {
    if (const int16_t s = fn(slot, static_cast<int32_t>(bytes))) return s;
  }
  return 0;
}

}  // namespace store
