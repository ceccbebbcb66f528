/*
 * Builds the map pictures and map positions from the prefix file and the country polygons.
 * BuildMaps reads both inputs first, then draws, encodes and stores the pictures, and writes the
 * positions last, timing the stages into a report. Pictures and positions are stored in separate
 * steps, so a failure in the second leaves the new pictures in place.
 */
#include "tools/mapmake/map_build.h"

#include <chrono>

#include "tools/pictures/stored_pictures.h"

namespace mapmake {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

pc::Result<std::vector<Country>> LoadCountries(const std::string& dcw_path, ReadStats* stats) {
  std::vector<Country> countries;
  // The box keeps its defaults; only the thinning is set. If the read fails midway, the countries
  // gathered so far are discarded.
  ReadOptions options;
  options.min_step_deg = kPointStepDeg;
  const pc::Status read = ReadCountries(
      dcw_path, options, [&](Country&& c) { countries.push_back(std::move(c)); }, stats);
  if (!read.ok()) return read;
  return countries;
}

pc::Status BuildMaps(const BuildOptions& o, BuildReport* report_out) {
  BuildReport report;
  const pc::Result<std::vector<PrefixRecord>> prefixes = ReadPrefixFile(o.prefix_file);
  if (!prefixes.ok()) {
    if (report_out) *report_out = report;
    return prefixes.status();
  }
  report.prefixes = prefixes->size();

  auto start = std::chrono::steady_clock::now();
  const pc::Result<std::vector<Country>> countries = LoadCountries(o.dcw_path);
  if (!countries.ok()) return countries.status();
  report.read_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  const std::vector<MapPicture> pictures = DrawAllMaps(*countries);
  const std::vector<NamedPosition> positions = MapPositions(*prefixes);
  report.draw_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  // All pictures are encoded before the store is touched, so an encoding failure changes nothing
  // there.
  std::vector<PictureFile> files;
  for (const MapPicture& p : pictures) {
    pc::Result<std::vector<uint8_t>> encoded = pcx::EncodePcx16(p.picture);
    if (!encoded.ok()) return pc::Failure(p.name + ": " + encoded.status().message());
    files.push_back({p.name, std::move(encoded).value()});
  }
  if (const pc::Status stored = ReplacePictures(o.picture_store, files, nullptr); !stored.ok()) {
    if (report_out) *report_out = report;
    return stored;
  }
  if (const pc::Status written =
          WriteMapPositions(o.position_file, positions, &report.kept_positions);
      !written.ok()) {
    if (report_out) *report_out = report;
    return pc::Failure(written.message() + " (the pictures are stored, the positions are not)",
                       written.code());
  }
  report.store_s = SecondsSince(start);
  for (const NamedPosition& p : positions) {
    // This literal must match MapPictureName for the locator map. A name that fits neither test
    // counts as Europe, so a further kind of position would need its own branch.
    if (p.name.starts_with("LOC-FELD/")) {
      ++report.square_positions;
    } else if (p.name.ends_with(std::string("/") + MapPictureName(MapKind::World))) {
      ++report.world_positions;
    } else {
      ++report.europe_positions;
    }
  }
  if (report_out) *report_out = report;
  return pc::Status();
}

}  // namespace mapmake
