// The keyed record store beside SQLite and LMDB on the same data: 100 000 records with
// 20-character keys, random exact lookups of keys that exist and a full walk in key order.
//
//   store_bench [RECORDS] [--store-lookups-only | --store-walk-only [PASSES]]
//
// The other forms run only PASSES x 200 000 of the store's lookups, or PASSES full walks (large
// budget, 20 passes by default), for a profiler.
//
// Also prints how long the writer takes to build the file (records and keys, one transaction).
// The engine runs twice: with a heap budget large enough for the whole index in the page pool,
// and with the platform's default budget and the clock program's reserve of 70 000 bytes. Each
// figure is the best of several measurements taken in turn with the peers, since the machine may
// be busy with other work; the ratios at the end (our rate divided by the peer's) use the first
// run.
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

// Repeats `pass` until at least 0.3 s have gone, returns operations per second.
template <typename Pass>
double Rate(size_t operations_per_pass, Pass pass) {
  pass();  // warm caches
  const auto start = Clock::now();
  size_t passes = 0;
  do {
    pass();
    ++passes;
  } while (Seconds(start) < 0.3);
  return static_cast<double>(operations_per_pass * passes) / Seconds(start);
}

// Indices into the key table for the lookups, the same sequence for everyone.
std::vector<uint32_t> LookupOrder(size_t keys, size_t lookups) {
  std::mt19937 random(99);
  std::vector<uint32_t> order(lookups);
  for (uint32_t& i : order) i = static_cast<uint32_t>(random() % keys);
  return order;
}

// One system under test: a pass of lookups (the shared order) and a full walk.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Lookups() = 0;
  virtual void Walk() = 0;
};

class Ours final : public Peer {
 public:
  Ours(const std::string& name, const std::vector<std::string>& keys,
       const std::vector<uint32_t>& order, int32_t reserve)
      : keys_(keys), order_(order) {
    const int32_t counts = store::StoreStartup(false, reserve, 0);
    if (!store::StoreOk) Die("StoreStartup: " + std::to_string(store::StoreError));
    buffers_ = static_cast<uint32_t>(counts & 0xffff);
    store::OpenKeyedFile(file_, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    if (!store::StoreOk) Die("open: " + std::to_string(store::StoreError));
  }
  ~Ours() override {
    store::CloseKeyedFile(file_);
    store::StoreShutdown();
  }
  uint32_t buffers() const { return buffers_; }
  void Lookups() override {
    for (uint32_t i : order_) {
      store::RecordRef ref = 0;
      store::LookupKey(file_, 1, ref, keys_[i]);
      if (!store::StoreOk || ref != static_cast<store::RecordRef>(i + 1)) Die("lookup " + keys_[i]);
    }
  }
  void Walk() override {
    store::ResetKeyCursor(file_, 1);
    store::RecordRef ref = 0;
    size_t n = 0;
    for (;;) {
      store::NextKeyEntry(file_, 1, ref, key_);
      if (!store::StoreOk) break;
      ++n;
    }
    if (n != keys_.size()) Die("walk saw " + std::to_string(n) + " entries");
  }

 private:
  const std::vector<std::string>& keys_;
  const std::vector<uint32_t>& order_;
  store::KeyedFile file_ = nullptr;
  uint32_t buffers_ = 0;
  std::string key_;
};

class Sqlite final : public Peer {
 public:
  Sqlite(const std::filesystem::path& dir, const std::vector<std::string>& keys,
         const std::vector<uint32_t>& order)
      : keys_(keys), order_(order) {
    const std::string path = (dir / "bench.sqlite").string();
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die("sqlite open");
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
    Exec("CREATE TABLE t(k BLOB NOT NULL, ref INTEGER NOT NULL); CREATE INDEX tk ON t(k);");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t(k, ref) VALUES(?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
      sqlite3_bind_blob(insert, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, static_cast<int>(i + 1));
      if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db_));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    // One read transaction around all reads, as LMDB gets one: otherwise every statement takes
    // and drops the file lock and rereads the file header.
    Exec("BEGIN");
    sqlite3_prepare_v2(db_, "SELECT ref FROM t WHERE k = ?", -1, &lookup_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT ref, k FROM t ORDER BY k", -1, &walk_, nullptr);
  }
  ~Sqlite() override {
    sqlite3_finalize(lookup_);
    sqlite3_finalize(walk_);
    Exec("COMMIT");
    sqlite3_close(db_);
  }
  void Lookups() override {
    for (uint32_t i : order_) {
      sqlite3_bind_blob(lookup_, 1, keys_[i].data(), kKeyLength, SQLITE_STATIC);
      if (sqlite3_step(lookup_) != SQLITE_ROW ||
          sqlite3_column_int(lookup_, 0) != static_cast<int>(i + 1)) {
        Die("sqlite lookup");
      }
      sqlite3_reset(lookup_);
    }
  }
  void Walk() override {
    size_t n = 0;
    while (sqlite3_step(walk_) == SQLITE_ROW) {
      ref_ += sqlite3_column_int(walk_, 0);
      key_.assign(static_cast<const char*>(sqlite3_column_blob(walk_, 1)),
                  static_cast<size_t>(sqlite3_column_bytes(walk_, 1)));
      ++n;
    }
    sqlite3_reset(walk_);
    if (n != keys_.size()) Die("sqlite walk");
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db_));
  }
  const std::vector<std::string>& keys_;
  const std::vector<uint32_t>& order_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* lookup_ = nullptr;
  sqlite3_stmt* walk_ = nullptr;
  int64_t ref_ = 0;
  std::string key_;
};

