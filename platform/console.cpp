#include "platform/console.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace {

// The keyboard buffer holds bytes as ReadKey returns them: an extended key is stored as its two
// halves, 0 and the scan code, so "a key is waiting" covers a pending second half for free.
constexpr size_t kKeyBufferBytes = 4096;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kFormFeed = 12;

struct Keyboard {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool close_requested = false;
  bool second_half_pending = false;  // the last byte read was the 0 of an extended key
};

Keyboard& TheKeyboard() {
  static Keyboard* keyboard = new Keyboard;
  return *keyboard;
}

struct Speaker {
  std::mutex mutex;
  pc::SpeakerState state;
};

Speaker& TheSpeaker() {
  static Speaker* speaker = new Speaker;
  return *speaker;
}

std::atomic<pc::SpeakerObserver> g_speaker_observer{nullptr};
std::atomic<uint8_t> g_text_attribute{0x07};

std::mutex g_printer_mutex;
pc::PrinterSink* g_printer_sink = nullptr;

void SetSpeaker(pc::SpeakerState next) {
  Speaker& s = TheSpeaker();
  {
    std::lock_guard lock(s.mutex);
    if (s.state.on == next.on && s.state.divisor == next.divisor) return;  // same timer setting
    s.state = next;
  }
  // Called outside the lock: an observer may ask for CurrentSpeaker.
  if (pc::SpeakerObserver observer = g_speaker_observer.load()) observer(next);
}

// Takes the next byte if one is there (or Esc after a close request). Caller holds the lock.
bool TakeKey(Keyboard& k, uint8_t& out) {
  // The second half of an extended key read before the close still comes, so a caller never
  // sees a pair split by Esc.
  if (k.close_requested && !(k.second_half_pending && !k.bytes.empty())) {
    k.second_half_pending = false;
    out = kEsc;
    return true;
  }
  if (k.bytes.empty()) return false;
  out = k.bytes.front();
  k.bytes.pop_front();
  k.second_half_pending = !k.second_half_pending && out == 0;
  return true;
}

}  // namespace

void ClearScreen() {
  pc::FillText(pc::TextCell{' ', g_text_attribute.load()});
  pc::SetCursorPosition(0, 0);
}

void HideCursor() { pc::SetCursorShape(32, 0); }
void RestoreCursor() { pc::SetCursorShape(6, 7); }
void SetBlinking(bool blink) { pc::SetBlinkEnabled(blink); }
void SetTextAttribute(uint8_t attr) { g_text_attribute.store(attr); }

bool KeyWaiting() {
  Keyboard& k = TheKeyboard();
  {
    std::lock_guard lock(k.mutex);
    if (k.close_requested || !k.bytes.empty()) return true;
  }
  pc::IdleWait();
  std::lock_guard lock(k.mutex);
  return k.close_requested || !k.bytes.empty();
}

char ReadKey() {
  Keyboard& k = TheKeyboard();
  uint8_t key = 0;
  if (pc::CurrentTimeMode() == pc::TimeMode::Virtual) {
    // Time moves only while the program waits: each idle step runs the next tick or scheduled
    // event, one of which will push a key or ask to close.
    for (;;) {
      {
        std::lock_guard lock(k.mutex);
        if (TakeKey(k, key)) return static_cast<char>(key);
      }
      pc::IdleWait();
    }
  }
  pc::NotifyProgramIdle();
  pc::ProgramBlocksElsewhere();
  std::unique_lock lock(k.mutex);
  k.cv.wait(lock, [&] { return k.close_requested || !k.bytes.empty(); });
  TakeKey(k, key);
  return static_cast<char>(key);
}

void WriteAt(const std::string& text, int row, int column, uint8_t attribute) {
  // Only whole positions on the screen start a run; the run itself wraps into the next rows.
  if (row < 1 || row > pc::kTextRows || column < 1 || column > pc::kTextColumns) return;
  pc::WriteTextRun(row - 1, column - 1, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                   attribute);
}

void StartTone(uint32_t frequency_hz) {
  if (frequency_hz < 19) return;  // the timer's divisor would not fit in 16 bits
  uint32_t divisor = pc::kSpeakerTimerHz / frequency_hz;
  if (divisor == 0) divisor = 1;  // above the timer's own rate: the highest tone it makes
  SetSpeaker(pc::SpeakerState{true, static_cast<uint16_t>(divisor), frequency_hz});
}

void StopTone() { SetSpeaker(pc::SpeakerState{false, 0, 0}); }

void WaitMs(uint32_t milliseconds) { pc::SleepMs(milliseconds); }

void PrintByte(uint8_t byte) {
  std::lock_guard lock(g_printer_mutex);
  if (g_printer_sink == nullptr) return;
  g_printer_sink->Put(byte);
  // A form feed ends a page: hand it on now rather than when the program ends.
  if (byte == kFormFeed) g_printer_sink->Flush();
}

namespace pc {

void PushKey(uint8_t ch, uint8_t scan) {
  Keyboard& k = TheKeyboard();
  {
    std::lock_guard lock(k.mutex);
    const size_t needed = ch != 0 ? 1 : 2;
    // A full buffer drops the key, as the BIOS does; a pair is never stored half.
    if (k.bytes.size() + needed > kKeyBufferBytes) return;
    k.bytes.push_back(ch);
    if (ch == 0) k.bytes.push_back(scan);
    k.cv.notify_all();
  }
  WakeIdle();
}

void RequestClose() {
  Keyboard& k = TheKeyboard();
  {
    std::lock_guard lock(k.mutex);
    k.close_requested = true;
    k.cv.notify_all();
  }
  WakeIdle();
}

bool CloseRequested() {
  Keyboard& k = TheKeyboard();
  std::lock_guard lock(k.mutex);
  return k.close_requested;
}

SpeakerState CurrentSpeaker() {
  Speaker& s = TheSpeaker();
  std::lock_guard lock(s.mutex);
  return s.state;
}

void SetPrinterSink(PrinterSink* sink) {
  std::lock_guard lock(g_printer_mutex);
  g_printer_sink = sink;
}

void SetSpeakerObserver(SpeakerObserver observer) { g_speaker_observer.store(observer); }

void ResetConsoleForTest() {
  {
    Keyboard& k = TheKeyboard();
    std::lock_guard lock(k.mutex);
    k.bytes.clear();
    k.close_requested = false;
    k.second_half_pending = false;
  }
  {
    Speaker& s = TheSpeaker();
    std::lock_guard lock(s.mutex);
    s.state = SpeakerState{};
  }
  g_text_attribute.store(0x07);
}

}  // namespace pc
