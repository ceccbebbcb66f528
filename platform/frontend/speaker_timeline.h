#pragma once
// The speaker's sound from its time-stamped changes.
//
// `SpeakerTimeline` keeps the changes stamped on the platform clock, as the speaker log writes
// them. `SpeakerRenderer` plays them as a square wave a fixed latency behind that clock: a change
// stamped t ms turns the sound over at sample t * rate / 1000 of the timeline, so a tone the
// program held for d ms lasts d * rate / 1000 samples (to the sample), however late the sound
// device asks for them, whatever its buffer size and however long it took to start.
//
// The device's sample clock and the platform clock never run at quite the same pace, and a
// device may start well after the tone that opened it. The difference is taken up in the
// silences only: in a silence the renderer stays the latency behind the clock, inserting silence
// where the device runs ahead and leaving silence out where the device has fallen behind (only
// in a silence whose end is not yet known, which so keeps at least the latency). A tone is
// played only as far as the clock has gone; should it reach the clock (the latency used up by a
// device that asks for far more than one call ahead, or, on the virtual clock, by a program
// thread that does not get to move its clock on), it is held there, and comes out longer.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/console.h"

namespace pc {

// One change of the speaker: its state from `ms` on the platform clock.
struct SpeakerChange {
  uint64_t ms = 0;
  SpeakerState state;
};

// Safe to use from several threads: the program thread records, the sound device's thread reads.
class SpeakerTimeline {
 public:
  // The last this many changes are kept; a reader that falls further behind loses the oldest.
  static constexpr size_t kCapacity = 4096;

  // `clock_ms`: the platform clock (MachineMs; a test's own clock in tests).
  explicit SpeakerTimeline(uint64_t (*clock_ms)()) : clock_ms_(clock_ms) {}

  // Program thread: stamps `state` with the clock and keeps it, unless it is the state the
  // speaker already has (as the speaker log judges it). Returns the stamp.
  uint64_t Record(SpeakerState state);

  struct Look {
    uint64_t now_ms = 0;     // the clock when looked: every change to come is stamped later
    uint64_t first_seq = 0;  // sequence number of out[0] (later than asked when some were lost)
    size_t count = 0;        // changes copied to `out`
  };
  // Copies the changes from sequence number `from_seq` on (0: the first ever recorded) into
  // `out`, as many as fit, and reads the clock under the same lock, so no change stamped
  // before `now_ms` can come after this look.
  Look Read(uint64_t from_seq, std::span<SpeakerChange> out);

  // Sequence number the next change will get (= the number recorded so far).
  uint64_t Recorded() const { return recorded_.load(); }

 private:
  uint64_t (*const clock_ms_)();
  std::mutex mutex_;
  std::array<SpeakerChange, kCapacity> ring_{};  // change n at ring_[n % kCapacity]
  uint64_t first_ = 0;                           // the oldest change still kept
  std::atomic<uint64_t> recorded_{0};
  SpeakerState last_{};
};

// Renders a timeline into 16-bit mono samples. Used by one thread at a time (the sound
// device's); `Applied` may be read from any.
class SpeakerRenderer {
 public:
  SpeakerRenderer(SpeakerTimeline& timeline, int rate_hz, uint32_t latency_ms, int16_t amplitude);

  // Fills `out` with the next samples. The first call after construction or `Restart` places
  // the start `latency_ms` (and the largest call's length) behind the clock, or earlier, at the
  // oldest change not yet played, so that the tone that started the device is heard from its
  // beginning.
  void Render(std::span<int16_t> out);
  // The device was closed: the next `Render` places the start anew. Changes not yet played
  // are kept for it.
  void Restart() {
    started_ = false;
    largest_call_ = 0;
  }
  // Sequence number of the next change not yet played; equal to the timeline's `Recorded`
  // when everything has been heard.
  uint64_t Applied() const { return applied_.load(); }

 private:
  // Timeline sample at which a change stamped `ms` takes effect.
  int64_t SampleAt(uint64_t ms) const { return static_cast<int64_t>(ms * rate_hz_ / 1000); }
  void Emit(std::span<int16_t> out);

  SpeakerTimeline& timeline_;
  const uint64_t rate_hz_;
  const int64_t latency_;  // in samples
  const int64_t slack_;    // how far beyond the latency a silence may lag before catching up
  const int16_t amplitude_;
  bool started_ = false;
  int64_t largest_call_ = 0;  // samples asked for in one call since the start
  int64_t position_ = 0;      // timeline sample of the next sample to render
  SpeakerState state_{};      // as of `position_`
  double phase_ = 0.0;        // position in the wave's period, 0..1
  std::atomic<uint64_t> applied_{0};
  // The changes of one look: a look that fills it is followed by another before anything
  // later than its last change is played.
  std::array<SpeakerChange, 256> look_{};
};

}  // namespace pc
