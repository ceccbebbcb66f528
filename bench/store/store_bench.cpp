// The keyed record store beside SQLite and LMDB on the same data: 100 000 records with
// 20-character keys, random exact lookups of keys that exist and a full walk in key order.
//
//   store_bench [RECORDS] [--store-lookups-only [PASSES]]
//
// The second form runs only PASSES x 200 000 of the store's lookups (large budget, 20 passes by
// default), for a profiler.
//
// Also prints how long the writer takes to build the file (records and keys, one transaction).
// The engine runs twice: with a heap budget large enough for the whole index in the page pool,
// and with the platform's default budget and the clock program's reserve of 70 000 bytes. The
// ratios at the end (our rate divided by the peer's) use the first run.
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

constexpr int kKeyLength = 20;
constexpr int32_t kRecordLength = 64;

// Distinct 20-character keys in random order.
std::vector<std::string> MakeKeys(size_t count) {
  std::mt19937_64 random(2026);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::string> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string key(kKeyLength, ' ');
    uint64_t bits = random();
    for (int c = 0; c < 12; ++c, bits /= 36) key[static_cast<size_t>(c)] = kAlphabet[bits % 36];
    // The tail makes every key distinct.
    std::snprintf(key.data() + 12, 9, "%08u", static_cast<unsigned>(i % 100000000));
    keys.push_back(key);
  }
  return keys;
}

struct Rates {
  double lookups_per_s = 0;
  double walk_entries_per_s = 0;
};

// Indices into the key table for the lookups, the same sequence for everyone.
std::vector<uint32_t> LookupOrder(size_t keys, size_t lookups) {
  std::mt19937 random(99);
  std::vector<uint32_t> order(lookups);
  for (uint32_t& i : order) i = static_cast<uint32_t>(random() % keys);
  return order;
}

// Repeats `pass` until at least 0.5 s have gone, returns operations per second.
template <typename Pass>
double Rate(size_t operations_per_pass, Pass pass) {
  pass();  // warm caches
  const auto start = Clock::now();
  size_t passes = 0;
  do {
    pass();
    ++passes;
  } while (Seconds(start) < 0.5);
  return static_cast<double>(operations_per_pass * passes) / Seconds(start);
}

Rates MeasureOurs(const std::string& name, const std::vector<std::string>& keys,
                  const std::vector<uint32_t>& order, int32_t reserve, uint32_t* buffers) {
  const int32_t counts = store::StoreStartup(false, reserve, 0);
  if (!store::StoreOk) Die("StoreStartup: " + std::to_string(store::StoreError));
  *buffers = static_cast<uint32_t>(counts & 0xffff);
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, true, false, false, false);
  if (!store::StoreOk) Die("open: " + std::to_string(store::StoreError));
  Rates rates;
  uint64_t sum = 0;
  rates.lookups_per_s = Rate(order.size(), [&] {
    for (uint32_t i : order) {
      store::RecordRef ref = 0;
      store::LookupKey(file, 1, ref, keys[i]);
      if (!store::StoreOk) Die("lookup missed " + keys[i]);
      sum += static_cast<uint64_t>(ref);
    }
  });
  std::string key;
  rates.walk_entries_per_s = Rate(keys.size(), [&] {
    store::ResetKeyCursor(file, 1);
    store::RecordRef ref = 0;
    size_t n = 0;
    for (;;) {
      store::NextKeyEntry(file, 1, ref, key);
      if (!store::StoreOk) break;
      ++n;
    }
    if (n != keys.size()) Die("walk saw " + std::to_string(n) + " entries");
  });
  store::CloseKeyedFile(file);
  store::StoreShutdown();
  if (sum == 0) Die("no lookups");
  return rates;
}

