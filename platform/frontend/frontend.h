#pragma once
// What RunProgram needs of a front end: it keeps the main thread while the program runs on its
// own, and it hears about speaker changes and about a changed screen the program has finished
// drawing.
#include "platform/console.h"

namespace pc {

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Runs on the main thread until `ProgramEnded` has been called.
  virtual void Run() = 0;
  // From any thread: the program has returned, `Run` should return soon.
  virtual void ProgramEnded() = 0;
  // On the program thread, at each speaker change; must not block.
  virtual void SpeakerChanged(SpeakerState) {}
  // On the program thread, when the program starts to wait with a changed screen; must not block.
  virtual void ScreenIdle() {}
};

}  // namespace pc
