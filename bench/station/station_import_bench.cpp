// How long the station imports take, beside the time the same machine takes to parse the same
// input into memory only (the limit any import is measured against):
//
//   cty.dat   ParseCty                      vs  ImportCty into a new prefix file
//   ADIF      ParseAdif + ContactFromFields  vs  ImportAdif into a new log file (12 indexes)
//
//   bench_station_import [CONTACTS] [CTY]    (defaults: 100000 and Debian's cty.dat)
//   bench_station_import --write-adif FILE CONTACTS   the generated log as a file, for zimtool
//   bench_station_import --parse-adif FILE            the parse alone of a file, for its memory
//
// (bench/station/import_memory.sh runs the last two and `zimtool station import-adif` under
// /usr/bin/time -v: the peak memory of the import beside the parse's.)
//
// The ADIF log is generated: calls of many entities, eight bands, four years, locators, names
// and reports, about 250 bytes a contact. Each step is timed three times and its best time
// counts; the log import runs once on the threads the platform gives it and once on one.
// Prints one line per step and RATIO lines last (import time / parse time; the target for the
// log is at most 3, with the threads).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/workers.h"
#include "store/store.h"
#include "tools/station/adif.h"
#include "tools/station/adif_contact.h"
#include "tools/station/cty_file.h"
#include "tools/station/station_import.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process, which other programs on a busy machine disturb less than the
// wall clock.
double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

std::string Field(const char* name, const std::string& data) {
  return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data + " ";
}

std::string GeneratedLog(size_t contacts) {
  static const char* const kPrefixes[] = {
      "DL", "G",  "F",  "I",  "EA", "SP", "OH",  "OK", "HA", "YO", "K",   "W",  "N",  "VE", "PY",
      "LU", "JA", "VK", "ZL", "ZS", "UA", "UA9", "BV", "VU", "4X", "KH6", "CE", "XE", "9A"};
  static const char* const kFreqs[] = {"3.550",  "7.020",  "14.074",  "21.280",
                                       "28.450", "50.313", "144.300", "432.200"};
  static const char* const kModes[] = {"CW", "SSB", "FT8"};
  std::mt19937 rng(7);
  std::string out = Field("ADIF_VER", "3.1.4") + Field("MY_GRIDSQUARE", "JO31LL") + "<EOH>\n";
  out.reserve(contacts * 260);
  for (size_t i = 0; i < contacts; ++i) {
    const std::string call = std::string(kPrefixes[rng() % std::size(kPrefixes)]) +
                             std::to_string(rng() % 10) + char('A' + rng() % 26) +
                             char('A' + rng() % 26) + char('A' + rng() % 26);
    char date[16], time[16], grid[8];
    std::snprintf(date, sizeof date, "%04u%02u%02u", 2020 + unsigned(rng() % 4),
                  1 + unsigned(rng() % 12), 1 + unsigned(rng() % 28));
    std::snprintf(time, sizeof time, "%02u%02u%02u", unsigned(rng() % 24), unsigned(rng() % 60),
                  unsigned(rng() % 60));
    std::snprintf(grid, sizeof grid, "%c%c%u%u%c%c", char('A' + rng() % 18), char('A' + rng() % 18),
                  unsigned(rng() % 10), unsigned(rng() % 10), char('A' + rng() % 24),
                  char('A' + rng() % 24));
    out += Field("CALL", call) + Field("QSO_DATE", date) + Field("TIME_ON", time) +
           Field("FREQ", kFreqs[rng() % std::size(kFreqs)]) +
           Field("MODE", kModes[rng() % std::size(kModes)]) + Field("RST_SENT", "599") +
           Field("RST_RCVD", "579") + Field("GRIDSQUARE", grid) + Field("NAME", "Operator") +
           Field("COMMENT", "generated contact " + std::to_string(i)) +
           Field("QSL_RCVD", rng() % 3 == 0 ? "Y" : "N") + "<EOR>\n";
  }
  return out;
}

