// The cost of keeping page buffers in expanded memory: the same index walks and lookups with the
// buffers in expanded memory and in conventional memory, on a file of N keys written first.
//
//   bench_ems_walk [KEYS] [ROUNDS]
//
// Prints one line per workload with the time per step in both placements, their ratio and the
// bytes the expanded-memory driver copied between the frame and its pages per step; exits
// with 1 when the full walk with 8 buffers in expanded memory costs more than 3 times the same
// walk with 8 conventional buffers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/heap.h"
#include "store/ems_heap.h"
#include "store/store.h"
#include "store/writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kMinimumMode = 1 << 30;
constexpr uint32_t kPerBuffer = 5536 + 32;
constexpr uint32_t kNode = 32;

std::string Key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%08d", i * 7919 % 1000003);
  return buf;
}

bool WriteFile(int keys) {
  store::StoreStartup(false, 20000, 0);
  store::KeySpec specs[2] = {{10, 0}, {10, 1}};
  store::CreateKeyedFile("WALK", 40, 2, specs);
  if (!store::StoreOk) return false;
  store::KeyedFileWriter w;
  if (w.Open("WALK") != 0 || w.Begin() != 0) return false;
  for (int i = 0; i < keys; ++i) {
    std::vector<uint8_t> record(40, uint8_t(i));
    store::RecordRef ref = 0;
    if (w.AddRecord(record, ref) != 0) return false;
    if (w.InsertKey(1, Key(i), ref) != 0) return false;
    if (w.InsertKey(2, Key(i).substr(0, 4), ref) != 0) return false;
  }
  if (w.Commit() != 0 || w.Close() != 0) return false;
  store::StoreShutdown();
  return store::StoreOk;
}

// Starts the engine with `buffers` buffers, all in expanded memory or all conventional.
bool Start(int buffers, bool expanded) {
  const int32_t reserve = 20000;
  if (buffers == 8) {
    store::StoreStartup(false, kMinimumMode + reserve, expanded ? 8 : 0);
  } else {
    pc::HeapSetBudget(expanded ? reserve + buffers * kNode + 1000
                               : reserve + buffers * kPerBuffer + 1000);
    store::StoreStartup(false, reserve, expanded ? uint16_t(buffers) : 0);
  }
  return store::StoreOk;
}

void Stop() {
  store::StoreShutdown();
  pc::HeapSetBudget(pc::kDefaultHeapBytes);
}

struct Workload {
  const char* name;
  int buffers;
  // Runs once over the open file and returns the number of steps it made.
  long (*run)(store::KeyedFile file, int keys);
};

long Walk(store::KeyedFile file, int) {
  long steps = 0;
  store::RecordRef ref = 0;
  std::string key;
  for (int k = 1; k <= 2; ++k) {
    store::ResetKeyCursor(file, k);
    for (;;) {
      store::NextKeyEntry(file, k, ref, key);
      if (!store::StoreOk) break;
      ++steps;
    }
  }
  return steps;
}

long Lookups(store::KeyedFile file, int keys) {
  long steps = 0;
  store::RecordRef ref = 0;
  for (int i = 0; i < keys; i += 3) {
    store::LookupKey(file, 1, ref, Key(i));
    ++steps;
  }
  return steps;
}

long HotLookups(store::KeyedFile file, int keys) {
  long steps = 0;
  store::RecordRef ref = 0;
  for (int i = 0; i < keys; ++i) {
    store::LookupKey(file, 1, ref, Key(i % 4));
    ++steps;
  }
  return steps;
}

double NsPerStep(const Workload& w, bool expanded, int keys, int rounds, long& steps) {
  if (!Start(w.buffers, expanded)) {
    std::fprintf(stderr, "StoreStartup failed: %d\n", store::StoreError);
    std::exit(2);
  }
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, "WALK", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) {
    std::fprintf(stderr, "open failed: %d\n", store::StoreError);
    std::exit(2);
  }
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    steps = w.run(file, keys);
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    best = std::min(best, ns / double(std::max(steps, 1L)));
  }
  store::CloseKeyedFile(file);
  Stop();
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zim_bench_ems";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  pc::InstallEmsDriver(512);
  if (!store::EmsHeapSetUp()) {
    std::fprintf(stderr, "no expanded-memory heap\n");
    return 2;
  }
  if (!WriteFile(keys)) {
    std::fprintf(stderr, "writing the file failed: %d\n", store::StoreError);
    return 2;
  }

  const Workload workloads[] = {
      {"walk, 8 buffers", 8, Walk},
      {"lookups, 8 buffers", 8, Lookups},
      {"hot lookups, 8 buffers", 8, HotLookups},
      {"walk, 64 buffers", 64, Walk},
      {"lookups, 64 buffers", 64, Lookups},
  };
  std::printf("%d keys, best of %d rounds\n", keys, rounds);
  std::printf("%-24s %12s %12s %7s %14s\n", "workload", "conv ns/step", "EMS ns/step", "ratio",
              "EMS bytes/step");
  double walk_ratio = 0;
  for (const Workload& w : workloads) {
    long steps = 0;
    double conventional = NsPerStep(w, false, keys, rounds, steps);
    const uint64_t copied_before = pc::EmsBytesCopied();
    double expanded = NsPerStep(w, true, keys, rounds, steps);
    const double copied_per_step =
        double(pc::EmsBytesCopied() - copied_before) / double(std::max(steps * rounds, 1L));
    double ratio = expanded / conventional;
    if (w.run == Walk && w.buffers == 8) walk_ratio = ratio;
    std::printf("%-24s %12.1f %12.1f %7.2f %14.0f\n", w.name, conventional, expanded, ratio,
                copied_per_step);
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  if (walk_ratio > 3.0) {
    std::printf("FAIL: the walk in expanded memory costs %.2f times the conventional walk\n",
                walk_ratio);
    return 1;
  }
  return 0;
}