Rates MeasureSqlite(const std::filesystem::path& dir, const std::vector<std::string>& keys,
                    const std::vector<uint32_t>& order) {
  sqlite3* db = nullptr;
  const std::string path = (dir / "bench.sqlite").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite open");
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  };
  exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
  exec("CREATE TABLE t(k BLOB NOT NULL, ref INTEGER NOT NULL); CREATE INDEX tk ON t(k);");
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k, ref) VALUES(?, ?)", -1, &insert, nullptr);
  for (size_t i = 0; i < keys.size(); ++i) {
    sqlite3_bind_blob(insert, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, static_cast<int>(i + 1));
    if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");

  // One read transaction around all reads, as LMDB gets one: otherwise every statement takes
  // and drops the file lock and rereads the file header.
  exec("BEGIN");
  Rates rates;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_prepare_v2(db, "SELECT ref FROM t WHERE k = ?", -1, &lookup, nullptr);
  int64_t sum = 0;
  rates.lookups_per_s = Rate(order.size(), [&] {
    for (uint32_t i : order) {
      sqlite3_bind_blob(lookup, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
      if (sqlite3_step(lookup) != SQLITE_ROW) Die("sqlite lookup missed");
      sum += sqlite3_column_int(lookup, 0);
      sqlite3_reset(lookup);
    }
  });
  sqlite3_finalize(lookup);
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT ref, k FROM t ORDER BY k", -1, &walk, nullptr);
  rates.walk_entries_per_s = Rate(keys.size(), [&] {
    size_t n = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      sum += sqlite3_column_int(walk, 0);
      sum += sqlite3_column_bytes(walk, 1);
      ++n;
    }
    sqlite3_reset(walk);
    if (n != keys.size()) Die("sqlite walk");
  });
  sqlite3_finalize(walk);
  exec("COMMIT");
  sqlite3_close(db);
  if (sum == 0) Die("sqlite: nothing read");
  return rates;
}