// Reads `path` whole and parses it into contacts in memory, as the parse step below does:
// /usr/bin/time -v of this gives the parse's peak memory beside an import's.
int ParseFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "bench_station_import: cannot read %s\n", path);
    return 1;
  }
  const std::string adif = text.str();
  std::vector<station::Contact> parsed;
  std::vector<station::AdifField> header;
  (void)station::ParseAdif(adif, header, [&](const station::AdifRecord& r) {
    station::Contact c;
    if (station::ContactFromFields(r.fields, c).ok()) parsed.push_back(std::move(c));
  });
  std::printf("%zu contacts parsed\n", parsed.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write-adif") {
    std::ofstream out(argv[2], std::ios::binary);
    out << GeneratedLog(std::strtoul(argv[3], nullptr, 10));
    return out ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--parse-adif") return ParseFile(argv[2]);
  const size_t contacts = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::string cty_path = argc > 2 ? argv[2] : station::kDebianCtyPath;
  std::ifstream in(cty_path, std::ios::binary);
  std::stringstream cty_text;
  cty_text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "bench_station_import: cannot read %s\n", cty_path.c_str());
    return 1;
  }

  std::string pattern = (fs::temp_directory_path() / "zim_station_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);

  auto start = Clock::now();
  pc::Result<station::CtyFile> parsed = station::ParseCty(cty_text.str());
  if (!parsed.ok()) {
    std::fprintf(stderr, "bench_station_import: %s\n", parsed.status().message().c_str());
    return 1;
  }
  const station::CtyFile cty = std::move(parsed).value();
  const double cty_parse_s = SecondsSince(start);
  start = Clock::now();
  const pc::Result<station::CtyImportResult> cty_result = station::ImportCty(cty);
  if (!cty_result.ok()) {
    std::fprintf(stderr, "bench_station_import: %s\n", cty_result.status().message().c_str());
    return 1;
  }
  const double cty_import_s = SecondsSince(start);
  std::printf("cty.dat: %zu entities, %zu aliases: parse %.1f ms, import of %zu prefixes %.1f ms\n",
              cty.entities.size(), cty.alias_count, cty_parse_s * 1e3, cty_result->counts.imported,
              cty_import_s * 1e3);

  // The best of three runs of each, on a fresh log each time; the import once on all the
  // processors the platform gives it and once on one.
  const std::string adif = GeneratedLog(contacts);
  constexpr int kRuns = 3;
  double parse_s = 1e9, parse_cpu = 1e9;
  size_t parsed_count = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start_run = Clock::now();
    const double cpu_run = CpuSeconds();
    std::vector<station::Contact> parsed;
    parsed.reserve(contacts);
    std::vector<station::AdifField> header;
    (void)station::ParseAdif(adif, header, [&](const station::AdifRecord& r) {
      station::Contact c;
      if (station::ContactFromFields(r.fields, c).ok()) parsed.push_back(std::move(c));
    });
    parse_s = std::min(parse_s, SecondsSince(start_run));
    parse_cpu = std::min(parse_cpu, CpuSeconds() - cpu_run);
    parsed_count = parsed.size();
  }
  std::printf("ADIF: %zu contacts (%.1f MB): parse %.0f ms (%.0f contacts/s)\n", parsed_count,
              adif.size() / 1e6, parse_s * 1e3, parsed_count / parse_s);
  double ratio = 0;
  for (const size_t workers : {size_t(0), size_t(1)}) {
    pc::SetWorkerCount(workers);
    double import_s = 1e9, import_cpu = 1e9;
    station::AdifImportResult adif_result;
    for (int run = 0; run < kRuns; ++run) {
      for (const char* f : {"ZIMLOG.DAT", "ZIMLOG.DIX"}) fs::remove(dir / f);
      const auto start_run = Clock::now();
      const double cpu_run = CpuSeconds();
      pc::Result<station::AdifImportResult> imported = station::ImportAdif(adif, cty, {});
      if (!imported.ok()) {
        std::fprintf(stderr, "bench_station_import: %s\n", imported.status().message().c_str());
        return 1;
      }
      adif_result = std::move(imported).value();
      import_s = std::min(import_s, SecondsSince(start_run));
      import_cpu = std::min(import_cpu, CpuSeconds() - cpu_run);
    }
    std::printf(
        "ADIF import on %zu thread%s: %.0f ms (%.0f contacts/s; %s), processor time %.0f ms "
        "(parse %.0f ms)\n",
        pc::WorkerCount(), pc::WorkerCount() == 1 ? "" : "s", import_s * 1e3,
        adif_result.counts.imported / import_s, adif_result.counts.Line().c_str(), import_cpu * 1e3,
        parse_cpu * 1e3);
    if (workers == 0)
      ratio = import_s / parse_s;
    else
      std::printf("RATIO adif import/parse on one thread %.2f\n", import_s / parse_s);
  }
  pc::SetWorkerCount(0);
  std::printf("RATIO cty import/parse %.2f\n", cty_import_s / cty_parse_s);
  std::printf("RATIO adif import/parse %.2f (target: at most 3)\n", ratio);

  store::StoreShutdown();
  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}
