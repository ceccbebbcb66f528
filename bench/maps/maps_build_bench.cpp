// How long `zimtool maps build` takes: decoding the country polygons of the gmt-dcw file alone,
// and the whole build (decoding, drawing the six pictures, storing them, the map positions of a
// prefix file of 5000 prefixes and the 1200 squares), in a scratch folder of its own.
//
//   bench_maps_build [ROUNDS] [DCW-FILE]
//
// Target: the whole build in under 2 s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "store/store.h"
#include "tools/mapmake/map_build.h"
#include "tools/station/station_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Prefixes spread over the whole world, as a prefix file made from cty.dat has them.
pc::Status WritePrefixFile(int count) {
  std::mt19937 rng(7);
  const auto fill = [&](store::KeyedFileWriter& w) {
    for (int i = 0; i < count; ++i) {
      PrefixRecord r;
      r.Prefix = "P" + std::to_string(i);
      r.Country = "Country " + std::to_string(i % 400);
      const char loc[5] = {char('A' + rng() % 18), char('A' + rng() % 18), char('0' + rng() % 10),
                           char('0' + rng() % 10), 0};
      r.Locator = loc;
      if (int16_t code = AddPrefixRecord(w, r)) return code;
    }
    return int16_t(0);
  };
  return ReplaceStationFile(StationFileKind::kPrefix, fill);
}

struct Stats {
  double best = 1e9, median = 0;
};

template <typename F>
Stats Measure(int rounds, F&& run) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!run()) std::exit(1);
    t.push_back(Seconds(start));
  }
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  mapmake::BuildOptions options;
  if (argc > 2) options.dcw_path = argv[2];

  std::string dir = (fs::temp_directory_path() / "zim_maps_bench_XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  if (const pc::Status written = WritePrefixFile(5000); !written.ok()) {
    std::fprintf(stderr, "bench_maps_build: %s\n", written.message().c_str());
    return 1;
  }

  mapmake::ReadStats read_stats;
  const Stats decode = Measure(rounds, [&] {
    const pc::Result<std::vector<mapmake::Country>> countries =
        mapmake::LoadCountries(options.dcw_path, &read_stats);
    if (countries.ok()) return true;
    std::fprintf(stderr, "bench_maps_build: %s\n", countries.status().message().c_str());
    return false;
  });
  mapmake::BuildReport report;
  const Stats build = Measure(rounds, [&] {
    const pc::Status built = mapmake::BuildMaps(options, &report);
    if (built.ok()) return true;
    std::fprintf(stderr, "bench_maps_build: %s\n", built.message().c_str());
    return false;
  });
  store::StoreShutdown();
  fs::current_path(previous);
  fs::remove_all(dir);

  std::printf("rounds %d, %zu countries, %zu points read, %zu kept for drawing\n", rounds,
              read_stats.countries, read_stats.points_read, read_stats.points_kept);
  std::printf("decode the geographic data        best %6.3f s   median %6.3f s\n", decode.best,
              decode.median);
  std::printf(
      "whole maps build                  best %6.3f s   median %6.3f s   %s (target < 2 s)\n",
      build.best, build.median, build.median < 2 ? "within target" : "OVER TARGET");
  std::printf("  last build: read %.3f s, drawn %.3f s, stored %.3f s; %zu + %zu + %zu positions\n",
              report.read_s, report.draw_s, report.store_s, report.world_positions,
              report.europe_positions, report.square_positions);
  return 0;
}
