#pragma once
// Where the map modes draw their texts on the maps, and the ground each map keeps free for them.
// The places and erase colours are the modes' own (maps/prefix_map.h, maps/locator_field_map.h);
// this adds how many characters each place has room for.
//
// The modes draw a text and later erase it by drawing it again in an erase colour, so the
// picture must have exactly that colour under every text place. Each place below gets a box of
// its ground colour, from the place's baseline start over the height of the small stroked font
// at the mode's size and as wide as `max_chars` characters of the font's average capital or
// digit (a longer text runs out of its box).
//
//   prefix map, font 2 size 5           W-AKTUEL              E-AKTUEL
//   what                   max chars    x, y    ground        x, y    ground
//   input                  18 / 10      60,416  1             40, 50  1
//   distance               7            60,440  14            65, 80  4
//   bearing                5            60,465  14            65,112  4
//   country                12           230,413 14            70,142  4
//   short text             2            230,438 14            70,172  4
//   long text              39 / 15+24   230,463 14            23,220 and 23,235  4
//   call                   14           310,435 0             25,273  0
//   date                   8            410,435 0             21,300  0
//   info text              28 / 4       565,435 0             85,300  0
//   mark                   1            605,435 0             120,300 0
//   long info text         79           480,435 0             (not drawn)
//
//   locator field map, font 2 size 6    LOC-FELD
//   frequency entry        10           25, 80  0 (erased with 0 and with 1)
//   locator entry          10           30,131  1 (erased with 1 and with 0)
//   (distance and bearing at 70,165 and 70,200 are drawn in colour 11 and never erased by
//   drawing: the next entry redraws the picture; they need no ground of their own)
//
// On the Europe map the info text has room for 4 characters: the mark follows at x 120 on the
// same line, and a longer box would cut into France.
//
// Texts are drawn in colour 11 on grounds 0, 1 and 4 and in colour 0 on ground 14, so every map
// gives colours 0 and 1 the same colour (the modes erase an input with either).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapmake/projection.h"

namespace mapmake {

struct TextPlace {
  const char* what;
  int x = 0, y = 0;  // the text's start on its baseline (left/bottom placement)
  int max_chars = 0;
  uint8_t ground = 0;  // the colour under the text: its erase colour
};

// The text size the map modes use on a map (font 2).
int TextSizeOf(MapKind kind);
// The text places of a map's mode (none for an outline; the modes draw nothing on it but marks).
const std::vector<TextPlace>& TextPlacesOf(MapKind kind);

// The box of a text place on the picture, corners included, clipped to the picture.
PixelRect TextBox(const TextPlace& place, int text_size);

// Pixels from a text's baseline up to the top of its capitals and down to its descenders, and
// the average advance of a capital or digit, at font 2 size `text_size`.
int CapHeightPx(int text_size);
int DescentPx(int text_size);
double AverageAdvancePx(int text_size);

}  // namespace mapmake
