#pragma once
// The picture reader: a stored picture's chunks as one byte stream, the PCX header check, the
// run-length decoding of scan lines and their plane-by-plane copy into VGA memory, the picture's
// 16 colours; and the load-and-draw sequence that shows another picture from within a running
// `ShowPicture` call. Each works on the `DisplayState` of that call; its `Source` (nullptr: the
// open picture store) gives the chunk records.
#include <cstdint>
#include <string>

#include "display/display_state.h"

// Finds chunk 0 of `PictureName`, copies and checks its header and starts a new byte stream.
// Not found: `LookupRef` 0 (-1 when its record cannot be read) and nothing else changes. Not a PCX
// (manufacturer 10, encoding 1): "Keine gültige PCX-Datei" on standard output and the program ends
// with exit code 0.
void LoadPictureHeader(DisplayState& state);
// The next byte of the stream in `CurrentByte`, fetching the next chunk when one is used up.
void NextPictureByte(DisplayState& state);
// Decodes one scan line (planes x bytes per line bytes) into `LineBuffer`.
void DecodeScanLine(DisplayState& state);
// Decodes the rows ymin .. min(ymax, LastLine) and writes each row plane by plane into video
// memory through the sequencer's map mask.
void DrawPicture(DisplayState& state);
// Loads the header's 16 colours: attribute registers i -> DAC i, border 0, DAC 8 -> 6 bits.
void SetPictureColours(const DisplayState& state);

// The header's version byte, as `ShowPicture` tests it.
inline uint8_t PcxVersion(const DisplayState& state) { return state.PcxHeader[1]; }

// Shows the picture `PictureName` from within a running call (the outline picture on Ctrl-P, in
// the key loop and in the map modes): text mode, header, graphics mode, colours (version 5),
// decode. When the picture is not in the store the graphics mode is still entered (so a
// following hardcopy or drawing is valid) but nothing is decoded: the reader's stream of the
// previous picture is never continued. Returns whether the picture was found.
bool LoadAndDrawPicture(DisplayState& state);

// Shows `outline`, the outline version of the running picture, for a printed copy:
// `SavedPictureName` := `PictureName` (cut to 20), `PictureName` := `outline`, then
// `LoadAndDrawPicture`. When the store has no picture `outline`, the running picture itself is
// shown instead (one line on standard error says so), so the copy is never of a blank screen.
// The caller puts `PictureName` back from `SavedPictureName`.
void ShowOutlinePicture(DisplayState& state, const std::string& outline);
