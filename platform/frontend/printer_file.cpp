/*
 * Appends printer bytes to a file under one mutex, with Put opening it on demand and Close
 * clearing the handle.
 */
#include "platform/frontend/printer_file.h"

#include <cerrno>
#include <cstring>

namespace pc {

PrinterFile::~PrinterFile() { Close(); }

void PrinterFile::Put(uint8_t byte) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr && !failed_) {
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ == nullptr) {
      failed_ = true;
      // Saved before the message is built, since the string allocations may change errno.
      const int cause = errno;
      Tell(diagnostics_, "ZIM_PRINTER: cannot open " + path_ + ": " + std::strerror(cause) +
                             "; printer output is dropped");
    }
  }
  if (file_ != nullptr && std::fputc(byte, file_) == EOF && !failed_) {
    failed_ = true;
    const int cause = errno;
    Tell(diagnostics_, "ZIM_PRINTER: cannot write " + path_ + ": " + std::strerror(cause));
  }
}

void PrinterFile::Flush() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fflush(file_);
}

void PrinterFile::Close() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  // Cleared so that a second Close, such as the destructor's after an explicit one, does not close
  // the stream twice.
  file_ = nullptr;
}

}  // namespace pc
