#pragma once
// The speaker log: one line per change of the speaker, as
//   MILLISECONDS FREQUENCY_HZ     (speaker on; 1193180 / divisor, rounded)
//   MILLISECONDS off
// with the milliseconds on the platform clock since program start. Repeating the state the
// speaker already has (a second StopTone, say) is not a change and writes nothing.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/status.h"

namespace pc {

// The frequency the speaker sounds at for a timer divisor (0 counts as 65536, as on the timer).
uint32_t SpeakerFrequencyHz(uint16_t divisor);

// The log line for a state at a time, without the line end.
std::string SpeakerLogLine(uint64_t ms, SpeakerState state);

// Safe to use from several threads (the program records, an exit hook closes).
class SpeakerLog {
 public:
  ~SpeakerLog();
  // Creates (truncates) the log file; a failure names the path.
  Status Open(const std::string& path);
  void Record(uint64_t ms, SpeakerState state);
  void Close();

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
  SpeakerState last_{};
};

}  // namespace pc
