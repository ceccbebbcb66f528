// B-tree updates of the writer, on the pages of store/index_pages.h: insertion with splits,
// deletion with rotations and merges.
//
// A page holds at most 62 entries. A split of an overfull page (63 entries) keeps 31 on the left,
// moves the middle one up and puts 31 on the right. At the right edge of the tree, where an entry
// beyond the last key of the last page of a level goes, the split keeps 61 on the left and puts
// the new entry alone on the right, so that keys added in ascending order fill their pages; the
// last page of a level may therefore hold fewer than 31 entries, every other page but the root
// holds at least 31. A page that falls below 31 after a deletion borrows from a sibling with more
// than 31 or is merged with one (at most 30 + 1 + 31 = 62 entries).
#include <algorithm>

#include "store/format.h"
#include "store/status.h"
#include "store/writer.h"

namespace store {

namespace f = format;

namespace {
constexpr size_t kMaxEntries = f::kEntriesPerPage;  // 62
constexpr size_t kMinEntries = kMaxEntries / 2;     // 31
constexpr size_t kSplitLeft = 31;                   // entries kept on the left of a split
constexpr size_t kEdgeSplitLeft = kMaxEntries - 1;  // the same at the right edge
}  // namespace

int16_t KeyedFileWriter::InsertEntry(int key_number, std::string_view key, RecordRef ref) {
  const bool duplicates = pages_.Header(key_number).allow_duplicates != 0;
  Entry carry{ref, 0, std::string(key)};

  if (pages_.Header(key_number).root == 0) {
    int32_t root = 0;
    if (const int16_t s = pages_.Allocate(key_number, root)) return s;
    Page& p = pages_.Modify(key_number, root);
    p.entries.push_back(std::move(carry));
    pages_.SetRoot(key_number, root);
    return status::kOk;
  }

  // Down to the leaf, remembering where the new entry goes on each level.
  std::vector<Step> path;
  for (int32_t page = pages_.Header(key_number).root; page != 0;) {
    if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
    Page* p = nullptr;
    if (const int16_t s = pages_.LoadPage(key_number, page, p)) return s;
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
    return pages_.Cached(key_number, path[level].page).entries.size();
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
    if (const int16_t s = pages_.CheckRoom(key_number, splits + (splits == path.size()))) return s;
  }
  // Levels [0, rightmost) are the last page of their level.
  size_t rightmost = 1;
  while (rightmost < path.size() && path[rightmost - 1].slot == count_at(rightmost - 1))
    ++rightmost;

  for (size_t level = path.size(); level-- > 0;) {
    const bool at_edge = level < rightmost && path[level].slot == count_at(level);
    Page& p = pages_.Modify(key_number, path[level].page);
    p.entries.insert(p.entries.begin() + static_cast<std::ptrdiff_t>(path[level].slot),
                     std::move(carry));
    if (p.entries.size() <= kMaxEntries) return status::kOk;

    int32_t right_page = 0;
    if (const int16_t s = pages_.Allocate(key_number, right_page)) return s;
    Page& left = pages_.Cached(key_number, path[level].page);
    Page& right = pages_.Modify(key_number, right_page);
    const size_t keep = at_edge ? kEdgeSplitLeft : kSplitLeft;
    carry = std::move(left.entries[keep]);
    right.child0 = carry.child;
    right.entries.assign(
        std::make_move_iterator(left.entries.begin() + static_cast<std::ptrdiff_t>(keep) + 1),
        std::make_move_iterator(left.entries.end()));
    left.entries.resize(keep);
    carry.child = right_page;
  }

  // The root itself was split: a new root over the two halves.
  int32_t root = 0;
  if (const int16_t s = pages_.Allocate(key_number, root)) return s;
  Page& p = pages_.Modify(key_number, root);
  p.child0 = pages_.Header(key_number).root;
  p.entries.push_back(std::move(carry));
  pages_.SetRoot(key_number, root);
  return status::kOk;
}

int16_t KeyedFileWriter::DeleteEntry(int key_number, std::string_view key, RecordRef ref) {
  const bool duplicates = pages_.Header(key_number).allow_duplicates != 0;
  std::vector<Step> path;
  bool found = false;
  for (int32_t page = pages_.Header(key_number).root; page != 0 && !found;) {
    if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
    Page* p = nullptr;
    if (const int16_t s = pages_.LoadPage(key_number, page, p)) return s;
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
  if (pages_.Cached(key_number, hit_page).child0 == 0) {
    Page& leaf = pages_.Modify(key_number, hit_page);
    leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(hit));
  } else {
    // An inner entry gives way to its predecessor, the last entry of its left subtree.
    for (int32_t page = pages_.Cached(key_number, hit_page).Child(hit); page != 0;) {
      if (path.size() == static_cast<size_t>(f::kMaxTreeDepth)) return writer_status::kDamaged;
      Page* p = nullptr;
      if (const int16_t s = pages_.LoadPage(key_number, page, p)) return s;
      path.push_back({page, p->entries.size()});
      page = p->Child(p->entries.size());
    }
    Page& leaf = pages_.Modify(key_number, path.back().page);
    Entry predecessor = std::move(leaf.entries.back());
    leaf.entries.pop_back();
    Page& inner = pages_.Modify(key_number, hit_page);
    inner.entries[hit].ref = predecessor.ref;
    inner.entries[hit].key = std::move(predecessor.key);
  }
  return Rebalance(key_number, path);
}

// Walks up from the leaf of `path`, mending pages that fell below the minimum, and lowers the
// tree when the root has lost its last entry.
int16_t KeyedFileWriter::Rebalance(int key_number, std::vector<Step>& path) {
  for (size_t level = path.size() - 1; level > 0; --level) {
    const int32_t page = path[level].page;
    if (pages_.Cached(key_number, page).entries.size() >= kMinEntries) break;
    const int32_t parent_page = path[level - 1].page;
    const size_t s = path[level - 1].slot;  // page is child s of its parent
    const size_t parent_count = pages_.Cached(key_number, parent_page).entries.size();

    Page* left = nullptr;
    Page* right = nullptr;
    if (s > 0) {
      const int32_t n = pages_.Cached(key_number, parent_page).Child(s - 1);
      if (const int16_t st = pages_.LoadPage(key_number, n, left)) return st;
      if (left->entries.size() > kMinEntries) {  // borrow the left sibling's last entry
        Page& l = pages_.Modify(key_number, n);
        Page& p = pages_.Modify(key_number, page);
        Page& parent = pages_.Modify(key_number, parent_page);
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
      const int32_t n = pages_.Cached(key_number, parent_page).Child(s + 1);
      if (const int16_t st = pages_.LoadPage(key_number, n, right)) return st;
      if (right->entries.size() > kMinEntries) {  // borrow the right sibling's first entry
        Page& r = pages_.Modify(key_number, n);
        Page& p = pages_.Modify(key_number, page);
        Page& parent = pages_.Modify(key_number, parent_page);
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
    const int32_t into_page = s > 0 ? pages_.Cached(key_number, parent_page).Child(s - 1) : page;
    const int32_t from_page = s > 0 ? page : pages_.Cached(key_number, parent_page).Child(s + 1);
    Page& into = pages_.Modify(key_number, into_page);
    Page& from = pages_.Modify(key_number, from_page);
    Page& parent = pages_.Modify(key_number, parent_page);
    if (into.entries.size() + from.entries.size() + 1 > kMaxEntries) {
      return writer_status::kDamaged;  // pages fuller than the minimum said
    }
    into.entries.push_back(
        Entry{parent.entries[sep].ref, from.child0, std::move(parent.entries[sep].key)});
    for (Entry& e : from.entries) into.entries.push_back(std::move(e));
    parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(sep));
    pages_.Free(key_number, from_page);
  }

  const int32_t root = pages_.Header(key_number).root;
  Page& root_page = pages_.Cached(key_number, root);
  if (root_page.entries.empty()) {
    pages_.SetRoot(key_number, root_page.child0);  // 0 when the last entry is gone
    pages_.Free(key_number, root);
  }
  return status::kOk;
}

}  // namespace store
