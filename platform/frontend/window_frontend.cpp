#include "platform/frontend/window_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/frontend/cp437.h"
#include "platform/frontend/key_names.h"
#include "platform/frontend/screen_image.h"
#include "platform/frontend/sdl_keys.h"
#include "platform/frontend/speaker_log.h"
#include "platform/vga.h"

namespace pc {
namespace {

// The program wakes the event wait when it starts to wait with a changed screen (its drawing is
// complete then). A program that draws without ever waiting is still shown: the wait also wakes
// this often, and a change is then shown once the screen has held still for kSettleMs, or after
// kMaxDelayMs when it keeps changing.
constexpr Uint32 kPollMs = 250;
constexpr Uint32 kSettleMs = 4;
constexpr Uint32 kMaxDelayMs = 50;
// The sound device is opened at the first tone and closed after this much silence: even a
// paused device keeps SDL's audio thread waking, and an idle clock should cost nothing.
constexpr Uint32 kAudioIdleCloseMs = 3000;
constexpr int kAudioRate = 44100;
constexpr Sint16 kAudioAmplitude = 4000;  // an eighth of full scale: a speaker, not an alarm

class WindowFrontend final : public Frontend {
 public:
  ~WindowFrontend() override;
  bool Open(const Settings& settings, std::string& error);
  void Run() override;
  void ProgramEnded() override;
  void SpeakerChanged(SpeakerState state) override;
  void ScreenIdle() override { Wake(); }

