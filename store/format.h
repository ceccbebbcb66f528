#pragma once
// On-disk layouts of a keyed file: the data file header, the index header, the B-tree page (as
// stored and as unpacked in a page buffer) and the journal records, each as an OFFSET / SIZE
// table beside its offsets, and the headers with the one decoder and encoder every reader and
// writer of them uses. All numbers are little-endian; fields are reached through the offsets
// below and the helpers of platform/bytes.h, never by casting a struct over file bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"

namespace store::format {

// --- limits -----------------------------------------------------------------------------------

constexpr int kMaxKeys = 100;
constexpr int kMinKeyLength = 1;
constexpr int kMaxKeyLength = 80;
constexpr int kEntriesPerPage = 62;
// Entry: RecordRef (4) + child (4) + key length byte (1) + L key bytes.
constexpr int kEntryFixedBytes = 9;
constexpr int kMaxTreeDepth = 8;  // the cursor path has eight levels
constexpr int32_t kMinRecordLength = 21;
constexpr int32_t kNoFreeSlot = -1;

constexpr int32_t EntrySize(int key_length) { return key_length + kEntryFixedBytes; }
constexpr int32_t PageSize(int key_length) {  // P = 62 * (L + 9) + 6
  return kEntriesPerPage * EntrySize(key_length) + 6;
}

// --- data file header -------------------------------------------------------------------------
//
// Data file: slots of R bytes; slot n starts at n * R. Slot 0 is the header:
//
//   OFFSET SIZE  FIELD
//   0      4     free head: first free record slot, -1 when there is none (s32)
//   4      4     free count: slots in the free chain (s32)
//   8      4     used count (s32); 0 in a new file, never interpreted by the reader
//   12     4     record length R (s32)
//   16     4     key count (s32 when written; only the low byte is read)
//   20     1     status: 0; any other value makes the file unusable
//   21     R-21  zero in a new file, not interpreted
//
// A free record slot starts with the s32 number of the next free slot (-1 at the end).

constexpr size_t kDataFreeHead = 0;
constexpr size_t kDataFreeCount = 4;
constexpr size_t kDataUsedCount = 8;
constexpr size_t kDataRecordLength = 12;
constexpr size_t kDataKeyCount = 16;
constexpr size_t kDataStatus = 20;
constexpr size_t kDataHeaderSize = 21;

struct DataHeader {
  int32_t free_head = kNoFreeSlot;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int32_t record_length = 0;
  int32_t key_count = 0;  // 0..255 when decoded: the low byte of the stored field
  uint8_t status = 0;
};

inline DataHeader DecodeDataHeader(const uint8_t raw[kDataHeaderSize]) {
  DataHeader h;
  h.free_head = pc::LoadS32(raw + kDataFreeHead);
  h.free_count = pc::LoadS32(raw + kDataFreeCount);
  h.used_count = pc::LoadS32(raw + kDataUsedCount);
  h.record_length = pc::LoadS32(raw + kDataRecordLength);
  h.key_count = raw[kDataKeyCount];
  h.status = raw[kDataStatus];
  return h;
}

inline void EncodeDataHeader(const DataHeader& h, uint8_t raw[kDataHeaderSize]) {
  pc::StoreS32(raw + kDataFreeHead, h.free_head);
  pc::StoreS32(raw + kDataFreeCount, h.free_count);
  pc::StoreS32(raw + kDataUsedCount, h.used_count);
  pc::StoreS32(raw + kDataRecordLength, h.record_length);
  pc::StoreS32(raw + kDataKeyCount, h.key_count);
  raw[kDataStatus] = h.status;
}

// --- index header -----------------------------------------------------------------------------
//
// Index file: page groups of G = P_1 + ... + P_n bytes; page p of index k is the P_k bytes at
// p * G + O_k, where O_k = P_1 + ... + P_(k-1). Page 0 of each index holds its header:
//
//   OFFSET SIZE  FIELD
//   0      4     free head: first free page, -1 when there is none (s32)
//   4      4     free count (s32)
//   8      4     used count (s32); kept unchanged by the reader
//   12     4     page size P = 62 * (L + 9) + 6 (s32); the key length L is derived from it
//   16     4     root page, 0 while the index is empty (s32)
//   20     1     allow duplicates, 0 or 1
//   21     1     reserved
//   22     4     spare counter (s32); kept unchanged by the reader
//
// A free page starts with the s32 number of the next free page of the same index (-1 at the end).

constexpr size_t kIndexFreeHead = 0;
constexpr size_t kIndexFreeCount = 4;
constexpr size_t kIndexUsedCount = 8;
constexpr size_t kIndexPageSize = 12;
constexpr size_t kIndexRoot = 16;
constexpr size_t kIndexAllowDuplicates = 20;
constexpr size_t kIndexReserved = 21;
constexpr size_t kIndexSpareCounter = 22;
constexpr size_t kIndexHeaderSize = 26;

struct IndexHeader {
  int32_t free_head = kNoFreeSlot;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int32_t page_size = 0;
  int32_t root = 0;
  uint8_t allow_duplicates = 0;  // as stored: only 0 and 1 are sound
  uint8_t reserved = 0;
  int32_t spare_counter = 0;
  bool operator==(const IndexHeader&) const = default;
};

inline IndexHeader DecodeIndexHeader(const uint8_t raw[kIndexHeaderSize]) {
  IndexHeader h;
  h.free_head = pc::LoadS32(raw + kIndexFreeHead);
  h.free_count = pc::LoadS32(raw + kIndexFreeCount);
  h.used_count = pc::LoadS32(raw + kIndexUsedCount);
  h.page_size = pc::LoadS32(raw + kIndexPageSize);
  h.root = pc::LoadS32(raw + kIndexRoot);
  h.allow_duplicates = raw[kIndexAllowDuplicates];
  h.reserved = raw[kIndexReserved];
  h.spare_counter = pc::LoadS32(raw + kIndexSpareCounter);
  return h;
}

inline void EncodeIndexHeader(const IndexHeader& h, uint8_t raw[kIndexHeaderSize]) {
  pc::StoreS32(raw + kIndexFreeHead, h.free_head);
  pc::StoreS32(raw + kIndexFreeCount, h.free_count);
  pc::StoreS32(raw + kIndexUsedCount, h.used_count);
  pc::StoreS32(raw + kIndexPageSize, h.page_size);
  pc::StoreS32(raw + kIndexRoot, h.root);
  raw[kIndexAllowDuplicates] = h.allow_duplicates;
  raw[kIndexReserved] = h.reserved;
  pc::StoreS32(raw + kIndexSpareCounter, h.spare_counter);
}

// --- B-tree page ------------------------------------------------------------------------------
//
// B-tree page as stored (P bytes; only 6 + count * (L + 9) of them mean anything):
//
//   OFFSET              SIZE  FIELD
//   0                   2     count: entries in the page, 0..62 (u16)
//   2                   4     child 0: subtree of keys before entry 1, 0 if none (s32)
//   6 + (i-1)*(L+9)     4     entry i: RecordRef (s32)
//   + 4                 4     entry i: child i, subtree after entry i, 0 if none (s32)
//   + 8                 L+1   entry i: key, one length byte then L bytes
//
// In a page buffer the entries are unpacked to the widest stride (L = 80, 89 bytes), so that
// entry i always starts at kPageEntriesOffset + (i-1) * kUnpackedEntryStride (UnpackedEntryOffset).

constexpr size_t kPageCount = 0;
constexpr size_t kPageChild0 = 2;
constexpr size_t kPageEntriesOffset = 6;
// Within an entry:
constexpr size_t kEntryRef = 0;
constexpr size_t kEntryChild = 4;
constexpr size_t kEntryKey = 8;  // length byte, then the key bytes

// Unpacked page in a buffer: every entry at the stride of the longest key.
constexpr size_t kUnpackedEntryStride = kMaxKeyLength + kEntryFixedBytes;  // 89
constexpr size_t kUnpackedPageSize =
    kPageEntriesOffset + kEntriesPerPage * kUnpackedEntryStride;  // 5524
static_assert(kUnpackedPageSize == 5524);

constexpr size_t UnpackedEntryOffset(int i) {  // entry i, 1-based
  return kPageEntriesOffset + static_cast<size_t>(i - 1) * kUnpackedEntryStride;
}
constexpr size_t PackedEntryOffset(int i, int key_length) {
  return kPageEntriesOffset +
         static_cast<size_t>(i - 1) * static_cast<size_t>(EntrySize(key_length));
}
// Bytes of a stored page that carry meaning, for `count` entries.
constexpr size_t PackedPageBytes(int count, int key_length) {
  return kPageEntriesOffset +
         static_cast<size_t>(count) * static_cast<size_t>(EntrySize(key_length));
}

static_assert(PageSize(20) == 1804 && PageSize(15) == 1494 && PageSize(80) == 5524);

// Key length derived from a stored page size, exactly as an open derives it: D = (P * 10000 -
// 60000) div 62 - 90000 in signed 32-bit arithmetic. Returns 0 with `bad_form` true when D is not
// a multiple of 10000 (status 10120); otherwise D div 10000, which the caller checks for 1..80
// (status 10121).
struct DerivedKeyLength {
  bool bad_form;
  int32_t key_length;
};
inline DerivedKeyLength KeyLengthFromPageSize(int32_t page_size) {
  // The product wraps like the original 32-bit arithmetic; unsigned avoids undefined overflow.
  const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(page_size) * 10000u - 60000u);
  const int32_t d = scaled / 62 - 90000;
  if (d % 10000 != 0) return {true, 0};
  return {false, d / 10000};
}

