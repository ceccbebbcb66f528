// Commit of a writer transaction: the journal of old images, then the files, then the journal
// cut back to its marker.
//
// The journal is written in pieces of at most 65 520 bytes, each ending at a record boundary,
// with an end tag standing in for the first record's tag until the whole journal is on disk:
// a journal cut anywhere before that (a crash, a full disk, a write that landed in part) replays
// as nothing at all. Only then is the first tag written (two bytes in one call) and the journal
// committed again; from there on it is complete, and the data and index files may be touched.
//
// Within a complete journal the images are old images, so applying them changes nothing that
// the transaction did not change. The one kind of record that is not harmless on its own is a
// header image that links a slot into a free chain only to set its first four bytes (see
// AddLinkRestore); the piece that holds one therefore always ends with the true old header of
// the same file or index.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/bytes.h"
#include "store/format.h"
#include "store/status.h"
#include "store/writer.h"

namespace store {

namespace f = format;

namespace {

constexpr size_t kMaxPiece = 65520;
constexpr size_t kHeaderRecordSize = 2 + f::kJournalHeaderBodySize;

using HeaderImage = f::JournalHeaderImage;

// A header image record: the tag and the image with `chain_link` in place of its own.
std::vector<uint8_t> HeaderRecord(HeaderImage h, int32_t chain_link) {
  std::vector<uint8_t> r(kHeaderRecordSize);
  pc::StoreU16(r.data(), f::kJournalTagHeader);
  h.chain_link = chain_link;
  f::EncodeJournalHeaderImage(h, r.data() + 2);
  return r;
}

// Collects journal records into pieces and writes each piece with one call.
class JournalPieces {
 public:
  JournalPieces(DosFile& file, std::vector<HeaderImage> true_headers)
      : file_(file), true_headers_(std::move(true_headers)) {}

  int16_t Add(const std::vector<uint8_t>& record) { return Append(record, -1); }

  // A header image whose only purpose is the replay's chain step: it writes `value` into the
  // first four bytes of `slot` (a record slot for number 0, a page of index n otherwise).
  int16_t AddLinkRestore(uint16_t number, int32_t slot, int32_t value) {
    HeaderImage h = true_headers_[number];
    h.free_head = slot;
    return Append(HeaderRecord(h, value), number);
  }

  // Every true old header, the end record, and the last piece out.
  int16_t Finish() {
    for (const HeaderImage& h : true_headers_) {
      if (const int16_t s = Append(HeaderRecord(h, f::kJournalNoChainLink), -1)) return s;
    }
    std::vector<uint8_t> end(2);
    pc::StoreU16(end.data(), f::kJournalTagEnd);
    if (const int16_t s = Append(end, -1)) return s;
    return Flush();
  }

  // After Finish and a commit of the journal: the first record's own tag, which makes the
  // journal one that the replay applies.
  int16_t Seal() { return file_.WriteAt(f::kJournalMarkerSize, first_tag_, sizeof first_tag_); }

 private:
  int16_t Append(const std::vector<uint8_t>& record, int restores) {
    size_t closers = pending_.size();
    if (restores >= 0 && std::find(pending_.begin(), pending_.end(), restores) == pending_.end()) {
      ++closers;
    }
    if (!piece_.empty() &&
        piece_.size() + record.size() + closers * kHeaderRecordSize > kMaxPiece) {
      if (const int16_t s = Flush()) return s;
    }
    piece_.insert(piece_.end(), record.begin(), record.end());
    if (restores >= 0 && std::find(pending_.begin(), pending_.end(), restores) == pending_.end()) {
      pending_.push_back(restores);
    }
    return status::kOk;
  }

  int16_t Flush() {
    for (int number : pending_) {
      const std::vector<uint8_t> r =
          HeaderRecord(true_headers_[static_cast<size_t>(number)], f::kJournalNoChainLink);
      piece_.insert(piece_.end(), r.begin(), r.end());
    }
    pending_.clear();
    if (piece_.empty()) return status::kOk;
    if (offset_ == f::kJournalMarkerSize) {  // the first record: its tag waits for the seal
      first_tag_[0] = piece_[0];
      first_tag_[1] = piece_[1];
      pc::StoreU16(piece_.data(), f::kJournalTagEnd);
    }
    if (const int16_t s =
            file_.WriteAt(offset_, piece_.data(), static_cast<uint32_t>(piece_.size()))) {
      return s;
    }
    offset_ += static_cast<uint32_t>(piece_.size());
    piece_.clear();
    return status::kOk;
  }

