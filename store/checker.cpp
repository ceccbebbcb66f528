/*
 * Checks a keyed file's data and index files against each other without writing to them, and
 * separately tells what state its journal is in. CheckKeyedFile walks the data file's free chain,
 * reads the index headers to learn where pages lie, then walks each index's free chain and tree.
 * All tree walks mark the records they meet in one shared vector, so the data header's counts can
 * be judged only at the end. Damage becomes fault lines with a result of kOk; another status means
 * that a file could not be opened, locked, measured or have its headers read.
 */
#include "store/checker.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/bytes.h"
#include "store/dos_file.h"
#include "store/format.h"
#include "store/names.h"
#include "store/sharing.h"
#include "store/status.h"

namespace store {

namespace f = format;

namespace {

// The fault lines, at most `max` of them listed, each counted as mendable or as other in the
// summary.
class FaultList {
 public:
  // Keeps references to the caller's lines and summary, so both must outlive the list.
  FaultList(std::vector<std::string>& out, size_t max, KeyedFileSummary& summary)
      : out_(out), max_(max), summary_(summary) {}
  // Runs on each way out of CheckKeyedFile, so early returns get the closing line too. With a
  // limit of 10 and 13 faults, the caller receives 10 lines and "... and 3 more faults", one line
  // more than the limit.
  ~FaultList() {
    if (dropped_ > 0) out_.push_back("... and " + std::to_string(dropped_) + " more faults");
  }
  // The summary counts each fault before the limit is applied, so its totals stay exact when lines
  // are dropped.
  void Add(std::string line) {
    ++summary_.other_faults;
    List(std::move(line));
  }
  // A count or a piece of space that recovery puts right.
  void AddMendable(std::string line) {
    ++summary_.mendable_faults;
    List(std::move(line));
  }

 private:
  void List(std::string line) {
    if (out_.size() < max_) {
      out_.push_back(std::move(line));
    } else {
      ++dropped_;
    }
  }

  std::vector<std::string>& out_;
  size_t max_;
  KeyedFileSummary& summary_;
  size_t dropped_ = 0;
};

using format::CompareKeys;

// Walks one index's tree in key order.
class TreeWalk {
 public:
  // Page N of this index lies at N * group_size + group_offset and is page_size bytes long. The
  // two free sets and `named` are held by reference and must be complete, or sized, before the
  // walk starts.
  TreeWalk(DosFile& file, FaultList& faults, const std::string& label, uint32_t group_size,
           uint32_t group_offset, uint32_t groups, int key_length, int32_t page_size,
           bool duplicates, uint32_t record_slots, const std::unordered_set<int32_t>& free_pages,
           const std::unordered_set<int32_t>& free_records, std::vector<bool>& named)
      : file_(file),
        faults_(faults),
        label_(label),
        group_size_(group_size),
        group_offset_(group_offset),
        groups_(groups),
        key_length_(key_length),
        page_size_(page_size),
        duplicates_(duplicates),
        record_slots_(record_slots),
        free_pages_(free_pages),
        free_records_(free_records),
        named_(named) {}

  // A root of 0 is an empty tree and gives zero entries, depth and pages. Use one object for one
  // run, because the visited pages and the previous key carry over.
  void Run(int32_t root, IndexSummary& summary) {
    if (root != 0) Visit(root, 1);
    summary.entries = entries_;
    summary.depth = leaf_depth_;
    summary.tree_pages = static_cast<int64_t>(visited_.size());
  }
  // The pages the walk reached (whether they could be read or not).
  const std::unordered_set<int32_t>& visited() const { return visited_; }

 private:
  std::string Where(int32_t page) const { return label_ + ": page " + std::to_string(page); }

