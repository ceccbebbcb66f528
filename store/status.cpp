/*
 * Holds the one process-wide pair of variables in which the engine leaves the outcome of its last
 * operation, and turns a code into English text. ResetStatus and Fail in the header write both
 * variables together, so a caller tests the flag first and then passes the code to the lookup. The
 * lookup itself neither reads nor changes the pair, so it serves equally for codes that functions
 * return directly.
 */
#include "store/status.h"

namespace store {

// Starts as success, matching the zero below. The next operation overwrites the pair, so code that
// calls the engine in between must save and restore both, as FailClosed does.
bool StoreOk = true;
int16_t StoreError = 0;

// Returns string literals: never null, valid for the whole run, and not to be freed. For example,
// 10310 gives "another program is writing to it".
const char* StatusText(int16_t code) {
  switch (code) {
    case status::kOk: return "success";
    case status::kPathNotFound: return "path not found";
    case status::kTooManyOpenFiles: return "too many open files";
    case status::kFileNotFound: return "file or path not found";
    case status::kInvalidHandle: return "invalid file handle";
    case status::kAccessNotAllowed: return "access not allowed";
    case status::kTooFewBuffers: return "fewer than 8 page buffers could be allocated";
    case status::kIndexUnusable:
      return "index file missing or damaged, or data file marked unusable";
    case status::kRecordLengthTooSmall: return "record length below 21";
    case status::kNoDescriptorMemory: return "no heap memory for the key descriptors";
    case status::kTooManyKeys: return "more than 100 keys";
    case status::kBadKeyLength: return "key length outside 1..80";
    case status::kHeaderTooManyKeys: return "data header names more than 100 keys";
    // Also what ReadRecord's 10070 for a slot outside the file turns into.
    case status::kShortRead: return "read past the end of the file";
    case status::kShortWrite: return "disk full";
    case status::kNotOpen: return "file is not open";
    case status::kNoCreateMemory: return "no heap memory to create the file";
    case status::kNoOpenMemory: return "no heap memory to open the file";
    case status::kDriveNotReady: return "drive not ready";
    case status::kBadPageSize: return "index page size of the wrong form";
    case status::kBadDerivedKeyLength: return "index key length outside 1..80";
    case status::kDosError: return "DOS error";
    case status::kCloseFailed: return "closing a file failed";
    case status::kBadKeyNumber: return "key number out of range";
    case status::kReplayFailed: return "journal replay failed";
    case status::kOldDos: return "DOS older than 3.30";
    case status::kNoHandleTableMemory: return "no memory for the file handle table";
    case status::kHandleCountRefused: return "DOS refused the file handle count";
    case status::kKeyNotFound: return "key not found";
    case status::kNoKeyAtOrAfter: return "no key at or after the given one";
    case status::kEndOfIndex: return "end of index";
    case status::kBeginningOfIndex: return "beginning of index";
    case status::kInUseWriting: return "another program is writing to it";
    case status::kInUseReading: return "other programs are reading it";
    case status::kFileExists: return "the data file exists already";
    case status::kReadOnlyDosError: return "DOS error on a file opened read-only";
    case status::kJournalOnReadOnly: return "journal needs recovery, file opened read-only";
    case status::kBadHandle: return "not an open keyed file";
    case status::kCallInProgress: return "another store operation is running";
    case status::kAlreadyInitialised: return "store already started";
    case status::kNotInitialised: return "store not started";
    // A code added to the header without a case here still compiles and ends up on this line.
    default: return "unknown status";
  }
}

}  // namespace store
