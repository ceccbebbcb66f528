// Station files at the size of a real log, in a fresh temporary folder:
//
//   station_bench [CONTACTS]     (default 20 000)
//
// Prints the time to fill an empty log file with CONTACTS contacts (12 index entries each) in one
// transaction, to replace that whole contents in one transaction, the band walk of the locator
// map over key 12 (seek, then a step and a read per contact), and 10 000 country seeks on key 5.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "maps/station_files.h"
#include "platform/heap.h"
#include "store/store.h"
#include "tools/station/station_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

const char* const kCountries[] = {"GERMANY", "ITALY",   "FRANCE", "ENGLAND", "SPAIN",
                                  "POLAND",  "AUSTRIA", "USA",    "JAPAN",   "BRAZIL"};
const double kFrequencies[] = {1.84, 3.7, 7.05, 14.2, 21.3, 28.5, 50.1, 144.3, 432.2, 1296.2};

StationFill Contacts(int count, uint32_t seed) {
  return [count, seed](store::KeyedFileWriter& w) -> int16_t {
    std::mt19937 random(seed);
    LogRecord own;
    own.Number = 1;
    own.Call = "DL1OWN";
    own.OwnLocator = "JO31LL";
    if (int16_t code = AddLogRecord(w, own)) return code;
    for (int i = 2; i <= count; ++i) {
      LogRecord r;
      r.Number = i;
      r.Call = "DL" + std::to_string(random() % 10) + "ABC/P";
      r.Locator = std::string{char('A' + random() % 18), char('A' + random() % 18),
                              char('0' + random() % 10), char('0' + random() % 10)};
      r.Country = kCountries[random() % 10];
      r.Date = 150000 + int32_t(random() % 3000);
      r.Time = int32_t(random() % 86400);
      r.Frequency = kFrequencies[random() % 10];
      if (int16_t code = AddLogRecord(w, r)) return code;
    }
    return 0;
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int contacts = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zim_station_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::current_path(pattern);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);

  auto start = Clock::now();
  if (const pc::Status filled = ReplaceStationFile(StationFileKind::kLog, Contacts(contacts, 1));
      !filled.ok()) {
    std::fprintf(stderr, "station_bench: %s\n", filled.message().c_str());
    return 1;
  }
  std::printf("fill     %6d contacts in one transaction: %.2f s\n", contacts, Seconds(start));
  start = Clock::now();
  if (const pc::Status filled = ReplaceStationFile(StationFileKind::kLog, Contacts(contacts, 2));
      !filled.ok()) {
    std::fprintf(stderr, "station_bench: %s\n", filled.message().c_str());
    return 1;
  }
  std::printf(
      "replace  %6d contacts in one transaction: %.2f s (ZIMLOG.DAT %.1f MB, .DIX %.1f MB)\n",
      contacts, Seconds(start), std::filesystem::file_size("ZIMLOG.DAT") / 1e6,
      std::filesystem::file_size("ZIMLOG.DIX") / 1e6);

  OpenStationFiles();  // the prefix and position files are missing; only the log is used
  start = Clock::now();
  store::RecordRef ref = 0;
  int visited = 0;
  LogRecord log;
  for (SeekLogEntry(12, "  2", ref); ref > 0; StepLogEntry(12, ref, log, false)) {
    ReadLogRecord(ref, log);
    ++visited;
  }
  std::printf("band walk from \"  2\": %d contacts read in %.3f s\n", visited, Seconds(start));
  start = Clock::now();
  for (int i = 0; i < 10000; ++i) SeekLogEntry(5, kCountries[i % 10], ref);
  std::printf("10000 country seeks on key 5: %.3f s\n", Seconds(start));
  CloseStationFiles();
  store::StoreShutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(pattern);
  return 0;
}