  DosFile& file_;
  std::vector<HeaderImage> true_headers_;
  std::vector<uint8_t> piece_;
  std::vector<int> pending_;  // numbers with a link restore in the current piece
  uint32_t offset_ = f::kJournalMarkerSize;
  uint8_t first_tag_[2] = {};
};

}  // namespace

bool KeyedFileWriter::HasChanges() const { return records_.HasChanges() || pages_.HasChanges(); }

int16_t KeyedFileWriter::WriteJournal() {
  std::vector<HeaderImage> before;
  const f::DataHeader& data = records_.HeaderBefore();
  before.push_back({0, data.free_head, data.free_count, data.used_count, data.record_length,
                    data.key_count, 0, 0, f::kJournalNoChainLink});
  for (int k = 1; k <= pages_.KeyCount(); ++k) {
    const f::IndexHeader& h = pages_.HeaderBefore(k);
    before.push_back({static_cast<uint16_t>(k), h.free_head, h.free_count, h.used_count,
                      h.page_size, h.root, h.allow_duplicates, h.spare_counter,
                      f::kJournalNoChainLink});
  }
  JournalPieces journal(journal_file_, std::move(before));

  // Old images of the tree pages the transaction changes.
  const auto old_page = [&](int k, int32_t number, const std::vector<uint8_t>& image) {
    const int length = pages_.KeyLength(k);
    const uint16_t count = pc::LoadU16(image.data() + f::kPageCount);
    const size_t entries = static_cast<size_t>(count) * static_cast<size_t>(f::EntrySize(length));
    std::vector<uint8_t> r(2 + f::JournalPageBodySize(count, length), 0);
    pc::StoreU16(r.data(), count);
    uint8_t* body = r.data() + 2;
    pc::StoreU16(body + f::kJournalPageIndex, static_cast<uint16_t>(k));
    std::memcpy(body + f::kJournalPageEntries, image.data() + f::kPageEntriesOffset, entries);
    pc::StoreS32(body + f::kJournalPageEntries + entries, number);
    pc::StoreS32(body + f::kJournalPageEntries + entries + 4,
                 pc::LoadS32(image.data() + f::kPageChild0));
    return journal.Add(r);
  };
  if (const int16_t s = pages_.ForEachOldTreePage(old_page)) return s;
  // Free pages taken by the transaction get their old links back.
  if (const int16_t s = pages_.ForEachTakenFreePage([&](int k, int32_t page, int32_t link) {
        return journal.AddLinkRestore(static_cast<uint16_t>(k), page, link);
      })) {
    return s;
  }
  // So do free record slots taken by it, and records it deleted their first four bytes.
  if (const int16_t s = records_.ForEachOldFirstBytes(
          [&](RecordRef slot, int32_t value) { return journal.AddLinkRestore(0, slot, value); })) {
    return s;
  }
  if (const int16_t s = journal.Finish()) return s;
  if (const int16_t s = journal_file_.Commit()) return s;
  return journal.Seal();
}

int16_t KeyedFileWriter::WriteFiles() {
  // Growth first, each file in one call: the writes that follow may take several calls, and a
  // crash between them must not leave a file that ends inside a slot or a page group. The data
  // header goes last.
  if (const int16_t s = records_.GrowFile()) return s;
  if (const int16_t s = pages_.GrowFile()) return s;
  if (const int16_t s = records_.WriteRecords()) return s;
  if (const int16_t s = pages_.WriteChanges()) return s;
  return records_.WriteHeader();
}

int16_t KeyedFileWriter::CommitChanges() {
  if (!HasChanges()) {
    ResetTransactionState();
    return status::kOk;
  }
  // Memory that cannot be had on the way is a failure like any other, at the step it met:
  // before the files are touched the journal is dropped, after it they are put back from it.
  const auto step = [](auto&& work) -> int16_t {
    try {
      return work();
    } catch (const std::bad_alloc&) {
      return writer_status::kNoMemory;
    }
  };
  // The journal first; a journal that is not whole on disk is never used: the files were not
  // touched yet, so it is simply dropped.
  int16_t s = step([&] { return WriteJournal(); });
  if (s == status::kOk) s = journal_file_.Commit();
  if (s != status::kOk) {
    FailClosed(false);
    return s;
  }
  // From the first write to the files on, a failure is undone from the journal.
  s = step([&] { return WriteFiles(); });
  if (s == status::kOk) s = data_file_.Commit();
  if (s == status::kOk && pages_.KeyCount() > 0) s = index_file_.Commit();
  if (s == status::kOk) s = journal_file_.Truncate(f::kJournalMarkerSize);
  if (s == status::kOk) s = journal_file_.Commit();
  if (s != status::kOk) {
    // Failed after the journal was cut: the change is complete, which the caller must be told.
    return FailClosed(true) ? writer_status::kChangeMadeUnconfirmed : s;
  }

  // The chain on disk now starts with the slots freed last.
  const int16_t chained = step([&] {
    records_.ChainCommitted();
    return status::kOk;
  });
  ResetTransactionState();
  if (chained != status::kOk) {
    // The change is in the files; without its free chain the writer cannot go on.
    FailClosed(true);
    return writer_status::kChangeMadeUnconfirmed;
  }
  return status::kOk;
}

}  // namespace store
