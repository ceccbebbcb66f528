#pragma once
// The picture display's one entry: `ShowPicture` loads a stored picture onto the 640 x 480 x 16
// screen and then does what the picture name and the mode ask for (the dual clock for "UHR", the
// grid, a line, the map modes, the key loop with a printed outline on Ctrl-P, a label sent in
// Morse code, the colour test), and returns with the screen in text mode.
//
// Modes for a picture other than "UHR":
//   0, 3..8  key loop (Ctrl-P prints the outline picture and keeps waiting)
//   1        grid, then the key loop
//   2        map mode: the locator field map for "LOC-FELD", the prefix lookup otherwise; the
//            station files are opened read-only for it and closed when it ends
//   9        centred label, sent in Morse code, then one key
//   99       colour test, then one key
//   other    nothing more: returns once the picture (and the line) is drawn
//
// The dispatcher sits above both the picture display (display/: reader, primitives, clock) and
// the map subsystem (maps/: map modes, Morse, hardcopy), and calls into both; the map modes use
// the display's reader and primitives, so the arrows point one way only.
#include <cstdint>
#include <string>

#include "display/display_state.h"

// What a `ShowPicture` call did with its picture, for a caller that wants to know (zimshow's
// exit code); a missing picture is also named in the notes.
enum class ShowOutcome : uint8_t {
  kShown,       // the picture was drawn and its mode ran
  kNotInStore,  // the store has no picture of that name (or the store could not be had)
  kUnreadable,  // the picture's first record is there but cannot be read
};

ShowOutcome ShowPicture(const std::string& name, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                        uint8_t mode, const std::string& label);

// Where the notes of every later `ShowPicture` call go, a line each (see DisplayState::Notes):
// the program sets it before the call (zimclock and zimshow: standard error). Unset, they are
// dropped.
void SetShowPictureNotes(pc::Diagnostics notes);

// The same call as `ShowPicture`, on a state the caller provides (tests give it a record source
// and a list for its notes).
ShowOutcome ShowPictureWith(DisplayState& state, const std::string& name, int16_t x1, int16_t y1,
                            int16_t x2, int16_t y2, uint8_t mode, const std::string& label);

// The name of the outline picture of `name`: name + "-UMRIS", cut to 8 characters.
std::string OutlineName(const std::string& name);
