#pragma once
// The status codes of the keyed-file writer, beside the engine's (store/status.h), and their
// texts; recovery (store/recovery.h), which the writer calls, answers in them too.
#include <cstdint>

namespace store {

namespace writer_status {
constexpr int16_t kDuplicateKey = 20100;      // the entry (unique index: the key) is already there
constexpr int16_t kEntryNotFound = 20110;     // no entry with that key and RecordRef
constexpr int16_t kBadRecordRef = 20120;      // not a record slot in use
constexpr int16_t kRecordTooLong = 20130;     // more bytes than the record length
constexpr int16_t kKeyTooLong = 20140;        // more characters than the index's key length
constexpr int16_t kDamaged = 20150;           // the files break an invariant the writer relies on
constexpr int16_t kTreeTooDeep = 20160;       // the insert would need a ninth tree level
constexpr int16_t kNoMemory = 20165;          // the memory for the change could not be had
constexpr int16_t kNotOpen = 20170;           // no file open, or the last commit failed
constexpr int16_t kTransactionState = 20175;  // Begin inside a transaction, Commit outside one
constexpr int16_t kFileTooLarge = 20190;      // a file would grow past 2 GB
// Commit: the change is in place, the journal cut, but the disk did not confirm that cut
constexpr int16_t kChangeMadeUnconfirmed = 20195;
}  // namespace writer_status

// Short English text for a writer or engine status code.
const char* WriterStatusText(int16_t code);

}  // namespace store
