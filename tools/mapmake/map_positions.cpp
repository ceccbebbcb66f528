#include "tools/mapmake/map_positions.h"

#include "geo/locator.h"
#include "maps/station_layout.h"
#include "store/dos_file.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "tools/mapmake/map_pictures.h"
#include "tools/station/station_writer.h"

namespace mapmake {
namespace {

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// A walk longer than this meets a damaged index: no station file holds that many records.
constexpr size_t kMaxRecords = 1'000'000;

// The records of a keyed file in the order of its index 1, checked for the record length.
template <size_t Length, typename Record, typename Decode>
bool ReadAllRecords(const std::string& name, const char* description, Decode decode,
                    std::vector<Record>& out, std::vector<store::RecordRef>* refs,
                    std::string* error, int16_t* code) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) {
    if (code) *code = store::StoreError;
    if (store::IsInUse(store::StoreError)) return Fail(error, StationFileProblem(name, store::StoreError));
    if (store::StoreError != store::status::kFileNotFound &&
        !store::DosFileExists(store::DeriveFileNames(name).data)) {
      return Fail(error, StationFileProblem(name, kFileNotReadable));
    }
    return Fail(error, "the " + std::string(description) + " " + name + " cannot be opened: " +
                           store::StatusText(store::StoreError) + " (" +
                           std::to_string(store::StoreError) + ")");
  }
  bool ok = true;
  if (store::RecordLength(file) != int32_t(Length) || store::KeyCount(file) < 1) {
    ok = Fail(error, name + " is not a " + description + " (record length " +
                         std::to_string(store::RecordLength(file)) + "; needed " +
                         std::to_string(Length) + ")");
  }
  std::array<uint8_t, Length> bytes{};
  store::RecordRef ref = 0;
  std::string key;
  store::ResetKeyCursor(file, 1);
  for (store::NextKeyEntry(file, 1, ref, key); ok && store::StoreOk;
       store::NextKeyEntry(file, 1, ref, key)) {
    if (out.size() >= kMaxRecords) {
      ok = Fail(error, name + ": index 1 does not end");
      break;
    }
    store::ReadRecord(file, ref, bytes.data(), false);
    if (!store::StoreOk) {
      ok = Fail(error, name + ": record " + std::to_string(ref) + " cannot be read: " +
                           store::StatusText(store::StoreError));
      break;
    }
    out.push_back(decode(std::span<const uint8_t, Length>(bytes)));
    if (refs) refs->push_back(ref);
  }
  if (ok && store::StoreError != store::status::kEndOfIndex) {
    ok = Fail(error, name + ": index 1 cannot be read: " + store::StatusText(store::StoreError));
  }
  store::CloseKeyedFile(file);
  return ok;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<Pixel> LocatorPlace(MapKind kind, const std::string& locator) {
  const std::string prepared = PrepareLocator(locator);
  if (FirstBadLocatorPosition(prepared) != 0) return std::nullopt;
  const std::optional<GeoPosition> place = LocatorToPosition(prepared);
  if (!place) return std::nullopt;
  std::optional<Pixel> p = ProjectionOf(kind).Position(place->lat_deg, -place->lon_west_deg);
  // The map modes take X + Y <= 0 for "no position".
  if (p && p->x + p->y <= 0) return std::nullopt;
  return p;
}

std::vector<NamedPosition> MapPositions(const std::vector<PrefixRecord>& prefixes) {
  std::vector<NamedPosition> out;
  for (MapKind kind : {MapKind::World, MapKind::Europe}) {
    for (const PrefixRecord& rec : prefixes) {
      if (rec.Prefix.empty()) continue;
      if (const std::optional<Pixel> p = LocatorPlace(kind, rec.Locator)) {
        out.push_back({rec.Prefix + "/" + MapPictureName(kind), int16_t(p->x), int16_t(p->y)});
      }
    }
  }
  const MapProjection& grid = ProjectionOf(MapKind::LocatorField);
  for (int col = 0; col < LocatorGrid::kColumns; ++col) {
    for (int row = 0; row < LocatorGrid::kRows; ++row) {
      double lat = 0, lon = 0;
      SquareCentre(col, row, lat, lon);
      if (const std::optional<Pixel> p = grid.Position(lat, lon)) {
        out.push_back({station_layout::kLocatorFieldPrefix + SquareName(col, row),
                       int16_t(p->x), int16_t(p->y)});
      }
    }
  }
  return out;
}

bool IsMapBuildPosition(const std::string& name) {
  return name.starts_with(station_layout::kLocatorFieldPrefix) ||
         EndsWith(name, std::string("/") + MapPictureName(MapKind::World)) ||
         EndsWith(name, std::string("/") + MapPictureName(MapKind::Europe));
}

bool ReadPrefixFile(const std::string& name, std::vector<PrefixRecord>& out, std::string* error,
                    int16_t* code) {
  out.clear();
  if (code) *code = 0;
  return ReadAllRecords<prefix_layout::kLength, PrefixRecord>(
      name, "prefix file", DecodePrefixRecord, out, nullptr, error, code);
}

bool WriteMapPositions(const std::string& name, const std::vector<NamedPosition>& positions,
                       size_t* kept_out, std::string* error, int16_t* code) {
  if (kept_out) *kept_out = 0;
  if (code) *code = 0;
  StationFileUpdate file;
  if (!file.Open(StationFileKind::kMapPosition, name, error)) {
    if (code) *code = file.code();
    return false;
  }
  // The positions that are not ours stay; they are read while the file is held, so they are
  // the ones the replacement starts from.
  std::vector<MapPositionRecord> kept;
  if (!file.created()) {
    std::vector<MapPositionRecord> all;
    if (!ReadAllRecords<position_layout::kLength, MapPositionRecord>(
            file.held_name(), "map position file", DecodeMapPosition, all, nullptr, error, code)) {
      if (error) *error += "; the file is unchanged";
      return false;
    }
    for (const MapPositionRecord& rec : all) {
      if (!IsMapBuildPosition(rec.PositionName)) kept.push_back(rec);
    }
  }
  const auto fill = [&](store::KeyedFileWriter& w) -> int16_t {
    for (const MapPositionRecord& rec : kept) {
      if (int16_t code = AddMapPosition(w, rec)) return code;
    }
    for (const NamedPosition& p : positions) {
      MapPositionRecord rec;
      rec.PositionName = p.name;
      rec.X = p.x;
      rec.Y = p.y;
      if (int16_t code = AddMapPosition(w, rec)) return code;
    }
    return 0;
  };
  std::string text;
  const int16_t fill_code = ReplaceStationContents(file, fill, &text);
  std::string note;
  if (!file.Finish(fill_code, &text, &note)) {
    if (code) *code = file.code();
    if (error) *error = text;
    return false;
  }
  if (!note.empty()) {
    if (error) *error = note + "; the new positions are in place";
    return false;
  }
  if (kept_out) *kept_out = kept.size();
  return true;
}

}  // namespace mapmake
