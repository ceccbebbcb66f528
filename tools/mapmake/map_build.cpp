#include "tools/mapmake/map_build.h"

#include <chrono>

#include "tools/pictures/stored_pictures.h"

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

bool BuildMaps(const BuildOptions& o, BuildReport* report_out, std::string* error) {
  BuildReport report;
  std::vector<PrefixRecord> prefixes;
  if (!ReadPrefixFile(o.prefix_file, prefixes, error, &report.store_code)) {
    if (report_out) *report_out = report;
    return false;
  }
  report.prefixes = prefixes.size();

  auto start = std::chrono::steady_clock::now();
  std::vector<Country> countries;
  if (!LoadCountries(o.dcw_path, countries, error)) return false;
  report.read_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  const std::vector<MapPicture> pictures = DrawAllMaps(countries);
  const std::vector<NamedPosition> positions = MapPositions(prefixes);
  report.draw_s = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  std::vector<PictureFile> files;
  for (const MapPicture& p : pictures) {
    pc::Result<std::vector<uint8_t>> encoded = pcx::EncodePcx16(p.picture);
    if (!encoded.ok()) {
      if (error) *error = p.name + ": " + encoded.status().message();
      return false;
    }
    files.push_back({p.name, std::move(encoded).value()});
  }
  if (const pc::Status stored = ReplacePictures(o.picture_store, files, nullptr); !stored.ok()) {
    if (error) *error = stored.message();
    report.store_code = int16_t(stored.code());
    if (report_out) *report_out = report;
    return false;
  }
  if (!WriteMapPositions(o.position_file, positions, &report.kept_positions, error,
                         &report.store_code)) {
    if (error) *error += " (the pictures are stored, the positions are not)";
    if (report_out) *report_out = report;
    return false;
  }
  report.store_s = SecondsSince(start);
  for (const NamedPosition& p : positions) {
    if (p.name.starts_with("LOC-FELD/")) {
      ++report.square_positions;
    } else if (p.name.ends_with(std::string("/") + MapPictureName(MapKind::World))) {
      ++report.world_positions;
    } else {
      ++report.europe_positions;
    }
  }
  if (report_out) *report_out = report;
  return true;
}

}  // namespace mapmake
