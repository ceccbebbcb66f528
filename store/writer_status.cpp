/*
 * Maps a status code to a fixed English text, answering the writer's own codes itself and handing
 * the others to the engine's table.
 */
#include "store/writer_status.h"

#include "store/status.h"

namespace store {

// The writer's texts are string literals, so they stay valid for the whole run and the caller must
// not free them.
const char* WriterStatusText(int16_t code) {
  switch (code) {
    case writer_status::kDuplicateKey: return "the key is already in the index";
    case writer_status::kEntryNotFound: return "no entry with that key and record number";
    case writer_status::kBadRecordRef: return "not a record in use";
    case writer_status::kRecordTooLong: return "more bytes than the record length";
    case writer_status::kKeyTooLong: return "key longer than the index's key length";
    case writer_status::kDamaged:
      // The two literals join into one text; the blank ending the first keeps the command's words
      // apart.
      return "the file is damaged, nothing was written (zimtool check shows where; zimtool "
             "recover mends counts and space an interrupted update left)";
    case writer_status::kTreeTooDeep: return "the index would need more than 8 levels";
    case writer_status::kNoMemory: return "not enough memory for the change";
    case writer_status::kNotOpen: return "the file is not open for writing";
    case writer_status::kTransactionState: return "transaction begun twice or not begun";
    case writer_status::kFileTooLarge: return "the file would grow past 2 GB";
    case writer_status::kChangeMadeUnconfirmed:
      return "the change was made, but the disk did not confirm its end";
    // Success and the file layer's codes, such as kShortRead, take this way.
    default: return StatusText(code);
  }
}

}  // namespace store
