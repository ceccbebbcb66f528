#pragma once
// The countries of a map as a picture of country numbers: 0 where no country is (sea), n for
// the n-th country painted. The pictures are coloured from it, and its neighbourhoods give the
// borders and coastlines.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapmake/dcw_reader.h"
#include "tools/mapmake/projection.h"

namespace mapmake {

class CountryRaster {
 public:
  CountryRaster(int width, int height)
      : width_(width), height_(height), ids_(size_t(width) * height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  uint16_t At(int x, int y) const { return ids_[size_t(y) * width_ + x]; }
  // The country number at (x, y), 0 outside the picture.
  uint16_t AtOrSea(int x, int y) const {
    return x < 0 || y < 0 || x >= width_ || y >= height_ ? 0 : At(x, y);
  }
  // The code of country number `id` (1-based).
  const std::string& CodeOf(uint16_t id) const { return codes_[id - 1]; }
  size_t CountryCount() const { return codes_.size(); }

  // Paints one country from its rings in picture points: the pixels whose centre lies inside
  // an odd number of its rings (so holes stay free), and the pixel of every vertex of its outer
  // rings, so that islands smaller than a pixel still show. `wrap_px` > 0 paints the country
  // again shifted by that many pixels either way where it runs over the picture's sides.
  void Paint(const std::string& code, const std::vector<std::vector<PixelPoint>>& rings,
             const std::vector<bool>& holes, double wrap_px);

 private:
  void Set(int x, int y, uint16_t id) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) ids_[size_t(y) * width_ + x] = id;
  }
  int width_, height_;
  std::vector<uint16_t> ids_;
  std::vector<std::string> codes_;
  std::vector<std::vector<double>> crossings_;  // per row, reused between countries
};

// Paints every country that reaches the map, through the map's projection.
CountryRaster RasteriseCountries(MapKind kind, const std::vector<Country>& countries);

// The geographic box a map shows, with a margin (for choosing the countries to read).
void GeographicBoundsOf(MapKind kind, ReadOptions& options);

}  // namespace mapmake