Rates MeasureLmdb(const std::filesystem::path& dir, const std::vector<std::string>& keys,
                  const std::vector<uint32_t>& order) {
  const std::filesystem::path path = dir / "lmdb";
  std::filesystem::create_directories(path);
  MDB_env* env = nullptr;
  auto check = [](int rc, const char* what) {
    if (rc != MDB_SUCCESS) Die(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
  };
  check(mdb_env_create(&env), "env");
  check(mdb_env_set_mapsize(env, size_t{1} << 30), "mapsize");
  check(mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0644), "open");
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  check(mdb_txn_begin(env, nullptr, 0, &txn), "txn");
  check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
  for (size_t i = 0; i < keys.size(); ++i) {
    int32_t ref = static_cast<int32_t>(i + 1);
    MDB_val k{static_cast<size_t>(kKeyLength), const_cast<char*>(keys[i].data())};
    MDB_val v{sizeof ref, &ref};
    check(mdb_put(txn, dbi, &k, &v, 0), "put");
  }
  check(mdb_txn_commit(txn), "commit");

  Rates rates;
  check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "read txn");
  int64_t sum = 0;
  rates.lookups_per_s = Rate(order.size(), [&] {
    for (uint32_t i : order) {
      MDB_val k{static_cast<size_t>(kKeyLength), const_cast<char*>(keys[i].data())};
      MDB_val v{};
      check(mdb_get(txn, dbi, &k, &v), "get");
      int32_t ref = 0;
      std::memcpy(&ref, v.mv_data, sizeof ref);
      sum += ref;
    }
  });
  std::string key;
  rates.walk_entries_per_s = Rate(keys.size(), [&] {
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(txn, dbi, &cursor), "cursor");
    MDB_val k{}, v{};
    size_t n = 0;
    // Key and value copied out, as the store's walk hands them to the caller.
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      key.assign(static_cast<const char*>(k.mv_data), k.mv_size);
      int32_t ref = 0;
      std::memcpy(&ref, v.mv_data, sizeof ref);
      sum += ref;
      ++n;
    }
    mdb_cursor_close(cursor);
    if (n != keys.size()) Die("lmdb walk");
  });
  mdb_txn_abort(txn);
  mdb_env_close(env);
  if (sum == 0) Die("lmdb: nothing read");
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 100000;
  const bool lookups_only = argc > 2 && std::string(argv[2]) == "--store-lookups-only";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("zim_store_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "BENCH").string();
  const std::vector<std::string> keys = MakeKeys(count);
  const std::vector<uint32_t> order = LookupOrder(keys.size(), 200000);

  // Build the file: records and keys in one transaction.
  constexpr uint32_t kLargeBudget = 64u << 20;
  pc::HeapSetBudget(kLargeBudget);
  store::StoreStartup(false, 70000, 0);
  const store::KeySpec spec{kKeyLength, 0};
  store::CreateKeyedFile(name, kRecordLength, 1, {&spec, 1});
  if (!store::StoreOk) Die("create: " + std::to_string(store::StoreError));
  const auto build_start = Clock::now();
  {
    store::KeyedFileWriter writer;
    if (const int16_t s = writer.Open(name)) Die("writer open: " + std::to_string(s));
    writer.Begin();
    std::vector<uint8_t> record(kRecordLength, 0);
    for (size_t i = 0; i < keys.size(); ++i) {
      std::copy(keys[i].begin(), keys[i].end(), record.begin());
      store::RecordRef ref = 0;
      if (const int16_t s = writer.AddRecord(record, ref)) Die("add: " + std::to_string(s));
      if (const int16_t s = writer.InsertKey(1, keys[i], ref)) Die("insert: " + std::to_string(s));
    }
    if (const int16_t s = writer.Commit()) Die("commit: " + std::to_string(s));
    if (const int16_t s = writer.Close()) Die("close: " + std::to_string(s));
  }
  const double build_s = Seconds(build_start);
  store::StoreShutdown();
  std::printf("records %zu, key length %d, record length %d\n", keys.size(), kKeyLength,
              kRecordLength);
  std::printf("writer build (records and keys, one transaction): %.3f s\n", build_s);

  uint32_t buffers = 0;
  if (lookups_only) {
    store::StoreStartup(false, 70000, 0);
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name, true, false, false, false);
    const int passes = argc > 3 ? std::atoi(argv[3]) : 20;
    const auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) {
      for (uint32_t i : order) {
        store::RecordRef ref = 0;
        store::LookupKey(file, 1, ref, keys[i]);
      }
    }
    std::printf("lookups %.0f/s\n", passes * static_cast<double>(order.size()) / Seconds(start));
    store::CloseKeyedFile(file);
    store::StoreShutdown();
    std::filesystem::remove_all(dir);
    return 0;
  }
  const Rates ours = MeasureOurs(name, keys, order, 70000, &buffers);
  std::printf("store, heap budget %u bytes (%u page buffers, the whole index fits): lookups %.0f/s, "
              "walk %.0f entries/s\n",
              kLargeBudget, buffers, ours.lookups_per_s, ours.walk_entries_per_s);
  pc::HeapSetBudget(pc::kDefaultHeapBytes);
  const Rates small = MeasureOurs(name, keys, order, 70000, &buffers);
  std::printf("store, default heap budget %u bytes (%u page buffers): lookups %.0f/s, walk %.0f "
              "entries/s\n",
              pc::kDefaultHeapBytes, buffers, small.lookups_per_s, small.walk_entries_per_s);

  const Rates sqlite = MeasureSqlite(dir, keys, order);
  std::printf("sqlite (indexed table, prepared statements): lookups %.0f/s, walk %.0f entries/s\n",
              sqlite.lookups_per_s, sqlite.walk_entries_per_s);
  const Rates lmdb = MeasureLmdb(dir, keys, order);
  std::printf("lmdb: lookups %.0f/s, walk %.0f entries/s\n", lmdb.lookups_per_s,
              lmdb.walk_entries_per_s);
  std::filesystem::remove_all(dir);

  std::printf("RATIO lookup/sqlite %.2f\n", ours.lookups_per_s / sqlite.lookups_per_s);
  std::printf("RATIO lookup/lmdb %.2f\n", ours.lookups_per_s / lmdb.lookups_per_s);
  std::printf("RATIO walk/sqlite %.2f\n", ours.walk_entries_per_s / sqlite.walk_entries_per_s);
  std::printf("RATIO walk/lmdb %.2f\n", ours.walk_entries_per_s / lmdb.walk_entries_per_s);
  return 0;
}