// --- page buffer ------------------------------------------------------------------------------

// One buffer: the unpacked page, eight bytes of working room, and at its end the number of the
// node that owns it (a back reference, so a buffer address leads to its node).
constexpr uint32_t kBufferSize = 5536;
constexpr size_t kBufferNodeRef = 5532;
// Heap block charged per buffer node (25 bytes, 32 with the heap's rounding).
constexpr uint32_t kNodeHeapBytes = 25;
constexpr uint32_t kNodeHeapRounded = 32;

// --- journal ----------------------------------------------------------------------------------
//
// Journal ("DIA"): one marker byte, then records, each starting with a u16 tag:
//   tag 1..62  page image; the tag is the page's entry count c. Body:
//     OFFSET          SIZE      FIELD
//     0               2         index number k (u16)
//     2               2         not interpreted
//     4               c*(L+9)   entries 1..c in the stored page layout
//     4 + c*(L+9)     4         page number (s32)
//     8 + c*(L+9)     4         child 0 (s32)
//   tag 1000   header image. Body (32 bytes):
//     OFFSET SIZE FIELD
//     0      2    number n: 0 data file, 1..key count index n (u16)
//     2      4    free head (s32)
//     6      4    free count (s32)
//     10     4    used count (s32)
//     14     4    record length (n = 0) or page size (n >= 1) (s32)
//     18     4    n = 0: key count in the first byte; n >= 1: root page (s32)
//     22     1    n >= 1: allow duplicates
//     23     1    not interpreted
//     24     4    n >= 1: spare counter (s32)
//     28     4    chain link: -2 none, else written into the first four bytes of the slot named
//                 by the free head field (s32)
//   tag 2000   end of the journal; no body.

