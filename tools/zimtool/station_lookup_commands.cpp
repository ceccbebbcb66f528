// zimtool station look-ups, for the operator who wants an answer without the map:
//
//   station lookup CALL [--cty FILE]   the entity of CALL (name, Country text, continent, zones),
//                                      its locator, distance and bearing from the own locator of
//                                      the log, and the first and the number of contacts with it
//   station log [--band BAND] [--country COUNTRY]
//                                      contacts, one a line: by country (index 5, in time order),
//                                      by band (index 12, in order of the squares) or all of them
//                                      (index 3, in time order)
//   station worked BAND                the squares worked on BAND with their numbers of contacts,
//                                      from the walk the locator field map makes on index 12
//
// BAND is an ADIF band name (20m, 70cm) or the band's number of metres (20, 70); COUNTRY an
// entity's name or Country text in any case ("germany", "Fed. Rep. of Germany") or a call or
// prefix whose entity is meant (country_query.h; --cty for the country file). A name the file
// does not know is refused with the nearest names.
// The log file is read read-only through the map modes' access module.
#include <cstdio>
#include <iostream>
#include <string>

#include "geo/distance.h"
#include "geo/locator.h"
#include "maps/log_keys.h"
#include "maps/station_files.h"
#include "maps/station_layout.h"
#include "platform/dates.h"
#include "store/dos_file.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "tools/station/adif_contact.h"
#include "tools/station/call_entity.h"
#include "tools/station/country_names.h"
#include "tools/station/country_query.h"
#include "tools/station/position_locator.h"
#include "tools/station/station_writer.h"
#include "tools/station/text_cp437.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/station_command_support.h"
#include "tools/zimtool/station_data_commands.h"

namespace zimtool {
namespace {

// Opens ZIMLOG read-only into the log module's handle; closes it at the end of the scope.
class OpenLog {
 public:
  OpenLog() {
    const StationFileLayout& layout = LayoutOf(StationFileKind::kLog);
    store::OpenKeyedFile(LogFile, layout.name, store::kReadOnly, store::kNotReadOnly2,
                         store::kNoJournal, store::kNotShared);
    if (!store::StoreOk) {
      const int16_t code = store::StoreError;
      // Only a log that is not there is one the import makes; any other is left as it is.
      const std::string name = layout.name;
      std::string problem;
      if (code == store::status::kFileNotFound) {
        problem = name + ": " + store::StatusText(code) + " (zimtool station import-adif makes it)";
      } else if (store::IsInUse(code)) {
        problem = StationFileProblem(name, code);
      } else if (!store::DosFileExists(store::DeriveFileNames(name).data)) {
        problem = StationFileProblem(name, kFileNotReadable);
      } else {
        problem = name + ": " + store::StatusText(code) + " (" + std::to_string(code) + ")";
      }
      status_ = pc::Failure(problem, code);
      LogFile = nullptr;
    } else if (store::RecordLength(LogFile) != layout.record_length ||
               store::KeyCount(LogFile) < layout.keys_needed) {
      status_ = pc::Failure(std::string(layout.name) + " is not a log file");
      store::CloseKeyedFile(LogFile);
      LogFile = nullptr;
    }
  }
  ~OpenLog() {
    if (LogFile != nullptr) store::CloseKeyedFile(LogFile);
    LogFile = nullptr;
  }
  // Ok when the log is open; else why not, its code the store's status where it gave one (for
  // Refuse: exit code 3 when another program has the log).
  const pc::Status& status() const { return status_; }
  bool InUse() const { return store::IsInUse(int16_t(status_.code())); }

