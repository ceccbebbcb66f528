// The DOS file services on POSIX files.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/workers.h"

namespace pc {
namespace {

// A DOS handle is the host descriptor itself; descriptors beyond the 16-bit range are refused
// as "too many open files".
bool FitsHandle(int fd) { return fd >= 0 && fd <= INT16_MAX; }

// Brings files to the disk on a thread of its own while the program goes on, so that the
// program's own Commit later finds little left to wait for. Each file asked for is flushed
// through a descriptor of its own, opened anew (not a duplicate, which would share the
// program's lock on the file and hold it past the program's Close). One thread works through
// the requests and ends when there are none; its state is made before main and never destroyed,
// so that a flush still running when the program exits touches nothing that is gone.
//
// A process that forks (a second program of the tests) keeps the flusher usable in the child:
// the fork waits until the flushing thread is not holding the requests' lock, and the child,
// which has no such thread, starts with no requests and none running. Without that a child
// could inherit the lock held for good, and wait for it at its first commit.
class BackgroundFlusher {
 public:
  static BackgroundFlusher& Instance() { return *instance_; }

  BackgroundFlusher() {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] { Instance().StartAfreshInChild(); });
  }

  void Request(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Pending& p : pending_) {
      if (p.device == st.st_dev && p.inode == st.st_ino) return;  // not begun yet: it will do
    }
    const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return;  // no /proc: the Commit does all of it
    pending_.push_back({st.st_dev, st.st_ino, own});
    if (running_) return;
    try {
      std::thread([this] { Run(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      for (const Pending& p : pending_) close(p.fd);
      pending_.clear();
    }
  }

 private:
  void Run() {
    for (;;) {
      int fd = -1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) {
          running_ = false;
          return;
        }
        fd = pending_.front().fd;
        pending_.erase(pending_.begin());
      }
      fdatasync(fd);  // a failure shows again in the program's own Commit
      close(fd);
    }
  }

  // In a forked child, with the lock taken before the fork: the parent's thread goes on
  // with the parent's requests; the child only lets go of its copies of their descriptors.
  void StartAfreshInChild() {
    for (const Pending& p : pending_) close(p.fd);
    pending_.clear();
    running_ = false;
    mutex_.unlock();
  }

  struct Pending {
    dev_t device;
    ino_t inode;
    int fd;
  };
  // Made before main, while the process has one thread: a first use on a thread while another
  // forks would leave the child waiting for good for a construction it never sees end.
  static BackgroundFlusher* const instance_;

  std::mutex mutex_;
  std::vector<Pending> pending_;
  bool running_ = false;
};

BackgroundFlusher* const BackgroundFlusher::instance_ = new BackgroundFlusher;

