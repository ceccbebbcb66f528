/*
 * Stores a byte buffer under a path by way of a hidden sibling file. `ReplaceFile` takes names
 * from `TemporaryName` until an exclusive open succeeds, passes the descriptor to `WriteAll`, then
 * syncs, closes and renames in that order. Each step reports its cause through errno, which has to
 * outlive the cleanup to reach the message.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace pc {
namespace {

// A name no other program guesses: the target's name, the process and a random part. Several
// programs, and several threads of this one, may write beside the same target at once.
std::string TemporaryName(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device() ^
           uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // The seed is fixed at first use, so the atomic counter is what makes each call in this process
  // start the generator differently, across threads too.
  std::mt19937_64 mix(seed ^ (uint64_t(getpid()) << 20) ^ counter.fetch_add(1));
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += digits[mix() % 36];
  const size_t slash = path.find_last_of('/');
  // The folder keeps its slash: "out/a.png" becomes "out/.a.png.", ten random characters and
  // ".tmp". Staying in one folder matters because rename cannot cross file systems.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + "." + suffix + ".tmp";
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  // write may accept fewer bytes than asked, so the loop advances by what was taken.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

Status ReplaceFile(const std::string& path, const uint8_t* data, size_t size) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try; a missing folder or denied permission would fail
    // again under any name.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return Failure("cannot create a temporary file beside " + path + ": " + std::strerror(errno));
  }
  bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
  // Copied now because close and unlink may overwrite errno.
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Failure("cannot write " + path + ": " + std::strerror(saved_errno));
  }
  return Status();
}

}  // namespace pc
