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
#include <bit>
#include <cstring>
#include <unordered_set>

#include "platform/bytes.h"
#include "store/format.h"
#include "store/status.h"
#include "store/writer.h"

namespace store {

namespace f = format;

namespace {

constexpr size_t kMaxEntries = f::kEntriesPerPage;  // 62

// Pages on one level of a bottom-up build over n entries.
size_t PagesForLevel(size_t n) {
  return n <= kMaxEntries ? 1 : (n + kMaxEntries + 1) / (kMaxEntries + 1);
}

// The sort's functions take the writer's BuildItem as `Item`.
template <typename Item>
uint8_t PrefixByte(const Item& item, size_t depth) {
  return static_cast<uint8_t>(depth < 8 ? item.high >> (56 - 8 * depth)
                                        : item.low >> (56 - 8 * (depth - 8)));
}

// Sorts the items [lo, hi) of `from`, which agree in the first `depth` bytes of their prefixes,
// into the same places of `items`, by the next byte into buckets (most significant byte first),
// each bucket on by the following bytes; `from` is `items` or `scratch`, and the buckets go to
// the other one. A byte that all of them share moves nothing. Small buckets and items that agree
// in all 16 bytes are left to `less`.
template <typename Item, typename Less>
void RadixSort(std::vector<Item>& items, std::vector<Item>& scratch, bool in_scratch, size_t lo,
               size_t hi, size_t depth, const Less& less) {
  constexpr size_t kSmall = 128;
  std::vector<Item>& from = in_scratch ? scratch : items;
  size_t starts[257];
  for (;;) {
    if (hi - lo <= kSmall || depth == 16) {
      const auto begin = from.begin() + static_cast<std::ptrdiff_t>(lo);
      const auto end = from.begin() + static_cast<std::ptrdiff_t>(hi);
      std::sort(begin, end, less);
      if (in_scratch) std::copy(begin, end, items.begin() + static_cast<std::ptrdiff_t>(lo));
      return;
    }
    std::fill(starts, starts + 257, size_t{0});
    uint64_t high = 0;
    uint64_t low = 0;
    for (size_t i = lo; i < hi; ++i) {
      ++starts[PrefixByte(from[i], depth) + 1];
      high |= from[i].high ^ from[lo].high;
      low |= from[i].low ^ from[lo].low;
    }
    if (starts[PrefixByte(from[lo], depth) + 1] != hi - lo) break;
    // All of them share the byte: on to the first one in which they differ.
    depth = high != 0  ? static_cast<size_t>(std::countl_zero(high)) / 8
            : low != 0 ? 8 + static_cast<size_t>(std::countl_zero(low)) / 8
                       : 16;
  }
  for (size_t b = 0; b < 256; ++b) starts[b + 1] += starts[b];
  std::vector<Item>& to = in_scratch ? items : scratch;
  size_t next[256];
  std::copy(starts, starts + 256, next);
  for (size_t i = lo; i < hi; ++i) to[lo + next[PrefixByte(from[i], depth)]++] = from[i];
  for (size_t b = 0; b < 256; ++b) {
    const size_t begin = lo + starts[b];
    const size_t end = lo + starts[b + 1];
    if (end - begin > 1) {
      RadixSort(items, scratch, !in_scratch, begin, end, depth + 1, less);
    } else if (end - begin == 1 && !in_scratch) {
      items[begin] = scratch[begin];
    }
  }
}

// Orders by key, then by RecordRef, as an index with duplicates orders its entries (and as the
// checks for entries twice in an index without duplicates need them next to each other).
// Returns whether two of them are the same entry of the index (the same key, in an index with
// duplicates the same key and RecordRef).
template <typename Item>
inline bool ItemLess(const Item& a, const Item& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  if (a.length > 16 && b.length > 16) {
    const int c = f::CompareKeys(a.Key(), b.Key());
    if (c != 0) return c < 0;
  } else if (a.length != b.length) {
    return a.length < b.length;
  }
  return a.ref < b.ref;
}

template <typename Item>
bool SortItems(std::vector<Item>& items, bool duplicates) {
  auto less = [](const Item& a, const Item& b) { return ItemLess(a, b); };
  if (!std::is_sorted(items.begin(), items.end(), less)) {
    std::vector<Item> scratch(items.size());
    RadixSort(items, scratch, false, 0, items.size(), 0, less);
  }
  for (size_t i = 1; i < items.size(); ++i) {
    const Item& a = items[i - 1];
    const Item& b = items[i];
    if (a.high == b.high && a.low == b.low && a.length == b.length &&
        (!duplicates || a.ref == b.ref) && (a.length <= 16 || a.Key() == b.Key())) {
      return true;
    }
  }
  return false;
}

}  // namespace

KeyedFileWriter::BuildItem KeyedFileWriter::MakeBuildItem(std::string_view key, RecordRef ref) {
  BuildItem item;
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  if (key.size() >= 16) {
    item.high = pc::LoadBigEndianU64(bytes);
    item.low = pc::LoadBigEndianU64(bytes + 8);
  } else {
    uint8_t padded[16] = {};
    std::memcpy(padded, bytes, key.size());
    item.high = pc::LoadBigEndianU64(padded);
    item.low = pc::LoadBigEndianU64(padded + 8);
  }
  item.data = key.data();
  item.length = static_cast<uint32_t>(key.size());
  item.ref = ref;
  return item;
}

template <typename EntryAt>
int16_t KeyedFileWriter::InsertKeysFrom(int key_number, size_t count, const EntryAt& entry) {
  const CallEnd call_end(*this);
  if (!open_) return writer_status::kNotOpen;
  if (transaction_failure_) return transaction_failure_;
  if (key_number < 1 || key_number > KeyCount()) return status::kBadKeyNumber;
  const auto key_length = static_cast<size_t>(pages_.KeyLength(key_number));
  // The items refer to the keys of the batch, which stay where they are; the room beyond them
  // takes the entries of a tree of one page when the batch is merged with them.
  std::vector<BuildItem> items;
  items.reserve(count + kMaxEntries);
  for (size_t i = 0; i < count; ++i) {
    const auto [key, ref] = entry(i);
    if (key.size() > key_length) return writer_status::kKeyTooLong;
    if (const int16_t s = records_.CheckInUse(ref)) return s;
    items.push_back(MakeBuildItem(key, ref));
  }
  if (count == 0) return Update(status::kOk);
  if (SortItems(items, pages_.Header(key_number).allow_duplicates != 0)) {
    return writer_status::kDuplicateKey;
  }
  return InsertSorted(key_number, items);
}

int16_t KeyedFileWriter::InsertKeys(int key_number, std::vector<KeyEntry> entries) {
  return InsertKeysFrom(key_number, entries.size(), [&](size_t i) {
    return std::pair<std::string_view, RecordRef>(entries[i].key, entries[i].ref);
  });
}

int16_t KeyedFileWriter::InsertKeys(int key_number, const KeyBatch& batch) {
  if (batch.lengths.size() != batch.size() || batch.bytes.size() != batch.size() * batch.width) {
    return writer_status::kKeyTooLong;  // a batch whose parts do not agree
  }
  for (const uint8_t length : batch.lengths) {
    if (length > batch.width) return writer_status::kKeyTooLong;
  }
  return InsertKeysFrom(key_number, batch.size(), [&](size_t i) {
    return std::pair<std::string_view, RecordRef>(batch.Key(i), batch.refs[i]);
  });
}

void KeyedFileWriter::KeyBatch::Sort() {
  const size_t n = size();
  std::vector<BuildItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    items[i] =
        MakeBuildItem({bytes.data() + i * width, std::min<size_t>(lengths[i], width)}, refs[i]);
    items[i].child = static_cast<int32_t>(i);  // where the entry stands now
  }
  auto less = [](const BuildItem& a, const BuildItem& b) { return ItemLess(a, b); };
  if (std::is_sorted(items.begin(), items.end(), less)) return;
  std::vector<BuildItem> scratch(n);
  RadixSort(items, scratch, false, 0, n, 0, less);
  std::vector<char> sorted_bytes(bytes.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t from = static_cast<size_t>(items[i].child);
    std::memcpy(sorted_bytes.data() + i * width, bytes.data() + from * width, width);
    lengths[i] = static_cast<uint8_t>(items[i].length);
    refs[i] = items[i].ref;
  }
  bytes = std::move(sorted_bytes);
}