// Finds `name` in `directory` without regard to case; empty when there is no such entry.
std::string MatchInDirectory(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// ENOENT means "file not found" when the directory exists and "path not found" otherwise.
uint16_t NotFoundError(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return dos_error::kFileNotFound;
  const std::string directory = slash == 0 ? "/" : host_path.substr(0, slash);
  struct stat st {};
  if (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::kFileNotFound;
  return dos_error::kPathNotFound;
}

uint16_t ErrorFor(int error_number, const std::string& host_path) {
  if (error_number == ENOENT) return NotFoundError(host_path);
  return DosErrorFromErrno(error_number);
}

std::atomic<uint32_t> g_lock_wait_ms{kDefaultLockWaitMs};

// The lock proper and the turnstile of a regular file (kLockTurnstileOffset in dos.h).
constexpr off_t kTurnstile = static_cast<off_t>(kLockTurnstileOffset);

// One attempt at a lock on the bytes [start, start + length) without waiting. Regular files get
// open-file-description locks (F_OFD_SETLK): they belong to the descriptor like a DOS lock
// belongs to its handle, and unlike classic POSIX locks they are not lost when another
// descriptor of the same file is closed.
bool TryRange(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

short LockType(DosLock kind) {
  return kind == DosLock::kNone ? F_UNLCK : kind == DosLock::kShared ? F_RDLCK : F_WRLCK;
}

// One attempt at the lock proper. A folder cannot be opened for writing, which an exclusive
// fcntl lock needs, so folders use flock (and have no turnstile: only creators lock them).
bool TryLock(int fd, bool folder, DosLock kind) {
  if (folder) {
    const int operation = kind == DosLock::kNone     ? LOCK_UN
                          : kind == DosLock::kShared ? LOCK_SH
                                                     : LOCK_EX;
    return flock(fd, operation | LOCK_NB) == 0;
  }
  return TryRange(fd, LockType(kind), 0, kTurnstile);
}

// Whether another descriptor holds the turnstile: a writer is waiting for the file.
bool WriterWaiting(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kTurnstile;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
}

// What another descriptor holds that stands in the way of an exclusive lock.
DosLock OtherHolder(int fd, bool folder) {
  if (folder) return DosLock::kExclusive;  // only creators lock folders, and exclusively
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = kTurnstile;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return DosLock::kExclusive;
  if (lock.l_type == F_RDLCK) return DosLock::kShared;
  if (lock.l_type == F_WRLCK) return DosLock::kExclusive;
  return WriterWaiting(fd) ? DosLock::kExclusive : DosLock::kNone;
}

// The locks this program's descriptors hold, by file. A program that has the file already (a
// reader that becomes a writer to replay a journal, a writer going back to reading, a reader
// that opens the file a second time beside its first handle) does not queue behind a writer
// that waits for the very lock it holds: the two would wait for each other.
class HeldLocks {
 public:
  bool AnyOnFile(dev_t device, ino_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [fd, held] : held_) {
      if (held.device == device && held.inode == inode) return true;
    }
    return false;
  }
  void Set(int fd, DosLock kind, dev_t device = 0, ino_t inode = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == DosLock::kNone) {
      held_.erase(fd);
    } else {
      held_[fd] = {device, inode};
    }
  }

 private:
  struct Held {
    dev_t device;
    ino_t inode;
  };
  std::mutex mutex_;
  std::map<int, Held> held_;
};

class HostDosServices final : public DosServices {
 public:
  // A write past a file-size limit raises SIGXFSZ, which would end the process in the middle of
  // an update; ignored, the write fails with EFBIG and Write reports the short count.
  HostDosServices() { signal(SIGXFSZ, SIG_IGN); }

  uint16_t Create(const char* path, DosHandle& handle) override {
    const std::string host = HostPath(path);
    // O_NONBLOCK, so that a FIFO under the name is not waited on, and no O_TRUNC: the file is
    // emptied only once it is known to be a regular file.
    const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ELOOP ? dos_error::kAccessDenied : ErrorFor(errno, host);
    if (const uint16_t error = KeepRegularFile(fd)) return error;
    if (ftruncate(fd, 0) != 0) {
      const int error_number = errno;
      close(fd);
      return DosErrorFromErrno(error_number);
    }
    return Adopt(fd, handle);
  }

  uint16_t CreateNew(const char* path, DosHandle& handle) override {
    const std::string host = HostPath(path);
    // O_EXCL with O_CREAT never follows a link in the last component; O_NOFOLLOW says so twice.
    const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? dos_error::kFileExists : ErrorFor(errno, host);
    return Adopt(fd, handle);
  }

  uint16_t Open(const char* path, uint8_t access, DosHandle& handle) override {
    int flags = 0;
    if ((access & ~(kDosAccessMask | kDosNoLinks)) != 0) return dos_error::kInvalidAccess;
    switch (access & kDosAccessMask) {
      case kDosReadOnly: flags = O_RDONLY; break;
      case kDosWriteOnly: flags = O_WRONLY; break;
      case kDosReadWrite: flags = O_RDWR; break;
      default: return dos_error::kInvalidAccess;
    }
    const bool no_links = (access & kDosNoLinks) != 0;
    if (no_links) flags |= O_NOFOLLOW;
    const std::string host = HostPath(path);
    // Without O_NONBLOCK the open of a FIFO waits for a writer, before the check below could
    // refuse it.
    const int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return no_links && errno == ELOOP ? dos_error::kAccessDenied : ErrorFor(errno, host);
    if (const uint16_t error = KeepRegularFile(fd)) return error;
    return Adopt(fd, handle);
  }

  uint16_t Close(DosHandle handle) override {
    if (handle < 0) return dos_error::kInvalidHandle;
    held_.Set(handle, DosLock::kNone);  // the descriptor's locks end with it
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return dos_error::kNone;
  }

  uint16_t Delete(const char* path) override {
    const std::string host = HostPath(path);
    struct stat st {};
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
    if (unlink(host.c_str()) != 0) return ErrorFor(errno, host);
    return dos_error::kNone;
  }

  uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) override {
    if (handle < 0) return dos_error::kInvalidHandle;
    int whence = SEEK_SET;
    switch (origin) {
      case kDosSeekStart: whence = SEEK_SET; break;
      case kDosSeekCurrent: whence = SEEK_CUR; break;
      case kDosSeekEnd: whence = SEEK_END; break;
      default: return dos_error::kInvalidFunction;
    }
    // DOS takes the offset from the start as an unsigned 32-bit number.
    const off_t host_offset = origin == kDosSeekStart
                                  ? static_cast<off_t>(static_cast<uint32_t>(offset))
                                  : static_cast<off_t>(offset);
    const off_t result = lseek(handle, host_offset, whence);
    if (result < 0) return DosErrorFromErrno(errno);
    position = static_cast<uint32_t>(result);
    return dos_error::kNone;
  }

  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override {
    done = 0;
    if (handle < 0) return dos_error::kInvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
      const ssize_t n = read(handle, bytes + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return DosErrorFromErrno(errno);
      }
      if (n == 0) break;  // end of file
      done = static_cast<uint16_t>(done + n);
    }
    return dos_error::kNone;
  }

  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override {
    done = 0;
    if (handle < 0) return dos_error::kInvalidHandle;
    if (count == 0) {  // DOS: a write of zero bytes sets the file's end at the position
      const off_t position = lseek(handle, 0, SEEK_CUR);
      if (position < 0 || ftruncate(handle, position) != 0) return DosErrorFromErrno(errno);
      return dos_error::kNone;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
      const ssize_t n = write(handle, bytes + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Disk full, or the file may not grow: DOS reports the count that landed, no error.
        if (errno == ENOSPC || errno == EFBIG) break;
        return DosErrorFromErrno(errno);
      }
      done = static_cast<uint16_t>(done + n);
    }
    return dos_error::kNone;
  }

  uint16_t Commit(DosHandle handle) override {
    if (handle < 0) return dos_error::kInvalidHandle;
    if (fsync(handle) != 0 && errno != EINVAL) return DosErrorFromErrno(errno);
    return dos_error::kNone;
  }

  uint16_t StartWriteback(DosHandle handle) override {
    if (handle < 0) return dos_error::kInvalidHandle;
    // Where the call is missing (other file systems, other kernels) there is nothing to start.
    if (sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
        errno != ENOSYS && errno != ESPIPE) {
      return DosErrorFromErrno(errno);
    }
    if (WorkerCount() > 1) BackgroundFlusher::Instance().Request(handle);
    return dos_error::kNone;
  }

  uint16_t Duplicate(DosHandle handle, DosHandle& copy) override {
    if (handle < 0) return dos_error::kInvalidHandle;
    const int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromErrno(errno);
    return Adopt(fd, copy);
  }

  uint16_t Lock(DosHandle handle, DosLock kind, DosLock& holder) override {
    holder = DosLock::kNone;
    if (handle < 0) return dos_error::kInvalidHandle;
    struct stat st {};
    if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
    const bool folder = S_ISDIR(st.st_mode);
    // A writer queues in the turnstile while it waits; a reader that comes while one waits
    // stands back, unless this program has the file already (see HeldLocks).
    const bool queue = !folder && kind == DosLock::kExclusive;
    const bool yield =
        !folder && kind == DosLock::kShared && !held_.AnyOnFile(st.st_dev, st.st_ino);
    bool queued = false;
    const auto leave_queue = [&] {
      if (queued) TryRange(handle, F_UNLCK, kTurnstile, 1);
      queued = false;
    };
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs());
    for (;;) {
      // Another writer in the turnstile already holds readers back as well; this one then
      // waits beside it for the file.
      if (queue && !queued) queued = TryRange(handle, F_WRLCK, kTurnstile, 1);
      const bool held_back = yield && WriterWaiting(handle);
      if (!held_back && TryLock(handle, folder, kind)) {
        leave_queue();
        if (!folder) held_.Set(handle, kind, st.st_dev, st.st_ino);
        return dos_error::kNone;
      }
      const int error_number = held_back ? EAGAIN : errno;
      if (error_number == EINTR) continue;
      // A file system without locks (some network ones) leaves the programs unprotected, as
      // DOS without SHARE did; refusing every file there would leave them unusable.
      if (error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == ENOSYS) {
        leave_queue();
        return dos_error::kNone;
      }
      if (error_number != EAGAIN && error_number != EACCES && error_number != EWOULDBLOCK) {
        leave_queue();
        return DosErrorFromErrno(error_number);
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        leave_queue();
        // A reader held back by a waiting writer is told of the writer, not of the readers.
        holder = held_back ? DosLock::kExclusive : OtherHolder(handle, folder);
        return dos_error::kLockViolation;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  uint16_t OpenFolder(const char* path, DosHandle& handle) override {
    const std::string host = HostPath(path);
    const size_t slash = host.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : host.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno);
    return Adopt(fd, handle);
  }

  uint16_t Rename(const char* from, const char* to) override {
    const std::string host_from = HostPath(from);
    const std::string host_to = HostPath(to);
    // Never over an existing file: where the file system cannot rename without replacing, a
    // second name and the removal of the first do the same.
    if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0)
      return dos_error::kNone;
    if (errno != EINVAL && errno != ENOSYS) return ErrorFor(errno, host_from);
    if (link(host_from.c_str(), host_to.c_str()) != 0) return ErrorFor(errno, host_from);
    unlink(host_from.c_str());
    return dos_error::kNone;
  }

  // The process's open-file limit stands for the DOS handle table. The limit is only ever
  // raised, so a small count never takes handles away from the rest of the process.
  uint16_t SetHandleCount(uint16_t count) override {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return DosErrorFromErrno(errno);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count) {
      if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count)
        return dos_error::kInsufficientMemory;
      limit.rlim_cur = count;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return DosErrorFromErrno(errno);
    }
    return dos_error::kNone;
  }

  DosVersion Version() override { return {5, 0}; }

 private:
  // DOS opens files only: a directory, FIFO or device under the name is refused (the descriptor
  // closed), and the open's O_NONBLOCK, there only to reach this check, is taken off again.
  static uint16_t KeepRegularFile(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return dos_error::kAccessDenied;
    }
    const int status_flags = fcntl(fd, F_GETFL);
    if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
      const int error_number = errno;
      close(fd);
      return DosErrorFromErrno(error_number);
    }
    return dos_error::kNone;
  }

  uint16_t Adopt(int fd, DosHandle& handle) {
    if (!FitsHandle(fd)) {
      close(fd);
      return dos_error::kTooManyOpenFiles;
    }
    held_.Set(fd, DosLock::kNone);  // a descriptor number reused: it holds nothing yet
    handle = static_cast<DosHandle>(fd);
    return dos_error::kNone;
  }

  HeldLocks held_;
};

