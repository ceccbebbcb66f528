#include "platform/frontend/window_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/frontend/key_names.h"
#include "platform/frontend/sdl_keys.h"
#include "platform/frontend/speaker_timeline.h"
#include "platform/frontend/window_layout.h"
#include "platform/render/cp437.h"
#include "platform/render/screen_image.h"
#include "platform/vga.h"

namespace pc {
namespace {

// The program wakes the event wait when it starts to wait with a changed screen (its drawing is
// complete then). A program that draws without ever waiting is still shown: the wait also wakes
// this often (more often while the sound device is open, which is closed after a silence), and a
// change is then shown once the screen has held still for kSettleMs, or after kMaxDelayMs when
// it keeps changing.
constexpr Uint32 kIdlePollMs = 1000;
constexpr Uint32 kAudioPollMs = 250;
constexpr Uint32 kSettleMs = 4;
constexpr Uint32 kMaxDelayMs = 50;
// The sound system is started at the first tone and shut down after this much silence: an open
// device keeps SDL's audio thread (and the sound server) busy, and an idle clock should cost
// nothing.
constexpr Uint32 kAudioIdleCloseMs = 3000;
// How long after showing the window its frame is waited for (see FitToDesktop).
constexpr Uint32 kFrameWaitMs = 2000;
constexpr int kAudioRate = 44100;
constexpr Uint16 kAudioSamples = 512;     // a call for samples asks for this many
constexpr Sint16 kAudioAmplitude = 4000;  // an eighth of full scale: a speaker, not an alarm
// How far the sound stays behind the platform clock. The speaker's changes are stamped on that
// clock, and a tone can only be played as long as it is once its end is known: the latency must
// cover the time from a stamp to the sound device's next call for samples (the device's own
// buffer comes on top) and, on virtual time, the steps in which that clock moves (a timer tick,
// 55 ms, while the program waits).
constexpr uint32_t kSoundLatencyMs = 80;

class WindowFrontend final : public Frontend {
 public:
  explicit WindowFrontend(SpeakerTimeline& speaker)
      : speaker_(speaker), sound_(speaker, kAudioRate, kSoundLatencyMs, kAudioAmplitude) {}
  ~WindowFrontend() override;
  Status Open(const Settings& settings);
  void Run() override;
  void ProgramEnded() override;
  void SpeakerChanged(SpeakerState state) override;
  void ScreenIdle() override { Wake(); }

 private:
  static void AudioCallback(void* self, Uint8* stream, int length);
  bool FitToDesktop();
  bool StartAudio();
  void StopAudio();
  void UpdateAudio();
  void PlayOut();
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleText(const char* utf8);
  void Present(bool whole_window);
  void Wake();

  SDL_Window* window_ = nullptr;
  // The screen as last shown, at scale 1 in the window surface's pixel format (640 x 480; the
  // text screen's 400 lines sit in its middle). Changes are drawn here first and then copied,
  // scaled, into the window surface, which SDL hands to the X server (shared memory) or the
  // compositor without any GPU work.
  SDL_Surface* frame_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's; SDL replaces it when the window is resized
  std::optional<VideoMode> frame_mode_;
  SDL_AudioDeviceID audio_ = 0;
  Uint32 wake_event_ = 0;
  // SDL ticks until which the window manager's frame is looked for (the scale was ours to
  // choose, and the frame is reported some time after the window is shown); 0: no longer.
  Uint32 fit_until_ = 0;
  std::unique_ptr<ScreenState> screen_ = std::make_unique<ScreenState>();
  std::atomic<bool> ended_{false};
  SpeakerTimeline& speaker_;             // the speaker's changes, stamped by RunProgram
  SpeakerRenderer sound_;                // the audio callback's while the device is open
  std::atomic<bool> speaker_on_{false};  // written by the program thread
  bool audio_failed_ = false;            // no sound here: stay silent, do not try again
  Uint32 silent_since_ = 0;  // SDL ticks when everything was heard and the speaker was off
};

// The SDL video drivers for the displays the environment announces, so that SDL does not fall
// back to another kind (or to drawing nowhere) when the announced one cannot be reached.
std::string AnnouncedVideoDrivers() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string drivers;
  if (wayland != nullptr && *wayland != '\0') drivers = "wayland";
  if (x11 != nullptr && *x11 != '\0') drivers += drivers.empty() ? "x11" : ",x11";
  return drivers;
}

// "the display DISPLAY=:1 could not be opened", naming each display announced.
std::string DisplayNotOpened() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 != nullptr && *x11 != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  const std::string x11_name = has_x11 ? std::string("DISPLAY=") + x11 : "";
  const std::string wayland_name = has_wayland ? std::string("WAYLAND_DISPLAY=") + wayland : "";
  if (has_x11 && has_wayland) {
    return "neither the display " + wayland_name + " nor " + x11_name + " could be opened";
  }
  return "the display " + (has_x11 ? x11_name : wayland_name) + " could not be opened";
}

