#pragma once
// The index pages of a keyed file as a writer's transaction sees them (store/writer.h): every
// index's header, as it stands and as it was on disk when the transaction began; the pages the
// transaction has read or changed, unpacked; page allocation (the head of an index's free chain,
// or a new page group at the end of the index file); and the pages the transaction touched, each
// once, in the order it first changed them, with the image each had on disk, for the journal
// and the commit. The B-tree updates themselves are the writer's (writer_tree.cpp,
// writer_bulk.cpp); this class only holds, finds, allocates and writes their pages.
//
// Invariants, between any two of the writer's calls. BrokenInvariant() checks every one of them
// and names one that does not hold; the writer tests run it after their updates. It walks the
// page cache and the touched pages, so builds with assertions run it only where a transaction
// ends, and BrokenInvariantQuick(), the checks that take constant time (or time in the number
// of indexes), after each of the writer's other calls (store/writer.h).
//   1. The group size is the sum of the page sizes, each index's group offset the sum of those
//      before it; there were page groups on disk when the transaction began, and since then
//      the file has only grown.
//   2. Every cached page is page 1 .. groups - 1 of an index 1 .. key count; it is new (beyond
//      the end of the file when the transaction began) exactly when its number says so.
//   3. The touched list holds every changed page once, and only those.
//   4. A changed page that is not new keeps its image as on disk (captured); a page that is not
//      changed keeps none. The image of a tree page is a stored page of 1..62 entries, as long
//      as they take.
//   5. A free page holds no entries, no child 0 and no stored image. A page built bottom-up
//      holds only its stored image (page size bytes, 1..62 entries); every other tree page
//      holds 1..62 entries, none with a key longer than the index's key length.
//   6. Every page of a page group the transaction added is cached and changed, one per index.
//   7. An index's free and used counts differ from those on disk by what its touched pages
//      changed: one each way for every page that is now free and was not (a new page was
//      neither), or in a tree and was not.
//   8. An index's root is 0 or one of its pages.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/dos_file.h"
#include "store/format.h"
#include "store/store.h"

namespace store {

class IndexPages {
 public:
  struct Entry {
    RecordRef ref = 0;
    int32_t child = 0;
    std::string key;
  };
  // One page of one index as the transaction sees it. A page built bottom-up holds its stored
  // layout only, in `image` (page size bytes), with `child0` and `entries` left empty, until a
  // later update reads it (LoadPage and Modify unpack it; nothing else looks at the entries of
  // a page that did not come through one of them).
  struct Page {
    bool free = false;  // on the free chain; `link` names the next free page
    int32_t link = -1;
    int32_t child0 = 0;
    std::vector<Entry> entries;
    std::vector<uint8_t> image;
    bool dirty = false;
    bool is_new = false;    // beyond the end of the index file when the transaction began
    bool captured = false;  // `before_*` holds the page as on disk
    bool before_free = false;
    int32_t before_link = -1;
    std::vector<uint8_t> before_image;  // stored layout, for a tree page
    int32_t Child(size_t i) const { return i == 0 ? child0 : entries[i - 1].child; }
  };

  explicit IndexPages(DosFile& index_file) : file_(index_file) {}
  IndexPages(const IndexPages&) = delete;
  IndexPages& operator=(const IndexPages&) = delete;

  // Forgets every page and reads the headers of `key_count` indexes and the file's length (the
  // file at `path` is opened for writing first when there are any and it is not open yet),
  // checking what the writer relies on: page sizes of the form 62 * (L + 9) + 6 (10120,
  // 10121), a root inside the file (kDamaged).
  int16_t LoadHeaders(int key_count, const std::string& path);
  // The counts must fit the file: used and free together at most the page groups after the
  // header group (kDamaged); fewer sets `loose`.
  int16_t CheckCounts(bool& loose) const;

  int KeyCount() const { return static_cast<int>(indexes_.size()); }
  int KeyLength(int key_number) const { return IndexOf(key_number).key_length; }
  const format::IndexHeader& Header(int key_number) const { return IndexOf(key_number).header; }
  void SetRoot(int key_number, int32_t root) { IndexOf(key_number).header.root = root; }

