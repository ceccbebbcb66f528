// The speaker's sound rendered from its time-stamped changes, on a clock of the test's own: a
// sound device modelled by when it calls for samples and how many it asks for.
#include "platform/frontend/speaker_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kLatencyMs = 80;

std::atomic<uint64_t> g_now_ms{0};
uint64_t TestClock() { return g_now_ms.load(); }

// A change of the program's speaker: from `at_ms` on, `hz` (0: off).
struct Step {
  uint64_t at_ms;
  unsigned hz;
};

pc::SpeakerState State(unsigned hz) {
  if (hz == 0) return {};
  return pc::SpeakerState{true, static_cast<uint16_t>(pc::kSpeakerTimerHz / hz), hz};
}

// A sound device: its first call for samples at `first_call_ms`; then a call for `samples`
// each time it has played them at `speed` times the clock's pace; while the host is busy it is
// late, and makes up at every multiple of `late_ms` (0: never late) all the calls it owes.
struct Device {
  size_t samples;
  double first_call_ms;
  double speed;
  double late_ms;
};

// Plays `steps` on a fresh timeline through `device` until `end_ms` of the clock. `written`, if
// given, gets for each millisecond of the clock how many samples the device had asked for by
// then.
std::vector<int16_t> Play(const std::vector<Step>& steps, const Device& device, uint64_t end_ms,
                          pc::SpeakerTimeline* shared = nullptr,
                          std::vector<size_t>* written = nullptr) {
  pc::SpeakerTimeline own(TestClock);
  pc::SpeakerTimeline& timeline = shared != nullptr ? *shared : own;
  pc::SpeakerRenderer renderer(timeline, kRate, kLatencyMs, 1000);
  std::vector<int16_t> out;
  double next_call_ms = device.first_call_ms;
  size_t s = 0;
  for (uint64_t t = 0; t <= end_ms; ++t) {
    g_now_ms = t;
    for (; s < steps.size() && steps[s].at_ms == t; ++s) timeline.Record(State(steps[s].hz));
    const bool awake = device.late_ms == 0 || t % static_cast<uint64_t>(device.late_ms) == 0;
    while (awake && next_call_ms <= static_cast<double>(t)) {
      out.resize(out.size() + device.samples);
      renderer.Render(std::span<int16_t>(out).last(device.samples));
      next_call_ms += static_cast<double>(device.samples) * 1000 / kRate / device.speed;
    }
    if (written != nullptr) written->push_back(out.size());
  }
  return out;
}

struct Heard {
  size_t samples = 0;
  int sign_changes = 0;
};

// The runs of samples that are not zero.
std::vector<Heard> Tones(const std::vector<int16_t>& samples) {
  std::vector<Heard> tones;
  int16_t last = 0;
  for (int16_t s : samples) {
    if (s != 0) {
      if (last == 0) tones.emplace_back();
      ++tones.back().samples;
      tones.back().sign_changes += last != 0 && (last < 0) != (s < 0);
    }
    last = s;
  }
  return tones;
}

size_t SampleAt(uint64_t ms) { return static_cast<size_t>(ms * kRate / 1000); }

// Tones and silences as Morse has them, silences shorter than the latency and much longer.
const std::vector<Step> kMorse = {{100, 800},  {400, 0},  {430, 1000}, {455, 0},
                                  {515, 800},  {575, 0},  {1400, 600}, {1401, 0},
                                  {1500, 700}, {2700, 0}, {6000, 900}, {6100, 0}};

