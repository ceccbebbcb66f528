// Reading the B-tree indexes: search, the cursor steps, and the five index operations.
//
// A cursor is the path from the root to the current entry (descriptor.path[0 .. depth-1] here,
// level 1 being path[0]). Pages are fetched through the buffer pool; only the page fetched last
// is addressable, so every step fetches again the page it needs.
//
// Damaged trees are refused where they are met (status 10010): a path that would grow beyond
// eight levels, a child that is already on the path (a cycle), and, in the pool, pages with more
// than 62 entries or key length bytes above L. Slots read from the path are checked against the
// page's count before any entry is touched.
//
// The halving search over a page first compares eight-byte key prefixes kept beside the buffer
// (store/page_buffers.h, KeyPrefix) and reads the entry itself only when the prefixes are equal;
// the outcome is that of comparing the whole keys.
#include <cstring>

#include "platform/bytes.h"
#include "store/engine.h"
#include "store/page_buffers.h"

namespace store {
namespace {

namespace fmt = format;

inline int Count(const uint8_t* page) { return pc::LoadU16(page + fmt::kPageCount); }
inline const uint8_t* Entry(const uint8_t* page, int i) {
  return page + fmt::UnpackedEntryOffset(i);
}
// Child s of a page: child 0 before entry 1, child i after entry i.
inline int32_t Child(const uint8_t* page, int s) {
  return s == 0 ? pc::LoadS32(page + fmt::kPageChild0)
                : pc::LoadS32(Entry(page, s) + fmt::kEntryChild);
}
inline RecordRef EntryRef(const uint8_t* page, int i) {
  return pc::LoadS32(Entry(page, i) + fmt::kEntryRef);
}

// Keys are compared eight bytes at a time as big-endian numbers, the rest byte by byte.
inline int CompareBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint64_t x = pc::LoadBigEndianU64(a + i);
    const uint64_t y = pc::LoadBigEndianU64(b + i);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Key order: bytes compared as unsigned values, a prefix before the longer key; with duplicates
// allowed, equal keys are ordered by RecordRef.
inline int Compare(std::string_view key, RecordRef ref, const uint8_t* entry, bool duplicates) {
  const uint8_t* stored = entry + fmt::kEntryKey;
  const size_t stored_length = stored[0];
  const size_t common = key.size() < stored_length ? key.size() : stored_length;
  if (const int c = CompareBytes(reinterpret_cast<const uint8_t*>(key.data()), stored + 1, common);
      c != 0)
    return c;
  if (key.size() != stored_length) return key.size() < stored_length ? -1 : 1;
  if (!duplicates) return 0;
  const RecordRef stored_ref = pc::LoadS32(entry + fmt::kEntryRef);
  return ref < stored_ref ? -1 : (ref > stored_ref ? 1 : 0);
}

void CopyEntry(const uint8_t* page, int i, RecordRef& ref, std::string& key) {
  const uint8_t* entry = Entry(page, i);
  ref = pc::LoadS32(entry + fmt::kEntryRef);
  key.assign(reinterpret_cast<const char*>(entry + fmt::kEntryKey + 1), entry[fmt::kEntryKey]);
}

// Appends page `page` as a new cursor level, refusing a path deeper than eight levels or one
// that comes back to a page already on it.
bool PushLevel(KeyDescriptor& d, int32_t page, int slot) {
  if (d.depth >= fmt::kMaxTreeDepth) return Fail(status::kIndexUnusable);
  for (int level = 0; level < d.depth; ++level)
    if (d.path[level].page == page) return Fail(status::kIndexUnusable);
  d.path[d.depth].page = page;
  d.path[d.depth].slot = static_cast<int8_t>(slot);
  ++d.depth;
  return true;
}

enum class SearchResult : uint8_t { kFound, kNotFound, kFailed };

// Positions the cursor on (key, ref) or, when there is no such entry, on the largest entry below
// it (depth 0 when there is none). A hit stores the entry's RecordRef in `ref`.
SearchResult Search(KeyedFileRecord& file, int k, std::string_view key, RecordRef& ref) {
  KeyDescriptor& d = file.descriptors[k];
  d.cursor_valid = false;
  d.depth = 0;
  bool found = false;
  int32_t page = d.root;
  const uint64_t key_prefix = KeyPrefix(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  while (page != 0 && !found) {
    if (!PushLevel(d, page, 0)) return SearchResult::kFailed;
    const uint64_t* prefixes = nullptr;
    const uint8_t* p = GetPage(file, k, page, &prefixes);
    if (p == nullptr) return SearchResult::kFailed;
    const int count = Count(p);
    int lo = 1;
    int hi = count;
    int mid = 0;
    while (lo <= hi) {  // halving; an equal comparison moves both bounds, so lo - hi becomes 2
      mid = (lo + hi) / 2;
      const uint64_t entry_prefix = prefixes[mid - 1];
      const int c = key_prefix != entry_prefix
                        ? (key_prefix < entry_prefix ? -1 : 1)
                        : Compare(key, ref, Entry(p, mid), d.allow_duplicates);
      if (c <= 0) hi = mid - 1;
      if (c >= 0) lo = mid + 1;
    }
    PathLevel& level = d.path[d.depth - 1];
    if (lo - hi > 1) {
      found = true;
      ref = EntryRef(p, mid);
      level.slot = static_cast<int8_t>(mid);
    } else {
      level.slot = static_cast<int8_t>(hi);  // entries below the key
      page = Child(p, hi);
    }
  }
  if (!found)
    while (d.depth > 0 && d.path[d.depth - 1].slot == 0) --d.depth;
  d.cursor_valid = true;
  StoreOk = found;
  return found ? SearchResult::kFound : SearchResult::kNotFound;
}

// Fetches the page of the cursor's last level and checks its slot against the page.
const uint8_t* LevelPage(KeyedFileRecord& file, int k, const PathLevel& level) {
  const uint8_t* p = GetPage(file, k, level.page);
  if (p != nullptr && (level.slot < 0 || level.slot > Count(p))) {
    Fail(status::kIndexUnusable);
    return nullptr;
  }
  return p;
}

// The forward step. `ref` and `key` are the search arguments of an unpositioned cursor and
// receive the new current entry.
bool NextStep(KeyedFileRecord& file, int k, RecordRef& ref, std::string& key) {
  KeyDescriptor& d = file.descriptors[k];
  if (!d.cursor_valid) {
    if (Search(file, k, key, ref) == SearchResult::kFailed) return false;
    ResetStatus();
  }
  d.cursor_valid = false;
  const uint8_t* p = nullptr;
  int32_t c = d.root;
  if (d.depth > 0) {
    p = LevelPage(file, k, d.path[d.depth - 1]);
    if (p == nullptr) return false;
    c = Child(p, d.path[d.depth - 1].slot);
  }
  while (c != 0) {
    if (!PushLevel(d, c, 0)) return false;
    p = GetPage(file, k, c);
    if (p == nullptr) return false;
    c = Child(p, 0);
  }
  if (d.depth > 0) {
    while (d.depth > 1 && d.path[d.depth - 1].slot >= Count(p)) {
      --d.depth;
      p = LevelPage(file, k, d.path[d.depth - 1]);
      if (p == nullptr) return false;
    }
    PathLevel& level = d.path[d.depth - 1];
    if (level.slot < Count(p)) {
      ++level.slot;
      CopyEntry(p, level.slot, ref, key);
    } else {
      d.depth = 0;
    }
  }
  d.cursor_valid = true;
  if (d.depth == 0) return Fail(status::kEndOfIndex);
  return true;
}

bool PrevStep(KeyedFileRecord& file, int k, RecordRef& ref, std::string& key) {
  KeyDescriptor& d = file.descriptors[k];
  if (!d.cursor_valid) {
    const SearchResult r = Search(file, k, key, ref);
    if (r == SearchResult::kFailed) return false;
    if (r == SearchResult::kNotFound) {
      ResetStatus();
      if (d.depth == 0) return Fail(status::kBeginningOfIndex);
      const uint8_t* p = LevelPage(file, k, d.path[d.depth - 1]);
      if (p == nullptr) return false;
      CopyEntry(p, d.path[d.depth - 1].slot, ref, key);
      return true;
    }
  }
  d.cursor_valid = false;
  const uint8_t* p = nullptr;
  int32_t c = d.root;
  if (d.depth > 0) {
    PathLevel& level = d.path[d.depth - 1];
    p = LevelPage(file, k, level);
    if (p == nullptr) return false;
    if (level.slot > 0) --level.slot;
    c = Child(p, level.slot);
  }
  while (c != 0) {
    p = GetPage(file, k, c);
    if (p == nullptr) return false;
    if (!PushLevel(d, c, Count(p))) return false;
    c = Child(p, Count(p));
  }
  if (d.depth > 0) {
    while (d.depth > 1 && d.path[d.depth - 1].slot == 0) {
      --d.depth;
      p = LevelPage(file, k, d.path[d.depth - 1]);
      if (p == nullptr) return false;
    }
    const PathLevel& level = d.path[d.depth - 1];
    if (level.slot > 0)
      CopyEntry(p, level.slot, ref, key);
    else
      d.depth = 0;
  }
  d.cursor_valid = true;
  if (d.depth == 0) return Fail(status::kBeginningOfIndex);
  return true;
}

bool InMissRange(int16_t code) { return code == 0 || (code >= 10200 && code <= 10299); }

}  // namespace

void ResetKeyCursor(KeyedFile file, int key_number) {
  Operation op(OperationKind::kOnHandle, file, key_number);
  if (!op.Entered()) return;
  KeyDescriptor& d = file->descriptors[key_number];
  d.depth = 0;
  d.cursor_valid = true;
}

void NextKeyEntry(KeyedFile file, int key_number, RecordRef& ref, std::string& key) {
  Operation op(OperationKind::kOnHandle, file, key_number);
  if (!op.Entered()) return;
  NextStep(*file, key_number, ref, key);
}

void PrevKeyEntry(KeyedFile file, int key_number, RecordRef& ref, std::string& key) {
  Operation op(OperationKind::kOnHandle, file, key_number);
  if (!op.Entered()) return;
  PrevStep(*file, key_number, ref, key);
}

void LookupKey(KeyedFile file, int key_number, RecordRef& ref, std::string_view key) {
  Operation op(OperationKind::kOnHandle, file, key_number);
  if (!op.Entered()) return;
  ref = 0;
  if (key.size() > static_cast<size_t>(fmt::kMaxKeyLength)) key = key.substr(0, fmt::kMaxKeyLength);
  const SearchResult r = Search(*file, key_number, key, ref);
  if (r == SearchResult::kNotFound && file->descriptors[key_number].allow_duplicates) {
    // The smallest RecordRef of the key is the next entry after (key, 0).
    ResetStatus();
    static thread_local std::string found;
    if (NextStep(*file, key_number, ref, found) && found != key) StoreOk = false;
  }
  if (!StoreOk && InMissRange(StoreError)) Fail(status::kKeyNotFound);
}

void SeekKey(KeyedFile file, int key_number, RecordRef& ref, std::string& key) {
  Operation op(OperationKind::kOnHandle, file, key_number);
  if (!op.Entered()) return;
  ref = 0;
  const SearchResult r = Search(*file, key_number, key, ref);
  if (r == SearchResult::kNotFound) {
    ResetStatus();
    NextStep(*file, key_number, ref, key);
  }
  if (!StoreOk && InMissRange(StoreError)) Fail(status::kNoKeyAtOrAfter);
}

}  // namespace store