 private:
  static void AudioCallback(void* self, Uint8* stream, int length);
  bool InitAudio();
  void OpenAudioDevice();
  void UpdateAudio();
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleText(const char* utf8);
  void Present();
  void Wake();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  Uint32 wake_event_ = 0;
  std::unique_ptr<ScreenState> screen_ = std::make_unique<ScreenState>();
  std::atomic<bool> ended_{false};
  // Written by the program thread, read by the audio callback and the event loop.
  std::atomic<bool> tone_on_{false};
  std::atomic<uint32_t> tone_hz_{0};
  bool audio_ready_ = false;  // an audio driver is initialised
  Uint32 silent_since_ = 0;   // SDL ticks when the speaker went off
  double phase_ = 0.0;        // audio thread only: position in the current wave period, 0..1
};

int ChooseScale() {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  // Leave room for the window frame.
  const int by_width = (usable.w - 16) / kScreenWidth;
  const int by_height = (usable.h - 48) / kScreenHeight;
  return std::max(1, std::min(by_width, by_height));
}

WindowFrontend::~WindowFrontend() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  SDL_AudioQuit();
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool WindowFrontend::Open(const Settings& settings, std::string& error) {
  // The program's signals are ours to handle (RunProgram); SDL must not install its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see is
  // no front end, unless the user picked such a driver on purpose.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (chosen == nullptr || *chosen == '\0') &&
      (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    error = std::string("no display is available (DISPLAY and WAYLAND_DISPLAY are not set)");
    return false;
  }
  const int scale = settings.scale > 0 ? settings.scale : ChooseScale();
  // Resizable: the picture keeps the largest whole scale that fits, with black bars around.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                 kScreenHeight * scale};
  // Full screen starts out covering the display, so that it also comes out right where no
  // window manager resizes it (a bare X server, a kiosk).
  if (settings.fullscreen) SDL_GetDisplayBounds(0, &place);
  window_ = SDL_CreateWindow("zimclock", place.x, place.y, place.w, place.h, flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  // Whole-number scaling with black bars, in a window and in full screen alike.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (texture_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  wake_event_ = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  audio_ready_ = InitAudio();
  return true;
}

// No sound device (or no sound driver at all) leaves the speaker silent; it never stops the
// program.
bool WindowFrontend::InitAudio() {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  if (chosen != nullptr && *chosen != '\0') return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  // The sound servers first; ALSA only where there is a sound card, since on a machine
  // without one the ALSA library fills standard error with complaints.
  for (const char* name : {"pipewire", "pulseaudio", "alsa"}) {
    if (std::strcmp(name, "alsa") == 0 && !std::filesystem::exists("/dev/snd")) continue;
    if (SDL_AudioInit(name) == 0) return true;
  }
  return false;
}

void WindowFrontend::OpenAudioDevice() {
  SDL_AudioSpec want{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = AudioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_ == 0) {
    audio_ready_ = false;  // no device after all: stay silent, and do not try again
    return;
  }
  phase_ = 0.0;
  SDL_PauseAudioDevice(audio_, 0);
}

void WindowFrontend::UpdateAudio() {
  if (!audio_ready_) return;
  if (tone_on_.load()) {
    silent_since_ = 0;
    if (audio_ == 0) OpenAudioDevice();
    return;
  }
  if (audio_ == 0) return;
  const Uint32 now = SDL_GetTicks();
  if (silent_since_ == 0) silent_since_ = now == 0 ? 1 : now;
  if (now - silent_since_ >= kAudioIdleCloseMs) {
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
}

void WindowFrontend::AudioCallback(void* self, Uint8* stream, int length) {
  auto* w = static_cast<WindowFrontend*>(self);
  auto* samples = reinterpret_cast<Sint16*>(stream);
  const int count = length / static_cast<int>(sizeof(Sint16));
  const bool on = w->tone_on_.load(std::memory_order_relaxed);
  const double step = static_cast<double>(w->tone_hz_.load(std::memory_order_relaxed)) / kAudioRate;
  for (int i = 0; i < count; ++i) {
    if (!on) {
      samples[i] = 0;
      continue;
    }
    samples[i] = w->phase_ < 0.5 ? kAudioAmplitude : static_cast<Sint16>(-kAudioAmplitude);
    w->phase_ += step;
    if (w->phase_ >= 1.0) w->phase_ -= static_cast<int>(w->phase_);
  }
}

void WindowFrontend::SpeakerChanged(SpeakerState state) {
  tone_hz_.store(SpeakerFrequencyHz(state.divisor));
  tone_on_.store(state.on);
  Wake();
}

void WindowFrontend::Wake() {
  if (wake_event_ == static_cast<Uint32>(-1) || wake_event_ == 0) return;
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

void WindowFrontend::ProgramEnded() {
  ended_.store(true);
  Wake();
}

void WindowFrontend::HandleText(const char* utf8) {
  const std::string_view text(utf8);
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code_point;
    if (!NextUtf8(text, pos, code_point)) {
      ++pos;
      continue;
    }
    if (auto ch = UnicodeToCp437(code_point)) PushDosKey(DosKey{*ch, 0});
  }
}

void WindowFrontend::HandleKey(const SDL_KeyboardEvent& key) {
  if (const auto dos = DosKeyForSdlKey(key.keysym.sym, key.keysym.mod)) PushDosKey(*dos);
}

void WindowFrontend::Present() {
  CopyScreen(*screen_);
  const RgbImage image = RenderScreen(*screen_);
  const SDL_Rect source{0, 0, image.width, image.height};
  SDL_UpdateTexture(texture_, &source, image.rgb.data(), image.width * 3);
  // The text screen's 400 lines sit in the middle of the 480-line picture.
  const SDL_Rect target{0, (kScreenHeight - image.height) / 2, image.width, image.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, &source, &target);
  SDL_RenderPresent(renderer_);
}

void WindowFrontend::Run() {
  uint64_t shown = ScreenChangeCount() - 1;  // draw once at the start
  uint64_t last_seen = shown;
  uint32_t pending_since = 0;  // SDL ticks when an unshown change was first seen, 0 for none
  bool redraw = true;
  while (!ended_.load()) {
    SDL_Event event;
    bool woken = false;
    const Uint32 timeout = pending_since != 0 ? kSettleMs : kPollMs;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout)) != 0) {
      do {
        switch (event.type) {
          case SDL_QUIT: RequestClose(); break;
          case SDL_KEYDOWN: HandleKey(event.key); break;
          case SDL_TEXTINPUT: HandleText(event.text.text); break;
          case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestClose();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
              redraw = true;
            }
            break;
          case SDL_RENDER_TARGETS_RESET:
          case SDL_RENDER_DEVICE_RESET: redraw = true; break;
          default:
            if (event.type == wake_event_) woken = true;
            break;
        }
      } while (SDL_PollEvent(&event) != 0);
    }
    UpdateAudio();
    // A wake-up by the program means its drawing is complete; otherwise the screen must hold
    // still for one short look (a clock move is a few thousand pixel writes).
    const uint64_t changes = ScreenChangeCount();
    const Uint32 now = SDL_GetTicks();
    if (changes != shown && pending_since == 0) pending_since = now == 0 ? 1 : now;
    const bool settled = woken || changes == last_seen;
    const bool overdue = pending_since != 0 && now - pending_since >= kMaxDelayMs;
    last_seen = changes;
    if (redraw || (changes != shown && (settled || overdue))) {
      shown = changes;
      redraw = false;
      pending_since = 0;
      Present();
    }
  }
}

}  // namespace

bool DisplayAnnounced() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<Frontend> CreateWindowFrontend(const Settings& settings, std::string& error) {
  auto window = std::make_unique<WindowFrontend>();
  if (!window->Open(settings, error)) return nullptr;
  return window;
}

}  // namespace pc
