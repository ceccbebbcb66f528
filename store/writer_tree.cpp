// B-tree updates of the writer: pages in memory, insertion with splits, deletion with rotations
// and merges.
//
// A page holds at most 62 entries. A split of an overfull page (63 entries) keeps 31 on the left,
// moves the middle one up and puts 31 on the right. At the right edge of the tree, where an entry
// beyond the last key of the last page of a level goes, the split keeps 61 on the left and puts
// the new entry alone on the right, so that keys added in ascending order fill their pages; the
// last page of a level may therefore hold fewer than 31 entries, every other page but the root
// holds at least 31. A page that falls below 31 after a deletion borrows from a sibling with more
// than 31 or is merged with one (at most 30 + 1 + 31 = 62 entries).
#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "store/format.h"
#include "store/status.h"
#include "store/writer.h"

namespace store {

namespace f = format;

namespace {
constexpr size_t kMaxEntries = f::kEntriesPerPage;  // 62
constexpr size_t kMinEntries = kMaxEntries / 2;       // 31
constexpr size_t kSplitLeft = 31;                      // entries kept on the left of a split
constexpr size_t kEdgeSplitLeft = kMaxEntries - 1;     // the same at the right edge

using format::CompareKeys;
}  // namespace

uint32_t KeyedFileWriter::PageOffset(int key_number, int32_t page) const {
  return static_cast<uint32_t>(page) * group_size_ +
         indexes_[static_cast<size_t>(key_number - 1)].group_offset;
}

int KeyedFileWriter::CompareToEntry(bool duplicates, std::string_view key, RecordRef ref,
                                    const Entry& e) const {
  const int c = CompareKeys(key, e.key);
  if (c != 0 || !duplicates) return c;
  if (ref == e.ref) return 0;
  return ref < e.ref ? -1 : 1;
}

// The entries and child 0 of a page in its stored layout; false for a page no valid tree holds.
bool KeyedFileWriter::DecodePage(const uint8_t* raw, int key_length, Page& out) {
  const uint16_t count = pc::LoadU16(raw + f::kPageCount);
  if (count == 0 || count > kMaxEntries) return false;
  out.child0 = pc::LoadS32(raw + f::kPageChild0);
  out.entries.resize(count);
  for (int i = 1; i <= count; ++i) {
    const uint8_t* at = raw + f::PackedEntryOffset(i, key_length);
    Entry& e = out.entries[static_cast<size_t>(i - 1)];
    e.ref = pc::LoadS32(at + f::kEntryRef);
    e.child = pc::LoadS32(at + f::kEntryChild);
    const uint8_t length = at[f::kEntryKey];
    if (length > key_length) return false;
    e.key.assign(reinterpret_cast<const char*>(at + f::kEntryKey + 1), length);
  }
  return true;
}

// A page built bottom-up gets its entries from its stored layout, before anything reads them.
bool KeyedFileWriter::Unpack(int key_number, Page& page) {
  if (page.image.empty()) return true;
  const bool ok = DecodePage(page.image.data(), IndexOf(key_number).key_length, page);
  std::vector<uint8_t>().swap(page.image);
  return ok;
}

// Reads a page that the tree refers to. Refuses a page number outside the file, a page the
// transaction has on a free chain, and stored pages that no valid tree holds.
int16_t KeyedFileWriter::LoadTreePage(int key_number, int32_t page, Page*& out) {
  out = nullptr;
  if (page < 1 || static_cast<uint32_t>(page) >= groups_) return writer_status::kDamaged;
  const uint64_t key = PageKey(key_number, page);
  if (auto it = pages_.find(key); it != pages_.end()) {
    if (it->second.free || !Unpack(key_number, it->second)) return writer_status::kDamaged;
    out = &it->second;
    return status::kOk;
  }
  if (static_cast<uint32_t>(page) >= groups_before_) return writer_status::kDamaged;
  const Index& index = IndexOf(key_number);
  std::vector<uint8_t> raw(static_cast<size_t>(index.header.page_size));
  if (const int16_t s = index_file_.ReadAt(PageOffset(key_number, page), raw.data(),
                                           static_cast<uint32_t>(raw.size()))) {
    return s;
  }
  Page loaded;
  if (!DecodePage(raw.data(), index.key_length, loaded)) return writer_status::kDamaged;
  out = &pages_.emplace(key, std::move(loaded)).first->second;
  return status::kOk;
}

// Marks a cached page as changed by the transaction, keeping its image from the disk first.
KeyedFileWriter::Page& KeyedFileWriter::Modify(int key_number, int32_t page) {
  Page& p = pages_.at(PageKey(key_number, page));
  Unpack(key_number, p);  // a page built here decodes whole
  if (!p.is_new && !p.captured) {
    p.captured = true;
    p.before_free = p.free;
    p.before_link = p.link;
    if (!p.free) {
      const Index& index = IndexOf(key_number);
      p.before_image.assign(f::PackedPageBytes(static_cast<int>(p.entries.size()),
                                               index.key_length),
                            0);
      EncodePage(p, index.key_length, p.before_image.data());
    }
  }
  if (!p.dirty) touched_.push_back(PageKey(key_number, page));
  p.dirty = true;
  return p;
}

void KeyedFileWriter::EncodePage(const Page& page, int key_length, uint8_t* out) const {
  pc::StoreU16(out + f::kPageCount, static_cast<uint16_t>(page.entries.size()));
  pc::StoreS32(out + f::kPageChild0, page.child0);
  for (size_t i = 0; i < page.entries.size(); ++i) {
    const Entry& e = page.entries[i];
    uint8_t* at = out + f::PackedEntryOffset(static_cast<int>(i + 1), key_length);
    pc::StoreS32(at + f::kEntryRef, e.ref);
    pc::StoreS32(at + f::kEntryChild, e.child);
    at[f::kEntryKey] = static_cast<uint8_t>(e.key.size());
    std::memcpy(at + f::kEntryKey + 1, e.key.data(), e.key.size());
  }
}

// A page for index k: the head of its free chain, else a new page group at the end of the file,
// whose pages of the other indexes go onto their own free chains.
int16_t KeyedFileWriter::AllocatePage(int key_number, int32_t& page) {
  Index& index = IndexOf(key_number);
  if (index.header.free_head != f::kNoFreeSlot) {
    const int32_t head = index.header.free_head;
    if (head < 1 || static_cast<uint32_t>(head) >= groups_ || index.header.free_count < 1) {
      return writer_status::kDamaged;
    }
    const uint64_t key = PageKey(key_number, head);
    auto it = pages_.find(key);
    if (it == pages_.end()) {
      if (static_cast<uint32_t>(head) >= groups_before_) return writer_status::kDamaged;
      uint8_t link[4];
      if (const int16_t s = index_file_.ReadAt(PageOffset(key_number, head), link, 4)) return s;
      Page loaded;
      loaded.free = true;
      loaded.link = pc::LoadS32(link);
      it = pages_.emplace(key, std::move(loaded)).first;
    } else if (!it->second.free) {
      return writer_status::kDamaged;  // the tree uses a page of the free chain
    }
    Page& p = Modify(key_number, head);
    index.header.free_head = p.link;
    index.header.free_count -= 1;
    p.free = false;
    p.link = f::kNoFreeSlot;
    p.child0 = 0;
    p.entries.clear();
    index.header.used_count += 1;
    page = head;
    return status::kOk;
  }

  const uint64_t end = (static_cast<uint64_t>(groups_) + 1) * group_size_;
  if (end > static_cast<uint64_t>(INT32_MAX)) return writer_status::kFileTooLarge;
  page = static_cast<int32_t>(groups_);
  groups_ += 1;
  for (int k = 1; k <= KeyCount(); ++k) {
    Page fresh;
    fresh.is_new = true;
    fresh.dirty = true;
    if (k != key_number) {
      Index& other = IndexOf(k);
      fresh.free = true;
      fresh.link = other.header.free_head;
      other.header.free_head = page;
      other.header.free_count += 1;
    }
    pages_[PageKey(k, page)] = std::move(fresh);
    touched_.push_back(PageKey(k, page));
  }
  index.header.used_count += 1;
  return status::kOk;
}

// Whether the index file can grow by the page groups that `pages` more pages of index k need
// beyond its free chain.
int16_t KeyedFileWriter::CheckRoomForPages(int key_number, size_t pages) const {
  const IndexHeader& h = indexes_[static_cast<size_t>(key_number - 1)].header;
  const size_t free_pages =
      h.free_head == f::kNoFreeSlot ? 0 : static_cast<size_t>(std::max(h.free_count, 0));
  const uint64_t groups = groups_ + (pages > free_pages ? pages - free_pages : 0);
  if (groups * group_size_ > static_cast<uint64_t>(INT32_MAX)) return writer_status::kFileTooLarge;
  return status::kOk;
}

void KeyedFileWriter::FreePage(int key_number, int32_t page) {
  Index& index = IndexOf(key_number);
  Page& p = Modify(key_number, page);
  p.free = true;
  p.link = index.header.free_head;
  p.child0 = 0;
  p.entries.clear();
  index.header.free_head = page;
  index.header.free_count += 1;
  index.header.used_count -= 1;
}

int16_t KeyedFileWriter::InsertEntry(int key_number, std::string_view key, RecordRef ref) {
  Index& index = IndexOf(key_number);
  const bool duplicates = index.header.allow_duplicates != 0;
  Entry carry{ref, 0, std::string(key)};

  if (index.header.root == 0) {
    int32_t root = 0;
    if (const int16_t s = AllocatePage(key_number, root)) return s;
    Page& p = Modify(key_number, root);
    p.entries.push_back(std::move(carry));
    index.header.root = root;
    return status::kOk;
  }

  // Down to the leaf, remembering where the new entry goes on each level.
  std::vector<Step> path;
  for (int32_t page = index.header.root; page != 0;) {
    if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
    Page* p = nullptr;
    if (const int16_t s = LoadTreePage(key_number, page, p)) return s;
    size_t lo = 0, hi = p->entries.size();
    while (lo < hi) {  // first entry not below (key, ref)
      const size_t mid = (lo + hi) / 2;
      if (CompareToEntry(duplicates, key, ref, p->entries[mid]) > 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < p->entries.size() && CompareToEntry(duplicates, key, ref, p->entries[lo]) == 0) {
      return writer_status::kDuplicateKey;
    }
    path.push_back({page, lo});
    page = p->Child(lo);
  }
  auto count_at = [&](size_t level) {
    return pages_.at(PageKey(key_number, path[level].page)).entries.size();
  };
  // Full pages from the leaf up split; a split that runs up through a full root adds a level,
  // which a tree of 8 levels has no room for. The pages they take are checked for first, so a
  // refusal leaves the tree as it was.
  size_t splits = 0;
  while (splits < path.size() && count_at(path.size() - 1 - splits) == kMaxEntries) ++splits;
  if (splits == path.size() && path.size() == static_cast<size_t>(f::kMaxTreeDepth)) {
    return writer_status::kTreeTooDeep;
  }
  if (splits > 0) {
    if (const int16_t s = CheckRoomForPages(key_number, splits + (splits == path.size()))) return s;
  }
  // Levels [0, rightmost) are the last page of their level.
  size_t rightmost = 1;
  while (rightmost < path.size() && path[rightmost - 1].slot == count_at(rightmost - 1)) ++rightmost;

  for (size_t level = path.size(); level-- > 0;) {
    const bool at_edge = level < rightmost && path[level].slot == count_at(level);
    Page& p = Modify(key_number, path[level].page);
    p.entries.insert(p.entries.begin() + static_cast<std::ptrdiff_t>(path[level].slot),
                     std::move(carry));
    if (p.entries.size() <= kMaxEntries) return status::kOk;

    int32_t right_page = 0;
    if (const int16_t s = AllocatePage(key_number, right_page)) return s;
    Page& left = pages_.at(PageKey(key_number, path[level].page));
    Page& right = Modify(key_number, right_page);
    const size_t keep = at_edge ? kEdgeSplitLeft : kSplitLeft;
    carry = std::move(left.entries[keep]);
    right.child0 = carry.child;
    right.entries.assign(std::make_move_iterator(left.entries.begin() + static_cast<std::ptrdiff_t>(keep) + 1),
                         std::make_move_iterator(left.entries.end()));
    left.entries.resize(keep);
    carry.child = right_page;
  }

  // The root itself was split: a new root over the two halves.
  int32_t root = 0;
  if (const int16_t s = AllocatePage(key_number, root)) return s;
  Page& p = Modify(key_number, root);
  p.child0 = index.header.root;
  p.entries.push_back(std::move(carry));
  index.header.root = root;
  return status::kOk;
}

int16_t KeyedFileWriter::DeleteEntry(int key_number, std::string_view key, RecordRef ref) {
  Index& index = IndexOf(key_number);
  const bool duplicates = index.header.allow_duplicates != 0;
  std::vector<Step> path;
  bool found = false;
  for (int32_t page = index.header.root; page != 0 && !found;) {
    if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
    Page* p = nullptr;
    if (const int16_t s = LoadTreePage(key_number, page, p)) return s;
    size_t lo = 0, hi = p->entries.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (CompareToEntry(duplicates, key, ref, p->entries[mid]) > 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    path.push_back({page, lo});
    if (lo < p->entries.size() && CompareToEntry(duplicates, key, ref, p->entries[lo]) == 0) {
      if (p->entries[lo].ref != ref) return writer_status::kEntryNotFound;
      found = true;
    } else {
      page = p->Child(lo);
    }
  }
  if (!found) return writer_status::kEntryNotFound;

  const size_t hit_level = path.size() - 1;
  const size_t hit = path[hit_level].slot;
  const int32_t hit_page = path[hit_level].page;
  if (pages_.at(PageKey(key_number, hit_page)).child0 == 0) {
    Page& leaf = Modify(key_number, hit_page);
    leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(hit));
  } else {
    // An inner entry gives way to its predecessor, the last entry of its left subtree.
    for (int32_t page = pages_.at(PageKey(key_number, hit_page)).Child(hit); page != 0;) {
      if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
      Page* p = nullptr;
      if (const int16_t s = LoadTreePage(key_number, page, p)) return s;
      path.push_back({page, p->entries.size()});
      page = p->Child(p->entries.size());
    }
    Page& leaf = Modify(key_number, path.back().page);
    Entry predecessor = std::move(leaf.entries.back());
    leaf.entries.pop_back();
    Page& inner = Modify(key_number, hit_page);
    inner.entries[hit].ref = predecessor.ref;
    inner.entries[hit].key = std::move(predecessor.key);
  }
  return Rebalance(key_number, path);
}

// Walks up from the leaf of `path`, mending pages that fell below the minimum, and lowers the
// tree when the root has lost its last entry.
int16_t KeyedFileWriter::Rebalance(int key_number, std::vector<Step>& path) {
  Index& index = IndexOf(key_number);
  for (size_t level = path.size() - 1; level > 0; --level) {
    const int32_t page = path[level].page;
    if (pages_.at(PageKey(key_number, page)).entries.size() >= kMinEntries) break;
    const int32_t parent_page = path[level - 1].page;
    const size_t s = path[level - 1].slot;  // page is child s of its parent
    const size_t parent_count = pages_.at(PageKey(key_number, parent_page)).entries.size();

    Page* left = nullptr;
    Page* right = nullptr;
    if (s > 0) {
      const int32_t n = pages_.at(PageKey(key_number, parent_page)).Child(s - 1);
      if (const int16_t st = LoadTreePage(key_number, n, left)) return st;
      if (left->entries.size() > kMinEntries) {  // borrow the left sibling's last entry
        Page& l = Modify(key_number, n);
        Page& p = Modify(key_number, page);
        Page& parent = Modify(key_number, parent_page);
        Entry& separator = parent.entries[s - 1];
        p.entries.insert(p.entries.begin(), Entry{separator.ref, p.child0, separator.key});
        p.child0 = l.entries.back().child;
        separator.ref = l.entries.back().ref;
        separator.key = std::move(l.entries.back().key);
        l.entries.pop_back();
        return status::kOk;
      }
    }
    if (s < parent_count) {
      const int32_t n = pages_.at(PageKey(key_number, parent_page)).Child(s + 1);
      if (const int16_t st = LoadTreePage(key_number, n, right)) return st;
      if (right->entries.size() > kMinEntries) {  // borrow the right sibling's first entry
        Page& r = Modify(key_number, n);
        Page& p = Modify(key_number, page);
        Page& parent = Modify(key_number, parent_page);
        Entry& separator = parent.entries[s];
        p.entries.push_back(Entry{separator.ref, r.child0, separator.key});
        separator.ref = r.entries.front().ref;
        separator.key = std::move(r.entries.front().key);
        r.child0 = r.entries.front().child;
        r.entries.erase(r.entries.begin());
        return status::kOk;
      }
    }
    // Merge with a sibling: the left one into which this page goes, else the right one.
    if (s == 0 && parent_count == 0) return writer_status::kDamaged;  // an inner page alone
    const size_t sep = s > 0 ? s - 1 : s;
    const int32_t into_page = s > 0 ? pages_.at(PageKey(key_number, parent_page)).Child(s - 1)
                                    : page;
    const int32_t from_page = s > 0 ? page
                                    : pages_.at(PageKey(key_number, parent_page)).Child(s + 1);
    Page& into = Modify(key_number, into_page);
    Page& from = Modify(key_number, from_page);
    Page& parent = Modify(key_number, parent_page);
    if (into.entries.size() + from.entries.size() + 1 > kMaxEntries) {
      return writer_status::kDamaged;  // pages fuller than the minimum said
    }
    into.entries.push_back(Entry{parent.entries[sep].ref, from.child0,
                                 std::move(parent.entries[sep].key)});
    for (Entry& e : from.entries) into.entries.push_back(std::move(e));
    parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(sep));
    FreePage(key_number, from_page);
  }

  const int32_t root = index.header.root;
  Page& root_page = pages_.at(PageKey(key_number, root));
  if (root_page.entries.empty()) {
    index.header.root = root_page.child0;  // 0 when the last entry is gone
    FreePage(key_number, root);
  }
  return status::kOk;
}

}  // namespace store
