#pragma once
// Console services: text screen, keyboard, PC speaker and the first parallel printer, with the
// semantics of a DOS text-screen library and the BIOS.
//
// Keys follow DOS: an ordinary key is its character (Enter 13, Esc 27, Backspace 8, Tab 9,
// Ctrl-P 16, Ctrl-Break 3); an extended key (function and cursor keys) is 0 followed by its scan
// code on the next read.
#include <cstdint>
#include <string>

void ClearScreen();                   // blank in the current attribute, cursor top left
void HideCursor();                    // cursor start line 32
void RestoreCursor();                 // lines 6..7 (colour text mode)
void SetBlinking(bool blink);         // false: attribute bit 7 selects a bright background
void SetTextAttribute(uint8_t attr);  // the current attribute `ClearScreen` uses (07h at start)

// True when a key (or the second half of an extended key) is waiting; never consumes one.
// When none is waiting, the call first gives the machine one idle moment (up to the next timer
// tick or keyboard event), so a program that polls it does not spin the host's CPU; on the
// virtual clock that moment is where time advances.
bool KeyWaiting();
// Waits for a key and returns its character (0 then the scan code for an extended key).
char ReadKey();

// Writes text straight into text-screen memory at 1-based row and column, without moving the
// cursor; text running past column 80 continues on the next row, past the last row it is dropped.
// Safe from the timer-tick handler.
void WriteAt(const std::string& text, int row, int column, uint8_t attribute);

void StartTone(uint32_t frequency_hz);  // timer 2 divisor 1193180 / f; below 19 Hz ignored
void StopTone();
void WaitMs(uint32_t milliseconds);
void PrintByte(uint8_t byte);  // BIOS printer service function 0, printer 0

namespace pc {

// Scan codes of the extended keys the front ends deliver.
enum ScanCode : uint8_t {
  kScanF1 = 0x3B,
  kScanF2,
  kScanF3,
  kScanF4,
  kScanF5,
  kScanF6,
  kScanF7,
  kScanF8,
  kScanF9,
  kScanF10 = 0x44,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPgUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPgDn = 0x51,
  kScanIns = 0x52,
  kScanDel = 0x53,
};

// Front-end side of the keyboard: an ordinary key (ch != 0) or an extended one (ch == 0, scan).
void PushKey(uint8_t ch, uint8_t scan = 0);
// Asks the program to end as closing its window does: from now on `KeyWaiting` is true and
// `ReadKey` answers Esc at once, so every wait of the system ends and the program runs its
// normal shut-down.
void RequestClose();
bool CloseRequested();

// The speaker as a front end sees it: off, or on with a timer divisor.
struct SpeakerState {
  bool on = false;
  uint16_t divisor = 0;
  uint32_t frequency_hz = 0;  // what StartTone asked for (0 when off)
};
SpeakerState CurrentSpeaker();
constexpr uint32_t kSpeakerTimerHz = 1193180;

// Where printer bytes go; set by the front end from ZIM_PRINTER before the program starts.
class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  virtual void Put(uint8_t byte) = 0;
  virtual void Flush() = 0;
};
void SetPrinterSink(PrinterSink* sink);  // not owned; nullptr drops the bytes

// Observers the front ends install (speaker log, audio); called on the program thread.
using SpeakerObserver = void (*)(SpeakerState state);
void SetSpeakerObserver(SpeakerObserver observer);

// Test support: empties the keyboard queue, clears the close request, speaker off.
void ResetConsoleForTest();

}  // namespace pc
