#pragma once
// Checks every invariant of a keyed file's data and index files, reading them directly (not
// through the engine's buffers), so that it also judges files the engine or a writer got wrong.
//
// Data file: a record length of at least 21, a key count of at most 100, the status byte 0, a
// whole number of slots, and a free chain whose slots lie inside the file, appear once each and
// number exactly the free count.
// Index file: page sizes of the form 62 * (L + 9) + 6, a whole number of page groups, a root
// inside the file, a duplicates flag of 0 or 1; per index a free chain as above (pages 1 up);
// a tree whose pages hold 1..62 entries, whose key length bytes do not exceed L, whose children
// are either all present or all absent in a page, whose leaves all lie at the same depth (at most
// 8 levels), that reaches no page twice and no page of the free chain, whose entries ascend
// strictly in key order (by key and RecordRef with duplicates), and whose RecordRefs name record
// slots inside the data file that are not on the free chain.
//
// Counts and space: the data header's used count is the number of records in use, so it is at
// least the number of records the index entries name, and used and free count together are the
// record slots of the file; an index header's used count is the pages of its tree, and used and
// free count together are the page groups after the header group. Slots and pages that are
// neither in use nor free are reported: what an update cut off by a crash leaves at the ends of
// the files (records and pages it had added and that nothing refers to any more).
// `zimtool recover` mends these (store/recovery.h); the spare counters are reported only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct IndexSummary {
  int key_length = 0;
  int32_t page_size = 0;
  int32_t root = 0;
  uint8_t allow_duplicates = 0;
  int32_t free_head = -1;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int32_t spare_counter = 0;
  int64_t entries = 0;  // entries reached by the tree walk
  int depth = 0;        // levels of the tree, 0 when empty
  int64_t tree_pages = 0;
  // Pages after the header inside the file: the highest page in the tree or on the free chain
  // (0 when none), and the pages in neither, in ascending order.
  int32_t last_page_in_use = 0;
  std::vector<int32_t> loose_pages;
  int64_t chain_pages = 0;  // pages the free chain holds, as far as it could be followed
};

struct KeyedFileSummary {
  int32_t record_length = 0;
  uint32_t record_slots = 0;  // header slot included
  int32_t free_head = -1;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int key_count = 0;
  uint32_t page_groups = 0;  // header group included
  std::vector<IndexSummary> indexes;
  // Records the index entries name (each once), the highest record slot an entry names or the
  // free chain holds, and the slots at the end of the data file beyond those that the used and
  // free counts account for, when nothing refers to them.
  int64_t records_named = 0;
  int64_t chain_slots = 0;  // record slots the free chain holds, as far as it could be followed
  uint32_t last_slot_in_use = 0;
  uint32_t loose_slots = 0;
  // The faults found, in two kinds: counts that disagree with the files and space that is neither
  // in use nor free, which recovery mends (store/recovery.h); and every other fault, which
  // recovery does not touch. Both count every fault, listed or not.
  size_t mendable_faults = 0;
  size_t other_faults = 0;
};

// Reads and checks the keyed file `name`. Returns a status code when a file cannot be opened or
// its header read at all; otherwise 0, with one line in `faults` per fault found (empty when the
// file is sound). At most `max_faults` lines are listed, the last one telling how many more.
int16_t CheckKeyedFile(std::string_view name, KeyedFileSummary& summary,
                       std::vector<std::string>& faults, size_t max_faults = 100);

// What a journal left behind holds, classified as the engine classifies it at an open.
struct JournalSummary {
  enum class State : uint8_t {
    kNone,        // no journal file
    kEmpty,       // the marker byte only
    kTerminated,  // marker and end record only: nothing to replay
    kComplete,    // images up to an end record: replayed at the next writable open
    kUnfinished,  // an end tag first (whatever follows): a writer's journal that was never
                  // finished (the files were not touched yet); its replay does nothing
    kCutOff,      // ends inside a record: the complete records are replayed, the rest dropped
    kBadRecord,   // a record the replay refuses (10180)
  };
  State state = State::kNone;
  uint32_t size = 0;
  int page_images = 0;
  int header_images = 0;
  uint32_t stop_offset = 0;  // where the end record, the cut or the bad record is
};

// Reads the journal of keyed file `name` without changing anything. Returns a status code when
// the journal exists but cannot be read, or the data file header it needs cannot be.
int16_t InspectJournal(std::string_view name, JournalSummary& summary);

}  // namespace store
