#include "store/record_space.h"

#include <algorithm>

#include "platform/bytes.h"
#include "store/status.h"

namespace store {

namespace f = format;

namespace {
constexpr size_t kAppendedBlock = 1 << 20;  // bytes of added records kept together
}  // namespace

int16_t RecordSpace::Load() {
  uint8_t header[f::kDataHeaderSize];
  if (const int16_t s = file_.ReadAt(0, header, sizeof header)) return s;
  data_ = f::DecodeDataHeader(header);
  if (data_.record_length < f::kMinRecordLength || data_.key_count > f::kMaxKeys) {
    return writer_status::kDamaged;
  }
  uint32_t size = 0;
  if (const int16_t s = file_.Size(size)) return s;
  slots_ = size / static_cast<uint32_t>(data_.record_length);
  if (slots_ == 0) return status::kShortRead;

  // The free-record chain, checked link by link: every slot inside the file, none twice, as
  // many as the header counts.
  chain_.clear();
  taken_ = 0;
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
  return status::kOk;
}

int16_t RecordSpace::CheckCounts(bool& loose) const {
  const int64_t record_slots = int64_t{slots_} - 1;
  if (data_.used_count < 0 || int64_t{data_.used_count} + data_.free_count > record_slots) {
    return writer_status::kDamaged;
  }
  loose |= int64_t{data_.used_count} + data_.free_count < record_slots;
  return status::kOk;
}

int16_t RecordSpace::ReadFirstBytes(RecordRef ref, uint8_t out[4]) {
  const uint32_t offset = static_cast<uint32_t>(ref) * static_cast<uint32_t>(data_.record_length);
  return file_.ReadAt(offset, out, 4);
}

uint32_t RecordSpace::SlotsPerBlock() const {
  return static_cast<uint32_t>(
      std::max<size_t>(1, kAppendedBlock / static_cast<size_t>(data_.record_length)));
}

int16_t RecordSpace::AppendedSlot(uint32_t slot, uint8_t*& at) {
  const auto length = static_cast<size_t>(data_.record_length);
  const size_t i = slot - slots_before_;
  std::vector<uint8_t>& block = appended_[i / SlotsPerBlock()];
  if (block.empty()) {
    // Let go once it was on the disk (a full block): read back for a change.
    block.resize(SlotsPerBlock() * length);
    const uint32_t first =
        slots_before_ + static_cast<uint32_t>(i / SlotsPerBlock()) * SlotsPerBlock();
    if (const int16_t s = file_.ReadAt(first * static_cast<uint32_t>(length), block.data(),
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
int16_t RecordSpace::WriteAppendedBlock(size_t block) {
  const auto length = static_cast<uint32_t>(data_.record_length);
  const std::vector<uint8_t>& bytes = appended_[block];
  const uint32_t first = slots_before_ + static_cast<uint32_t>(block) * SlotsPerBlock();
  const uint32_t end = first + static_cast<uint32_t>(bytes.size() / length);
  if (end > slots_on_disk_) {
    if (const int16_t s = file_.Truncate(end * length)) return s;
    slots_on_disk_ = end;
  }
  if (const int16_t s =
          file_.WriteAt(first * length, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    return s;
  }
  if (appended_on_disk_.size() <= block) appended_on_disk_.resize(block + 1, false);
  appended_on_disk_[block] = true;
  return file_.StartWriteback();
}

void RecordSpace::MarkAppendedChanged(uint32_t slot) {
  const size_t block = (slot - slots_before_) / SlotsPerBlock();
  if (block < appended_on_disk_.size()) appended_on_disk_[block] = false;
}

void RecordSpace::CutBackAppended() {
  if (slots_on_disk_ > slots_before_ && file_.IsOpen()) {
    file_.Truncate(slots_before_ * static_cast<uint32_t>(data_.record_length));
  }
  slots_on_disk_ = slots_before_;
  appended_on_disk_.clear();
}

int16_t RecordSpace::Add(std::span<const uint8_t> bytes, bool write_full_blocks, RecordRef& ref) {
  const auto length = static_cast<size_t>(data_.record_length);
  if (bytes.size() > length) return writer_status::kRecordTooLong;
  int16_t written = status::kOk;  // a full block of added records goes to the file at once
  // Slots freed by this transaction are not in the chain yet, so the chain holds only slots
  // that were free before it began.
  if (taken_ < chain_.size()) {
    const RecordRef slot = chain_[taken_++];
    free_set_.erase(slot);
    data_.free_head = taken_ < chain_.size() ? chain_[taken_] : f::kNoFreeSlot;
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
    if (write_full_blocks && block.size() == block_bytes) {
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
  return written;
}

int16_t RecordSpace::Change(RecordRef ref, std::span<const uint8_t> bytes) {
  if (const int16_t s = CheckInUse(ref)) return s;
  const auto length = static_cast<size_t>(data_.record_length);
  if (bytes.size() > length) return writer_status::kRecordTooLong;
  const auto slot = static_cast<uint32_t>(ref);
  if (slot >= slots_before_) {
    uint8_t* at = nullptr;
    if (const int16_t s = AppendedSlot(slot, at)) return s;
    std::fill(at, at + length, 0);
    std::copy(bytes.begin(), bytes.end(), at);
    MarkAppendedChanged(slot);
  } else {
    std::vector<uint8_t> record(length, 0);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    rewritten_[ref] = std::move(record);
  }
  return status::kOk;
}

int16_t RecordSpace::Delete(RecordRef ref) {
  if (const int16_t s = CheckInUse(ref)) return s;
  const auto slot = static_cast<uint32_t>(ref);
  const auto taken_end = chain_.begin() + static_cast<std::ptrdiff_t>(taken_);
  const bool taken_from_chain = std::find(chain_.begin(), taken_end, ref) != taken_end;
  // A record that was in use before the transaction loses its first four bytes to the chain
  // link; the journal must be able to put them back.
  if (slot < slots_before_ && !taken_from_chain) {
    uint8_t first[4];
    if (const int16_t s = ReadFirstBytes(ref, first)) return s;
    first_bytes_before_[ref] = static_cast<uint32_t>(pc::LoadS32(first));
  }
  pending_free_.push_back(ref);
  free_set_.insert(ref);
  data_.used_count -= 1;
  return status::kOk;
}

int16_t RecordSpace::Read(RecordRef ref, std::vector<uint8_t>& bytes) {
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
  return file_.ReadAt(slot * static_cast<uint32_t>(length), bytes.data(),
                      static_cast<uint32_t>(length));
}

bool RecordSpace::HasChanges() const {
  return slots_ != slots_before_ || !rewritten_.empty() || !pending_free_.empty() || taken_ != 0 ||
         data_.used_count != data_before_.used_count;
}

int16_t RecordSpace::GrowFile() {
  // Growth first, in one call: the writes that follow may take several calls, and a crash
  // between them must not leave a file that ends inside a slot.
  if (slots_ > slots_on_disk_) {
    return file_.Truncate(slots_ * static_cast<uint32_t>(data_.record_length));
  }
  return status::kOk;
}

int16_t RecordSpace::WriteRecords() {
  const auto length = static_cast<uint32_t>(data_.record_length);
  // Slots freed now get their chain link in their first four bytes.
  std::vector<std::pair<RecordRef, int32_t>> links;
  for (const RecordRef slot : pending_free_) {
    links.push_back({slot, data_.free_head});
    data_.free_head = slot;
    data_.free_count += 1;
  }
  std::vector<std::pair<RecordRef, int32_t>> link_writes;
  for (const auto& [slot, link] : links) {
    const auto n = static_cast<uint32_t>(slot);
    if (n >= slots_before_) {
      uint8_t* record = nullptr;
      if (const int16_t s = AppendedSlot(n, record)) return s;
      pc::StoreS32(record, link);
      MarkAppendedChanged(n);
    } else if (auto it = rewritten_.find(slot); it != rewritten_.end()) {
      pc::StoreS32(it->second.data(), link);
    } else {
      link_writes.push_back({slot, link});
    }
  }
  // Blocks on the disk as they stand are passed over (one let go of its memory is among them).
  for (size_t i = 0; i < appended_.size(); ++i) {
    const std::vector<uint8_t>& block = appended_[i];
    if (i >= appended_on_disk_.size() || !appended_on_disk_[i]) {
      const uint32_t at = (slots_before_ + static_cast<uint32_t>(i) * SlotsPerBlock()) * length;
      if (const int16_t s = file_.WriteAt(at, block.data(), static_cast<uint32_t>(block.size()))) {
        return s;
      }
    }
  }
  std::vector<RecordRef> order;
  for (const auto& [slot, bytes] : rewritten_) order.push_back(slot);
  std::sort(order.begin(), order.end());
  for (const RecordRef slot : order) {
    const std::vector<uint8_t>& bytes = rewritten_.at(slot);
    if (const int16_t s = file_.WriteAt(static_cast<uint32_t>(slot) * length, bytes.data(), length))
      return s;
  }
  std::sort(link_writes.begin(), link_writes.end());
  for (const auto& [slot, link] : link_writes) {
    uint8_t raw[4];
    pc::StoreS32(raw, link);
    if (const int16_t s = file_.WriteAt(static_cast<uint32_t>(slot) * length, raw, 4)) return s;
  }
  // The records reach the disk while the index pages are being encoded.
  return file_.StartWriteback();
}

int16_t RecordSpace::WriteHeader() {
  f::DataHeader header = data_;
  header.status = 0;  // a header the writer writes leaves the file usable
  uint8_t raw[f::kDataHeaderSize];
  f::EncodeDataHeader(header, raw);
  return file_.WriteAt(0, raw, sizeof raw);
}

void RecordSpace::ChainCommitted() {
  std::vector<RecordRef> chain(pending_free_.rbegin(), pending_free_.rend());
  chain.insert(chain.end(), chain_.begin() + static_cast<std::ptrdiff_t>(taken_), chain_.end());
  chain_ = std::move(chain);
  taken_ = 0;
}

void RecordSpace::ResetTransaction() {
  data_before_ = data_;
  slots_before_ = slots_;
  slots_on_disk_ = slots_;
  appended_.clear();
  appended_on_disk_.clear();
  spare_block_ = std::vector<uint8_t>();
  rewritten_.clear();
  pending_free_.clear();
  first_bytes_before_.clear();
}

void RecordSpace::Abort() {
  CutBackAppended();
  data_ = data_before_;
  slots_ = slots_before_;
  taken_ = 0;
  free_set_.clear();
  free_set_.insert(chain_.begin(), chain_.end());
  ResetTransaction();
}

int RecordSpace::BrokenInvariantQuick() const {
  const auto length = static_cast<size_t>(data_.record_length);
  // 1. Lengths.
  if (data_.record_length < f::kMinRecordLength || slots_before_ < 1 ||
      slots_before_ > slots_on_disk_ || slots_on_disk_ > slots_) {
    return 1;
  }
  // 2. As many blocks as the added slots fill, the last one as full as they leave it.
  const size_t added = slots_ - slots_before_;
  const size_t per_block = SlotsPerBlock();
  if (appended_.size() != (added + per_block - 1) / per_block ||
      appended_on_disk_.size() > appended_.size()) {
    return 2;
  }
  if (!appended_.empty()) {
    const size_t last = appended_.size() - 1;
    const size_t in_last = added - last * per_block;
    const bool let_go = appended_[last].empty() && last < appended_on_disk_.size() &&
                        appended_on_disk_[last] && in_last == per_block;
    if (appended_[last].size() != in_last * length && !let_go) return 2;
  }
  // 3. The slots taken are the chain's first.
  if (taken_ > chain_.size()) return 3;
  // 4. The header against them.
  const auto taken = static_cast<int64_t>(taken_);
  const int32_t head = taken_ < chain_.size() ? chain_[taken_] : f::kNoFreeSlot;
  if (data_.free_head != head || data_.free_count != data_before_.free_count - taken ||
      data_.used_count != data_before_.used_count + taken + static_cast<int64_t>(added) -
                              static_cast<int64_t>(pending_free_.size())) {
    return 4;
  }
  // 5. As many free slots as the chain leaves and the transaction freed.
  if (free_set_.size() != chain_.size() - taken_ + pending_free_.size()) return 5;
  // 6. No more old first bytes than freed slots.
  if (first_bytes_before_.size() > pending_free_.size()) return 6;
  return 0;
}

int RecordSpace::BrokenInvariant() const {
  if (const int quick = BrokenInvariantQuick()) return quick;
  const auto length = static_cast<size_t>(data_.record_length);
  // 2. Every block but the last full, or let go once it was on the disk.
  const size_t per_block = SlotsPerBlock();
  for (size_t i = 0; i + 1 < appended_.size(); ++i) {
    const bool let_go =
        appended_[i].empty() && i < appended_on_disk_.size() && appended_on_disk_[i];
    if (appended_[i].size() != per_block * length && !let_go) return 2;
  }
  // 3. The chain as on disk: distinct slots that were there before.
  std::unordered_set<RecordRef> chained;
  for (const RecordRef slot : chain_) {
    if (slot < 1 || static_cast<uint32_t>(slot) >= slots_before_ || !chained.insert(slot).second) {
      return 3;
    }
  }
  // 5. The free set: the slots not taken and the freed ones, each once; the freed ones were in
  // use (not on the chain as it stands) and are inside the file.
  std::unordered_set<RecordRef> expected(chain_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                         chain_.end());
  for (const RecordRef slot : pending_free_) {
    if (slot < 1 || static_cast<uint32_t>(slot) >= slots_ || !expected.insert(slot).second) {
      return 5;
    }
  }
  if (expected != free_set_) return 5;
  // 6. New bytes and old first bytes only of slots that were there before, the old first bytes
  // only of freed ones among them.
  for (const auto& [slot, bytes] : rewritten_) {
    if (slot < 1 || static_cast<uint32_t>(slot) >= slots_before_ || bytes.size() != length) {
      return 6;
    }
  }
  const std::unordered_set<RecordRef> freed(pending_free_.begin(), pending_free_.end());
  for (const auto& [slot, bytes] : first_bytes_before_) {
    if (static_cast<uint32_t>(slot) >= slots_before_ || freed.count(slot) == 0) return 6;
  }
  return 0;
}

}  // namespace store
