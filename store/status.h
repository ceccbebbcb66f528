#pragma once
// The store's status codes and the helpers that set `StoreOk` / `StoreError`.
//
// Damaged files are reported with codes of this same table:
//   kShortRead (10070)       a page, record or header past the end of its file
//   kIndexUnusable (10010)   an index page that cannot be part of a valid tree: an entry count
//                            above 62, a key length byte above the index's key length, a child
//                            page number below 0, a path deeper than 8 levels or one that
//                            returns to a page already on it
//   kReplayFailed (10180)    a journal record that would damage the file it is replayed into
#include <cstdint>

#include "store/store.h"

namespace store {

namespace status {
constexpr int16_t kOk = 0;
constexpr int16_t kPathNotFound = 9900;
constexpr int16_t kTooManyOpenFiles = 9901;
constexpr int16_t kFileNotFound = 9903;
constexpr int16_t kInvalidHandle = 9904;
constexpr int16_t kAccessNotAllowed = 9908;
constexpr int16_t kTooFewBuffers = 10000;
constexpr int16_t kIndexUnusable = 10010;
constexpr int16_t kRecordLengthTooSmall = 10020;
constexpr int16_t kNoDescriptorMemory = 10030;
constexpr int16_t kTooManyKeys = 10050;
constexpr int16_t kBadKeyLength = 10055;
constexpr int16_t kHeaderTooManyKeys = 10060;
constexpr int16_t kShortRead = 10070;
constexpr int16_t kShortWrite = 10075;
constexpr int16_t kNotOpen = 10080;
constexpr int16_t kNoCreateMemory = 10090;
constexpr int16_t kNoOpenMemory = 10100;
constexpr int16_t kDriveNotReady = 10110;
constexpr int16_t kBadPageSize = 10120;
constexpr int16_t kBadDerivedKeyLength = 10121;
constexpr int16_t kDosError = 10140;
constexpr int16_t kCloseFailed = 10160;
constexpr int16_t kBadKeyNumber = 10164;
constexpr int16_t kReplayFailed = 10180;
constexpr int16_t kOldDos = 10190;
constexpr int16_t kNoHandleTableMemory = 10191;
constexpr int16_t kHandleCountRefused = 10192;
constexpr int16_t kKeyNotFound = 10200;
constexpr int16_t kNoKeyAtOrAfter = 10210;
constexpr int16_t kEndOfIndex = 10250;
constexpr int16_t kBeginningOfIndex = 10260;
// Sharing: another program holds the file (see store/store.h, "Sharing"); the engine waited
// pc::LockWaitMs() for it first.
constexpr int16_t kInUseWriting = 10310;  // a program is writing it (or creating files here)
constexpr int16_t kInUseReading = 10315;  // programs are reading it, and this one must write
constexpr int16_t kFileExists = 10320;    // CreateNewKeyedFile: the data file is already there
constexpr int16_t kReadOnlyDosError = 10397;
constexpr int16_t kJournalOnReadOnly = 10440;
constexpr int16_t kBadHandle = 10445;
constexpr int16_t kCallInProgress = 10446;
constexpr int16_t kAlreadyInitialised = 10450;
constexpr int16_t kNotInitialised = 10455;
}  // namespace status

inline void ResetStatus() {
  StoreOk = true;
  StoreError = status::kOk;
}
// Sets a failure; always returns false so callers can `return Fail(code);`.
inline bool Fail(int16_t code) {
  StoreOk = false;
  StoreError = code;
  return false;
}

inline bool IsInUse(int16_t code) {
  return code == status::kInUseWriting || code == status::kInUseReading;
}

// A short English explanation of a status code, for tools and messages.
const char* StatusText(int16_t code);

}  // namespace store