class Lmdb final : public Peer {
 public:
  Lmdb(const std::filesystem::path& dir, const std::vector<std::string>& keys,
       const std::vector<uint32_t>& order)
      : keys_(keys), order_(order) {
    const std::filesystem::path path = dir / "lmdb";
    std::filesystem::create_directories(path);
    Check(mdb_env_create(&env_), "env");
    Check(mdb_env_set_mapsize(env_, size_t{1} << 30), "mapsize");
    Check(mdb_env_open(env_, path.c_str(), MDB_NOSYNC, 0644), "open");
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn");
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi");
    for (size_t i = 0; i < keys.size(); ++i) {
      int32_t ref = static_cast<int32_t>(i + 1);
      MDB_val k{static_cast<size_t>(kKeyLength), const_cast<char*>(keys[i].data())};
      MDB_val v{sizeof ref, &ref};
      Check(mdb_put(txn, dbi_, &k, &v, 0), "put");
    }
    Check(mdb_txn_commit(txn), "commit");
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "read txn");
  }
  ~Lmdb() override {
    mdb_txn_abort(read_);
    mdb_env_close(env_);
  }
  void Lookups() override {
    for (uint32_t i : order_) {
      MDB_val k{static_cast<size_t>(kKeyLength), const_cast<char*>(keys_[i].data())};
      MDB_val v{};
      Check(mdb_get(read_, dbi_, &k, &v), "get");
      int32_t ref = 0;
      std::memcpy(&ref, v.mv_data, sizeof ref);
      if (ref != static_cast<int32_t>(i + 1)) Die("lmdb lookup");
    }
  }
  void Walk() override {
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(read_, dbi_, &cursor), "cursor");
    MDB_val k{}, v{};
    size_t n = 0;
    // Key and value copied out, as the store's walk hands them to the caller.
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      key_.assign(static_cast<const char*>(k.mv_data), k.mv_size);
      int32_t ref = 0;
      std::memcpy(&ref, v.mv_data, sizeof ref);
      ref_ += ref;
      ++n;
    }
    mdb_cursor_close(cursor);
    if (n != keys_.size()) Die("lmdb walk");
  }

 private:
  static void Check(int rc, const char* what) {
    if (rc != MDB_SUCCESS) Die(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
  }
  const std::vector<std::string>& keys_;
  const std::vector<uint32_t>& order_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* read_ = nullptr;
  int64_t ref_ = 0;
  std::string key_;
};

struct Best {
  double lookups_per_s = 0;
  double walk_entries_per_s = 0;
};

