#pragma once
// `zimtool maps build`: reads the prefix file and the country polygons, draws the six map
// pictures and stores them in the picture store in one transaction, then replaces the map
// positions of the prefixes and squares in the map position file in one transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tools/mapmake/dcw_reader.h"
#include "tools/mapmake/map_pictures.h"
#include "tools/mapmake/map_positions.h"

namespace mapmake {

// Thinning of the country rings: about 1 km, well below a pixel of the finest map (8.5 km).
constexpr double kPointStepDeg = 0.01;

// Every country of the file that reaches one of the maps, thinned for drawing.
pc::Result<std::vector<Country>> LoadCountries(const std::string& dcw_path,
                                               ReadStats* stats = nullptr);

struct BuildOptions {
  std::string dcw_path = kDcwPath;
  std::string picture_store = "ZIM20107";
  std::string prefix_file = "ZIMPREF";
  std::string position_file = "ZIMPOS";
};

struct BuildReport {
  double read_s = 0;    // decoding the geographic data
  double draw_s = 0;    // drawing the six pictures
  double store_s = 0;   // encoding and storing them, and writing the positions
  size_t prefixes = 0;  // records of the prefix file
  size_t world_positions = 0, europe_positions = 0, square_positions = 0;
  size_t kept_positions = 0;  // positions of other pictures, left as they were
};

// The whole build. Nothing is written before the prefix file and the geographic data have
// been read; a failure of the position file after the pictures are stored says so. A failure
// the store reported carries its status (10310, 10315: a file in use).
pc::Status BuildMaps(const BuildOptions& options, BuildReport* report);

}  // namespace mapmake