 private:
  pc::Status status_;
};

std::string OwnLocator() {
  LogRecord own;
  ReadLogRecord(1, own);
  return own.OwnLocator;
}

// Visits the log's entries of index `key_no` from the first not less than `from`, while `more`
// says the record still belongs to the walk; record 1 (the own station) is passed over.
template <typename More, typename Each>
void Walk(int16_t key_no, const std::string& from, More more, Each each) {
  store::RecordRef ref = 0;
  LogRecord rec;
  for (SeekLogEntry(key_no, from, ref); ref > 0; StepLogEntry(key_no, ref, rec, false)) {
    ReadLogRecord(ref, rec);
    if (!more(rec)) break;
    if (ref != 1) each(rec);
  }
}

std::string ContactLine(const LogRecord& rec) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %s  %-14s %-8s %10.4f  %-12s %s",
                pc::FormatDate(rec.Date, "dd.mm.yy").c_str(),
                pc::FormatTime(rec.Time, "hh:mm").c_str(), rec.Call.c_str(), rec.Locator.c_str(),
                rec.Frequency, rec.Country.c_str(), rec.InfoText.c_str());
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return station::FromCp437(text);
}

// The key-12 label of BAND ("20m", "70cm", "20", "70"), or "" when it names no band.
std::string BandLabelOf(const std::string& band) {
  if (const auto edge = station::BandLowerEdgeMhz(band)) {
    return BandOfFrequency(*edge) != 0 ? BandLabel(*edge) : "";
  }
  for (const AmateurBand& b : kAmateurBands) {
    if (band == std::to_string(b.metres)) return b.label;
  }
  return "";
}

int Lookup(const Args& args) {
  const pc::Result<Options> options = ParseOptions(args, {"cty"});
  if (!options.ok()) return UsageError(options.status().message());
  if (options->positional.size() != 1) return UsageError("station lookup needs one CALL");
  const std::string& call = options->positional[0];
  const pc::Result<station::CtyFile> read =
      ReadCty(options->Get("cty").value_or(station::kDebianCtyPath));
  if (!read.ok()) return Refuse(read.status().message());
  const station::CtyFile& cty = *read;
  const station::CallEntityRules rules(cty);
  const auto match = rules.Find(call);
  if (!match) return Refuse("\"" + call + "\" belongs to no entity of the country file");
  const station::CtyEntity& entity = cty.entities[match->entity];
  const station::EntityValues values = rules.ValuesOf(*match);
  std::vector<std::string> names;
  for (const auto& e : cty.entities) names.push_back(e.name);
  const std::string country = station::CountryTexts(names)[match->entity];
  const std::string locator =
      station::LocatorOfPosition(values.position.latitude_deg, values.position.longitude_deg);

  std::cout << station::AsciiUpper(call) << ": " << entity.name << " (\"" << country << "\", "
            << station::HowMatched(*match) << ")\n"
            << "continent " << values.continent << ", CQ zone " << values.cq_zone << ", ITU zone "
            << values.itu_zone << "\n"
            << "locator " << locator << "\n";

  EngineScope engine;
  if (!engine.ok()) return 1;
  OpenLog log;
  if (log.InUse()) return Refuse(log.status());
  if (!log.status().ok()) {
    std::cout << "no log: " << log.status().message() << "\n";
    return 0;
  }
  const std::string own = OwnLocator();
  const DistanceBearing db = DistanceAndBearing(PrepareLocator(own), locator);
  if (db.computed) {
    char line[120];
    std::snprintf(line, sizeof line, "from %s: %.0f km, bearing %.0f degrees\n", own.c_str(),
                  db.distance_km, db.bearing_deg);
    std::cout << line;
  } else {
    std::cout << "no distance: the own locator \"" << own << "\" of the log is no locator\n";
  }
  size_t count = 0;
  LogRecord first;
  Walk(
      5, country, [&](const LogRecord& r) { return r.Country == country; },
      [&](const LogRecord& r) {
        if (count++ == 0) first = r;
      });
  std::cout << "contacts: " << count;
  if (count > 0) std::cout << ", the first: " << ContactLine(first);
  std::cout << "\n";
  return 0;
}

