#pragma once
// The engine's calls to its files: the store's DOS file layer (store/dos_file.h) on the engine's
// file records, each reporting through `StoreOk` / `StoreError` and returning StoreOk. A drive
// that the engine's critical-error hook saw not ready gives 10110, whatever the call returned;
// otherwise the layer's status code stands (a DOS error the code of the call's mapping, a short
// transfer 10070 (read) or 10075 (write)).
#include <cstdint>

#include "store/engine_state.h"

namespace store {

// Creates a file that must not exist yet (DOS 5Bh): a file or a symbolic link of that name, even
// a dangling one, is refused (10140) and left alone.
bool DosCreateNew(FileRecord& file);
bool DosOpen(FileRecord& file, bool read_only);
bool DosClose(FileRecord& file);  // the handle stays when the close fails
bool DosDelete(const char* path);
bool DosFileSize(FileRecord& file, uint32_t& size);  // leaves the position at the end

// Reads `length` bytes at `offset`; a position beyond what a DOS seek can name gives 10070.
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