// `sorted` is in order and holds no entry twice; a rebuild takes its items.
int16_t KeyedFileWriter::InsertSorted(int key_number, std::vector<BuildItem>& sorted) {
  const format::IndexHeader& header = pages_.Header(key_number);
  const bool duplicates = header.allow_duplicates != 0;
  // A tree of at most four times the batch's entries is rebuilt with it (the batch would change
  // nearly all of its pages anyway). The header's count of the tree's pages is the measure; one
  // that counts none for a tree it has (a file another program wrote) is no measure, and that
  // tree takes the batch entry by entry.
  const bool rebuild = header.root == 0 ||
                       (header.used_count > 0 &&
                        static_cast<size_t>(header.used_count) * kMaxEntries <= 4 * sorted.size());
  if (rebuild) {
    std::vector<Entry> old;
    std::vector<int32_t> old_pages;
    if (header.root != 0) {
      std::unordered_set<int32_t> seen;
      if (const int16_t s = CollectEntries(key_number, header.root, 0, old, old_pages, seen)) {
        return Update(s);  // a failed read or a damaged tree discards the transaction
      }
      for (size_t i = 1; i < old.size(); ++i) {
        if (CompareToEntry(duplicates, old[i].key, old[i].ref, old[i - 1]) <= 0) {
          return Discard(writer_status::kDamaged);  // a tree out of order
        }
      }
    }
    // The old entries go in among the batch's items where they belong: each one's place is
    // looked for first (an entry already in the tree is refused before anything changes), then
    // the items between them move up at once.
    std::vector<size_t> at(old.size());  // the batch's items before each old entry
    for (size_t o = 0; o < old.size(); ++o) {
      const auto from = sorted.begin() + static_cast<std::ptrdiff_t>(o == 0 ? 0 : at[o - 1]);
      const size_t p = static_cast<size_t>(
          std::lower_bound(from, sorted.end(), MakeBuildItem(old[o].key, old[o].ref),
                           [](const BuildItem& a, const BuildItem& b) { return ItemLess(a, b); }) -
          sorted.begin());
      // Without duplicates the same key may also come just before, with a lower RecordRef.
      if ((p < sorted.size() &&
           CompareToEntry(duplicates, sorted[p].Key(), sorted[p].ref, old[o]) == 0) ||
          (p > 0 &&
           CompareToEntry(duplicates, sorted[p - 1].Key(), sorted[p - 1].ref, old[o]) == 0)) {
        return writer_status::kDuplicateKey;
      }
      at[o] = p;
    }
    const size_t batch = sorted.size();
    std::vector<BuildItem> merged = std::move(sorted);
    merged.resize(batch + old.size());
    for (size_t o = old.size(), end = batch; o-- > 0; end = at[o]) {
      const auto first = merged.begin() + static_cast<std::ptrdiff_t>(at[o]);
      std::move_backward(first, merged.begin() + static_cast<std::ptrdiff_t>(end),
                         merged.begin() + static_cast<std::ptrdiff_t>(end + o + 1));
      merged[at[o] + o] = MakeBuildItem(old[o].key, old[o].ref);
    }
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
    if (const int16_t s =
            pages_.CheckRoom(key_number, pages > old_pages.size() ? pages - old_pages.size() : 0)) {
      return s;
    }
    for (const int32_t page : old_pages) pages_.Free(key_number, page);
    pages_.SetRoot(key_number, 0);
    if (const int16_t s = BuildTree(key_number, std::move(merged))) return Discard(s);
    return Update(status::kOk);
  }

  // Into a tree of several levels: every entry is looked for first, so that a refusal comes
  // before the first change.
  for (const BuildItem& e : sorted) {
    int32_t page = header.root;
    for (size_t depth = 0; page != 0; ++depth) {
      if (depth == static_cast<size_t>(f::kMaxTreeDepth)) return Discard(writer_status::kDamaged);
      Page* p = nullptr;
      if (const int16_t s = pages_.LoadPage(key_number, page, p)) return Update(s);
      size_t lo = 0, hi = p->entries.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CompareToEntry(duplicates, e.Key(), e.ref, p->entries[mid]) > 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < p->entries.size() &&
          CompareToEntry(duplicates, e.Key(), e.ref, p->entries[lo]) == 0) {
        return writer_status::kDuplicateKey;
      }
      page = p->Child(lo);
    }
  }
  for (size_t i = 0; i < sorted.size(); ++i) {
    const int16_t s = InsertEntry(key_number, sorted[i].Key(), sorted[i].ref);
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
  if (const int16_t s = pages_.LoadPage(key_number, page, p)) return s;
  pages.push_back(page);
  for (size_t i = 0; i <= p->entries.size(); ++i) {
    if (const int32_t child = p->Child(i); child != 0) {
      if (const int16_t s = CollectEntries(key_number, child, depth + 1, out, pages, seen))
        return s;
    }
    if (i < p->entries.size()) out.push_back(Entry{p->entries[i].ref, 0, p->entries[i].key});
  }
  return status::kOk;
}