  // Goes through child 0, entry 1, child 1, entry 2 and so on, so entries arrive in key order
  // across page borders and each can be compared with the one before it. A page that cannot be
  // used ends only its own branch; the caller's loop goes on with the next entry.
  void Visit(int32_t page, int depth) {
    if (depth > f::kMaxTreeDepth) {
      faults_.Add(Where(page) + ": tree deeper than " + std::to_string(f::kMaxTreeDepth) +
                  " levels");
      return;
    }
    // Group 0 holds the index headers, so tree pages start at 1. The upper bound also keeps the
    // 32-bit offset computed below under the file's size, so it cannot wrap.
    if (page < 1 || static_cast<uint32_t>(page) >= groups_) {
      faults_.Add(label_ + ": child page " + std::to_string(page) + " outside the index file");
      return;
    }
    // The page is recorded before it is read, so an unreadable page still counts as part of the
    // tree and is not reported again as a loose one. Refusing a second visit also stops cycles.
    if (!visited_.insert(page).second) {
      faults_.Add(Where(page) + ": reached a second time");
      return;
    }
    if (free_pages_.count(page)) faults_.Add(Where(page) + ": in the tree and on the free chain");

    std::vector<uint8_t> raw(static_cast<size_t>(page_size_));
    if (file_.ReadAt(static_cast<uint32_t>(page) * group_size_ + group_offset_, raw.data(),
                     static_cast<uint32_t>(raw.size())) != status::kOk) {
      faults_.Add(Where(page) + ": cannot be read");
      return;
    }
    const uint16_t count = pc::LoadU16(raw.data() + f::kPageCount);
    // This count drives all entry offsets below, so it must be checked first. A page has room for
    // 62 entries: for keys of up to 10 bytes it is 62 * 19 + 6 = 1184 bytes long, and a larger
    // count would read past `raw`.
    if (count == 0 || count > f::kEntriesPerPage) {
      faults_.Add(Where(page) + ": " + std::to_string(count) + " entries (1..62 allowed)");
      return;
    }
    std::vector<int32_t> children(count + 1u);
    children[0] = pc::LoadS32(raw.data() + f::kPageChild0);
    for (int i = 1; i <= count; ++i) {
      children[static_cast<size_t>(i)] =
          pc::LoadS32(raw.data() + f::PackedEntryOffset(i, key_length_) + f::kEntryChild);
    }
    // Either all count + 1 children are there or none is. A page with only some of them is
    // reported, and those it has are still walked.
    const size_t present = static_cast<size_t>(
        std::count_if(children.begin(), children.end(), [](int32_t c) { return c != 0; }));
    const bool leaf = present == 0;
    if (!leaf && present != children.size()) {
      faults_.Add(Where(page) + ": some children missing");
    }
    if (leaf) {
      // Depths start at 1, so 0 means that no leaf has been met. The first leaf sets the measure:
      // with leaves at depths 3, 3 and 2, only the last is reported.
      if (leaf_depth_ == 0) {
        leaf_depth_ = depth;
      } else if (leaf_depth_ != depth) {
        faults_.Add(Where(page) + ": leaf at depth " + std::to_string(depth) + ", others at " +
                    std::to_string(leaf_depth_));
      }
    }

    // There is one child more than there are entries, so the last turn visits a child and then
    // leaves before reading an entry.
    for (int i = 0; i <= count; ++i) {
      const int32_t child = children[static_cast<size_t>(i)];
      if (child != 0) Visit(child, depth + 1);
      if (i == count) break;
      const uint8_t* at = raw.data() + f::PackedEntryOffset(i + 1, key_length_);
      const int32_t ref = pc::LoadS32(at + f::kEntryRef);
      const uint8_t length = at[f::kEntryKey];
      const std::string entry = Where(page) + ": entry " + std::to_string(i + 1);
      // Such a key would run beyond its entry's room. The entry is left out of the entry count and
      // the named records, and the next one is compared with the last entry that could be read.
      if (length > key_length_) {
        faults_.Add(entry + ": key length " + std::to_string(length) + " above " +
                    std::to_string(key_length_));
        continue;
      }
      std::string key(reinterpret_cast<const char*>(at + f::kEntryKey + 1), length);
      // The range test must come before `named_` is indexed, as the vector has one place per
      // record slot. Slot 0 is the data header, so no entry may name it. A record on the free
      // chain is reported and not marked as named.
      if (ref < 1 || static_cast<uint32_t>(ref) >= record_slots_) {
        faults_.Add(entry + ": record " + std::to_string(ref) + " outside the data file");
      } else if (free_records_.count(ref)) {
        faults_.Add(entry + ": record " + std::to_string(ref) + " is on the free chain");
      } else {
        named_[static_cast<size_t>(ref)] = true;
      }
      if (have_previous_) {
        int c = CompareKeys(previous_key_, key);
        // With duplicates allowed, equal keys must rise by record number: AB/5 then AB/9 is in
        // order, AB/9 then AB/5 is out of order, and AB/5 twice is the same key. Without
        // duplicates, equal keys are a fault whatever their records.
        if (c == 0 && duplicates_) c = previous_ref_ < ref ? -1 : (previous_ref_ > ref ? 1 : 0);
        if (c >= 0) {
          faults_.Add(entry +
                      (c == 0 ? ": same key as the entry before it" : ": key out of order"));
        }
      }
      // The entry becomes the new measure even when it was out of order. In A, X, B, C only B is
      // reported, because C is then compared with B.
      have_previous_ = true;
      previous_key_ = std::move(key);
      previous_ref_ = ref;
      ++entries_;
    }
  }

