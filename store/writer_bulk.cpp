// Many entries of one index at once: sorted once, then either built bottom-up, page by page and
// level by level, into a new tree together with the entries of the old one (when the batch is
// large beside it), or put into the existing tree one by one in key order (where the splits at
// the right edge keep runs of ascending keys in full pages).
//
// A bottom-up build of n entries on one level makes ceil((n + 1) / 63) pages (one page for
// n <= 62) and spreads the entries evenly over them, one entry between two neighbours going up
// to the next level as their separator; so every page but the root holds 61 or 62 entries
// (at least 31 in a level of two pages), and the level above is built from the separators the
// same way until one page, the root, is left.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "store/format.h"
#include "store/status.h"
#include "store/writer.h"

namespace store {

namespace f = format;

namespace {

constexpr size_t kMaxEntries = f::kEntriesPerPage;  // 62

// Pages on one level of a bottom-up build over n entries.
size_t PagesForLevel(size_t n) { return n <= kMaxEntries ? 1 : (n + kMaxEntries + 1) / (kMaxEntries + 1); }

// The first 16 bytes of a key (zero bytes after its end), most significant first, its length
// and its RecordRef: enough to order keys of up to 16 characters; longer keys that agree in
// those bytes are compared whole.
struct SortItem {
  uint64_t high = 0;
  uint64_t low = 0;
  uint32_t length = 0;
  int32_t ref = 0;
  uint32_t index = 0;
};

// The first 16 bytes of a key, zero bytes after its end, as two numbers most significant first.
void SetPrefix(const std::string& key, SortItem& item) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
  uint64_t high = 0;
  uint64_t low = 0;
  for (size_t i = 0; i < 8; ++i) {
    high = (high << 8) | bytes[i];
    low = (low << 8) | bytes[8 + i];
  }
  item.high = high;
  item.low = low;
}

uint8_t PrefixByte(const SortItem& item, size_t depth) {
  return static_cast<uint8_t>(depth < 8 ? item.high >> (56 - 8 * depth)
                                        : item.low >> (56 - 8 * (depth - 8)));
}

// Sorts items[lo, hi), which agree in the first `depth` bytes of their prefixes, by the next
// byte into buckets (most significant byte first), each bucket on by the following bytes; a byte
// that all of them share moves nothing. Small buckets and items that agree in all 16 bytes are
// left to `less`.
template <typename Less>
void RadixSort(std::vector<SortItem>& items, std::vector<SortItem>& scratch, size_t lo, size_t hi,
               size_t depth, const Less& less) {
  constexpr size_t kSmall = 48;
  size_t starts[257];
  for (;; ++depth) {
    if (hi - lo <= kSmall || depth == 16) {
      std::sort(items.begin() + static_cast<std::ptrdiff_t>(lo),
                items.begin() + static_cast<std::ptrdiff_t>(hi), less);
      return;
    }
    std::fill(starts, starts + 257, size_t{0});
    for (size_t i = lo; i < hi; ++i) ++starts[PrefixByte(items[i], depth) + 1];
    if (starts[PrefixByte(items[lo], depth) + 1] != hi - lo) break;
  }
  for (size_t b = 0; b < 256; ++b) starts[b + 1] += starts[b];
  size_t next[256];
  std::copy(starts, starts + 256, next);
  for (size_t i = lo; i < hi; ++i) scratch[lo + next[PrefixByte(items[i], depth)]++] = items[i];
  std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(lo),
            scratch.begin() + static_cast<std::ptrdiff_t>(hi),
            items.begin() + static_cast<std::ptrdiff_t>(lo));
  for (size_t b = 0; b < 256; ++b) {
    if (starts[b + 1] - starts[b] > 1) RadixSort(items, scratch, lo + starts[b], lo + starts[b + 1], depth + 1, less);
  }
}