// The best of `rounds` measurements of each peer, taken in turn, so that a busy moment of the
// machine does not fall on one peer alone.
std::vector<Best> Measure(const std::vector<Peer*>& peers, size_t lookups, size_t entries,
                          int rounds) {
  std::vector<Best> best(peers.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < peers.size(); ++i) {
      best[i].lookups_per_s =
          std::max(best[i].lookups_per_s, Rate(lookups, [&] { peers[i]->Lookups(); }));
      best[i].walk_entries_per_s =
          std::max(best[i].walk_entries_per_s, Rate(entries, [&] { peers[i]->Walk(); }));
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 100000;
  const bool lookups_only = argc > 2 && std::string(argv[2]) == "--store-lookups-only";
  const bool walk_only = argc > 2 && std::string(argv[2]) == "--store-walk-only";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zim_store_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "BENCH").string();
  const std::vector<std::string> keys = MakeKeys(count);
  const std::vector<uint32_t> order = LookupOrder(keys.size(), 200000);

  // Build the file: records and keys in one transaction.
  constexpr uint32_t kLargeBudget = 64u << 20;
  pc::HeapSetBudget(kLargeBudget);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  const store::KeySpec key_spec{kKeyLength, 0};
  store::CreateKeyedFile(name, kRecordLength, 1, {&key_spec, 1});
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

  if (lookups_only) {
    Ours ours(name, keys, order, pc::kProgramHeapReserve);
    const int passes = argc > 3 ? std::atoi(argv[3]) : 20;
    const auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) ours.Lookups();
    std::printf("lookups %.0f/s\n", passes * static_cast<double>(order.size()) / Seconds(start));
    std::filesystem::remove_all(dir);
    return 0;
  }
  if (walk_only) {
    Ours ours(name, keys, order, pc::kProgramHeapReserve);
    const int passes = argc > 3 ? std::atoi(argv[3]) : 20;
    const auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) ours.Walk();
    std::printf("walk %.0f entries/s\n",
                passes * static_cast<double>(keys.size()) / Seconds(start));
    std::filesystem::remove_all(dir);
    return 0;
  }

  constexpr int kRounds = 5;
  Best ours_large, ours_small, sqlite, lmdb;
  uint32_t large_buffers = 0, small_buffers = 0;
  {
    Ours ours(name, keys, order, pc::kProgramHeapReserve);
    large_buffers = ours.buffers();
    Sqlite sq(dir, keys, order);
    Lmdb lm(dir, keys, order);
    const std::vector<Best> best = Measure({&ours, &sq, &lm}, order.size(), keys.size(), kRounds);
    ours_large = best[0];
    sqlite = best[1];
    lmdb = best[2];
  }
  pc::HeapSetBudget(pc::kDefaultHeapBytes);
  {
    Ours ours(name, keys, order, pc::kProgramHeapReserve);
    small_buffers = ours.buffers();
    ours_small = Measure({&ours}, order.size(), keys.size(), 2)[0];
  }
  std::printf("best of %d rounds each, taken in turn\n", kRounds);
  std::printf(
      "store, heap budget %u bytes (%u page buffers, the whole index fits): lookups %.0f/s, "
      "walk %.0f entries/s\n",
      kLargeBudget, large_buffers, ours_large.lookups_per_s, ours_large.walk_entries_per_s);
  std::printf(
      "store, default heap budget %u bytes (%u page buffers): lookups %.0f/s, walk %.0f "
      "entries/s\n",
      pc::kDefaultHeapBytes, small_buffers, ours_small.lookups_per_s,
      ours_small.walk_entries_per_s);
  std::printf("sqlite (indexed table, prepared statements): lookups %.0f/s, walk %.0f entries/s\n",
              sqlite.lookups_per_s, sqlite.walk_entries_per_s);
  std::printf("lmdb: lookups %.0f/s, walk %.0f entries/s\n", lmdb.lookups_per_s,
              lmdb.walk_entries_per_s);
  const Best& ours = ours_large;
  std::filesystem::remove_all(dir);

  std::printf("RATIO lookup/sqlite %.2f\n", ours.lookups_per_s / sqlite.lookups_per_s);
  std::printf("RATIO lookup/lmdb %.2f\n", ours.lookups_per_s / lmdb.lookups_per_s);
  std::printf("RATIO walk/sqlite %.2f\n", ours.walk_entries_per_s / sqlite.walk_entries_per_s);
  std::printf("RATIO walk/lmdb %.2f\n", ours.walk_entries_per_s / lmdb.walk_entries_per_s);
  return 0;
}