  DosFile& file_;
  FaultList& faults_;
  std::string label_;
  uint32_t group_size_;
  uint32_t group_offset_;
  uint32_t groups_;
  int key_length_;
  int32_t page_size_;
  bool duplicates_;
  uint32_t record_slots_;
  const std::unordered_set<int32_t>& free_pages_;
  const std::unordered_set<int32_t>& free_records_;
  // Shared by the walks of all indexes, so a record that several of them name is counted once.
  std::vector<bool>& named_;
  std::unordered_set<int32_t> visited_;
  int leaf_depth_ = 0;
  int64_t entries_ = 0;
  bool have_previous_ = false;
  std::string previous_key_;
  int32_t previous_ref_ = 0;
};

// Follows a free chain of slots 1..limit-1 that should hold `count` members. A chain that
// ends properly but holds another number of members than its header counts is a wrong count,
// which recovery mends; a chain that leaves the file, returns to itself or cannot be read is not.
template <typename ReadLink>
std::unordered_set<int32_t> WalkChain(int32_t head, int32_t count, uint32_t limit,
                                      const std::string& label, FaultList& faults,
                                      ReadLink read_link) {
  std::unordered_set<int32_t> members;
  bool whole = true;
  // Stays true only if the chain reaches its end mark; it decides below whether a wrong count is
  // mendable.
  for (int32_t slot = head; slot != f::kNoFreeSlot;) {
    if (slot < 1 || static_cast<uint32_t>(slot) >= limit) {
      faults.Add(label + ": free chain names " + std::to_string(slot) + ", outside the file");
      whole = false;
      break;
    }
    // Besides finding a loop, this bounds the walk, since no slot is followed twice. A slot whose
    // link then cannot be read stays a member, so it still counts as free in the later checks.
    if (!members.insert(slot).second) {
      faults.Add(label + ": free chain returns to " + std::to_string(slot));
      whole = false;
      break;
    }
    int32_t next = 0;
    if (!read_link(slot, next)) {
      faults.Add(label + ": free slot " + std::to_string(slot) + " cannot be read");
      whole = false;
      break;
    }
    slot = next;
  }
  // Compared as 64-bit values, so a negative header count simply never matches. With a count of 3
  // and two members, a chain that ended properly gives a mendable fault; a broken one gives this
  // line as a second, other fault.
  if (static_cast<int64_t>(members.size()) != count) {
    const std::string line = label + ": free count " + std::to_string(count) + ", chain holds " +
                             std::to_string(members.size());
    whole ? faults.AddMendable(line) : faults.Add(line);
  }
  return members;
}

// Gives "page 11" for 11 to 11 and "pages 11..14" for 11 to 14; `first` must not be above `last`.
std::string SlotRange(uint32_t first, uint32_t last, const char* what) {
  return first == last
             ? std::string(what) + " " + std::to_string(first)
             : std::string(what) + "s " + std::to_string(first) + ".." + std::to_string(last);
}

// The data header's counts against the slots, once the indexes have named their records.
void JudgeDataCounts(KeyedFileSummary& summary, const std::unordered_set<int32_t>& free_records,
                     const std::vector<bool>& named, FaultList& faults) {
  // Slot 0 holds the data header, so a file of 100 slots has 99 for records. The sums are done in
  // 64 bits, where used plus free cannot overflow and an empty file does not wrap below zero.
  const int64_t slots = summary.record_slots > 0 ? int64_t{summary.record_slots} - 1 : 0;
  const int64_t used = summary.used_count;
  const auto free = static_cast<int64_t>(free_records.size());
  summary.records_named = std::count(named.begin(), named.end(), true);
  uint32_t last = 0;
  // Searches downwards from the last slot and stops after slot 1, leaving out the header's slot.
  // An empty vector never enters the loop.
  for (size_t slot = named.size(); slot-- > 1;) {
    if (named[slot]) {
      last = static_cast<uint32_t>(slot);
      break;
    }
  }
  // Free slots count as occupied here, because the chain refers to them and they cannot simply be
  // cut off the end of the file.
  for (const int32_t slot : free_records) last = std::max(last, static_cast<uint32_t>(slot));
  summary.last_slot_in_use = last;
  const std::string counts = "data header: used count " + std::to_string(used);
  // The tests form one chain, so at most one line comes out, for the first rule that is broken.
  // The later sums rely on the used count not being negative.
  if (used < 0) {
    faults.AddMendable(counts + " is below 0");
  } else if (used < summary.records_named) {
    faults.AddMendable(counts + ", but the indexes name " + std::to_string(summary.records_named) +
                       " records");
  } else if (used + free > slots) {
    faults.AddMendable(counts + " and free count " + std::to_string(free) + " exceed the " +
                       std::to_string(slots) + " record slots");
  } else if (used + free < slots) {
    const auto accounted = static_cast<uint32_t>(used + free);
    // If the used and free slots fill the front of the file, all the rest is loose. With 99 slots,
    // 90 used and 5 free, 95 are accounted for: when the last slot in use is at most 95, slots
    // 96..99 are loose. When it is 98, the gap lies somewhere among the records, and loose_slots
    // is not set.
    if (last <= accounted) {
      summary.loose_slots = static_cast<uint32_t>(slots - used - free);
      faults.AddMendable(
          "data file: " + SlotRange(accounted + 1, static_cast<uint32_t>(slots), "record slot") +
          " at the end " + (summary.loose_slots == 1 ? "is" : "are") +
          " neither in use nor free: space an interrupted update left "
          "(zimtool recover gives it back)");
    } else {
      faults.AddMendable(counts + " and free count " + std::to_string(free) + " leave " +
                         std::to_string(slots - used - free) + " of the " + std::to_string(slots) +
                         " record slots unaccounted for, and records in use lie beyond slot " +
                         std::to_string(accounted));
    }
  }
}

// An index header's counts against its tree and free chain, and the pages in neither.
void JudgeIndexCounts(IndexSummary& ix, const std::string& label, uint32_t page_groups,
                      const std::unordered_set<int32_t>& tree,
                      const std::unordered_set<int32_t>& free_pages, FaultList& faults) {
  if (ix.used_count != ix.tree_pages) {
    faults.AddMendable(label + ": used count " + std::to_string(ix.used_count) + ", its tree has " +
                       std::to_string(ix.tree_pages) + " pages");
  }
  // Group 0 holds the headers and belongs to neither set. Pages are taken in rising order, so
  // last_page_in_use ends as the highest page that is in the tree or free.
  for (uint32_t page = 1; page < page_groups; ++page) {
    const auto p = static_cast<int32_t>(page);
    if (tree.count(p) || free_pages.count(p)) {
      ix.last_page_in_use = p;
    } else {
      ix.loose_pages.push_back(p);
    }
  }
  if (ix.loose_pages.empty()) return;
  // Loose pages above the last one in use form an unbroken run to the end of the file. With 12
  // groups and pages 1..8 and 10 in use, pages 9 and 11 are loose, and only page 11 is at the end.
  const size_t at_end =
      static_cast<size_t>(std::count_if(ix.loose_pages.begin(), ix.loose_pages.end(),
                                        [&](int32_t p) { return p > ix.last_page_in_use; }));
  std::string line = label + ": " + std::to_string(ix.loose_pages.size()) +
                     (ix.loose_pages.size() == 1 ? " page is" : " pages are") +
                     " neither in the tree nor free";
  if (at_end > 0) {
    line += " (" +
            SlotRange(static_cast<uint32_t>(ix.last_page_in_use) + 1, page_groups - 1, "page") +
            " at the end: space an interrupted update left)";
  }
  faults.AddMendable(line + "; zimtool recover gives them back");
}

}  // namespace

// Both results are cleared first, whatever the call returns. After a status other than kOk the
// summary may be only partly filled.
int16_t CheckKeyedFile(std::string_view name, KeyedFileSummary& summary,
                       std::vector<std::string>& fault_lines, size_t max_faults) {
  summary = {};
  fault_lines.clear();
  const FileNames names = DeriveFileNames(name);
  FaultList faults(fault_lines, max_faults, summary);

  DosFile data;
  if (const int16_t s = data.Open(names.data, false)) return s;
  // One state of the files throughout: no writer may change them while they are read.
  if (const int16_t s = LockForReading(data)) return s;
  uint8_t header[f::kDataHeaderSize];
  if (const int16_t s = data.ReadAt(0, header, sizeof header)) return s;
  uint32_t data_size = 0;
  if (const int16_t s = data.Size(data_size)) return s;
  const f::DataHeader data_header = f::DecodeDataHeader(header);
  summary.free_head = data_header.free_head;
  summary.free_count = data_header.free_count;
  summary.used_count = data_header.used_count;
  summary.record_length = data_header.record_length;
  summary.key_count = data_header.key_count;
  const int32_t length = summary.record_length;
  if (data_header.status != 0) faults.Add("data header: status byte is not 0");
  // The number of index headers is unknown with such a count, so the check stops. The result is
  // still kOk, because the damage is told in the fault lines.
  if (summary.key_count > f::kMaxKeys) {
    faults.Add("data header: " + std::to_string(summary.key_count) + " keys (at most 100)");
    return status::kOk;
  }
  std::unordered_set<int32_t> free_records;
  // A length below the minimum, 0 included, must not reach the divisions below. The slot count
  // then stays unknown, so the free chain is not walked and the data counts are not judged.
  if (length < f::kMinRecordLength) {
    faults.Add("data header: record length " + std::to_string(length) + " below 21");
  } else {
    // The division drops an incomplete slot at the end: 1050 bytes with 100-byte slots give 10
    // slots, and the odd 50 bytes are reported.
    summary.record_slots = data_size / static_cast<uint32_t>(length);
    if (data_size % static_cast<uint32_t>(length) != 0) {
      faults.Add("data file: " + std::to_string(data_size) + " bytes is not a whole number of " +
                 std::to_string(length) + "-byte slots");
    }
    // The first four bytes of a free slot link to the next one. The chain is walked before any
    // tree because the tree walk tests each entry's record against it.
    free_records =
        WalkChain(summary.free_head, summary.free_count, summary.record_slots, "data file", faults,
                  [&](int32_t slot, int32_t& next) {
                    uint8_t raw[4];
                    if (data.ReadAt(static_cast<uint32_t>(slot) * static_cast<uint32_t>(length),
                                    raw, 4) != status::kOk) {
                      return false;
                    }
                    next = pc::LoadS32(raw);
                    return true;
                  });
    summary.chain_slots = static_cast<int64_t>(free_records.size());
  }
  // Records the index entries name; the counts are judged when every index has been walked.
  std::vector<bool> named(length < f::kMinRecordLength ? 0 : summary.record_slots, false);
  const bool counts_known = length >= f::kMinRecordLength;
  if (summary.key_count == 0) {
    if (counts_known) JudgeDataCounts(summary, free_records, named, faults);
    return status::kOk;
  }

  // No second lock is taken: the one held through `data` covers both files, so `data` must stay
  // open until the last page is read.
  DosFile index;
  if (const int16_t s = index.Open(names.index, false)) return s;
  uint32_t group_size = 0;
  std::vector<uint32_t> offsets;
  // Group 0 holds the headers one after another, each at the start of its index's page, so the sum
  // of the page sizes so far is the next header's place. Keys of 10 and 20 bytes give pages of
  // 1184 and 1804 bytes, offsets 0 and 1184, and a group of 2988. Page 3 of index 2 then lies at 3
  // * 2988 + 1184 = 10148.
  for (int k = 1; k <= summary.key_count; ++k) {
    uint8_t raw[f::kIndexHeaderSize];
    if (const int16_t s = index.ReadAt(group_size, raw, sizeof raw)) return s;
    const f::IndexHeader h = f::DecodeIndexHeader(raw);
    IndexSummary ix;
    ix.free_head = h.free_head;
    ix.free_count = h.free_count;
    ix.used_count = h.used_count;
    ix.page_size = h.page_size;
    ix.root = h.root;
    ix.allow_duplicates = h.allow_duplicates;
    ix.spare_counter = h.spare_counter;
    const f::DerivedKeyLength derived = f::KeyLengthFromPageSize(ix.page_size);
    // Page size 1184 gives L = 10, while 1185 fits no L. Accepting only such sizes also keeps
    // group_size above 0 for the division below.
    if (derived.bad_form || derived.key_length < f::kMinKeyLength ||
        derived.key_length > f::kMaxKeyLength) {
      faults.Add("index " + std::to_string(k) + ": page size " + std::to_string(ix.page_size) +
                 " is not 62 * (L + 9) + 6 with L in 1..80");
      summary.indexes.push_back(ix);
      return status::kOk;  // the places of the later indexes are unknown
    }
    ix.key_length = derived.key_length;
    offsets.push_back(group_size);
    group_size += static_cast<uint32_t>(ix.page_size);
    summary.indexes.push_back(ix);
  }
  uint32_t index_size = 0;
  if (const int16_t s = index.Size(index_size)) return s;
  summary.page_groups = index_size / group_size;
  if (index_size % group_size != 0) {
    faults.Add("index file: " + std::to_string(index_size) + " bytes is not a whole number of " +
               std::to_string(group_size) + "-byte page groups");
  }

  for (int k = 1; k <= summary.key_count; ++k) {
    IndexSummary& ix = summary.indexes[static_cast<size_t>(k - 1)];
    const std::string label = "index " + std::to_string(k);
    const uint32_t offset = offsets[static_cast<size_t>(k - 1)];
    // A flag above 1 is reported, and the tree walk then treats it as duplicates allowed.
    if (ix.allow_duplicates > 1) {
      faults.Add(label + ": duplicates flag " + std::to_string(ix.allow_duplicates));
    }
    // Must come before the tree walk, which looks up each page it reaches in this set.
    const std::unordered_set<int32_t> free_pages =
        WalkChain(ix.free_head, ix.free_count, summary.page_groups, label, faults,
                  [&](int32_t page, int32_t& next) {
                    uint8_t raw[4];
                    if (index.ReadAt(static_cast<uint32_t>(page) * group_size + offset, raw, 4) !=
                        status::kOk) {
                      return false;
                    }
                    next = pc::LoadS32(raw);
                    return true;
                  });
    ix.chain_pages = static_cast<int64_t>(free_pages.size());
    // Without a usable root there is no tree to walk. The page counts are skipped as well, since
    // the pages of that tree would all be reported as loose.
    if (ix.root < 0 || (ix.root > 0 && static_cast<uint32_t>(ix.root) >= summary.page_groups)) {
      faults.Add(label + ": root " + std::to_string(ix.root) + " outside the index file");
      continue;
    }
    TreeWalk walk(index, faults, label, group_size, offset, summary.page_groups, ix.key_length,
                  ix.page_size, ix.allow_duplicates != 0, summary.record_slots, free_pages,
                  free_records, named);
    walk.Run(ix.root, ix);
    JudgeIndexCounts(ix, label, summary.page_groups, walk.visited(), free_pages, faults);
  }
  // The used count covers records named by any index, so it can be compared only after the last
  // walk.
  if (counts_known) JudgeDataCounts(summary, free_records, named, faults);
  return status::kOk;
}

// Reads the journal's tags and sizes only and applies nothing. What is found goes into the
// summary's state with a result of kOk; other results mean that a file could not be locked, opened
// or read.
int16_t InspectJournal(std::string_view name, JournalSummary& summary) {
  using State = JournalSummary::State;
  summary = {};
  const FileNames names = DeriveFileNames(name);
  // A live writer's journal is no crashed one's: it is read only under the data file's lock.
  DosFile lock;
  // A data file that cannot be opened is passed over here, so a missing or empty journal is still
  // told apart. If the journal holds more than its marker, the second open below reports the data
  // file.
  if (lock.Open(names.data, false) == status::kOk) {
    if (const int16_t s = LockForReading(lock)) return s;
  }
  DosFile journal;
  // No journal is a state of its own; one that is there but cannot be opened (a link planted
  // under its name, say) is reported, not taken for none.
  if (const int16_t s = journal.Open(names.journal, false)) {
    return s == status::kFileNotFound ? status::kOk : s;
  }
  if (const int16_t s = journal.Size(summary.size)) return s;
  if (summary.size <= f::kJournalMarkerSize) {
    summary.state = State::kEmpty;
    return status::kOk;
  }

  // Page images are as long as their index's entries: the key lengths come from the headers.
  DosFile data;
  uint8_t header[f::kDataHeaderSize];
  if (const int16_t s = data.Open(names.data, false)) return s;
  if (const int16_t s = data.ReadAt(0, header, sizeof header)) return s;
  const int key_count = f::DecodeDataHeader(header).key_count;
  // Place 0 is a filler, so that index numbers, which start at 1, can be used directly.
  std::vector<int> key_lengths(1, 0);
  // An index file that cannot be read leaves its page images unexplained (reported as refused
  // records); the open that follows reports the index file itself.
  DosFile index;
  if (key_count > 0 && key_count <= f::kMaxKeys && index.Open(names.index, false) == status::kOk) {
    uint32_t offset = 0;
    for (int k = 1; k <= key_count; ++k) {
      uint8_t raw[f::kIndexHeaderSize];
      // Stopping here leaves the vector short, and a page image of an index beyond its end is
      // refused below. A length of 0 marks an index whose page size fits no key length.
      if (index.ReadAt(offset, raw, sizeof raw) != status::kOk) break;
      const int32_t page_size = f::DecodeIndexHeader(raw).page_size;
      const f::DerivedKeyLength derived = f::KeyLengthFromPageSize(page_size);
      key_lengths.push_back(derived.bad_form ? 0 : derived.key_length);
      offset += static_cast<uint32_t>(page_size);
    }
  }

  uint8_t tag_bytes[2];
  // Both the exact size for this key count and an end tag in first place are needed. An end tag
  // there in a journal of another size is reported as unfinished by the loop.
  if (static_cast<int32_t>(summary.size) == f::JournalTerminatedSize(key_count) &&
      journal.ReadAt(f::kJournalMarkerSize, tag_bytes, 2) == status::kOk &&
      pc::LoadU16(tag_bytes) == f::kJournalTagEnd) {
    summary.state = State::kTerminated;
    return status::kOk;
  }
  uint32_t at = f::kJournalMarkerSize;
  for (;;) {
    // Set at the start of each record, so it ends as the offset of the record or end tag that
    // stopped the scan.
    summary.stop_offset = at;
    if (at + 2 > summary.size) {
      summary.state = State::kCutOff;
      return status::kOk;
    }
    if (const int16_t s = journal.ReadAt(at, tag_bytes, 2)) return s;
    const uint16_t tag = pc::LoadU16(tag_bytes);
    if (tag == f::kJournalTagEnd) {
      summary.state = at == f::kJournalMarkerSize ? State::kUnfinished : State::kComplete;
      return status::kOk;
    }
    uint8_t number_bytes[2];
    const bool has_number =
        at + 4 <= summary.size && journal.ReadAt(at + 2, number_bytes, 2) == status::kOk;
    const int number = has_number ? pc::LoadU16(number_bytes) : -1;
    size_t body = 0;
    // A tag from 1 to 62 is the number of entries in a page image, so the body's length follows
    // from the tag and the index's key length. If the number itself is cut off, that length is
    // unknown; the 4 used instead already reaches past the end and leads to the cut-off state.
    if (tag >= 1 && tag <= f::kEntriesPerPage) {
      // key_lengths holds only the indexes whose headers could be read.
      if (has_number && (number < 1 || static_cast<size_t>(number) >= key_lengths.size() ||
                         key_lengths[static_cast<size_t>(number)] == 0)) {
        summary.state = State::kBadRecord;
        return status::kOk;
      }
      body = has_number ? f::JournalPageBodySize(tag, key_lengths[static_cast<size_t>(number)]) : 4;
      ++summary.page_images;
    } else if (tag == f::kJournalTagHeader) {
      // Number 0 is accepted here, unlike for page images, where numbers start at 1.
      if (has_number && number > key_count) {
        summary.state = State::kBadRecord;
        return status::kOk;
      }
      body = f::kJournalHeaderBodySize;
      ++summary.header_images;
    } else {
      summary.state = State::kBadRecord;
      return status::kOk;
    }
    // The image was counted before its length was tested, so it is taken off again and the summary
    // holds whole images only.
    if (at + 2 + body > summary.size) {  // the last record is not whole
      (tag == f::kJournalTagHeader ? summary.header_images : summary.page_images) -= 1;
      summary.state = State::kCutOff;
      return status::kOk;
    }
    // The test above keeps the new offset within the journal's size, and each turn moves on by at
    // least the two tag bytes, so the loop ends.
    at += static_cast<uint32_t>(2 + body);
  }
}

}  // namespace store