// The entries' positions in the order of key, then RecordRef, as an index with duplicates
// orders its entries (and as the checks for entries twice in an index without duplicates need
// them next to each other); `twice` tells whether two of them are the same entry of the index
// (the same key, in an index with duplicates the same key and RecordRef). The entries stay
// where they are.
std::vector<uint32_t> SortedOrder(const std::vector<KeyedFileWriter::KeyEntry>& entries,
                                  bool duplicates, bool& twice) {
  std::vector<SortItem> items(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SetPrefix(entries[i].key, items[i]);
    items[i].length = static_cast<uint32_t>(entries[i].key.size());
    items[i].ref = entries[i].ref;
    items[i].index = static_cast<uint32_t>(i);
  }
  auto less = [&](const SortItem& a, const SortItem& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (a.length > 16 && b.length > 16) {
      const int c = f::CompareKeys(entries[a.index].key, entries[b.index].key);
      if (c != 0) return c < 0;
    } else if (a.length != b.length) {
      return a.length < b.length;
    }
    return a.ref < b.ref;
  };
  if (!std::is_sorted(items.begin(), items.end(), less)) {
    std::vector<SortItem> scratch(items.size());
    RadixSort(items, scratch, 0, items.size(), 0, less);
  }
  twice = false;
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    order[i] = items[i].index;
    if (i == 0) continue;
    const SortItem& a = items[i - 1];
    const SortItem& b = items[i];
    if (a.high == b.high && a.low == b.low && a.length == b.length &&
        (!duplicates || a.ref == b.ref) &&
        (a.length <= 16 || entries[a.index].key == entries[b.index].key)) {
      twice = true;
    }
  }
  return order;
}

}  // namespace

int16_t KeyedFileWriter::InsertKeys(int key_number, std::vector<KeyEntry> entries) {
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  const auto key_length = static_cast<size_t>(IndexOf(key_number).key_length);
  for (const KeyEntry& e : entries) {
    if (e.key.size() > key_length) return writer_status::kKeyTooLong;
    if (e.ref < 1 || static_cast<uint32_t>(e.ref) >= slots_) return writer_status::kBadRecordRef;
    if (!free_set_.empty() && free_set_.count(e.ref) != 0) return writer_status::kBadRecordRef;
  }
  if (entries.empty()) return Update(status::kOk);
  bool twice = false;
  const std::vector<uint32_t> order =
      SortedOrder(entries, IndexOf(key_number).header.allow_duplicates != 0, twice);
  if (twice) return writer_status::kDuplicateKey;
  return InsertSorted(key_number, entries, order);
}

// `order` puts `entries` in order, none of them twice.
int16_t KeyedFileWriter::InsertSorted(int key_number, const std::vector<KeyEntry>& entries,
                                      const std::vector<uint32_t>& order) {
  Index& index = IndexOf(key_number);
  const bool duplicates = index.header.allow_duplicates != 0;
  // A tree of at most four times the batch's entries is rebuilt with it (the batch would change
  // nearly all of its pages anyway). The header's count of the tree's pages is the measure; one
  // that counts none for a tree it has (a file another program wrote) is no measure, and that
  // tree takes the batch entry by entry.
  const bool rebuild =
      index.header.root == 0 ||
      (index.header.used_count > 0 &&
       static_cast<size_t>(index.header.used_count) * kMaxEntries <= 4 * order.size());
  if (rebuild) {
    std::vector<Entry> old;
    std::vector<int32_t> old_pages;
    if (index.header.root != 0) {
      std::unordered_set<int32_t> seen;
      if (const int16_t s = CollectEntries(key_number, index.header.root, 0, old, old_pages, seen)) {
        return Update(s);  // a failed read or a damaged tree discards the transaction
      }
      for (size_t i = 1; i < old.size(); ++i) {
        if (CompareToEntry(duplicates, old[i].key, old[i].ref, old[i - 1]) <= 0) {
          return Discard(writer_status::kDamaged);  // a tree out of order
        }
      }
    }
    // The build reads the keys where they are: in the batch and in the old entries.
    std::vector<BuildItem> merged;
    merged.reserve(order.size() + old.size());
    size_t o = 0;
    for (const uint32_t i : order) {
      const KeyEntry& e = entries[i];
      for (; o < old.size(); ++o) {
        const int c = CompareToEntry(duplicates, e.key, e.ref, old[o]);
        if (c == 0) return writer_status::kDuplicateKey;
        if (c < 0) break;
        merged.push_back({old[o].key, old[o].ref, 0});
      }
      merged.push_back({e.key, e.ref, 0});
    }
    for (; o < old.size(); ++o) merged.push_back({old[o].key, old[o].ref, 0});
    // The checks for room come before anything changes; a failure later is a damaged free
    // chain or a failed read, and discards the transaction.
    size_t pages = 0;
    size_t levels = 0;
    for (size_t n = merged.size();; n = PagesForLevel(n) - 1) {
      pages += PagesForLevel(n);
      ++levels;
      if (PagesForLevel(n) == 1) break;
    }
    if (levels > static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kTreeTooDeep;
    if (const int16_t s = CheckRoomForPages(key_number, pages > old_pages.size() ? pages - old_pages.size() : 0)) {
      return s;
    }
    for (const int32_t page : old_pages) FreePage(key_number, page);
    index.header.root = 0;
    if (const int16_t s = BuildTree(key_number, std::move(merged))) return Discard(s);
    return Update(status::kOk);
  }

  // Into a tree of several levels: every entry is looked for first, so that a refusal comes
  // before the first change.
  for (const uint32_t i : order) {
    const KeyEntry& e = entries[i];
    int32_t page = index.header.root;
    for (size_t depth = 0; page != 0; ++depth) {
      if (depth == static_cast<size_t>(f::kMaxTreeDepth)) return Discard(writer_status::kDamaged);
      Page* p = nullptr;
      if (const int16_t s = LoadTreePage(key_number, page, p)) return Update(s);
      size_t lo = 0, hi = p->entries.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CompareToEntry(duplicates, e.key, e.ref, p->entries[mid]) > 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < p->entries.size() && CompareToEntry(duplicates, e.key, e.ref, p->entries[lo]) == 0) {
        return writer_status::kDuplicateKey;
      }
      page = p->Child(lo);
    }
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const KeyEntry& e = entries[order[i]];
    const int16_t s = InsertEntry(key_number, e.key, e.ref);
    if (s != status::kOk) return i == 0 ? Update(s) : Discard(s);
  }
  return Update(status::kOk);
}

