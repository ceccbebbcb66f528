#pragma once
// The 8 x 16 text-mode font, code page 437 order (glyph B3h a box-drawing vertical, 84h "ä").
// Generated at build time from the console font of the Debian package console-data.
#include <cstdint>

namespace pc {

// One byte per glyph row, top row first; bit 7 is the leftmost pixel.
extern const uint8_t kConsoleFont8x16[256][16];

}  // namespace pc
