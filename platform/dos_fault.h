#pragma once
// A DOS service table for tests: passes every call to an inner table (normally the host one) and
// injects faults on chosen calls.
//
//   pc::FaultyDos faulty;                  // wraps pc::HostDos()
//   pc::ScopedDos use(faulty);             // installed until the end of the scope
//   faulty.FailCall(3, pc::dos_error::kAccessDenied);
//
// Calls are numbered from 1 over all entry points in the order they are made (`Calls()` tells
// how many were made so far). Writes are numbered separately (`Writes()`, every Write call,
// including the zero-length ones that cut a file), for the power-loss mode: `CrashAtWrite(n)`
// lets writes 1..n-1 through and drops write n and everything after it that would change the
// disk (writes, cuts, creates, deletes, renames), reporting success, as if the power had gone at
// that moment while the program went on. Creates after the crash fail with a write fault, since no
// file could come into being.
//
// Two modes of a disk that runs out of room, also counted in writes: `ShortWriteAt(n, bytes)`
// lets write n land only its first `bytes` bytes (a short count, which by itself is no error),
// and `DiskFullFromWrite(n, room)` fills the disk at write n: from then on a write lands the
// bytes that fall inside the file as it stands (rewriting in place needs no room) and of the
// bytes beyond its end only as many as the `room` left, and reports that count; a cut that would
// lengthen a file fails with a write fault.
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace pc {

enum class DosOp : uint8_t {
  kCreate,
  kCreateNew,
  kOpen,
  kClose,
  kDelete,
  kSeek,
  kRead,
  kWrite,
  kCommit,
  kDuplicate,
  kSetHandleCount,
  kLock,
  kOpenFolder,
  kRename
};

// One call as the fault table saw it. `value` is the transfer count (read, write), the offset
// (seek), the access mode (open) or the handle count; `handle` the handle passed or returned.
struct DosCallRecord {
  DosOp op;
  DosHandle handle;
  int64_t value;
  uint16_t error;  // what the call returned
};

class FaultyDos : public DosServices {
 public:
  FaultyDos();  // wraps HostDos()
  explicit FaultyDos(DosServices& inner);

  // Call n (1-based, all entry points) fails with `dos_error` and does nothing.
  void FailCall(uint32_t n, uint16_t dos_error);
  // Every call of kind `op` fails with `dos_error` (until Clear).
  void FailEvery(DosOp op, uint16_t dos_error);
  // Every open for writing (read/write or write-only) fails with `dos_error`, as for files the
  // user may read but not write; opens for reading go through (until Clear).
  void FailWritableOpens(uint16_t dos_error) { fail_writable_opens_ = dos_error; }
  // Call n, if it is a read or write, transfers at most `bytes` and reports that count.
  void ShortTransferAt(uint32_t n, uint16_t bytes);
  // Call n raises the critical error "drive not ready" and, if the handler answers "fail",
  // fails with error 83 without doing anything.
  void DriveNotReadyAt(uint32_t n);
  // Power loss from write n on (see above).
  void CrashAtWrite(uint32_t n);
  // The same from call n on (counted over all entry points, call n itself dropped): what the
  // disk holds when the program is killed just before its call n.
  void CrashAtCall(uint32_t n) { crash_at_call_ = n; }
  // Write n (counted over writes only) lands at most `bytes` bytes.
  void ShortWriteAt(uint32_t n, uint16_t bytes);
  // The disk is full from write n on, after `room` more bytes (see above).
  void DiskFullFromWrite(uint32_t n, uint32_t room = 0);
  bool DiskFull() const { return full_from_ != 0 && writes_ >= full_from_; }
  // Forgets every planned fault and the crash (the counters and the log stay).
  void Clear();
  // Resets the counters and the log.
  void ResetCounters();

  uint32_t Calls() const { return calls_; }
  uint32_t Writes() const { return writes_; }
  bool Crashed() const {
    return (crash_at_ != 0 && writes_ >= crash_at_) ||
           (crash_at_call_ != 0 && calls_ >= crash_at_call_);
  }
  const std::vector<DosCallRecord>& Log() const { return log_; }
  // Number of logged calls of one kind.
  uint32_t Count(DosOp op) const;

  uint16_t Create(const char* path, DosHandle& handle) override;
  uint16_t CreateNew(const char* path, DosHandle& handle) override;
  uint16_t Open(const char* path, uint8_t access, DosHandle& handle) override;
  uint16_t Close(DosHandle handle) override;
  uint16_t Delete(const char* path) override;
  uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) override;
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Commit(DosHandle handle) override;
  // Passed on uncounted: it changes nothing that a crash or a full disk could show.
  uint16_t StartWriteback(DosHandle handle) override {
    return Crashed() ? dos_error::kNone : inner_.StartWriteback(handle);
  }
  uint16_t Duplicate(DosHandle handle, DosHandle& copy) override;
  uint16_t SetHandleCount(uint16_t count) override;
  uint16_t Lock(DosHandle handle, DosLock kind, DosLock& holder) override;
  uint16_t OpenFolder(const char* path, DosHandle& handle) override;
  uint16_t Rename(const char* from, const char* to) override;
  DosVersion Version() override;

  // The version reported; the inner table's when not set.
  void SetVersion(DosVersion version) {
    version_ = version;
    has_version_ = true;
  }

 private:
  struct Planned {
    uint32_t call;
    enum class Kind : uint8_t { kFail, kShort, kDriveNotReady } kind;
    uint16_t value;
  };
  // Counts the call and returns the fault planned for it (nullptr if none).
  const Planned* Begin(DosOp op);
  uint16_t Finish(DosOp op, DosHandle handle, int64_t value, uint16_t error);
  // The bytes of a write of `count` at the handle's position that fit on a full disk; a cut
  // (count 0) beyond the end gives false.
  bool RoomOnFullDisk(DosHandle handle, uint16_t& count);

  DosServices& inner_;
  std::vector<Planned> planned_;
  Planned standing_{};  // the fault of a FailEvery rule for the current call
  std::vector<std::pair<DosOp, uint16_t>> fail_every_;
  std::vector<DosCallRecord> log_;
  uint32_t calls_ = 0;
  uint32_t writes_ = 0;
  uint32_t crash_at_ = 0;
  uint32_t crash_at_call_ = 0;
  uint16_t fail_writable_opens_ = 0;
  uint32_t full_from_ = 0;
  uint32_t room_ = 0;                                        // bytes a full disk still takes
  std::vector<std::pair<uint32_t, uint16_t>> short_writes_;  // write number, bytes it lands
  DosVersion version_{};
  bool has_version_ = false;
};

// Installs a table for the lifetime of the object and puts the previous one back.
class ScopedDos {
 public:
  explicit ScopedDos(DosServices& services) : previous_(SetDosServices(&services)) {}
  ~ScopedDos() { SetDosServices(previous_); }
  ScopedDos(const ScopedDos&) = delete;
  ScopedDos& operator=(const ScopedDos&) = delete;

 private:
  DosServices* previous_;
};

}  // namespace pc
