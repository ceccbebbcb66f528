#pragma once
// The headless front end: no window. Keys come from the script (scheduled by RunProgram) or,
// without one, from standard input; the end of standard input acts as closing the window.
#include <atomic>
#include <memory>

#include "platform/frontend/frontend.h"

namespace pc {

class HeadlessFrontend final : public Frontend {
 public:
  // With `keys_from_stdin`, standard input is read for keys (a terminal in raw mode, restored
  // by an exit hook).
  explicit HeadlessFrontend(bool keys_from_stdin);
  ~HeadlessFrontend() override;
  void Run() override;
  void ProgramEnded() override;

 private:
  void ReadKeys();
  bool keys_from_stdin_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> ended_{false};
};

}  // namespace pc