// Each tone is exactly as long as the program held it, to the sample, and at its pitch, however
// the device calls for samples: small and large calls, a device that starts late (the first
// tone is still heard from its start), one that runs ahead of the clock or behind it, one whose
// calls come in bursts as on a busy host. After a long silence the sound is again no more than
// the latency (and a call or two) behind the program.
TEST(SpeakerRendererTest, EveryToneLastsAsLongAsTheProgramHeldIt) {
  const struct Case {
    const char* name;
    Device device;
  } cases[] = {
      {"512-sample calls", {512, 90, 1.0, 0}},
      {"64-sample calls", {64, 90, 1.0, 0}},
      {"8192-sample calls", {8192, 90, 1.0, 0}},
      {"8192-sample calls, the first 150 ms into a tone", {8192, 250, 1.0, 0}},
      {"started 300 ms after the first tone", {512, 400, 1.0, 0}},
      {"started 3 s late", {512, 3100, 1.0, 0}},
      {"device 5 % fast", {512, 90, 1.05, 0}},
      {"device 5 % slow", {512, 90, 0.95, 0}},
      {"calls made up every 50 ms", {512, 90, 1.0, 50}},
      {"fast, large calls, in bursts", {2048, 150, 1.02, 40}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> written;
    const std::vector<int16_t> out = Play(kMorse, c.device, 7000, nullptr, &written);
    const std::vector<Heard> tones = Tones(out);
    ASSERT_EQ(tones.size(), kMorse.size() / 2) << c.name;
    // Where the last tone starts in the sound, against what the device had asked for when the
    // program started it.
    size_t last_start = out.size() - 1;
    while (out[last_start - 1] != 0 || out[last_start] == 0) --last_start;
    const size_t behind = last_start - written[kMorse[kMorse.size() - 2].at_ms];
    EXPECT_LE(behind, SampleAt(kLatencyMs + 20) + 3 * c.device.samples) << c.name;
    for (size_t i = 0; i < tones.size(); ++i) {
      const Step& on = kMorse[2 * i];
      const Step& off = kMorse[2 * i + 1];
      EXPECT_EQ(tones[i].samples, SampleAt(off.at_ms) - SampleAt(on.at_ms))
          << c.name << ", tone " << i;
      const double half_periods = 2.0 * on.hz * static_cast<double>(tones[i].samples) / kRate;
      EXPECT_NEAR(tones[i].sign_changes, half_periods, 1.5) << c.name << ", tone " << i;
    }
  }
}

// A change of pitch without a silence between is heard where it was made, in one run; a state
// the speaker already has is no change.
TEST(SpeakerRendererTest, APitchChangeTurnsOverAtItsSampleAndRepeatsAreNoChange) {
  pc::SpeakerTimeline timeline(TestClock);
  g_now_ms = 0;
  const std::vector<int16_t> out = Play({{100, 1000}, {100, 1000}, {150, 500}, {200, 0}, {200, 0}},
                                        Device{512, 0, 1.0, 0}, 2000, &timeline);
  EXPECT_EQ(timeline.Recorded(), 3u);
  const std::vector<Heard> tones = Tones(out);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].samples, SampleAt(200) - SampleAt(100));
  // Find the run and count the sign changes on either side of the change at 150 ms.
  size_t start = 0;
  while (out[start] == 0) ++start;
  int before = 0, after = 0;
  for (size_t i = start + 1; i < start + tones[0].samples; ++i) {
    const bool change = (out[i] < 0) != (out[i - 1] < 0);
    (i < start + SampleAt(150) - SampleAt(100) ? before : after) += change;
  }
  EXPECT_NEAR(before, 2 * 1000 * 0.05, 1.5);  // 50 ms at 1000 Hz
  EXPECT_NEAR(after, 2 * 500 * 0.05, 1.5);    // 50 ms at 500 Hz
}

// Renders `ms` of sound in calls of 512 samples, the clock standing still.
std::vector<int16_t> RenderMs(pc::SpeakerRenderer& renderer, uint64_t ms) {
  std::vector<int16_t> out(SampleAt(ms) / 512 * 512);
  for (size_t at = 0; at < out.size(); at += 512) {
    renderer.Render(std::span<int16_t>(out).subspan(at, 512));
  }
  return out;
}

// A renderer that never plays (no device) loses only the oldest changes, its memory fixed, and
// once a device starts it plays on from the oldest change kept; a device opened again
// (`Restart`) long after the last tone hears the tone that opened it from its start, however
// long the device took to start.
TEST(SpeakerRendererTest, ABoundedTimelineAndADeviceOpenedAgain) {
  pc::SpeakerTimeline timeline(TestClock);
  const uint64_t changes = 3 * pc::SpeakerTimeline::kCapacity;
  for (uint64_t i = 0; i < changes; ++i) {
    g_now_ms = i;
    timeline.Record(State(i % 2 == 0 ? 900 : 0));  // 1 ms tones, 1 ms apart
  }
  g_now_ms = changes + 200;
  pc::SpeakerRenderer renderer(timeline, kRate, kLatencyMs, 1000);
  const std::vector<int16_t> kept = RenderMs(renderer, pc::SpeakerTimeline::kCapacity + 100);
  EXPECT_EQ(renderer.Applied(), timeline.Recorded());
  EXPECT_EQ(Tones(kept).size(), pc::SpeakerTimeline::kCapacity / 2);

  renderer.Restart();
  const uint64_t on_at = g_now_ms + 60000;
  g_now_ms = on_at;
  timeline.Record(State(900));
  g_now_ms = on_at + 400;  // the device takes 400 ms to start
  std::vector<int16_t> again;
  for (uint64_t t = on_at + 400; t < on_at + 1000; t += 10) {
    g_now_ms = t;
    if (t == on_at + 500) timeline.Record(State(0));
    const std::vector<int16_t> more = RenderMs(renderer, 12);
    again.insert(again.end(), more.begin(), more.end());
  }
  const std::vector<Heard> tones = Tones(again);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].samples, SampleAt(on_at + 500) - SampleAt(on_at));
  EXPECT_NE(again[0], 0) << "the tone is heard from its start";
}

}  // namespace