DosServices* g_services = nullptr;
CriticalErrorHandler g_critical = nullptr;

}  // namespace

void SetLockWaitMs(uint32_t wait_ms) { g_lock_wait_ms = wait_ms; }
uint32_t LockWaitMs() { return g_lock_wait_ms; }

DosServices& HostDos() {
  static HostDosServices host;
  return host;
}

DosServices& Dos() { return g_services != nullptr ? *g_services : HostDos(); }

DosServices* SetDosServices(DosServices* services) {
  DosServices* previous = g_services;
  g_services = services;
  return previous;
}

CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = g_critical;
  g_critical = handler;
  return previous;
}

CriticalErrorHandler GetCriticalErrorHandler() { return g_critical; }

CriticalAction RaiseCriticalError(uint16_t error_code) {
  return g_critical != nullptr ? g_critical(error_code) : CriticalAction::kFail;
}

uint16_t DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0: return dos_error::kNone;
    case ENOENT: return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return dos_error::kAccessDenied;
    case EBADF: return dos_error::kInvalidHandle;
    case ENOMEM: return dos_error::kInsufficientMemory;
    case EINVAL: return dos_error::kInvalidFunction;
    case ENOSPC:
    case EFBIG: return dos_error::kWriteFault;  // no room: a cut that would lengthen the file
    default: return dos_error::kGeneralFailure;
  }
}

std::string HostPath(const std::string& dos_path) {
  std::string path = dos_path;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';

  // Rebuild component by component, taking a case-insensitive match where the exact spelling
  // does not exist.
  std::string result;
  size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate =
          result.empty() || result.back() == '/' ? result + component : result + "/" + component;
      if (component != "." && component != ".." && !Exists(candidate)) {
        const std::string directory = result.empty() ? "." : result;
        const std::string match = MatchInDirectory(directory, component);
        if (!match.empty())
          candidate =
              result.empty() || result.back() == '/' ? result + match : result + "/" + match;
      }
      result = candidate;
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return result;
}

}  // namespace pc