WindowFrontend::~WindowFrontend() {
  StopAudio();
  if (frame_ != nullptr) SDL_FreeSurface(frame_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

Status WindowFrontend::Open(const Settings& settings) {
  // The program's signals are ours to handle (RunProgram); SDL must not install its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the displays that are announced (SDL_VIDEODRIVER, when set, still decides).
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  const bool driver_chosen = chosen != nullptr && *chosen != '\0';
  const std::string announced = AnnouncedVideoDrivers();
  if (!driver_chosen && announced.empty()) {
    return Failure("no display is available (DISPLAY and WAYLAND_DISPLAY are not set)");
  }
  if (!driver_chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, announced.c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Failure(driver_chosen ? std::string(SDL_GetError()) : DisplayNotOpened());
  }
  // On X the window surface stays in host memory and goes to the server as it is (shared
  // memory where the server has it). SDL would otherwise put it in a GPU texture, which on a
  // machine without a graphics card means a software OpenGL with a thread per core. Other
  // drivers (Wayland) have no host-memory surface in this SDL and keep its choice.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // Resizable: the picture keeps the largest whole scale that fits, with black bars around.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  int scale = settings.scale;
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (scale == 0) {
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    scale = ChooseWindowScale(usable.w, usable.h, FrameSize{}, kMaxScale);
  }
  SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                 kScreenHeight * scale};
  // Full screen starts out covering the display, so that it also comes out right where no
  // window manager resizes it (a bare X server, a kiosk).
  if (settings.fullscreen) SDL_GetDisplayBounds(0, &place);
  window_ = SDL_CreateWindow("zimclock", place.x, place.y, place.w, place.h, flags);
  if (window_ == nullptr) return Failure(SDL_GetError());
  SDL_ShowWindow(window_);
  // The frame the window manager puts around the window is reported once it is shown; a scale
  // chosen by the program is made smaller when the frame would not fit beside it.
  if (settings.scale == 0 && !settings.fullscreen) fit_until_ = SDL_GetTicks() + kFrameWaitMs;
  surface_ = SDL_GetWindowSurface(window_);
  if (surface_ == nullptr) {
    return Failure(std::string("the window has no surface to draw in: ") + SDL_GetError());
  }
  wake_event_ = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  return Status();
}

// False while the window manager has not reported a frame (none at all: the first choice of
// scale stands).
bool WindowFrontend::FitToDesktop() {
  FrameSize frame;
  if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) !=
          0 ||
      frame.top + frame.left + frame.bottom + frame.right == 0) {
    return false;
  }
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return true;
  const int scale = ChooseWindowScale(usable.w, usable.h, frame, kMaxScale);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w <= kScreenWidth * scale && h <= kScreenHeight * scale) return true;
  SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  return true;
}