constexpr size_t kJournalMarkerSize = 1;
constexpr uint16_t kJournalTagHeader = 1000;
constexpr uint16_t kJournalTagEnd = 2000;

constexpr size_t kJournalPageIndex = 0;
constexpr size_t kJournalPageEntries = 4;
constexpr size_t JournalPageBodySize(int count, int key_length) {
  return kJournalPageEntries +
         static_cast<size_t>(count) * static_cast<size_t>(EntrySize(key_length)) + 8;
}

constexpr size_t kJournalHeaderNumber = 0;
constexpr size_t kJournalHeaderFreeHead = 2;
constexpr size_t kJournalHeaderFreeCount = 6;
constexpr size_t kJournalHeaderUsedCount = 10;
constexpr size_t kJournalHeaderSlotSize = 14;
constexpr size_t kJournalHeaderKeyCountOrRoot = 18;
constexpr size_t kJournalHeaderAllowDuplicates = 22;
constexpr size_t kJournalHeaderUninterpreted = 23;
constexpr size_t kJournalHeaderSpareCounter = 24;
constexpr size_t kJournalHeaderChainLink = 28;
constexpr size_t kJournalHeaderBodySize = 32;
constexpr int32_t kJournalNoChainLink = -2;

struct JournalHeaderImage {
  uint16_t number = 0;
  int32_t free_head = kNoFreeSlot;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int32_t slot_size = 0;
  int32_t key_count_or_root = 0;
  uint8_t allow_duplicates = 0;
  int32_t spare_counter = 0;
  int32_t chain_link = kJournalNoChainLink;
};

