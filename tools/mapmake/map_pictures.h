#pragma once
// The six map pictures, 640 x 480 in 16 colours, drawn from the countries of the geographic data:
//
//   W-AKTUEL / W-UMRIS1   the world map for the prefix lookup, and its outline
//   E-AKTUEL / E-UMRIS1   the Europe map for the prefix lookup, and its outline
//   LOC-FELD / LOC-UMRI   the Maidenhead field and square grid, and its outline
//
// The maps leave the text places of their mode in the erase colours (map_layout.h). Their
// palettes: colours 0 and 1 the same; on the Europe map colour 4 too, since the prefix texts are
// erased with it. The outlines are what the printer hardcopy prints: coastlines, borders and the
// grid in colour 0 on a white ground of colour 15, so only they print as dots.
#include <string>
#include <vector>

#include "tools/mapmake/country_raster.h"
#include "tools/mapmake/projection.h"
#include "tools/pictures/pcx_codec.h"

namespace mapmake {

const char* MapPictureName(MapKind kind);
const char* OutlinePictureName(MapKind kind);

// The colour an outline's ground has (lines are colour 0).
constexpr uint8_t kOutlineGround = 15;

pcx::Picture16 DrawMap(MapKind kind, const CountryRaster& raster);
pcx::Picture16 DrawOutline(MapKind kind, const CountryRaster& raster);

struct MapPicture {
  std::string name;
  pcx::Picture16 picture;
};
// All six pictures, maps before their outlines.
std::vector<MapPicture> DrawAllMaps(const std::vector<Country>& countries);

}  // namespace mapmake
