#pragma once
// The printer sink of both front ends: printer bytes appended to a file or device.
//
// The target is opened at the first byte, so a run that prints nothing creates no file. When it
// cannot be opened the bytes are dropped (a DOS program does not learn that the printer is
// off-line either) and one message naming the path goes to the diagnostics sink.
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/status.h"

namespace pc {

class PrinterFile final : public PrinterSink {
 public:
  explicit PrinterFile(std::string path, Diagnostics diagnostics = nullptr)
      : path_(std::move(path)), diagnostics_(std::move(diagnostics)) {}
  ~PrinterFile() override;
  PrinterFile(const PrinterFile&) = delete;
  PrinterFile& operator=(const PrinterFile&) = delete;

  void Put(uint8_t byte) override;
  void Flush() override;
  // Flushes and closes; a later byte opens the target again (appending).
  void Close();

 private:
  std::mutex mutex_;
  std::string path_;
  Diagnostics diagnostics_;
  FILE* file_ = nullptr;
  bool failed_ = false;  // open failed: drop the bytes, report once
};

}  // namespace pc
