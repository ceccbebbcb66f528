/*
 * Works out where prefixes and locator squares lie on the map pictures and stores those points in
 * the map position file. Prefix records are read in index order, each locator becomes a pixel
 * through the projection of the map, and the result is a list of named points. Writing opens the
 * file for update first, then reads the positions to keep, then replaces the contents with the
 * kept ones followed by the new ones. The name test decides what is kept, so it has to recognise
 * each name that the list builder makes.
 */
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

// A walk longer than this meets a damaged index: no station file holds that many records.
constexpr size_t kMaxRecords = 1'000'000;

// The records of a keyed file in the order of its index 1, checked for the record length.
// A failure to open the file carries the store's status.
template <size_t Length, typename Record, typename Decode>
pc::Result<std::vector<Record>> ReadAllRecords(const std::string& name, const char* description,
                                               Decode decode) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) {
    const int16_t code = store::StoreError;
    if (store::IsInUse(code)) return pc::Failure(StationFileProblem(name, code), code);
    if (code != store::status::kFileNotFound &&
        !store::DosFileExists(store::DeriveFileNames(name).data)) {
      return pc::Failure(StationFileProblem(name, kFileNotReadable), code);
    }
    return pc::Failure("the " + std::string(description) + " " + name + " cannot be opened: " +
                           store::StatusText(code) + " (" + std::to_string(code) + ")",
                       code);
  }
  std::vector<Record> out;
  // From here on a failure is put in ok instead of being returned, so that control still reaches
  // CloseKeyedFile below. With a wrong record length the loop body is not entered and nothing is
  // decoded.
  pc::Status ok;
  if (store::RecordLength(file) != int32_t(Length) || store::KeyCount(file) < 1) {
    ok = pc::Failure(name + " is not a " + description + " (record length " +
                     std::to_string(store::RecordLength(file)) + "; needed " +
                     std::to_string(Length) + ")");
  }
  std::array<uint8_t, Length> bytes{};
  store::RecordRef ref = 0;
  std::string key;
  store::ResetKeyCursor(file, 1);
  for (store::NextKeyEntry(file, 1, ref, key); ok.ok() && store::StoreOk;
       store::NextKeyEntry(file, 1, ref, key)) {
    // Tested before the append, so exactly 1,000,000 records still pass and the next entry fails.
    // Without the limit an index that runs in a circle would fill the memory.
    if (out.size() >= kMaxRecords) {
      ok = pc::Failure(name + ": index 1 does not end");
      break;
    }
    store::ReadRecord(file, ref, bytes.data(), false);
    if (!store::StoreOk) {
      ok = pc::Failure(name + ": record " + std::to_string(ref) +
                       " cannot be read: " + store::StatusText(store::StoreError));
      break;
    }
    // The buffer is overwritten by the next record, so decode must copy what it needs and not keep
    // the span.
    out.push_back(decode(std::span<const uint8_t, Length>(bytes)));
  }
  // The walk ends when StoreOk is false after NextKeyEntry, at the end of the index as well as on
  // an error; only the end code means that the list is whole. ok is tested first because after a
  // break StoreError can come from another call.
  if (ok.ok() && store::StoreError != store::status::kEndOfIndex) {
    ok = pc::Failure(name + ": index 1 cannot be read: " + store::StatusText(store::StoreError));
  }
  store::CloseKeyedFile(file);
  if (!ok.ok()) return ok;
  return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The locator code gives longitude positive west and the projection takes it positive east, hence
// the minus sign: 7 degrees east arrives as -7 and goes on as 7. Since the map area starts at 0,
// 0, the sum test at the end drops just that corner pixel.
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
        // Position returns a point inside the map area, at most 639 by 479, so the narrowing to
        // int16_t loses nothing.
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
        out.push_back({station_layout::kLocatorFieldPrefix + SquareName(col, row), int16_t(p->x),
                       int16_t(p->y)});
      }
    }
  }
  return out;
}

// The slash belongs to the test: a name that merely ends in the picture name is not ours. A new
// form of name in MapPositions has to be added here too, or a rebuild keeps the old entry and adds
// the new one beside it.
bool IsMapBuildPosition(const std::string& name) {
  return name.starts_with(station_layout::kLocatorFieldPrefix) ||
         EndsWith(name, std::string("/") + MapPictureName(MapKind::World)) ||
         EndsWith(name, std::string("/") + MapPictureName(MapKind::Europe));
}

pc::Result<std::vector<PrefixRecord>> ReadPrefixFile(const std::string& name) {
  return ReadAllRecords<prefix_layout::kLength, PrefixRecord>(name, "prefix file",
                                                              DecodePrefixRecord);
}

pc::Status WriteMapPositions(const std::string& name, const std::vector<NamedPosition>& positions,
                             size_t* kept_out) {
  if (kept_out) *kept_out = 0;
  StationFileUpdate file;
  if (pc::Status opened = file.Open(StationFileKind::kMapPosition, name); !opened.ok()) {
    return opened;
  }
  // The positions that are not ours stay; they are read while the file is held, so they are
  // the ones the replacement starts from.
  std::vector<MapPositionRecord> kept;
  if (!file.created()) {
    const pc::Result<std::vector<MapPositionRecord>> all =
        ReadAllRecords<position_layout::kLength, MapPositionRecord>(
            file.held_name(), "map position file", DecodeMapPosition);
    if (!all.ok()) {
      return pc::Failure(all.status().message() + "; the file is unchanged", all.status().code());
    }
    for (const MapPositionRecord& rec : *all) {
      if (!IsMapBuildPosition(rec.PositionName)) kept.push_back(rec);
    }
  }
  // Stops at the first nonzero code from AddMapPosition and returns it; 0 means that everything
  // went in.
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
  std::string note;
  const pc::Status finished = file.Finish(ReplaceStationContents(file, fill),
                                          [&note](const std::string& line) { note = line; });
  if (!finished.ok()) return finished;
  // A note from Finish makes the result a failure although the positions are stored; kept_out is
  // then still 0.
  if (!note.empty()) return pc::Failure(note + "; the new positions are in place");
  if (kept_out) *kept_out = kept.size();
  return pc::Status();
}

}  // namespace mapmake
