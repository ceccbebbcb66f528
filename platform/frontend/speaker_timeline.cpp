#include "platform/frontend/speaker_timeline.h"

#include <algorithm>
#include <limits>

#include "platform/frontend/speaker_log.h"

namespace pc {
namespace {

// How much longer than the latency a silence may lag before the renderer leaves some of it out.
constexpr uint32_t kSlackMs = 20;

}  // namespace

uint64_t SpeakerTimeline::Record(SpeakerState state) {
  std::lock_guard lock(mutex_);
  const uint64_t ms = clock_ms_();
  const bool same = state.on == last_.on && (!state.on || state.divisor == last_.divisor);
  if (same) return ms;
  last_ = state;
  const uint64_t seq = recorded_.load();
  if (seq - first_ == kCapacity) ++first_;
  ring_[seq % kCapacity] = SpeakerChange{ms, state};
  recorded_.store(seq + 1);
  return ms;
}

SpeakerTimeline::Look SpeakerTimeline::Read(uint64_t from_seq, std::span<SpeakerChange> out) {
  std::lock_guard lock(mutex_);
  Look look;
  look.now_ms = clock_ms_();
  const uint64_t recorded = recorded_.load();
  look.first_seq = std::clamp(from_seq, first_, recorded);
  look.count = static_cast<size_t>(std::min<uint64_t>(recorded - look.first_seq, out.size()));
  for (size_t i = 0; i < look.count; ++i) out[i] = ring_[(look.first_seq + i) % kCapacity];
  return look;
}

SpeakerRenderer::SpeakerRenderer(SpeakerTimeline& timeline, int rate_hz, uint32_t latency_ms,
                                 int16_t amplitude)
    : timeline_(timeline),
      rate_hz_(static_cast<uint64_t>(rate_hz)),
      latency_(static_cast<int64_t>(uint64_t{latency_ms} * rate_hz_ / 1000)),
      slack_(static_cast<int64_t>(uint64_t{kSlackMs} * rate_hz_ / 1000)),
      amplitude_(amplitude) {}

void SpeakerRenderer::Emit(std::span<int16_t> out) {
  if (!state_.on) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return;
  }
  const double step =
      static_cast<double>(SpeakerFrequencyHz(state_.divisor)) / static_cast<double>(rate_hz_);
  for (int16_t& sample : out) {
    sample = phase_ < 0.5 ? amplitude_ : static_cast<int16_t>(-amplitude_);
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= static_cast<int>(phase_);
  }
}

void SpeakerRenderer::Render(std::span<int16_t> out) {
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  // A device may ask for all of a call's samples at once, ahead of playing them: the latency is
  // counted from the end of the largest call.
  largest_call_ = std::max(largest_call_, static_cast<int64_t>(out.size()));
  const int64_t behind = latency_ + largest_call_;
  size_t done = 0;
  while (done < out.size()) {
    uint64_t applied = applied_.load();
    const SpeakerTimeline::Look look = timeline_.Read(applied, look_);
    const int64_t now = SampleAt(look.now_ms);
    if (look.first_seq != applied) {
      // Fallen so far behind that the oldest changes were forgotten: the sound goes on at the
      // oldest one kept.
      state_ = SpeakerState{};
      applied = look.first_seq;
      if (look.count > 0) position_ = std::max(position_, SampleAt(look_[0].ms));
    }
    if (!started_) {
      started_ = true;
      position_ = now - behind;
      if (look.count > 0) position_ = std::min(position_, SampleAt(look_[0].ms));
    }
    // A look that filled the buffer may not hold every change up to `now`: only up to its last.
    const bool complete = look.count < look_.size();
    size_t next = 0;
    while (done < out.size()) {
      while (next < look.count && SampleAt(look_[next].ms) <= position_) {
        if (look_[next].state.on && !state_.on) phase_ = 0.0;
        state_ = look_[next].state;
        ++next;
        ++applied;
      }
      if (next == look.count && !complete) break;  // look again
      const int64_t change_at = next < look.count ? SampleAt(look_[next].ms) : kNever;
      const size_t room = out.size() - done;
      int64_t until;
      if (state_.on) {
        until = std::min(change_at, now);
      } else {
        const int64_t target = now - behind;
        if (change_at == kNever && position_ < target - slack_) position_ = target;
        until = std::min(change_at, target);
      }
      if (until <= position_) {
        // Nothing more is known (a tone: its end is not yet stamped), or a silence is as close
        // to the clock as it may come: the present state fills the rest.
        Emit(out.subspan(done));
        done = out.size();
        break;
      }
      const size_t run =
          static_cast<size_t>(std::min<int64_t>(until - position_, static_cast<int64_t>(room)));
      Emit(out.subspan(done, run));
      done += run;
      position_ += static_cast<int64_t>(run);
    }
    applied_.store(applied);
  }
}

}  // namespace pc