// Every entry of the subtree at `page` in order (children 0), and its pages. A page met twice
// or a path longer than 8 levels is a damaged tree.
int16_t KeyedFileWriter::CollectEntries(int key_number, int32_t page, size_t depth,
                                        std::vector<Entry>& out, std::vector<int32_t>& pages,
                                        std::unordered_set<int32_t>& seen) {
  if (depth == static_cast<size_t>(f::kMaxTreeDepth) || !seen.insert(page).second) {
    return writer_status::kDamaged;
  }
  Page* p = nullptr;
  if (const int16_t s = LoadTreePage(key_number, page, p)) return s;
  pages.push_back(page);
  for (size_t i = 0; i <= p->entries.size(); ++i) {
    if (const int32_t child = p->Child(i); child != 0) {
      if (const int16_t s = CollectEntries(key_number, child, depth + 1, out, pages, seen)) return s;
    }
    if (i < p->entries.size()) out.push_back(Entry{p->entries[i].ref, 0, p->entries[i].key});
  }
  return status::kOk;
}

// Builds the tree of an index that is empty in the transaction from entries in order, none
// twice, their children 0. Each page is written in its stored layout at once and keeps only that
// (see Page).
int16_t KeyedFileWriter::BuildTree(int key_number, std::vector<BuildItem> items) {
  Index& index = IndexOf(key_number);
  const int key_length = index.key_length;
  const auto page_size = static_cast<size_t>(index.header.page_size);
  int32_t first_child = 0;  // child 0 of the level's first page: the first page below
  for (;;) {
    const size_t n = items.size();
    const size_t pages = PagesForLevel(n);
    const size_t in_pages = n - (pages - 1);
    std::vector<BuildItem> up;
    up.reserve(pages - 1);
    int32_t level_first = 0;
    int32_t child0 = first_child;
    size_t next = 0;
    for (size_t j = 0; j < pages; ++j) {
      int32_t number = 0;
      if (const int16_t s = AllocatePage(key_number, number)) return s;
      if (j == 0) {
        level_first = number;
      } else {
        up.back().child = number;
      }
      Page& page = Modify(key_number, number);
      const size_t count = in_pages / pages + (j < in_pages % pages ? 1 : 0);
      page.child0 = 0;
      page.entries.clear();
      page.image.assign(page_size, 0);
      uint8_t* out = page.image.data();
      f::StoreU16(out + f::kPageCount, static_cast<uint16_t>(count));
      f::StoreS32(out + f::kPageChild0, child0);
      for (size_t i = 0; i < count; ++i) {
        const BuildItem& e = items[next + i];
        uint8_t* at = out + f::PackedEntryOffset(static_cast<int>(i + 1), key_length);
        f::StoreS32(at + f::kEntryRef, e.ref);
        f::StoreS32(at + f::kEntryChild, e.child);
        at[f::kEntryKey] = static_cast<uint8_t>(e.key.size());
        std::memcpy(at + f::kEntryKey + 1, e.key.data(), e.key.size());
      }
      next += count;
      if (j + 1 < pages) {
        child0 = items[next].child;
        up.push_back(items[next]);
        ++next;
      }
    }
    if (pages == 1) {
      index.header.root = level_first;
      return status::kOk;
    }
    items = std::move(up);
    first_child = level_first;
  }
}

}  // namespace store