  // Reads a page that the tree refers to. Refuses (kDamaged) a page number outside the file, a
  // page the transaction has on a free chain, and stored pages that no valid tree holds.
  int16_t LoadPage(int key_number, int32_t page, Page*& out);
  // A page in the cache (one LoadPage, Modify or Allocate has brought there).
  Page& Cached(int key_number, int32_t page) { return pages_.at(PageKey(key_number, page)); }
  // Marks a cached page as changed by the transaction, keeping its image from the disk first.
  Page& Modify(int key_number, int32_t page);
  // A page for index k: the head of its free chain, else a new page group at the end of the
  // file, whose pages of the other indexes go onto their own free chains.
  int16_t Allocate(int key_number, int32_t& page);
  void Free(int key_number, int32_t page);
  // Whether the index file can grow by the page groups that `pages` more pages of index k need
  // beyond its free chain (kFileTooLarge when it would pass 2 GB).
  int16_t CheckRoom(int key_number, size_t pages) const;

  // The transaction.
  bool HasChanges() const;
  const format::IndexHeader& HeaderBefore(int key_number) const {
    return IndexOf(key_number).before;
  }
  // fn(key number, page, stored image) for every tree page the transaction changed that was on
  // disk, in the order first changed; stops at the first status fn returns that is not 0.
  template <typename Fn>
  int16_t ForEachOldTreePage(Fn&& fn) const;
  // fn(key number, page, link) for every page the transaction took from a free chain that was
  // on disk, with the link it had there.
  template <typename Fn>
  int16_t ForEachTakenFreePage(Fn&& fn) const;
  // The commit's writes: the file grown to its new page groups in one call, then the changed
  // pages in file order (neighbours together) and the changed headers.
  int16_t GrowFile();
  int16_t WriteChanges();
  // What is on disk now is what the next transaction starts from.
  void ResetTransaction();
  // Forgets the transaction: the headers and the file's length as they were, no page cached,
  // and starts the next one from there.
  void Abort();
  void Clear() { pages_.clear(); }  // drops the cache (the headers stay)
  // The index file's length when the transaction began.
  uint32_t LengthBefore() const { return groups_before_ * group_size_; }

  // 0 when every invariant above holds, else the number of one that does not.
  int BrokenInvariant() const;
  // 0, or the number of an invariant that its constant-time checks find broken.
  int BrokenInvariantQuick() const;

 private:
  struct Index {
    format::IndexHeader header;
    format::IndexHeader before;  // as on disk when the transaction began
    int key_length = 0;
    uint32_t group_offset = 0;
  };

  Index& IndexOf(int key_number) { return indexes_[static_cast<size_t>(key_number - 1)]; }
  const Index& IndexOf(int key_number) const {
    return indexes_[static_cast<size_t>(key_number - 1)];
  }
  static uint64_t PageKey(int key_number, int32_t page) {
    return (static_cast<uint64_t>(key_number) << 32) | static_cast<uint32_t>(page);
  }
  static int KeyNumberOf(uint64_t key) { return static_cast<int>(key >> 32); }
  static int32_t PageOf(uint64_t key) { return static_cast<int32_t>(key & 0xffffffffu); }
  uint32_t PageOffset(int key_number, int32_t page) const;
  static bool DecodePage(const uint8_t* raw, int key_length, Page& out);
  static void EncodePage(const Page& page, int key_length, uint8_t* out);
  bool Unpack(int key_number, Page& page);

  DosFile& file_;
  std::vector<Index> indexes_;
  uint32_t group_size_ = 0;
  uint32_t groups_ = 0;  // page groups in the index file, header group included
  uint32_t groups_before_ = 0;
  std::unordered_map<uint64_t, Page> pages_;
  // The pages the open transaction has changed, each once, in the order it first changed them:
  // the commit's work follows them, not the whole cache.
  std::vector<uint64_t> touched_;
};

template <typename Fn>
int16_t IndexPages::ForEachOldTreePage(Fn&& fn) const {
  for (const uint64_t key : touched_) {
    const Page& page = pages_.at(key);
    if (!page.captured || page.before_free) continue;
    if (const int16_t s = fn(KeyNumberOf(key), PageOf(key), page.before_image)) return s;
  }
  return 0;
}

template <typename Fn>
int16_t IndexPages::ForEachTakenFreePage(Fn&& fn) const {
  for (const uint64_t key : touched_) {
    const Page& page = pages_.at(key);
    if (!page.captured || !page.before_free) continue;
    if (const int16_t s = fn(KeyNumberOf(key), PageOf(key), page.before_link)) return s;
  }
  return 0;
}

// How an entry compares with (key, ref): by key, and in an index with duplicates by RecordRef
// after that. Returns -1, 0 or 1.
inline int CompareToEntry(bool duplicates, std::string_view key, RecordRef ref,
                          const IndexPages::Entry& e) {
  const int c = format::CompareKeys(key, e.key);
  if (c != 0 || !duplicates) return c;
  if (ref == e.ref) return 0;
  return ref < e.ref ? -1 : 1;
}

}  // namespace store
