// The fault-injecting DOS table.
#include "platform/dos_fault.h"

#include <algorithm>

namespace pc {

// The inner table is held by reference, so whichever table is wrapped must outlive this object.
FaultyDos::FaultyDos() : inner_(HostDos()) {}
FaultyDos::FaultyDos(DosServices& inner) : inner_(inner) {}

// The number is compared with the running call count, which starts at 1 for the first call after
// construction or ResetCounters. After four calls, n = 5 hits the next one, while n = 3 stays
// silent until the counters are reset. Zero matches no call, because Begin counts before it
// compares.
void FaultyDos::FailCall(uint32_t n, uint16_t dos_error) {
  planned_.push_back({n, Planned::Kind::kFail, dos_error});
}
// Rules are searched in the order they were added, so the first one for an operation decides the
// error.
void FaultyDos::FailEvery(DosOp op, uint16_t dos_error) { fail_every_.emplace_back(op, dos_error); }
void FaultyDos::ShortTransferAt(uint32_t n, uint16_t bytes) {
  planned_.push_back({n, Planned::Kind::kShort, bytes});
}
// The third field carries nothing for this kind; the error comes from the prologue once the
// handler has answered.
void FaultyDos::DriveNotReadyAt(uint32_t n) {
  planned_.push_back({n, Planned::Kind::kDriveNotReady, 0});
}
void FaultyDos::CrashAtWrite(uint32_t n) { crash_at_ = n; }
void FaultyDos::ShortWriteAt(uint32_t n, uint16_t bytes) { short_writes_.emplace_back(n, bytes); }
// The room is one budget shared by all later writes to whatever file, and RoomOnFullDisk uses it
// up.
void FaultyDos::DiskFullFromWrite(uint32_t n, uint32_t room) {
  full_from_ = n;
  room_ = room;
}

// room_ may keep its old value, because it is read only while full_from_ is nonzero and
// DiskFullFromWrite sets both together. A version set with SetVersion also survives.
void FaultyDos::Clear() {
  planned_.clear();
  fail_every_.clear();
  short_writes_.clear();
  crash_at_ = 0;
  crash_at_call_ = 0;
  fail_writable_opens_ = 0;
  full_from_ = 0;
}

// Planned faults stay and are now measured from zero again. With CrashAtWrite(5) already
// triggered, a reset makes Crashed() false until the fifth write after it.
void FaultyDos::ResetCounters() {
  calls_ = 0;
  writes_ = 0;
  log_.clear();
}

// Counts log entries, so calls that failed by injection or were dropped after a crash are
// included.
uint32_t FaultyDos::Count(DosOp op) const {
  return static_cast<uint32_t>(
      std::count_if(log_.begin(), log_.end(), [op](const DosCallRecord& r) { return r.op == op; }));
}

// Counting comes first, so that call n itself already sees Crashed() or DiskFull() as true when
// the mode starts at n. The result points into planned_ or at standing_, so it must not be kept
// past the current call or across a change to the plan.
const FaultyDos::Planned* FaultyDos::Begin(DosOp op) {
  ++calls_;
  if (op == DosOp::kWrite) ++writes_;
  // A fault planned for this exact number wins over the standing rules, whatever its kind: a short
  // transfer planned for call 4 also shields call 4 from a FailEvery rule.
  for (const Planned& p : planned_)
    if (p.call == calls_) return &p;
  for (const auto& [every_op, error] : fail_every_) {
    if (every_op == op) {
      // The rule is copied into a member because the returned pointer must outlive this function;
      // the next matching call overwrites it.
      standing_ = {calls_, Planned::Kind::kFail, error};
      return &standing_;
    }
  }
  return nullptr;
}

// Hands the error back so that an entry point can log and return in one statement, which keeps
// each counted call to one log entry.
uint16_t FaultyDos::Finish(DosOp op, DosHandle handle, int64_t value, uint16_t error) {
  log_.push_back({op, handle, value, error});
  return error;
}

// The common start of every entry point: a planned failure or a drive that is not ready ends
// the call before it reaches the inner table.
#define FAULT_PROLOGUE(OP, HANDLE, VALUE)                                     \
  const Planned* planned = Begin(OP);                                         \
  if (planned != nullptr && planned->kind == Planned::Kind::kFail)            \
    return Finish(OP, HANDLE, VALUE, planned->value);                         \
  if (planned != nullptr && planned->kind == Planned::Kind::kDriveNotReady && \
      RaiseCriticalError(kCriticalDriveNotReady) == CriticalAction::kFail)    \
    return Finish(OP, HANDLE, VALUE, dos_error::kFailOnInt24);

uint16_t FaultyDos::Create(const char* path, DosHandle& handle) {
  FAULT_PROLOGUE(DosOp::kCreate, kNoDosHandle, 0)
  if (Crashed()) return Finish(DosOp::kCreate, kNoDosHandle, 0, dos_error::kWriteFault);
  const uint16_t error = inner_.Create(path, handle);
  // The handle is logged only on success, since after a failure the caller's variable may hold an
  // old value.
  return Finish(DosOp::kCreate, error == 0 ? handle : kNoDosHandle, 0, error);
}

uint16_t FaultyDos::CreateNew(const char* path, DosHandle& handle) {
  FAULT_PROLOGUE(DosOp::kCreateNew, kNoDosHandle, 0)
  if (Crashed()) return Finish(DosOp::kCreateNew, kNoDosHandle, 0, dos_error::kWriteFault);
  const uint16_t error = inner_.CreateNew(path, handle);
  return Finish(DosOp::kCreateNew, error == 0 ? handle : kNoDosHandle, 0, error);
}

uint16_t FaultyDos::Open(const char* path, uint8_t access, DosHandle& handle) {
  // Opens have no crash check, so a program running on after the simulated power loss can still
  // open what the disk holds.
  FAULT_PROLOGUE(DosOp::kOpen, kNoDosHandle, access)
  if (fail_writable_opens_ != 0 && (access & kDosAccessMask) != kDosReadOnly)
    return Finish(DosOp::kOpen, kNoDosHandle, access, fail_writable_opens_);
  const uint16_t error = inner_.Open(path, access, handle);
  return Finish(DosOp::kOpen, error == 0 ? handle : kNoDosHandle, access, error);
}

uint16_t FaultyDos::Close(DosHandle handle) {
  FAULT_PROLOGUE(DosOp::kClose, handle, 0)
  return Finish(DosOp::kClose, handle, 0, inner_.Close(handle));
}

uint16_t FaultyDos::Delete(const char* path) {
  FAULT_PROLOGUE(DosOp::kDelete, kNoDosHandle, 0)
  if (Crashed()) return Finish(DosOp::kDelete, kNoDosHandle, 0, dos_error::kNone);
  // The inner error is passed on here, whereas after a crash success is reported without looking
  // whether the path exists.
  return Finish(DosOp::kDelete, kNoDosHandle, 0, inner_.Delete(path));
}

uint16_t FaultyDos::Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) {
  FAULT_PROLOGUE(DosOp::kSeek, handle, offset)
  return Finish(DosOp::kSeek, handle, offset, inner_.Seek(handle, origin, offset, position));
}

