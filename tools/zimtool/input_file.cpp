#include "tools/zimtool/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zimtool {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// A pipe another program writes into this one (`... | zimtool ... /dev/stdin`), which has no
// name in a folder, unlike a named pipe that any program may leave there.
bool AnonymousPipe(int fd) {
  char link[64] = {};
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  return n > 5 && std::strncmp(link, "pipe:", 5) == 0;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

pc::Status InputFile::Open(const std::string& path, uint64_t max_bytes,
                           const std::string& limit_note) {
  path_ = path;
  max_bytes_ = max_bytes;
  limit_note_ = limit_note;
  // Without O_NONBLOCK the open of a named pipe waits for a writer, before it could be refused.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return pc::Failure("cannot open \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    return pc::Failure("cannot open \"" + path + "\": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return pc::Failure("\"" + path + "\" is a folder, not a file");
  if (!S_ISREG(st.st_mode) && !(S_ISFIFO(st.st_mode) && AnonymousPipe(fd_))) {
    return pc::Failure("\"" + path + "\" is " + KindOf(st.st_mode) +
                       ", not a regular file; nothing of it was read");
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : kUnknownSize;
  if (size_ != kUnknownSize && size_ > max_bytes) {
    return pc::Failure("\"" + path + "\" has " + std::to_string(size_) + " bytes, more than " +
                       limit_note);
  }
  return pc::Status();
}

pc::Result<size_t> InputFile::Read(void* out, size_t room) {
  // One byte past the limit is read, whatever the size said: a file may grow while it is read.
  const uint64_t left = max_bytes_ + 1 - read_;
  if (room > left) room = size_t(left);
  ssize_t n = 0;
  do {
    n = read(fd_, out, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return pc::Failure("cannot read \"" + path_ + "\": " + std::strerror(errno));
  read_ += uint64_t(n);
  if (read_ > max_bytes_) {
    return pc::Failure("\"" + path_ + "\" has grown to more than " + limit_note_);
  }
  return size_t(n);
}

pc::Result<std::vector<uint8_t>> ReadInputFile(const std::string& path, uint64_t max_bytes,
                                               const std::string& limit_note) {
  InputFile file;
  if (pc::Status opened = file.Open(path, max_bytes, limit_note); !opened.ok()) return opened;
  std::vector<uint8_t> bytes;
  if (file.size() != InputFile::kUnknownSize) bytes.reserve(size_t(file.size()));
  constexpr size_t kPiece = 64 * 1024;
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + kPiece);
    const pc::Result<size_t> got = file.Read(bytes.data() + at, kPiece);
    if (!got.ok()) return got.status();
    bytes.resize(at + *got);
    if (*got == 0) return bytes;
  }
}

}  // namespace zimtool
