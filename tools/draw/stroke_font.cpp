/*
 * Holds the glyphs as compact digit strings and decodes one into polylines each time it is asked
 * for. The table is constant, so calls share no changing state and the caller owns the returned
 * strokes.
 */
#include "tools/draw/stroke_font.h"

#include <cctype>
#include <cstring>

namespace draw {
namespace {

// Each glyph: strokes separated by blanks, a stroke a run of points written as two digits
// "xy" each ("0620" is the stroke from (0, 6) to (2, 0)).
struct GlyphDef {
  // Letters must be entered as capitals, because the lookup converts its argument first.
  char c;
  const char* strokes;
};

// The points of a stroke are joined in order and not closed automatically, so a closed shape such
// as '0' repeats its first point. 'T' reads as (0, 0) to (4, 0), then (2, 0) to (2, 6).
constexpr GlyphDef kGlyphs[] = {
    {'0', "103041453616050110"},
    {'1', "112026 1636"},
    {'2', "01103041420646"},
    {'3', "0110304142334445361605 1333"},
    {'4', "36300444"},
    {'5', "40000003334445361605"},
    {'6', "30100105163645443303"},
    {'7', "00404116"},
    {'8', "103041423313020110 1304051636454433"},
    {'9', "43130201103041453616"},
    {'A', "062046 1434"},
    {'B', "06003041423303 3344453606"},
    {'C', "4130100105163645"},
    {'D', "00304145360600"},
    {'E', "40000646 0333"},
    {'F', "400006 0333"},
    {'G', "41301001051636454323"},
    {'H', "0006 4046 0343"},
    {'I', "1030 2026 1636"},
    {'J', "4045361605"},
    {'K', "0006 4004 1346"},
    {'L', "000646"},
    {'M', "0600244046"},
    {'N', "06004640"},
    {'O', "103041453616050110"},
    {'P', "06003041423303"},
    {'Q', "103041453616050110 2446"},
    {'R', "06003041423303 2346"},
    {'S', "413010010213334445361605"},
    {'T', "0040 2026"},
    {'U', "000516364540"},
    {'V', "002640"},
    {'W', "0016223640"},
    {'X', "0046 4006"},
    {'Y', "002340 2326"},
    {'Z', "00400646"},
    {'-', "1333"},
    {':', "1212 1515"},
    {'.', "2626"},
    {'/', "0640"},
    {'+', "1333 2224"},
};

}  // namespace

std::vector<Stroke> GlyphStrokes(char c) {
  // The cast matters because toupper is undefined for negative values other than EOF, which a
  // signed char above 127 would give.
  const char upper = char(std::toupper(static_cast<unsigned char>(c)));
  for (const GlyphDef& g : kGlyphs) {
    if (g.c != upper) continue;
    // Starts with one empty stroke for the first points to go into; each blank in the string opens
    // another.
    std::vector<Stroke> strokes(1);
    for (const char* p = g.strokes; *p; ++p) {
      if (*p == ' ') {
        strokes.emplace_back();
        continue;
      }
      if (!p[1]) break;  // a lone digit: a fault in the table, ignored
      strokes.back().push_back({p[0] - '0', p[1] - '0'});
      ++p;
    }
    return strokes;
  }
  return {};
}

}  // namespace draw
