#include "store/journal.h"

#include "platform/bytes.h"
#include "store/ems_hooks.h"
#include "store/engine_files.h"
#include "store/page_buffers.h"

namespace store {
namespace {

namespace fmt = format;

// Why a replay step stopped.
enum class Step : uint8_t { kNext, kEnd, kCutShort, kFailed };

// Reads `length` journal bytes at `offset`; an end of file means the journal was cut short.
Step ReadJournal(KeyedFileRecord& file, int64_t offset, void* buffer, uint32_t length) {
  if (DosReadAt(file.journal, offset, buffer, length)) return Step::kNext;
  return StoreError == status::kShortRead ? Step::kCutShort : Step::kFailed;
}

Step ReplayPageImage(KeyedFileRecord& file, int64_t& offset, int count) {
  uint8_t prefix[fmt::kJournalPageEntries];
  if (Step s = ReadJournal(file, offset, prefix, sizeof prefix); s != Step::kNext) return s;
  const int k = pc::LoadU16(prefix + fmt::kJournalPageIndex);
  if (k < 1 || k > file.key_count) return Step::kFailed;
  const KeyDescriptor& d = file.descriptors[k];
  uint8_t* buffer = TakeHeadForReplay();
  if (buffer == nullptr) return Step::kFailed;
  // Entries straight to where the stored page layout has them, then the page number and child 0
  // into the eight bytes of working room behind them.
  const uint32_t entries =
      static_cast<uint32_t>(count) * static_cast<uint32_t>(fmt::EntrySize(d.key_length));
  if (Step s =
          ReadJournal(file, offset + sizeof prefix, buffer + fmt::kPageEntriesOffset, entries + 8);
      s != Step::kNext)
    return s;
  offset += static_cast<int64_t>(fmt::JournalPageBodySize(count, d.key_length));
  const uint8_t* tail = buffer + fmt::kPageEntriesOffset + entries;
  const int32_t page = pc::LoadS32(tail);
  const int32_t child0 = pc::LoadS32(tail + 4);
  // Page 0 is the index header; an image there (or below) would destroy the index.
  if (page < 1) return Step::kFailed;
  pc::StoreU16(buffer + fmt::kPageCount, static_cast<uint16_t>(count));
  pc::StoreS32(buffer + fmt::kPageChild0, child0);
  const int64_t at = static_cast<int64_t>(page) * file.group_size + d.group_offset;
  if (!DosWriteAt(file.index, at, buffer, fmt::kPageEntriesOffset + entries)) return Step::kFailed;
  return Step::kNext;
}

Step ReplayHeaderImage(KeyedFileRecord& file, int64_t& offset) {
  uint8_t body[fmt::kJournalHeaderBodySize];
  if (Step s = ReadJournal(file, offset, body, sizeof body); s != Step::kNext) return s;
  offset += sizeof body;
  const fmt::JournalHeaderImage image = fmt::DecodeJournalHeaderImage(body);
  const int n = image.number;
  if (n > file.key_count) return Step::kFailed;
  KeyDescriptor& d = file.descriptors[n];
  const int32_t free_head = image.free_head;
  // An image that changes the record length, a page size or the key count does not belong to
  // this file; applying it would make the file unreadable. (The key count is its first byte.)
  if (image.slot_size != d.slot_size) return Step::kFailed;
  if (n == 0 && static_cast<uint8_t>(image.key_count_or_root) != file.key_count)
    return Step::kFailed;

  const int32_t link = image.chain_link;
  if (link != fmt::kJournalNoChainLink) {
    // The slot named by the image's free head goes to the head of the free chain: the link is
    // written into its first four bytes. Slot 0 is the header and cannot be a free slot.
    if (free_head < 1) return Step::kFailed;
    uint8_t bytes[4];
    pc::StoreS32(bytes, link);
    const bool written =
        n == 0 ? DosWriteAt(file.data, static_cast<int64_t>(free_head) * d.slot_size, bytes, 4)
               : DosWriteAt(file.index,
                            static_cast<int64_t>(free_head) * file.group_size + d.group_offset,
                            bytes, 4);
    if (!written) return Step::kFailed;
  }
  d.free_head = free_head;
  d.free_count = image.free_count;
  d.used_count = image.used_count;
  if (n == 0) {
    if (!WriteDataHeader(file)) return Step::kFailed;
  } else {
    d.root = image.key_count_or_root;
    d.allow_duplicates = image.allow_duplicates != 0;
    d.spare_counter = image.spare_counter;
    if (!WriteIndexHeader(file, n)) return Step::kFailed;
  }
  d.header_changed = false;
  return Step::kNext;
}

// Cuts the journal to its marker byte and commits it.
bool EmptyJournal(FileRecord& journal) {
  if (!DosTruncate(journal, fmt::kJournalMarkerSize)) return false;
  bool reopened = false;
  if (!DosCommit(journal, reopened)) return false;
  uint32_t size = 0;
  if (reopened && !DosFileSize(journal, size)) return false;
  return true;
}

bool CommitFile(FileRecord& file) {
  bool reopened = false;
  return DosCommit(file, reopened);
}

}  // namespace

bool CreateJournal(FileRecord& journal) {
  // Only ever a new file: a name planted there (a link to somewhere else, say) is not followed.
  if (!DosCreateNew(journal)) return false;
  const uint8_t marker = 0;
  if (DosWriteAt(journal, 0, &marker, 1) && DosClose(journal) && DosOpen(journal, false))
    return true;
  // The file is ours (the create made it): take it away again.
  const bool ok = StoreOk;
  const int16_t error = StoreError;
  if (journal.IsOpen()) DosClose(journal);
  DosDelete(journal.path);
  StoreOk = ok;
  StoreError = error;
  return false;
}

bool ClassifyJournal(FileRecord& journal, int key_count, JournalState& state) {
  uint32_t size = 0;
  if (!DosFileSize(journal, size)) return false;
  state = JournalState::kNeedsReplay;
  if (size == fmt::kJournalMarkerSize) {
    state = JournalState::kClean;
  } else if (size == static_cast<uint32_t>(fmt::JournalTerminatedSize(key_count))) {
    uint8_t tag[2];
    if (!DosReadAt(journal, fmt::kJournalMarkerSize, tag, sizeof tag)) return false;
    if (pc::LoadU16(tag) == fmt::kJournalTagEnd) state = JournalState::kTerminated;
  }
  return true;
}

bool ReplayJournal(KeyedFileRecord& file) {
  DropFile(file);
  const ExpandedMemoryHeap* ems = GetExpandedMemoryHeap();
  int context = 0;
  if (g_engine.buffers_in_expanded_memory && ems != nullptr && ems->save_context != nullptr)
    context = ems->save_context();
  struct RestoreOnExit {
    int slot;
    const ExpandedMemoryHeap* heap;
    ~RestoreOnExit() {
      if (slot != 0 && heap != nullptr && heap->restore_context != nullptr)
        heap->restore_context(slot);
    }
  } restore{context, ems};

  const uint8_t marker = 0;
  if (!DosWriteAt(file.journal, 0, &marker, 1)) return Fail(status::kReplayFailed);

  int64_t offset = fmt::kJournalMarkerSize;
  Step step = Step::kNext;
  while (step == Step::kNext) {
    uint8_t tag_bytes[2];
    step = ReadJournal(file, offset, tag_bytes, sizeof tag_bytes);
    if (step != Step::kNext) break;
    offset += sizeof tag_bytes;
    const uint16_t tag = pc::LoadU16(tag_bytes);
    if (tag >= 1 && tag <= fmt::kEntriesPerPage)
      step = ReplayPageImage(file, offset, tag);
    else if (tag == fmt::kJournalTagHeader)
      step = ReplayHeaderImage(file, offset);
    else if (tag == fmt::kJournalTagEnd)
      step = Step::kEnd;
    else
      step = Step::kFailed;
  }
  if (step == Step::kFailed) return Fail(status::kReplayFailed);

  ResetStatus();
  if (step == Step::kCutShort) {
    // An incomplete journal: the update it belonged to never finished writing its images, so
    // it is discarded; the images already applied stay.
    if (!EmptyJournal(file.journal)) return Fail(status::kReplayFailed);
    return true;
  }
  // A commit that had to close and reopen the data file lost its lock with the old handle.
  const auto commit_data = [&file] {
    bool reopened = false;
    if (!DosCommit(file.data, reopened)) return false;
    return !reopened || file.lock == FileLock::kNone ||
           DosLockFile(file.data, pc::DosLock::kExclusive);
  };
  const bool done = (file.journaled || WriteDataHeader(file)) && commit_data() &&
                    (file.key_count == 0 || CommitFile(file.index)) && EmptyJournal(file.journal);
  if (!done) return Fail(status::kReplayFailed);
  return true;
}

}  // namespace store
