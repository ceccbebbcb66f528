/*
 * Keeps the B-tree pages of a keyed file's indexes in a cache and gathers changes to them into
 * transactions. LoadHeaders sets up the indexes, and ResetTransaction must follow it, because it
 * records the group count that LoadPage tests against. From then on a page enters the cache
 * through LoadPage or Allocate, and Modify notes its former state before it is changed.
 * WriteChanges sends the touched pages and changed headers to the file but leaves the transaction
 * open; ResetTransaction then makes the new state the baseline, or Abort returns to the old one.
 */
#include "store/index_pages.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/bytes.h"
#include "store/status.h"
#include "store/writer_status.h"

namespace store {

namespace f = format;

namespace {
constexpr size_t kMaxEntries = f::kEntriesPerPage;  // 62
constexpr size_t kMaxRun = 1 << 20;  // bytes of neighbouring pages written with one call
}  // namespace

// Each header's page size tells where the next header lies: sizes 1804 and 1494 put the headers at
// 0 and 1804 and make a group of 3298 bytes. With no keys the file is not even opened.
int16_t IndexPages::LoadHeaders(int key_count, const std::string& path) {
  pages_.clear();
  touched_.clear();
  indexes_.clear();
  group_size_ = 0;
  groups_ = 0;
  if (key_count == 0) return status::kOk;
  if (!file_.IsOpen()) {
    if (const int16_t s = file_.Open(path, true)) return s;
  }
  for (int k = 1; k <= key_count; ++k) {
    uint8_t raw[f::kIndexHeaderSize];
    if (const int16_t s = file_.ReadAt(group_size_, raw, sizeof raw)) return s;
    Index index;
    index.group_offset = group_size_;
    index.header = f::DecodeIndexHeader(raw);
    const f::IndexHeader& h = index.header;
    // For 1804 the derivation gives 17980000 / 62 - 90000 = 200000, so a key length of 20.
    const f::DerivedKeyLength derived = f::KeyLengthFromPageSize(h.page_size);
    if (derived.bad_form) return status::kBadPageSize;
    if (derived.key_length < f::kMinKeyLength || derived.key_length > f::kMaxKeyLength) {
      return status::kBadDerivedKeyLength;
    }
    index.key_length = derived.key_length;
    index.before = h;
    group_size_ += static_cast<uint32_t>(h.page_size);
    indexes_.push_back(index);
  }
  uint32_t index_size = 0;
  if (const int16_t s = file_.Size(index_size)) return s;
  groups_ = index_size / group_size_;
  if (groups_ == 0) return status::kShortRead;
  for (const Index& index : indexes_) {
    if (index.header.root < 0 || static_cast<uint32_t>(index.header.root) >= groups_) {
      return writer_status::kDamaged;
    }
  }
  return status::kOk;
}

// Page 0 of an index is its header, so with 10 groups at most 9 pages can be used or free. A sum
// of 10 is damage, 9 is exact, and 8 sets loose: some page is in neither count. loose is never
// cleared here, so the caller must do that first.
int16_t IndexPages::CheckCounts(bool& loose) const {
  for (const Index& index : indexes_) {
    const f::IndexHeader& h = index.header;
    if (h.used_count < 0 || h.free_count < 0 ||
        int64_t{h.used_count} + h.free_count > int64_t{groups_} - 1) {
      return writer_status::kDamaged;
    }
    loose |= int64_t{h.used_count} + h.free_count < int64_t{groups_} - 1;
  }
  return status::kOk;
}

// With page sizes 1804 and 1494, page 2 of index 2 lies at 2 * 3298 + 1804 = 8400.
uint32_t IndexPages::PageOffset(int key_number, int32_t page) const {
  return static_cast<uint32_t>(page) * group_size_ + IndexOf(key_number).group_offset;
}

// The entries and child 0 of a page in its stored layout; false for a page no valid tree holds.
bool IndexPages::DecodePage(const uint8_t* raw, int key_length, Page& out) {
  const uint16_t count = pc::LoadU16(raw + f::kPageCount);
  // An empty tree has root 0 instead of a page without entries, so a count of 0 is refused.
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

// Writes only the bytes that carry meaning, and a key shorter than key_length leaves the rest of
// its field alone, so callers pass a zeroed buffer.
void IndexPages::EncodePage(const Page& page, int key_length, uint8_t* out) {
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

// A page built bottom-up gets its entries from its stored layout, before anything reads them.
bool IndexPages::Unpack(int key_number, Page& page) {
  if (page.image.empty()) return true;
  const bool ok = DecodePage(page.image.data(), IndexOf(key_number).key_length, page);
  std::vector<uint8_t>().swap(page.image);
  return ok;
}

// Page 0 is refused because it holds the index header. A cached page marked free is refused too,
// since a tree link to it contradicts the free chain.
int16_t IndexPages::LoadPage(int key_number, int32_t page, Page*& out) {
  out = nullptr;
  if (page < 1 || static_cast<uint32_t>(page) >= groups_) return writer_status::kDamaged;
  const uint64_t key = PageKey(key_number, page);
  if (auto it = pages_.find(key); it != pages_.end()) {
    if (it->second.free || !Unpack(key_number, it->second)) return writer_status::kDamaged;
    out = &it->second;
    return status::kOk;
  }
  // Pages of groups added since the last ResetTransaction need not be on disk yet; Allocate put
  // them in the cache, so a miss here means a bad number.
  if (static_cast<uint32_t>(page) >= groups_before_) return writer_status::kDamaged;
  const Index& index = IndexOf(key_number);
  std::vector<uint8_t> raw(static_cast<size_t>(index.header.page_size));
  if (const int16_t s = file_.ReadAt(PageOffset(key_number, page), raw.data(),
                                     static_cast<uint32_t>(raw.size()))) {
    return s;
  }
  Page loaded;
  if (!DecodePage(raw.data(), index.key_length, loaded)) return writer_status::kDamaged;
  out = &pages_.emplace(key, std::move(loaded)).first->second;
  return status::kOk;
}

// To be called before a page is changed, and only for a page already in the cache, since at()
// throws otherwise. The first call in a transaction keeps the former state and later calls leave
// that copy alone.
IndexPages::Page& IndexPages::Modify(int key_number, int32_t page) {
  Page& p = pages_.at(PageKey(key_number, page));
  Unpack(key_number, p);  // a page built here decodes whole
  if (!p.is_new && !p.captured) {
    p.captured = true;
    p.before_free = p.free;
    p.before_link = p.link;
    if (!p.free) {
      const Index& index = IndexOf(key_number);
      // Sized to the entries alone: 3 entries with key length 20 take 6 + 3 * 29 = 93 bytes.
      // BrokenInvariant checks this length.
      p.before_image.assign(
          f::PackedPageBytes(static_cast<int>(p.entries.size()), index.key_length), 0);
      EncodePage(p, index.key_length, p.before_image.data());
    }
  }
  if (!p.dirty) touched_.push_back(PageKey(key_number, page));
  p.dirty = true;
  return p;
}

// Takes the head of the index's free chain, or else adds a page group. The page comes back without
// entries, and the caller must put at least one in before it is written, since DecodePage refuses
// a count of 0.
int16_t IndexPages::Allocate(int key_number, int32_t& page) {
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
      if (const int16_t s = file_.ReadAt(PageOffset(key_number, head), link, 4)) return s;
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
  // A group holds one page for each index, so the other indexes get a free page they did not ask
  // for. With three indexes and 10 groups, a page for index 2 is page 10, and page 10 of indexes 1
  // and 3 heads their free chains.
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

// Tells in advance, without changing anything, whether that many pages can be allocated: 5 pages
// with 2 in the free chain need 3 more groups.
int16_t IndexPages::CheckRoom(int key_number, size_t pages) const {
  const f::IndexHeader& h = IndexOf(key_number).header;
  const size_t free_pages =
      h.free_head == f::kNoFreeSlot ? 0 : static_cast<size_t>(std::max(h.free_count, 0));
  const uint64_t groups = groups_ + (pages > free_pages ? pages - free_pages : 0);
  if (groups * group_size_ > static_cast<uint64_t>(INT32_MAX)) return writer_status::kFileTooLarge;
  return status::kOk;
}

// The page must be in the cache. Modify has to run before the entries are cleared, because it
// builds the former image from them.
void IndexPages::Free(int key_number, int32_t page) {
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

bool IndexPages::HasChanges() const {
  if (groups_ != groups_before_) return true;
  for (const Index& index : indexes_) {
    if (!(index.header == index.before)) return true;
  }
  return !touched_.empty();
}

int16_t IndexPages::GrowFile() {
  if (groups_ > groups_before_) return file_.Truncate(groups_ * group_size_);
  return status::kOk;
}

int16_t IndexPages::WriteChanges() {
  // Pages in file order, neighbours in one write of up to about a megabyte.
  struct Pending {
    uint32_t offset;
    int key_number;
    const Page* page;
  };
  std::vector<Pending> dirty;
  for (const uint64_t key : touched_) {
    const Page& page = pages_.at(key);
    const int k = KeyNumberOf(key);
    dirty.push_back({PageOffset(k, PageOf(key)), k, &page});
  }
  std::sort(dirty.begin(), dirty.end(),
            [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
  std::vector<uint8_t> run;
  run.reserve(kMaxRun + group_size_);
  uint32_t run_start = 0;
  for (const Pending& p : dirty) {
    // A run ends at a gap or once it has reached kMaxRun, so it exceeds that by less than one
    // page, which the reserve covers. Pages at 3298 (1804 bytes) and 5102 join into one run.
    if (!run.empty() && (run_start + run.size() != p.offset || run.size() >= kMaxRun)) {
      if (const int16_t s = file_.WriteAt(run_start, run.data(), static_cast<uint32_t>(run.size())))
        return s;
      run.clear();
    }
    if (run.empty()) run_start = p.offset;
    const Index& index = IndexOf(p.key_number);
    const size_t at = run.size();
    // The zeros fill what the page content below leaves unwritten, such as the space after the
    // last entry or after a free page's link.
    run.resize(at + static_cast<size_t>(index.header.page_size), 0);
    if (p.page->free) {
      pc::StoreS32(run.data() + at, p.page->link);
    } else if (!p.page->image.empty()) {
      std::memcpy(run.data() + at, p.page->image.data(), p.page->image.size());
    } else {
      EncodePage(*p.page, index.key_length, run.data() + at);
    }
  }
  if (!run.empty()) {
    if (const int16_t s = file_.WriteAt(run_start, run.data(), static_cast<uint32_t>(run.size())))
      return s;
  }
  // Headers go out after all pages, and their before copies stay as they were until
  // ResetTransaction.
  for (const Index& index : indexes_) {
    if (index.header == index.before) continue;
    uint8_t raw[f::kIndexHeaderSize];
    f::EncodeIndexHeader(index.header, raw);
    if (const int16_t s = file_.WriteAt(index.group_offset, raw, sizeof raw)) return s;
  }
  // Without indexes LoadHeaders opened no file.
  if (!indexes_.empty()) {
    if (const int16_t s = file_.StartWriteback()) return s;
  }
  return status::kOk;
}

// Accepts the present state as the baseline. The pages stay cached and lose only their transaction
// marks.
void IndexPages::ResetTransaction() {
  for (Index& index : indexes_) index.before = index.header;
  groups_before_ = groups_;
  for (const uint64_t key : touched_) {
    const auto it = pages_.find(key);
    if (it == pages_.end()) continue;  // the cache was dropped
    Page& page = it->second;
    page.dirty = false;
    page.is_new = false;
    page.captured = false;
    page.before_image.clear();
  }
  touched_.clear();
}

void IndexPages::Abort() {
  // These must be restored before ResetTransaction, which would otherwise take the abandoned
  // headers and group count as the new baseline.
  for (Index& index : indexes_) index.header = index.before;
  groups_ = groups_before_;
  // Clean pages could stay, but a transaction is rarely aborted; start from the disk again.
  pages_.clear();
  ResetTransaction();
}

// Returns the number of the first broken rule found, or 0. It looks at headers and list sizes
// without going through the cached pages, as BrokenInvariant does.
int IndexPages::BrokenInvariantQuick() const {
  // 1. Groups and offsets.
  uint32_t offset = 0;
  for (const Index& index : indexes_) {
    if (index.group_offset != offset) return 1;
    offset += static_cast<uint32_t>(index.header.page_size);
  }
  if (offset != group_size_ || groups_before_ > groups_ ||
      (!indexes_.empty() && groups_before_ < 1)) {
    return 1;
  }
  // 3. No more pages touched than cached.
  if (touched_.size() > pages_.size()) return 3;
  // 6. A page touched for every page of the groups added.
  if (static_cast<size_t>(groups_ - groups_before_) * indexes_.size() > touched_.size()) return 6;
  // 8. Roots.
  for (const Index& index : indexes_) {
    const int32_t root = index.header.root;
    if (root != 0 && (root < 1 || static_cast<uint32_t>(root) >= groups_)) return 8;
  }
  return 0;
}

int IndexPages::BrokenInvariant() const {
  if (const int quick = BrokenInvariantQuick()) return quick;
  // 2, 4, 5. Each cached page.
  size_t dirty = 0;
  for (const auto& [key, page] : pages_) {
    const int k = KeyNumberOf(key);
    const int32_t number = PageOf(key);
    if (k < 1 || k > KeyCount() || number < 1 || static_cast<uint32_t>(number) >= groups_ ||
        page.is_new != (static_cast<uint32_t>(number) >= groups_before_)) {
      return 2;
    }
    dirty += page.dirty ? 1 : 0;
    const Index& index = IndexOf(k);
    if (page.captured != (page.dirty && !page.is_new)) return 4;
    if ((!page.captured || page.before_free) && !page.before_image.empty()) return 4;
    if (page.captured && !page.before_free) {
      if (page.before_image.size() < f::kPageEntriesOffset) return 4;
      const uint16_t count = pc::LoadU16(page.before_image.data() + f::kPageCount);
      if (count < 1 || count > kMaxEntries ||
          page.before_image.size() != f::PackedPageBytes(count, index.key_length)) {
        return 4;
      }
    }
    // A page is in one of three forms: free with a link alone, a packed image not yet unpacked, or
    // entries. Two at once would leave it open which one WriteChanges should write.
    if (page.free) {
      if (!page.entries.empty() || page.child0 != 0 || !page.image.empty()) return 5;
    } else if (!page.image.empty()) {
      const uint16_t count = page.image.size() == static_cast<size_t>(index.header.page_size)
                                 ? pc::LoadU16(page.image.data() + f::kPageCount)
                                 : 0;
      if (!page.entries.empty() || page.child0 != 0 || count < 1 || count > kMaxEntries) return 5;
    } else {
      if (page.entries.empty() || page.entries.size() > kMaxEntries) return 5;
      for (const Entry& e : page.entries) {
        if (e.key.size() > static_cast<size_t>(index.key_length)) return 5;
      }
    }
  }
  // 3. The touched list: the changed pages, each once.
  std::unordered_set<uint64_t> listed;
  for (const uint64_t key : touched_) {
    const auto it = pages_.find(key);
    if (it == pages_.end() || !it->second.dirty || !listed.insert(key).second) return 3;
  }
  // Each listed page is dirty and listed once, so equal numbers prove that no dirty page is
  // missing from the list.
  if (listed.size() != dirty) return 3;
  // 6. The page groups added, whole.
  for (uint32_t group = groups_before_; group < groups_; ++group) {
    for (int k = 1; k <= KeyCount(); ++k) {
      const auto it = pages_.find(PageKey(k, static_cast<int32_t>(group)));
      if (it == pages_.end() || !it->second.dirty) return 6;
    }
  }
  // 7. The counts against the touched pages.
  std::vector<int64_t> free_change(indexes_.size() + 1, 0);
  std::vector<int64_t> used_change(indexes_.size() + 1, 0);
  for (const uint64_t key : touched_) {
    const Page& page = pages_.at(key);
    const auto k = static_cast<size_t>(KeyNumberOf(key));
    const bool was_free = page.captured && page.before_free;
    const bool was_used = page.captured && !page.before_free;
    // Freeing a page that was in use adds 1 to free and takes 1 from used; a page of a new group
    // counts only as what it is now, and one freed and allocated again adds 0.
    free_change[k] += (page.free ? 1 : 0) - (was_free ? 1 : 0);
    used_change[k] += (page.free ? 0 : 1) - (was_used ? 1 : 0);
  }
  for (int k = 1; k <= KeyCount(); ++k) {
    const Index& index = IndexOf(k);
    const auto i = static_cast<size_t>(k);
    if (index.header.free_count - int64_t{index.before.free_count} != free_change[i] ||
        index.header.used_count - int64_t{index.before.used_count} != used_change[i]) {
      return 7;
    }
  }
  return 0;
}

}  // namespace store
