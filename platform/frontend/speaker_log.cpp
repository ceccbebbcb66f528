/*
 * Writes speaker changes as text lines, with one mutex guarding both the file and the last state
 * that Record compares against.
 */
#include "platform/frontend/speaker_log.h"

#include <cerrno>
#include <cstring>

namespace pc {

uint32_t SpeakerFrequencyHz(uint16_t divisor) {
  const uint32_t d = divisor == 0 ? 65536u : divisor;
  // Adding half the divisor rounds to nearest: 2712 gives 440, where plain division gives 439.
  return (kSpeakerTimerHz + d / 2) / d;
}

std::string SpeakerLogLine(uint64_t ms, SpeakerState state) {
  return std::to_string(ms) + " " +
         (state.on ? std::to_string(SpeakerFrequencyHz(state.divisor)) : std::string("off"));
}

SpeakerLog::~SpeakerLog() { Close(); }

Status SpeakerLog::Open(const std::string& path) {
  // Must precede the lock, since Close takes the same non-recursive mutex.
  Close();
  std::lock_guard lock(mutex_);
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    return Failure("ZIM_SPEAKER_LOG: cannot create " + path + ": " + std::strerror(errno));
  }
  last_ = SpeakerState{};
  return Status();
}

void SpeakerLog::Record(uint64_t ms, SpeakerState state) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  // While off, a differing divisor is no change.
  const bool same = state.on == last_.on && (!state.on || state.divisor == last_.divisor);
  if (same) return;
  last_ = state;
  std::fprintf(file_, "%s\n", SpeakerLogLine(ms, state).c_str());
}

void SpeakerLog::Close() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace pc