uint16_t FaultyDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
  // Cleared before the prologue, because an injected failure returns from inside it and must not
  // leave an old count behind.
  done = 0;
  FAULT_PROLOGUE(DosOp::kRead, handle, count)
  if (planned != nullptr && planned->kind == Planned::Kind::kShort)
    count = std::min(count, planned->value);
  // The log gets the count after shortening, not the number of bytes actually read.
  return Finish(DosOp::kRead, handle, count, inner_.Read(handle, buffer, count, done));
}

uint16_t FaultyDos::Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  FAULT_PROLOGUE(DosOp::kWrite, handle, count)
  if (Crashed()) {  // the power is gone: nothing reaches the disk, the program does not know
    done = count;
    return Finish(DosOp::kWrite, handle, count, dos_error::kNone);
  }
  if (planned != nullptr && planned->kind == Planned::Kind::kShort && count > 0)
    count = std::min(count, planned->value);
  // All limits for the same write combine and the smallest wins: 512 bytes asked, 200 from the
  // call plan and 100 from this list give 100.
  for (const auto& [n, bytes] : short_writes_)
    if (n == writes_ && count > 0) count = std::min(count, bytes);
  if (DiskFull()) {
    const uint16_t asked = count;
    if (!RoomOnFullDisk(handle, count))
      return Finish(DosOp::kWrite, handle, 0, dos_error::kWriteFault);
    // A write that found no room must stop here, because passing a count of zero on would cut the
    // file at the current position. A cut that was asked for has asked == 0 and goes through.
    if (asked > 0 && count == 0) return Finish(DosOp::kWrite, handle, 0, dos_error::kNone);
  }
  return Finish(DosOp::kWrite, handle, count, inner_.Write(handle, buffer, count, done));
}

