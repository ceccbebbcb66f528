/*
 * Reads the countries, draws the pictures, encodes them and hands them to the picture store,
 * timing the stages. The store is called last, after every picture has been encoded, so a failure
 * in reading or encoding leaves the stored pictures as they were.
 */
#include "tools/maps/map_build.h"

#include <chrono>

#include "display/picture_store.h"

namespace mapmake {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool LoadCountries(const std::string& dcw_path, std::vector<Country>& countries,
                   std::string* error, ReadStats* stats) {
  countries.clear();
  ReadOptions options;
  options.min_step_deg = kPointStepDeg;
  return ReadCountries(
      dcw_path, options,
      [&](Country&& c) {
        countries.push_back(std::move(c));
        return true;
      },
      error, stats);
}

bool BuildMapPictures(const std::string& dcw_path, const std::string& store_name,
                      std::string* error, BuildTimes* times) {
  BuildTimes t;
  auto start = std::chrono::steady_clock::now();
  std::vector<Country> countries;
  if (!LoadCountries(dcw_path, countries, error)) return false;
  t.read_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  const std::vector<MapPicture> pictures = DrawAllMaps(countries);
  t.draw_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  std::vector<PictureFile> files;
  for (const MapPicture& p : pictures) {
    // The entry is added first so that the encoder can write straight into its buffer. On failure
    // the picture's name is put before the encoder's message.
    files.push_back({p.name, {}});
    if (!pcx::EncodePcx16(p.picture, files.back().pcx_file, error)) {
      if (error) *error = p.name + ": " + *error;
      return false;
    }
  }
  if (!ReplacePictures(store_name, files, nullptr, error)) return false;
  t.store_s = SecondsSince(start);
  // Set only on success; after a failure the caller's times are unchanged.
  if (times) *times = t;
  return true;
}

}  // namespace mapmake
