// How long CallEntityRules takes to name the entities of the calls of a log import: Find over
// 100 000 generated calls, against Debian's cty.dat, and the building of the rules from the file.
//
//   bench_call_entity [--benchmark_...]    (ZIM_CTY=path for another country file)
//
// The calls are the mix of a station log: prefixes of many entities with a call-area digit and
// one to three suffix letters, some signed /P /M /QRP, portable forms (DL/G3ABC, G3ABC/EA8,
// K1ABC/4), a few /MM, whole calls the file lists, lowercase ones and some that match nothing.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/station/call_entity.h"
#include "tools/station/cty_file.h"

namespace {

const station::CtyFile& Cty() {
  static const station::CtyFile file = [] {
    const char* path = std::getenv("ZIM_CTY");
    if (path == nullptr) path = station::kDebianCtyPath;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    pc::Result<station::CtyFile> out = station::ParseCty(text.str());
    if (!in || !out.ok()) {
      std::fprintf(stderr, "bench_call_entity: cannot read %s %s\n", path,
                   in ? out.status().message().c_str() : "");
      std::exit(1);
    }
    return std::move(out).value();
  }();
  return file;
}

std::vector<std::string> GeneratedCalls(size_t count) {
  static const char* const kPrefixes[] = {
      "DL", "DK", "DJ", "G",  "M",   "F",   "I",   "IK",  "EA", "EA8", "SP",  "OH", "OK",  "HA",
      "YO", "K",  "W",  "N",  "AA",  "KD",  "VE",  "VA",  "PY", "LU",  "JA",  "JH", "VK",  "ZL",
      "ZS", "UA", "RA", "R",  "UA9", "UA0", "BV",  "BY",  "VU", "4X",  "KH6", "CE", "XE",  "9A",
      "S5", "OE", "ON", "PA", "HB9", "LA",  "SM",  "OZ",  "ES", "YL",  "LY",  "UR", "EU",  "TA",
      "SV", "CT", "EI", "GM", "GW",  "VP8", "ZD8", "3D2", "9M", "HS",  "DU",  "YB", "KL7", "KP4"};
  static const char* const kSuffixes[] = {"P", "M", "QRP", "A", "LH", "MM", "AM"};
  static const char* const kAbroad[] = {"EA8", "DL", "F",  "HB0", "OH0", "SV9", "CT3", "KH6",
                                        "VP9", "ZF", "FG", "PJ2", "C6A", "TF",  "OY",  "JW"};
  std::vector<std::string> whole;  // whole calls the file lists
  for (const auto& e : Cty().entities) {
    for (const auto& a : e.aliases) {
      if (a.whole_call) whole.push_back(a.text);
    }
  }
  std::mt19937 rng(7);
  std::vector<std::string> calls;
  calls.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string call =
        std::string(kPrefixes[rng() % std::size(kPrefixes)]) + std::to_string(rng() % 10);
    for (unsigned n = 1 + rng() % 3; n > 0; --n) call += char('A' + rng() % 26);
    const unsigned kind = rng() % 100;
    if (kind < 8) {
      call += "/" + std::string(kSuffixes[rng() % std::size(kSuffixes)]);
    } else if (kind < 12) {
      call = std::string(kAbroad[rng() % std::size(kAbroad)]) + "/" + call;
    } else if (kind < 15) {
      call += "/" + std::string(kAbroad[rng() % std::size(kAbroad)]);
      if (rng() % 2) call += "/P";
    } else if (kind < 17) {
      call += "/" + std::to_string(rng() % 10);
    } else if (kind < 19 && !whole.empty()) {
      call = whole[rng() % whole.size()];
    } else if (kind < 20) {
      for (char& c : call) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (kind < 21) {
      call = "Q" + call;  // no entity has a Q prefix
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// One iteration names the entities of all 100 000 calls.
void BM_Find100k(benchmark::State& state) {
  const station::CallEntityRules rules(Cty());
  const std::vector<std::string> calls = GeneratedCalls(100000);
  size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::string& call : calls) {
      const auto match = rules.Find(call);
      benchmark::DoNotOptimize(match);
      matched += match.has_value();
    }
  }
  state.counters["matched"] = double(matched);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()) * double(calls.size()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond);

// The rules of the whole file, built once per import.
void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    const station::CallEntityRules rules(Cty());
    benchmark::DoNotOptimize(&rules);
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