inline JournalHeaderImage DecodeJournalHeaderImage(const uint8_t body[kJournalHeaderBodySize]) {
  JournalHeaderImage h;
  h.number = pc::LoadU16(body + kJournalHeaderNumber);
  h.free_head = pc::LoadS32(body + kJournalHeaderFreeHead);
  h.free_count = pc::LoadS32(body + kJournalHeaderFreeCount);
  h.used_count = pc::LoadS32(body + kJournalHeaderUsedCount);
  h.slot_size = pc::LoadS32(body + kJournalHeaderSlotSize);
  h.key_count_or_root = pc::LoadS32(body + kJournalHeaderKeyCountOrRoot);
  h.allow_duplicates = body[kJournalHeaderAllowDuplicates];
  h.spare_counter = pc::LoadS32(body + kJournalHeaderSpareCounter);
  h.chain_link = pc::LoadS32(body + kJournalHeaderChainLink);
  return h;
}

// Writes the whole body; the byte that is not interpreted is 0.
inline void EncodeJournalHeaderImage(const JournalHeaderImage& h,
                                     uint8_t body[kJournalHeaderBodySize]) {
  pc::StoreU16(body + kJournalHeaderNumber, h.number);
  pc::StoreS32(body + kJournalHeaderFreeHead, h.free_head);
  pc::StoreS32(body + kJournalHeaderFreeCount, h.free_count);
  pc::StoreS32(body + kJournalHeaderUsedCount, h.used_count);
  pc::StoreS32(body + kJournalHeaderSlotSize, h.slot_size);
  pc::StoreS32(body + kJournalHeaderKeyCountOrRoot, h.key_count_or_root);
  body[kJournalHeaderAllowDuplicates] = h.allow_duplicates;
  body[kJournalHeaderUninterpreted] = 0;
  pc::StoreS32(body + kJournalHeaderSpareCounter, h.spare_counter);
  pc::StoreS32(body + kJournalHeaderChainLink, h.chain_link);
}

// Length of a journal that holds only the marker and the end record, for a file with
// `key_count` indexes: ((key count + 1) div 8 + 1) + 3 bytes.
constexpr int32_t JournalTerminatedSize(int key_count) { return ((key_count + 1) / 8 + 1) + 3; }

// --- signature --------------------------------------------------------------------------------

constexpr uint32_t kHandleSignature = 0x11195851;

// Key order of every index: bytes compared as unsigned, a key that is a prefix of another first.
// Returns -1, 0 or 1.
inline int CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n)) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace store::format