// These seeks go straight to the inner table, so they are neither counted, logged nor hit by
// faults, and the third puts the position back where the write expects it.
bool FaultyDos::RoomOnFullDisk(DosHandle handle, uint16_t& count) {
  uint32_t position = 0, end = 0, back = 0;
  if (inner_.Seek(handle, kDosSeekCurrent, 0, position) != dos_error::kNone ||
      inner_.Seek(handle, kDosSeekEnd, 0, end) != dos_error::kNone ||
      inner_.Seek(handle, kDosSeekStart, static_cast<int32_t>(position), back) != dos_error::kNone)
    return true;  // the inner call will report the handle's trouble itself
  // A cut at or before the end needs no room; beyond the end it would lengthen the file.
  if (count == 0) return position <= end;
  // With position 100, end 150, count 80 and room 20, 50 bytes are inside, 20 of the other 30 fit,
  // room_ drops to 0 and count becomes 70.
  const uint32_t inside = position >= end ? 0 : std::min<uint32_t>(count, end - position);
  const uint32_t beyond = std::min<uint32_t>(count - inside, room_);
  room_ -= beyond;
  count = static_cast<uint16_t>(inside + beyond);
  return true;
}

uint16_t FaultyDos::Commit(DosHandle handle) {
  FAULT_PROLOGUE(DosOp::kCommit, handle, 0)
  if (Crashed()) return Finish(DosOp::kCommit, handle, 0, dos_error::kNone);
  return Finish(DosOp::kCommit, handle, 0, inner_.Commit(handle));
}

uint16_t FaultyDos::Duplicate(DosHandle handle, DosHandle& copy) {
  FAULT_PROLOGUE(DosOp::kDuplicate, handle, 0)
  return Finish(DosOp::kDuplicate, handle, 0, inner_.Duplicate(handle, copy));
}

uint16_t FaultyDos::SetHandleCount(uint16_t count) {
  FAULT_PROLOGUE(DosOp::kSetHandleCount, kNoDosHandle, count)
  return Finish(DosOp::kSetHandleCount, kNoDosHandle, count, inner_.SetHandleCount(count));
}

uint16_t FaultyDos::Lock(DosHandle handle, DosLock kind, DosLock& holder) {
  // Set before the prologue so that an injected failure reports no holder.
  holder = DosLock::kNone;
  FAULT_PROLOGUE(DosOp::kLock, handle, static_cast<int64_t>(kind))
  return Finish(DosOp::kLock, handle, static_cast<int64_t>(kind),
                inner_.Lock(handle, kind, holder));
}

uint16_t FaultyDos::OpenFolder(const char* path, DosHandle& handle) {
  FAULT_PROLOGUE(DosOp::kOpenFolder, kNoDosHandle, 0)
  const uint16_t error = inner_.OpenFolder(path, handle);
  return Finish(DosOp::kOpenFolder, error == 0 ? handle : kNoDosHandle, 0, error);
}

uint16_t FaultyDos::Rename(const char* from, const char* to) {
  FAULT_PROLOGUE(DosOp::kRename, kNoDosHandle, 0)
  if (Crashed()) return Finish(DosOp::kRename, kNoDosHandle, 0, dos_error::kNone);
  return Finish(DosOp::kRename, kNoDosHandle, 0, inner_.Rename(from, to));
}

DosVersion FaultyDos::Version() { return has_version_ ? version_ : inner_.Version(); }

#undef FAULT_PROLOGUE

}  // namespace pc
