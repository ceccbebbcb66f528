#pragma once
// A user's input file, with its size limit checked before anything is read. Only a regular file
// is taken, or the pipe of a command line (`cat log.adi | zimtool ... /dev/stdin`, read up to
// the limit): a folder, a named pipe, a device such as /dev/zero, a socket is refused, naming
// what it is, before a byte of it is read (a named pipe is not even waited for).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace zimtool {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`. A file larger than `max_bytes` is refused with a message saying it is more
  // than `limit_note` (for example "any picture for this screen (at most 32 MB)").
  pc::Status Open(const std::string& path, uint64_t max_bytes, const std::string& limit_note);
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  // The size of a regular file; kUnknownSize for a pipe.
  uint64_t size() const { return size_; }
  // Up to `room` further bytes: how many were read (0 at the end). A failure when the file
  // cannot be read on, or has grown past its limit while it was read.
  pc::Result<size_t> Read(void* out, size_t room);

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t read_ = 0;
  uint64_t max_bytes_ = 0;
  std::string limit_note_;
};

// The bytes of `path`, read whole as InputFile opens and reads it.
pc::Result<std::vector<uint8_t>> ReadInputFile(const std::string& path, uint64_t max_bytes,
                                               const std::string& limit_note);

}  // namespace zimtool