int Log(const Args& args) {
  const pc::Result<Options> options = ParseOptions(args, {"band", "country", "cty"});
  if (!options.ok()) return UsageError(options.status().message());
  if (!options->positional.empty()) return UsageError("station log takes only options");
  std::string label;
  if (const auto band = options->Get("band")) {
    label = BandLabelOf(*band);
    if (label.empty()) return UsageError("\"" + *band + "\" is no band of the band table");
  }
  std::optional<std::string> country = options->Get("country");
  EngineScope engine;
  if (!engine.ok()) return 1;
  OpenLog log;
  if (!log.status().ok()) return Refuse(log.status());
  if (country) {
    // A Country text exactly as the log holds it; else the entity of a name, call or prefix.
    store::RecordRef ref = 0;
    LogRecord rec;
    SeekLogEntry(9, *country, ref);
    if (ref > 0) ReadLogRecord(ref, rec);
    if (ref == 0 || rec.Country != *country) {
      const std::string cty_path = options->Get("cty").value_or(station::kDebianCtyPath);
      const pc::Result<station::CtyFile> read = ReadCty(cty_path);
      if (!read.ok()) {
        return Refuse(read.status().message() +
                      " (the countries are named by it; give --cty FILE)");
      }
      const station::CtyFile& cty = *read;
      const station::CountryQuery query(cty);
      std::optional<size_t> entity = query.ByName(*country);
      if (!entity && query.LooksLikeCall(*country)) {
        const station::CallEntityRules rules(cty);
        const auto match = rules.Find(*country);
        if (!match) {
          return Refuse("\"" + *country + "\" belongs to no entity of " + cty_path);
        }
        entity = match->entity;
      }
      if (!entity) {
        std::string nearest;
        for (const size_t i : query.Nearest(*country, 5)) {
          nearest += (nearest.empty() ? "" : ", ") + cty.entities[i].name;
          if (query.texts()[i] != cty.entities[i].name) nearest += " (" + query.texts()[i] + ")";
        }
        return Refuse("\"" + *country + "\" names no entity of " + cty_path +
                      " (a name, its Country text, a call or a prefix); the nearest: " + nearest);
      }
      country = query.texts()[*entity];
    }
  }
  size_t count = 0;
  const auto print = [&](const LogRecord& r) {
    if (!label.empty() && BandLabel(r.Frequency) != label) return;
    std::cout << ContactLine(r) << "\n";
    ++count;
  };
  if (country) {
    Walk(
        5, *country, [&](const LogRecord& r) { return r.Country == *country; }, print);
  } else if (!label.empty()) {
    Walk(
        12, label, [&](const LogRecord& r) { return BandLabel(r.Frequency) == label; }, print);
  } else {
    Walk(
        3, "", [](const LogRecord&) { return true; }, print);
  }
  std::cout << count << (count == 1 ? " contact\n" : " contacts\n");
  return 0;
}

int Worked(const Args& args) {
  if (args.size() != 1) return UsageError("station worked needs one BAND");
  const std::string label = BandLabelOf(args[0]);
  if (label.empty()) return UsageError("\"" + args[0] + "\" is no band of the band table");
  EngineScope engine;
  if (!engine.ok()) return 1;
  OpenLog log;
  if (!log.status().ok()) return Refuse(log.status());
  std::string square;
  size_t contacts = 0, squares = 0;
  const auto flush = [&] {
    if (contacts > 0) std::cout << square << " " << contacts << "\n";
  };
  Walk(
      12, label, [&](const LogRecord& r) { return LogKeyText(r, 12).substr(0, 3) == label; },
      [&](const LogRecord& r) {
        if (r.Locator.size() < 4) return;  // no square to mark
        const std::string s = r.Locator.substr(0, 4);
        if (s != square) {
          flush();
          square = s;
          contacts = 0;
          ++squares;
        }
        ++contacts;
      });
  flush();
  std::cout << squares << (squares == 1 ? " square" : " squares") << " worked on " << args[0]
            << "\n";
  return 0;
}

}  // namespace

int RunStationLookupCommand(const Args& args) {
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "lookup") return Lookup(rest);
  if (args[0] == "log") return Log(rest);
  if (args[0] == "worked") return Worked(rest);
  return -1;
}

}  // namespace zimtool
