#pragma once
// The journal beside a keyed file ("DIA"): creating an empty one, telling what state a found one
// is in, and replaying it into the data and index files.
//
// States and the functions that move between them:
//   absent --CreateJournal--> empty (1 byte)
//   found --ClassifyJournal--> clean (1 byte) | terminated (marker + end tag) | needs replay
//   needs replay --ReplayJournal--> empty; the images it holds are in the files
//   needs replay, cut short --ReplayJournal--> empty; the complete images before the cut applied
#include <cstdint>

#include "store/engine.h"

namespace store {

enum class JournalState : uint8_t { kClean, kTerminated, kNeedsReplay };

// Creates the journal (one marker byte), closes it and opens it again for reading and writing.
// The journal must not exist: whatever stands under its name is refused and left as it is. On
// failure nothing of the journal is left behind.
bool CreateJournal(FileRecord& journal);
// `journal` is open; `key_count` decides the length of a terminated journal.
bool ClassifyJournal(FileRecord& journal, int key_count, JournalState& state);
// Replays file.journal into the file's data and index files; fails with 10180.
bool ReplayJournal(KeyedFileRecord& file);

}  // namespace store
