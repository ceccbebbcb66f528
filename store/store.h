#pragma once
// The keyed record store: fixed-length records in a data file ("DAT"), B-tree indexes on string
// keys in an index file ("DIX"), and a journal ("DIA") that is replayed when a file is opened.
//
// Every operation reports through `StoreOk` and `StoreError` (see store/status.h for the codes)
// and resets both first. Typical use:
//
//   store::SetFileHandleCount(30);
//   store::StoreStartup(false, 70000, 0);
//   store::KeyedFile file = nullptr;
//   store::OpenKeyedFile(file, "ZIM20107", store::kReadWrite, store::kNotReadOnly2,
//                        store::kNoJournal, store::kNotShared);
//   store::RecordRef ref = 0;
//   store::LookupKey(file, 1, ref, "UHR/     0");
//   if (store::StoreOk) store::ReadRecord(file, ref, buffer, false);
//   store::CloseKeyedFile(file);
//   store::StoreShutdown();
//
// Keys (`CountedString`s) are passed as std::string / std::string_view holding exactly the key's
// characters (the string's size is the length byte). Returned keys are assigned to the caller's
// std::string; its capacity is kept, so a walk does not allocate after the first key.
//
// Names are DOS names ("\" separated, up to 192 characters; see store/names.h for how the three
// file names derive from them).
//
// Sharing. Several programs may use one keyed file at once (the clock, zimshow, zimtool). They
// agree through the operating system's advisory locks on the data file, which the files already
// have; no lock file is written and nothing is left behind when a program is killed:
//   - an open handle holds a shared lock on the data file from OpenKeyedFile on; readers never
//     exclude each other;
//   - a writer (store/writer.h) and `zimtool recover` hold an exclusive lock (store/sharing.h)
//     from before they look at the journal until they are done, so a reader sees the file
//     either before a writer's change or after it, and a live writer's journal is never taken
//     for a crashed one's;
//   - a program that keeps a file open for a long time gives the lock up between its reads with
//     PauseKeyedFile; its next operation takes it again and, because the file may have changed
//     in the meantime, reads the headers anew and forgets its buffered pages (cursors find their
//     entry again from the caller's key, as the reposition rule of an unpositioned cursor does);
//   - whoever cannot have the lock waits pc::LockWaitMs() (a few seconds) and then fails with
//     10310 (another program is writing) or 10315 (other programs are reading, and this one must
//     write). A journal to replay found by a writable open is taken exclusively for the replay.
// Two handles of one program on one file lock like two programs; a program that holds a file
// exclusively (StoreHold) opens it in the engine without a lock of the handle's own.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace store {

// Record number in a data file; slot n holds record n, 0 means no record.
using RecordRef = int32_t;

// The engine-owned handle of one open keyed file; callers hold only the pointer.
struct KeyedFileRecord;
using KeyedFile = KeyedFileRecord*;

// Status of the last operation: true / 0 after success, else false and a status code.
extern bool StoreOk;
extern int16_t StoreError;

// One index of a file to be created: key length 1..80, duplicates allowed 0/1.
struct KeySpec {
  uint8_t key_length = 0;
  uint8_t allow_duplicates = 0;
};

// --- life cycle ---------------------------------------------------------------------------------

// The engine's program-start hooks: the critical-error handler (a drive that is not ready becomes
// status 10110 instead of an operator prompt) and the program-end close of every file still open.
// Runs once; SetFileHandleCount and StoreStartup call it too.
void StoreProgramStart();

// Lets the process hold `count` file handles (more than the default 20). Call before StoreStartup.
void SetFileHandleCount(uint16_t count);

// Builds the page-buffer pool from the heap, leaving `heap_reserve` bytes free (a reserve of
// 2^30 + R builds only the minimum of 8 buffers and leaves R). `multi_user` is ignored. Returns
// the buffers in expanded memory in the high 16 bits and the conventional ones in the low 16 bits.
int32_t StoreStartup(bool multi_user, int32_t heap_reserve, uint16_t expanded_buffers);

// Closes every open file and releases the pool.
void StoreShutdown();

// --- files --------------------------------------------------------------------------------------

// Writes a new empty data file (one header slot of `record_length` bytes) and, with keys, an
// index file of one page group; any old files of the same names are deleted first (once no
// other program uses them: 10310/10315 otherwise). The new files are written under temporary
// names and then renamed, the data file last, so a creation cut short leaves no data file. The
// new file is closed. The first `key_count` entries of `key_table` are used (at most 100); missing
// ones count as key length 0.
void CreateKeyedFile(std::string_view name, int32_t record_length, uint16_t key_count,
                     std::span<const KeySpec> key_table);

// As CreateKeyedFile, but only when there is no data file of that name: otherwise 10320 and
// nothing is touched. Files the name had beside a missing data file (an index, a journal) are
// what a creation cut short left, and are replaced.
void CreateNewKeyedFile(std::string_view name, int32_t record_length, uint16_t key_count,
                        std::span<const KeySpec> key_table);

// Opens a keyed file. `file` is written only on success. `read_only_2` implies read-only,
// read-only clears `journal`; `shared` is ignored. The flags have names, so that a call says what
// it asks for:
//   OpenKeyedFile(file, name, kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
void OpenKeyedFile(KeyedFile& file, std::string_view name, bool read_only, bool read_only_2,
                   bool journal, bool shared);
constexpr bool kReadOnly = true;
constexpr bool kReadWrite = false;
constexpr bool kNotReadOnly2 = false;
constexpr bool kJournal = true;
constexpr bool kNoJournal = false;
constexpr bool kNotShared = false;

// Writes back what must be written, frees the handle and sets `file` to null.
void CloseKeyedFile(KeyedFile& file);

// Forces pending changes to disk (nothing to do unless the file was changed).
void FlushKeyedFile(KeyedFile file);

// Gives the file's shared lock up until the next operation on it (see "Sharing" above), so that
// writers can work while this program keeps the file open without reading it.
void PauseKeyedFile(KeyedFile file);

// --- records ------------------------------------------------------------------------------------

// Reads record `ref` (slot ref of the data file) into `destination`, which must hold the file's
// record length. `unused` has no effect. A slot outside the file fails with 10070.
void ReadRecord(KeyedFile file, RecordRef ref, void* destination, bool unused);

// --- indexes (key numbers 1..key count)
// -----------------------------------------------------------

// Puts the cursor outside the entries: the next step forward returns the first entry, the next
// step backward the last.
void ResetKeyCursor(KeyedFile file, int key_number);
// Steps to the next / previous entry and returns its RecordRef and key. An unpositioned cursor
// first searches for (key, ref) as given.
void NextKeyEntry(KeyedFile file, int key_number, RecordRef& ref, std::string& key);
void PrevKeyEntry(KeyedFile file, int key_number, RecordRef& ref, std::string& key);
// Exact match (the key is cut to 80 characters); in an index with duplicates the entry with the
// smallest RecordRef. `ref` is 0 on a miss without duplicates.
void LookupKey(KeyedFile file, int key_number, RecordRef& ref, std::string_view key);
// First entry whose key is not less than `key`; `key` receives the entry's key unless it matched.
void SeekKey(KeyedFile file, int key_number, RecordRef& ref, std::string& key);

// --- questions about an open file (no status change; 0 for a handle that is not open) -----------

int32_t RecordLength(KeyedFile file);
int KeyCount(KeyedFile file);
int KeyLength(KeyedFile file, int key_number);  // 0 for a key number out of range

}  // namespace store