// Builds the tree of an index that is empty in the transaction from entries in order, none
// twice, their children 0. Each page is written in its stored layout at once and keeps only that
// (see Page).
int16_t KeyedFileWriter::BuildTree(int key_number, std::vector<BuildItem> items) {
  const int key_length = pages_.KeyLength(key_number);
  const auto page_size = static_cast<size_t>(pages_.Header(key_number).page_size);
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
      if (const int16_t s = pages_.Allocate(key_number, number)) return s;
      if (j == 0) {
        level_first = number;
      } else {
        up.back().child = number;
      }
      Page& page = pages_.Modify(key_number, number);
      const size_t count = in_pages / pages + (j < in_pages % pages ? 1 : 0);
      page.child0 = 0;
      page.entries.clear();
      page.image.assign(page_size, 0);
      uint8_t* out = page.image.data();
      pc::StoreU16(out + f::kPageCount, static_cast<uint16_t>(count));
      pc::StoreS32(out + f::kPageChild0, child0);
      for (size_t i = 0; i < count; ++i) {
        const BuildItem& e = items[next + i];
        uint8_t* at = out + f::PackedEntryOffset(static_cast<int>(i + 1), key_length);
        pc::StoreS32(at + f::kEntryRef, e.ref);
        pc::StoreS32(at + f::kEntryChild, e.child);
        at[f::kEntryKey] = static_cast<uint8_t>(e.length);
        if (e.length <= 16) {  // from the prefix, whose zero bytes fill the key's room
          uint8_t prefix[16];
          for (size_t b = 0; b < 8; ++b) {
            prefix[b] = static_cast<uint8_t>(e.high >> (56 - 8 * b));
            prefix[8 + b] = static_cast<uint8_t>(e.low >> (56 - 8 * b));
          }
          std::memcpy(at + f::kEntryKey + 1, prefix,
                      std::min<size_t>(16, static_cast<size_t>(key_length)));
        } else {
          std::memcpy(at + f::kEntryKey + 1, e.data, e.length);
        }
      }
      next += count;
      if (j + 1 < pages) {
        child0 = items[next].child;
        up.push_back(items[next]);
        ++next;
      }
    }
    if (pages == 1) {
      pages_.SetRoot(key_number, level_first);
      return status::kOk;
    }
    items = std::move(up);
    first_child = level_first;
  }
}

}  // namespace store