// The sound driver is started here, at the first tone: a sound server connection held all day
// costs a thread and wake-ups. No sound device (or no driver at all) leaves the speaker silent;
// it never stops the program.
bool WindowFrontend::StartAudio() {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  bool ready = false;
  if (chosen != nullptr && *chosen != '\0') {
    ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  } else {
    // The sound servers first; ALSA only where there is a sound card, since on a machine
    // without one the ALSA library fills standard error with complaints.
    for (const char* name : {"pipewire", "pulseaudio", "alsa"}) {
      if (std::strcmp(name, "alsa") == 0 && !std::filesystem::exists("/dev/snd")) continue;
      if (SDL_AudioInit(name) == 0) {
        ready = true;
        break;
      }
    }
  }
  if (ready) {
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioSamples;
    want.callback = AudioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    sound_.Restart();
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (audio_ == 0) {
    SDL_AudioQuit();
    if (chosen != nullptr && *chosen != '\0') SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_failed_ = true;
    return false;
  }
  SDL_PauseAudioDevice(audio_, 0);
  return true;
}

void WindowFrontend::StopAudio() {
  if (audio_ == 0) return;
  SDL_CloseAudioDevice(audio_);  // waits for the audio thread to end
  audio_ = 0;
  SDL_AudioQuit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WindowFrontend::UpdateAudio() {
  if (speaker_on_.load() || sound_.Applied() != speaker_.Recorded()) {
    silent_since_ = 0;
    if (audio_ == 0 && !audio_failed_) StartAudio();
    return;
  }
  if (audio_ == 0) return;
  const Uint32 now = SDL_GetTicks();
  if (silent_since_ == 0) silent_since_ = now == 0 ? 1 : now;
  if (now - silent_since_ >= kAudioIdleCloseMs) StopAudio();
}

void WindowFrontend::AudioCallback(void* self, Uint8* stream, int length) {
  auto* w = static_cast<WindowFrontend*>(self);
  w->sound_.Render(std::span<int16_t>(reinterpret_cast<int16_t*>(stream),
                                      static_cast<size_t>(length) / sizeof(int16_t)));
}

void WindowFrontend::SpeakerChanged(SpeakerState state) {
  speaker_on_.store(state.on);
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

// Brings what changed on the emulated screen to the window: the changed tiles are drawn into
// `frame_` and copied scaled into the window surface, and only their rectangles are sent on.
// `whole_window` (first show, exposed, resized) sends everything, black bars included.
void WindowFrontend::Present(bool whole_window) {
  if (surface_ == nullptr) {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return;  // minimised to nothing, say: shown again on the next event
    whole_window = true;
  }
  if (frame_ == nullptr || frame_->format->format != surface_->format->format) {
    if (frame_ != nullptr) SDL_FreeSurface(frame_);
    // Our pixels are 32-bit; a window of another depth gets them converted by the copy.
    const Uint32 format = surface_->format->BytesPerPixel == 4 ? surface_->format->format
                                                               : Uint32{SDL_PIXELFORMAT_RGB888};
    frame_ = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, format);
    if (frame_ == nullptr) return;
    frame_mode_.reset();
  }
  DirtyRegion changed;
  TakeScreenChanges(*screen_, changed);
  const int image_height = ScreenImageHeight(*screen_);
  const int image_top = (kScreenHeight - image_height) / 2;
  if (frame_mode_ != screen_->mode) {
    SDL_FillRect(frame_, nullptr, SDL_MapRGB(frame_->format, 0, 0, 0));
    changed.MarkAll();
    frame_mode_ = screen_->mode;
    whole_window = true;
  }
  const SDL_PixelFormat* format = frame_->format;
  const auto colours = ScreenColours(
      *screen_, [format](uint8_t r, uint8_t g, uint8_t b) { return SDL_MapRGB(format, r, g, b); });
  std::vector<SDL_Rect> sent;
  const ImagePlacement at = PlaceImage(surface_->w, surface_->h);
  if (whole_window) SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  for (PixelRect r : changed.Rects()) {
    r.h = std::min(r.h, image_height - r.y);
    if (r.h <= 0) continue;
    auto* pixels = static_cast<uint8_t*>(frame_->pixels) + (r.y + image_top) * frame_->pitch +
                   r.x * frame_->format->BytesPerPixel;
    RenderArea(*screen_, r, colours, pixels, frame_->pitch);
    if (whole_window) continue;
    SDL_Rect source{r.x, r.y + image_top, r.w, r.h};
    SDL_Rect target{at.x + source.x * at.scale, at.y + source.y * at.scale, r.w * at.scale,
                    r.h * at.scale};
    SDL_BlitScaled(frame_, &source, surface_, &target);  // clips `target` to the surface
    if (target.w > 0 && target.h > 0) sent.push_back(target);
  }
  if (whole_window) {
    SDL_Rect target{at.x, at.y, kScreenWidth * at.scale, kScreenHeight * at.scale};
    SDL_BlitScaled(frame_, nullptr, surface_, &target);
    SDL_UpdateWindowSurface(window_);
  } else if (!sent.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
  }
}

void WindowFrontend::Run() {
  uint64_t shown = ScreenChangeCount() - 1;  // draw once at the start
  uint64_t last_seen = shown;
  uint32_t pending_since = 0;  // SDL ticks when an unshown change was first seen, 0 for none
  bool redraw = true;
  while (!ended_.load()) {
    SDL_Event event;
    bool woken = false;
    const Uint32 timeout = pending_since != 0 ? kSettleMs
                           : audio_ != 0      ? kAudioPollMs
                                              : kIdlePollMs;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout)) != 0) {
      do {
        switch (event.type) {
          case SDL_QUIT: RequestClose(); break;
          case SDL_KEYDOWN: HandleKey(event.key); break;
          case SDL_TEXTINPUT: HandleText(event.text.text); break;
          case SDL_WINDOWEVENT:
            if (fit_until_ != 0 && (FitToDesktop() || SDL_GetTicks() > fit_until_)) fit_until_ = 0;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestClose();
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_ = nullptr;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
              redraw = true;
            }
            break;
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
      const bool redraw_whole = redraw;
      shown = changes;
      redraw = false;
      pending_since = 0;
      Present(redraw_whole);
    }
  }
  PlayOut();
}

// The sound is behind the clock: what the program played just before it ended is heard to its
// end before the device goes (a tone still sounding is cut, as the program's end cuts it).
void WindowFrontend::PlayOut() {
  if (audio_ == 0) return;
  const Uint32 give_up = SDL_GetTicks() + 4 * kSoundLatencyMs;
  while (!speaker_on_.load() && sound_.Applied() != speaker_.Recorded() &&
         static_cast<Sint32>(give_up - SDL_GetTicks()) > 0) {
    SDL_Delay(5);
  }
  SDL_Delay(2 * kAudioSamples * 1000 / kAudioRate + 1);  // what the device itself holds
  StopAudio();
}

}  // namespace

bool DisplayAnnounced() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

Result<std::unique_ptr<Frontend>> CreateWindowFrontend(const Settings& settings,
                                                       SpeakerTimeline& speaker) {
  auto window = std::make_unique<WindowFrontend>(speaker);
  if (Status opened = window->Open(settings); !opened.ok()) return opened;
  return std::unique_ptr<Frontend>(std::move(window));
}

}  // namespace pc
