#pragma once
// File primitives of the engine on top of the DOS service table. Each one reports through
// `StoreOk` / `StoreError` and returns StoreOk: a drive that is not ready gives 10110, a DOS
// error the code of the operation's mapping, a short transfer 10070 (read) or 10075 (write).
//
// Transfers at a position seek first and then move pieces of at most 65 520 bytes, each
// continuing at the next byte of the caller's buffer. A write that lands only part of a piece is
// continued with the rest; only a write that lands nothing (disk full) fails, with 10075.
#include <cstdint>

#include "store/engine_state.h"

namespace store {

constexpr uint32_t kMaxTransferPiece = 65520;
constexpr uint32_t kZeroBlockSize = 1536;

// Creates a file that must not exist yet (DOS 5Bh): a file or a symbolic link of that name, even
// a dangling one, is refused (10140) and left alone.
bool DosCreateNew(FileRecord& file);
bool DosOpen(FileRecord& file, bool read_only);
bool DosClose(FileRecord& file);
bool DosDelete(const char* path);
bool DosSeek(FileRecord& file, uint32_t offset);
bool DosFileSize(FileRecord& file, uint32_t& size);  // leaves the position at the end

// Reads `length` bytes at `offset`. Offsets are 64-bit so that a position beyond what a 32-bit
// DOS offset can name is refused with 10070 instead of wrapping.
bool DosReadAt(FileRecord& file, int64_t offset, void* buffer, uint32_t length);
// As DosReadAt, but an end of file is not a failure: `got` receives the bytes read.
bool DosReadAtUpTo(FileRecord& file, int64_t offset, void* buffer, uint32_t length, uint32_t& got);
bool DosWriteAt(FileRecord& file, int64_t offset, const void* buffer, uint32_t length);
bool DosWriteZeros(FileRecord& file, int64_t offset, uint32_t length);
// Locks the whole file (pc::DosLock); another program's lock gives 10310 (it writes) or 10315
// (it reads) once the DOS table has waited for it.
bool DosLockFile(FileRecord& file, pc::DosLock kind);
// Cuts the file at `offset` (a zero-length write there).
bool DosTruncate(FileRecord& file, uint32_t offset);
// Brings the file to disk: DOS commit, else a closed duplicate handle, else close and reopen.
bool DosCommit(FileRecord& file, bool& reopened);

// The critical-error hook the engine installs.
pc::CriticalAction StoreCriticalErrorHook(uint16_t error_code);

}  // namespace store
