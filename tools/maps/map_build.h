#pragma once
// `zimtool maps build`: reads the country polygons once, draws the six map pictures and stores
// them in the picture store in one transaction.
#include <string>
#include <vector>

#include "tools/maps/dcw_reader.h"
#include "tools/maps/map_pictures.h"

namespace mapmake {

// Thinning of the country rings: about 1 km, well below a pixel of the finest map (8.5 km).
constexpr double kPointStepDeg = 0.01;

// Every country of the file that reaches one of the maps, thinned for drawing.
bool LoadCountries(const std::string& dcw_path, std::vector<Country>& countries,
                   std::string* error, ReadStats* stats = nullptr);

struct BuildTimes {
  double read_s = 0;    // decoding the geographic data
  double draw_s = 0;    // the six pictures
  double store_s = 0;   // encoding and storing them
};

// Draws the six pictures and replaces them in the picture store `store_name` (created when it
// does not exist) in one transaction.
bool BuildMapPictures(const std::string& dcw_path, const std::string& store_name,
                      std::string* error, BuildTimes* times = nullptr);

}  // namespace mapmake
