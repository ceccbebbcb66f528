#pragma once
// Putting a keyed file right after a program that changed it ended in the middle: the journal
// it left is replayed (by the engine's writable open), and then what the checker finds wrong
// with the counts and the space (store/checker.h) is mended:
//   - record slots at the end of the data file that are neither in use nor free (records an
//     interrupted update had added) are cut off, and so are page groups at the end of the index
//     file that hold no page of any tree or free chain;
//   - index pages inside the file that are in neither go onto their index's free chain;
//   - an index's used count becomes the pages of its tree, a free count the length of its chain;
//   - a data used count that cannot be true (below 0, below the records the indexes name, more
//     than the slots that are not free, or leaving slots unaccounted for while records in use lie
//     beyond them) becomes the number of slots that are not free: a record without index entries
//     is never taken for lost space.
// Any other fault (a damaged tree, a free chain that leaves the file) is left as it is and
// reported: recovery never guesses at records.
//
// The steps are ordered so that a program killed in the middle of them leaves a file that the
// next recovery mends the same way: pages are linked before a header counts them, and a cut
// removes only what nothing refers to.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/checker.h"

namespace store {

struct RecoveryReport {
  bool journal_inspected = false;
  JournalSummary journal;  // as found before the replay
  uint32_t data_slots_cut = 0;
  uint32_t index_groups_cut = 0;
  uint32_t pages_freed = 0;  // loose index pages put on their free chains
  // One line per count that was set, "index 2: used count 7 -> 5".
  std::vector<std::string> counts_set;
  // What the checker still finds after the mending (empty when the file is sound).
  std::vector<std::string> faults_left;
};

// `zimtool recover`: holds the file exclusively, classifies its journal, replays it and mends
// counts and space. The engine must be started. 0 when the file is sound afterwards; kDamaged
// (writer_status) when faults remain that recovery does not mend (listed in the report); the
// engine's or the DOS codes when the file cannot be had or opened.
int16_t RecoverKeyedFile(std::string_view name, RecoveryReport& report);

// The mending alone, for a program that holds the file exclusively already and has had its
// journal replayed. With `space_only` only loose space is given back, and a file with wrong
// counts is refused (kDamaged) untouched: that is what a writer may do on its own before it
// writes; the counts are for `zimtool recover` to set, where the user sees it.
int16_t MendKeyedFile(std::string_view name, bool space_only, RecoveryReport& report);

}  // namespace store
