// zimtool station import-cty and import-adif as an operator runs them, on the small fixtures:
// what lands in the files, re-imports, refusals that leave the files as they were, and a DOS
// failure at every call of an import.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "geo/distance.h"
#include "maps/log_keys.h"
#include "maps/station_files.h"
#include "maps/station_layout.h"
#include "platform/dates.h"
#include "platform/dos_fault.h"
#include "platform/workers.h"
#include "store/writer.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/station/cty_file.h"
#include "tools/station/station_import.h"
#include "tools/station/station_writer.h"

namespace {

namespace fs = std::filesystem;
using zimtest::IsOk;
using zimtest::ValueOf;
const std::string kFixtures = ZIM_SOURCE_DIR "/tests/tools/station/fixtures/";
const std::string kCty = "--cty " + kFixtures + "small_cty.dat";

station::CtyFile SmallCty() {
  return ValueOf(station::ParseCty(testfiles::ReadFileText(kFixtures + "small_cty.dat")));
}

// Every file of the folder and its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = testfiles::ReadFileText(e.path());
  }
  return files;
}

// "" when both hold the same files with the same bytes, else the names that differ.
std::string Differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    if (!b.count(name) || b.at(name) != bytes) out += name + " ";
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) out += name + " (new) ";
  }
  return out;
}

// What the log means to its readers: every entry of every index and the record it refers to.
std::vector<std::string> LogicalLog() {
  std::vector<std::string> lines;
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, "ZIMLOG", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  EXPECT_TRUE(store::StoreOk) << store::StoreError;
  if (!store::StoreOk) return lines;
  std::vector<char> record(size_t(store::RecordLength(file)));
  for (int k = 1; k <= store::KeyCount(file); ++k) {
    store::RecordRef ref = 0;
    std::string key;
    store::ResetKeyCursor(file, k);
    for (store::NextKeyEntry(file, k, ref, key); store::StoreOk;
         store::NextKeyEntry(file, k, ref, key)) {
      store::ReadRecord(file, ref, record.data(), false);
      lines.push_back(std::to_string(k) + " " + key + " " + std::to_string(ref) + " " +
                      std::string(record.begin(), record.end()));
    }
  }
  store::CloseKeyedFile(file);
  return lines;
}

class StationImport : public station_test::StationFolderTest {};

TEST_F(StationImport, CountryFileGivesThePrefixRecords) {
  const auto r = Zimtool("station import-cty " + kFixtures + "small_cty.dat");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("4 entities, 13 aliases (5 whole calls"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("imported 9, skipped 0 (duplicates 0, bad 0)\n"), std::string::npos);

  ASSERT_TRUE(OpenStationFiles().size() == 2);  // ZIMLOG and ZIMPOS are missing
  const struct {
    const char* prefix;
    const char* country;
    const char* continent;
    const char* locator;
  } cases[] = {
      {"DL", "Germany", "EU", "JO51AA"},
      {"DR", "Germany", "EU", "JO51AA"},
      {"DL7", "Germany", "EU", "JO51AA"},
      {"KH6", "Hawaii", "OC", "BL11GC"},
      {"VK9", "Norfolk I", "OC", "RG30XX"},
      {"VK9N", "Norfolk I", "OC", "RG30XX"},   // primary
      {"GM3", "Shetland Is", "EU", "IP90JC"},  // its own position
      {"DL0ABC", "", "", ""},
      {"GM/S", "", "", ""},  // a whole call; no call prefix
  };
  for (const auto& c : cases) {
    store::RecordRef ref = 0;
    FindPrefix(1, c.prefix, ref);
    ASSERT_EQ(ref > 0, *c.country != '\0') << c.prefix;
    if (ref == 0) continue;
    PrefixRecord rec;
    ReadPrefixRecord(ref, rec);
    EXPECT_EQ(rec.Country, c.country) << c.prefix;
    EXPECT_EQ(rec.ShortText, c.continent) << c.prefix;
    EXPECT_EQ(rec.Locator, c.locator) << c.prefix;
  }
  store::RecordRef ref = 0;
  FindPrefix(1, "DA", ref);
  PrefixRecord da;
  ReadPrefixRecord(ref, da);
  EXPECT_EQ(da.LongText, "Fed. Rep. of Germany");
  CloseStationFiles();

  // Again: the same bytes; in another folder: the same bytes too.
  const auto first = Files(folder_);
  const auto again = Zimtool("station import-cty " + kFixtures + "small_cty.dat");
  EXPECT_NE(again.out.find("left unchanged"), std::string::npos) << again.out;
  EXPECT_EQ(Differences(Files(folder_), first), "");
  fs::create_directory(dir_ / "other");
  fs::current_path(dir_ / "other");
  ASSERT_THAT(station::ImportCty(SmallCty()), IsOk());
  EXPECT_EQ(Differences(Files(dir_ / "other"), first), "");
}

TEST_F(StationImport, DebianCountryFileGivesThePrefixFile) {
  if (!fs::exists(station::kDebianCtyPath)) GTEST_SKIP() << "hamradio-files not installed";
  const auto r = Zimtool("station import-cty");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(OpenStationFiles().size(), 2u);
  const struct {
    const char* prefix;
    const char* long_text;  // "" for no record
    const char* country;
    const char* continent;
  } cases[] = {
      {"DL", "Fed. Rep. of Germany", "Germany", "EU"},
      {"K", "United States of America", "USA", "NA"},
      {"KH6", "Hawaii", "Hawaii", "OC"},
      {"VK9", "Norfolk Island", "Norfolk I", "OC"},
      {"VK9N", "Norfolk Island", "Norfolk I", "OC"},  // a primary prefix no alias gives
      {"VK9X", "Christmas Island", "Christmas I", "OC"},
      {"3D2", "Fiji", "Fiji", "OC"},
      {"UA", "European Russia", "Eur Russia", "EU"},
      {"UA9", "Asiatic Russia", "As Russia", "AS"},
      {"1A", "Sov Mil Order of Malta", "SMOM", "EU"},
      {"3D2/C", "", "", ""},   // no call prefix
      {"9M4SDX", "", "", ""},  // a whole call, not a prefix
  };
  for (const auto& c : cases) {
    store::RecordRef ref = 0;
    FindPrefix(1, c.prefix, ref);
    ASSERT_EQ(ref > 0, *c.long_text != '\0') << c.prefix;
    if (ref == 0) continue;
    PrefixRecord rec;
    ReadPrefixRecord(ref, rec);
    EXPECT_EQ(rec.LongText, c.long_text) << c.prefix;
    EXPECT_EQ(rec.Country, c.country) << c.prefix;
    EXPECT_EQ(rec.ShortText, c.continent) << c.prefix;
    EXPECT_EQ(rec.Locator.size(), 6u) << c.prefix;
  }
  CloseStationFiles();
}

TEST_F(StationImport, RefusedImportsLeaveTheFilesAsTheyWere) {
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  std::ofstream(folder_ / "bad.dat") << "Germany: 14: 28: EU: 51.0: -10.0: -1.0: DL:\n DL,DA(77);";
  std::ofstream(folder_ / "noown.adi")
      << "<CALL:4>K1AB<QSO_DATE:8>20240101<TIME_ON:4>1200<BAND:3>20m<EOR>";
  std::ofstream(folder_ / "binary.adi", std::ios::binary) << std::string("<CALL:4>K1AB\0\1", 14);
  std::ofstream(folder_ / "empty.dat") << "";
  std::ofstream(folder_ / "blank.dat") << "\n  \r\n\t\n";
  const auto before = Files(folder_);
  const struct {
    std::string args;
    int code;
    const char* error;
  } cases[] = {
      {"station import-cty bad.dat", 1, "bad.dat: line 2: alias \"DA(77)\" has a bad override"},
      {"station import-cty missing.dat", 1, "cannot open \"missing.dat\""},
      // A download that failed: the prefix file keeps its prefixes.
      {"station import-cty empty.dat", 1, "names no entity"},
      {"station import-cty blank.dat", 1, "names no entity"},
      {"station import-adif noown.adi " + kCty, 1, "ZIMLOG has no own station yet"},
      {"station import-adif noown.adi --own XX99 " + kCty, 1, "\"XX99\" is no locator"},
      {"station import-adif binary.adi --own JO31 " + kCty, 1, "zero bytes"},
      {"station import-adif noown.adi --own JO31 --cty missing.dat", 1, "give --cty FILE"},
      {"station import-adif", 2, "needs one FILE"},
      {"station import-adif noown.adi --bogus 1", 2, "unknown option \"--bogus\""},
  };
  for (const auto& c : cases) {
    const auto r = Zimtool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(Differences(Files(folder_), before), "") << c.args;
  }
}

TEST_F(StationImport, AdifLogGivesTheContacts) {
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  const auto r = Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ZIMLOG made, own station JO31LL\nimported 6, skipped 3 (duplicates 0, bad 3)\n");
  EXPECT_NE(r.err.find("record 6: no QSO_DATE\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("record 8: CALL \"AB1CDEFGHIJKLMNOP\" is longer than the log's 14"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("record 9: no <EOR> before the end of the file"), std::string::npos);

  ASSERT_TRUE(OpenStationFiles().size() == 1);  // ZIMPOS
  LogRecord own;
  ReadLogRecord(1, own);
  EXPECT_EQ(own.OwnLocator, "JO31LL");
  EXPECT_EQ(own.Call, "DL9XYZ");
  const struct {
    const char* call;
    const char* country;
    const char* locator;
    int32_t date;
    int32_t time;
    double mhz;
    const char* info;
    char mark;
    const char* name;
  } cases[] = {
      {"DL1ABC", "Germany", "JO62QM", pc::DayNumberFromDate(2024, 1, 31), 45240, 14.195,
       "SSB 59/57", 'Q', "J\x81rgen"},
      {"DR5X/QRP", "Germany", "JO50", pc::DayNumberFromDate(2024, 1, 31), 45360, 420, "", ' ', ""},
      // the first one again, on its band, but without its mode: not the same contact
      {"DL1ABC", "Germany", "", pc::DayNumberFromDate(2024, 1, 31), 45240, 14.0, "", ' ', ""},
      {"DL1ABC", "Germany", "", pc::DayNumberFromDate(2024, 1, 31), 45240, 7.0, "", ' ', ""},
      {"W1AW/KH6", "Hawaii", "BL11", pc::DayNumberFromDate(2024, 2, 1), 3720, 144.3, "", ' ', ""},
      {"VK9XX", "Norfolk I", "", pc::DayNumberFromDate(2024, 2, 29), 86340, 7.01, "CW", ' ', ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    LogRecord rec;
    ReadLogRecord(store::RecordRef(i + 2), rec);
    EXPECT_EQ(rec.Number, int32_t(i + 1));
    EXPECT_EQ(rec.Call, c.call);
    EXPECT_EQ(rec.Country, c.country) << c.call;
    EXPECT_EQ(rec.Locator, c.locator) << c.call;
    EXPECT_EQ(rec.Date, c.date) << c.call;
    EXPECT_EQ(rec.Time, c.time) << c.call;
    EXPECT_NEAR(rec.Frequency, c.mhz, 1e-9) << c.call;
    EXPECT_EQ(rec.InfoText, c.info) << c.call;
    EXPECT_EQ(rec.Mark, c.mark) << c.call;
    EXPECT_EQ(rec.IndexedTextA, c.name) << c.call;
  }
  LogRecord first;
  ReadLogRecord(2, first);
  EXPECT_EQ(first.IndexedTextB, "BE");
  EXPECT_EQ(first.LongInfoText, "first QSO :-)");
  CloseStationFiles();

  // Again: every contact is in the log already; a new own locator changes record 1 only.
  const auto again =
      Zimtool("station import-adif " + kFixtures + "small_log.adi --own JO40 " + kCty);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "imported 0, skipped 9 (duplicates 6, bad 3)\n");
  ASSERT_TRUE(OpenStationFiles().size() == 1);
  ReadLogRecord(1, own);
  EXPECT_EQ(own.OwnLocator, "JO40");
  CloseStationFiles();
  EXPECT_EQ(Zimtool("check ZIMLOG").out, "ok\n");
}

// Record 1 changed in place is written without a journal: a crash while the own call changed
// can leave the new record beside its old entries. The next import mends them.
TEST_F(StationImport, OwnStationEntriesThatDoNotMatchRecordOneAreMended) {
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  ASSERT_EQ(Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty).code, 0);
  LogRecord own;
  {
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open("ZIMLOG"), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.ReadRecord(1, bytes), 0);
    own = DecodeLogRecord(
        std::span<const uint8_t, log_layout::kLength>(bytes.data(), log_layout::kLength));
    own.Call = "DL2NEW";  // the record as the crash left it; its key-2 entry still has DL9XYZ
    const auto changed = EncodeLogRecord(own);
    ASSERT_TRUE(changed);
    ASSERT_EQ(w.ChangeRecord(1, *changed), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  const auto r = Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(
      r.err.find(
          "record 1 (the own station) had an entry that does not match it in index 2; mended"),
      std::string::npos)
      << r.err;
  // Every index holds exactly the entry record 1's bytes give it.
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, "ZIMLOG", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk);
  for (int k = 1; k <= kLogKeyCount; ++k) {
    std::vector<std::string> keys;
    store::RecordRef ref = 0;
    std::string key;
    store::ResetKeyCursor(file, k);
    for (store::NextKeyEntry(file, k, ref, key); store::StoreOk;
         store::NextKeyEntry(file, k, ref, key)) {
      if (ref == 1) keys.push_back(key);
    }
    const std::string expected = LogKeyText(own, k).substr(0, size_t(store::KeyLength(file, k)));
    EXPECT_EQ(keys, std::vector<std::string>{expected}) << "index " << k;
  }
  store::CloseKeyedFile(file);
  EXPECT_EQ(Zimtool("check ZIMLOG").out, "ok\n");
}

TEST_F(StationImport, DosFailureAtAnyCallLeavesTheLogAsItWasOrImportedWhole) {
  const station::CtyFile cty = SmallCty();
  const std::string adif =
      "<CALL:6>DL1ABC<QSO_DATE:8>20240131<TIME_ON:4>1234<BAND:3>20m<EOR>"
      "<CALL:5>KH6XX<QSO_DATE:8>20240131<TIME_ON:4>1235<BAND:2>2m<GRIDSQUARE:4>BL11<EOR>";
  station::AdifImportOptions options{"JO31LL", "DL9XYZ"};
  ASSERT_THAT(station::ImportAdif(adif.substr(0, 65), cty, options), IsOk());
  const auto before = Files(folder_);
  const auto logical_before = LogicalLog();
  const auto restore = [&] {
    for (const auto& [name, bytes] : before) {
      std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    fs::remove(folder_ / "ZIMLOG.DIA");
  };
  ASSERT_THAT(station::ImportAdif(adif, cty, options), IsOk());
  const auto logical_after = LogicalLog();
  restore();
  uint32_t n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 3000u);
    pc::FaultyDos faulty;
    bool done = false;
    {
      pc::ScopedDos use(faulty);
      faulty.FailCall(n, pc::dos_error::kAccessDenied);
      done = station::ImportAdif(adif, cty, options).ok();
    }
    // A journal left by a failed commit is replayed by the next program that writes.
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, "ZIMLOG", store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    ASSERT_TRUE(store::StoreOk) << "call " << n;
    store::CloseKeyedFile(file);
    // A commit cut short may leave slots it had added at the ends of the files, which nothing
    // refers to: what the files hold for their readers is all of the old contents or all of the
    // new ones, and the new ones whenever the import reported success.
    const auto now = LogicalLog();
    EXPECT_TRUE(now == logical_after || (!done && now == logical_before)) << "call " << n;
    EXPECT_EQ(Zimtool("check ZIMLOG").out, "ok\n") << "call " << n;
    if (faulty.Calls() < n) break;
    restore();
  }
  EXPECT_GT(n, 20u);
}

TEST_F(StationImport, LookupsAnswerFromTheImportedFiles) {
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  ASSERT_EQ(Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty).code, 0);
  char from[80];
  const DistanceBearing db = DistanceAndBearing("JO31LL", "JO51AA");
  std::snprintf(from, sizeof from, "from JO31LL: %.0f km, bearing %.0f degrees\n", db.distance_km,
                db.bearing_deg);
  const std::string dl1abc =
      "31.01.24 12:34  DL1ABC         JO62QM      14.1950  Germany      SSB 59/57";
  const std::string dl1abc_20 = "31.01.24 12:34  DL1ABC                     14.0000  Germany";
  const std::string dl1abc_40 = "31.01.24 12:34  DL1ABC                      7.0000  Germany";
  const std::string dr5x = "31.01.24 12:36  DR5X/QRP       JO50       420.0000  Germany";
  const struct {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {"station lookup dr5x/qrp " + kCty, 0,
       "DR5X/QRP: Fed. Rep. of Germany (\"Germany\", prefix DR)\n"
       "continent EU, CQ zone 15, ITU zone 29\nlocator JO51AA\n" +
           std::string(from) + "contacts: 4, the first: " + dl1abc + "\n"},
      {"station lookup W1AW/KH6 " + kCty, 0,
       "W1AW/KH6: Hawaii (\"Hawaii\", whole call W1AW/KH6)\ncontinent OC, CQ zone 31, ITU zone 61\n"
       "locator BL11GC\n"},  // and the lines below, not compared
      {"station lookup G3ABC/MM " + kCty, 1, ""},
      {"station log --country Germany", 0,
       dl1abc + "\n" + dl1abc_20 + "\n" + dl1abc_40 + "\n" + dr5x + "\n4 contacts\n"},
      {"station log --country DL1 " + kCty, 0,
       dl1abc + "\n" + dl1abc_20 + "\n" + dl1abc_40 + "\n" + dr5x + "\n4 contacts\n"},
      {"station log --band 70cm", 0, dr5x + "\n1 contact\n"},
      {"station log --band 40 --country Germany", 0, dl1abc_40 + "\n1 contact\n"},
      {"station worked 2m", 0, "BL11 1\n1 square worked on 2m\n"},
      {"station worked 6m", 0, "0 squares worked on 6m\n"},
      {"station worked 11m", 2, ""},
  };
  for (const auto& c : cases) {
    const auto r = Zimtool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
  }
  EXPECT_EQ(Zimtool("station log").out.find("6 contacts\n") != std::string::npos, true);
}

// A log of thousands of contacts, with duplicates near and far and bad records among them, is
// made on several threads into exactly the bytes one thread makes.
TEST_F(StationImport, ContactsMadeOnSeveralThreadsGiveTheBytesOfOneThread) {
  const station::CtyFile cty = SmallCty();
  auto field = [](const char* name, const std::string& data) {
    return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data;
  };
  const char* const calls[] = {"DL", "DA", "KH6", "AH6", "VK9", "GM3", "W1AW/KH6", "G"};
  std::vector<std::string> records;
  for (int i = 0; i < 9000; ++i) {
    if (i % 97 == 50) {
      records.push_back(records[size_t(i % 3 == 0 ? i - 1 : i / 2)]);  // a duplicate
      continue;
    }
    std::string call = calls[i % std::size(calls)];
    if (call.find('/') == std::string::npos) call += std::to_string(i) + "X";
    std::string r =
        field("CALL", call) + field("TIME_ON", std::to_string(1000 + i % 14 * 100 + i % 60));
    if (i % 211 != 7)
      r += field("QSO_DATE", "2024" + std::to_string(10 + i % 3) + "1" + std::to_string(i % 10));
    r +=
        field("FREQ", std::to_string(3 + i % 20) + ".1") + field("NAME", "Op " + std::to_string(i));
    records.push_back(r + "<EOR>\n");
  }
  std::string adif = field("MY_GRIDSQUARE", "JO31LL") + "<EOH>\n";
  for (const std::string& r : records) adif += r;

  // One thread; four; four with every run of index entries in the temporary file; four with
  // runs in memory and in the file.
  const size_t memory = station::AdifImportOptions{}.key_memory_bytes;
  const struct {
    size_t workers;
    size_t key_memory_bytes;
  } ways[] = {{1, memory}, {4, memory}, {4, 0}, {4, 600'000}};
  constexpr size_t kWays = std::size(ways);
  std::map<std::string, std::string> files[kWays];
  station::AdifImportResult results[kWays];
  for (size_t n = 0; n < kWays; ++n) {
    pc::SetWorkerCount(ways[n].workers);
    station::AdifImportOptions options;
    options.key_memory_bytes = ways[n].key_memory_bytes;
    results[n] = ValueOf(station::ImportAdif(adif, cty, options));
    files[n] = Files(folder_);
    for (const auto& [name, bytes] : files[n]) fs::remove(folder_ / name);
  }
  pc::SetWorkerCount(0);
  for (size_t n = 1; n < kWays; ++n) {
    EXPECT_EQ(Differences(files[0], files[n]), "") << n;
    EXPECT_EQ(results[0].counts.Line(), results[n].counts.Line()) << n;
    EXPECT_EQ(results[0].notes, results[n].notes) << n;
  }
  EXPECT_GT(results[0].counts.duplicates, 80u);
  EXPECT_GT(results[0].counts.bad, 40u);
  EXPECT_GT(results[0].counts.imported, 7000u) << results[0].counts.Line();
}

// Record 1 without a locator (or call) takes the file's; one with others keeps them, with a
// note, unless --own or --call say otherwise.
TEST_F(StationImport, TheOwnStationComesFromTheFileOnlyWhereRecordOneHasNone) {
  const station::CtyFile cty = SmallCty();
  auto field = [](const char* name, const std::string& data) {
    return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data;
  };
  auto adif = [&](const std::string& own_fields, const std::string& call) {
    return own_fields + "<EOH>" + field("CALL", call) + field("QSO_DATE", "20240131") +
           field("TIME_ON", "1200") + field("BAND", "20m") + "<EOR>";
  };
  const std::string jo31 = field("MY_GRIDSQUARE", "jo31ll") + field("STATION_CALLSIGN", "dl9xyz");
  const std::string jo40 = field("MY_GRIDSQUARE", "JO40") + field("OPERATOR", "DL1NEW");
  const struct {
    const char* what;
    std::string own_fields;
    station::AdifImportOptions options;
    const char* locator;  // record 1 afterwards
    const char* call;
    const char* note;  // a note that must be there; "" for none about record 1
  } cases[] = {
      {"an empty record 1 takes the file's", jo31, {}, "JO31LL", "DL9XYZ", ""},
      {"the same again: nothing to say", jo31, {}, "JO31LL", "DL9XYZ", ""},
      {"another locator and call in the file",
       jo40,
       {},
       "JO31LL",
       "DL9XYZ",
       "record 1, the own station, keeps the locator JO31LL (the file names JO40; --own changes "
       "it) and the call DL9XYZ (the file names DL1NEW; --call changes it)"},
      {"--own changes the locator, the call stays",
       jo40,
       {"JO40", ""},
       "JO40",
       "DL9XYZ",
       "keeps the call DL9XYZ (the file names DL1NEW; --call changes it)"},
      {"--call changes the call", "", {"", "DL2ABC"}, "JO40", "DL2ABC", ""},
  };
  // The log as a new station folder has it: record 1 with no call and no locator.
  ASSERT_THAT(CreateStationFile(StationFileKind::kLog), IsOk());
  {
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open("ZIMLOG"), 0);
    ASSERT_EQ(AddLogRecord(w, LogRecord{}), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  int n = 0;
  for (const auto& c : cases) {
    const pc::Result<station::AdifImportResult> result =
        station::ImportAdif(adif(c.own_fields, "K" + std::to_string(++n) + "AB"), cty, c.options);
    ASSERT_THAT(result, IsOk()) << c.what;
    std::string notes;
    for (const std::string& note : result->notes) notes += note + "\n";
    if (*c.note) {
      EXPECT_NE(notes.find(c.note), std::string::npos) << c.what << ": " << notes;
    } else {
      EXPECT_EQ(notes.find("record 1"), std::string::npos) << c.what << ": " << notes;
    }
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, "ZIMLOG", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    ASSERT_TRUE(store::StoreOk);
    std::array<uint8_t, log_layout::kLength> bytes{};
    store::ReadRecord(file, 1, bytes.data(), false);
    store::CloseKeyedFile(file);
    const LogRecord own = DecodeLogRecord(bytes);
    EXPECT_EQ(own.OwnLocator, c.locator) << c.what;
    EXPECT_EQ(own.Call, c.call) << c.what;
  }
  EXPECT_EQ(Zimtool("check ZIMLOG").out, "ok\n");
}

// Two contacts are the same only when call, date, time, band and mode agree: in one file, and
// between a file and the log.
TEST_F(StationImport, ADuplicateHasTheCallDateTimeBandAndMode) {
  const station::CtyFile cty = SmallCty();
  auto field = [](const char* name, const std::string& data) {
    return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data;
  };
  const std::string first = field("CALL", "K1AB") + field("QSO_DATE", "20240131") +
                            field("TIME_ON", "1200") + field("FREQ", "14.1") +
                            field("MODE", "MFSK") + field("SUBMODE", "FT4") +
                            field("RST_SENT", "-10") + field("RST_RCVD", "-12") + "<EOR>";
  const struct {
    std::string second;  // the fields of the second record
    bool duplicate;
  } cases[] = {
      {field("MODE", "MFSK") + field("SUBMODE", "FT4"), true},  // the reports do not count
      {field("MODE", "ft4"), true},                             // nor the case of the mode
      {field("MODE", "FT8"), false},                            // another mode (LoTW lists both)
      {field("MODE", "MFSK"), false},
      {"", false},                                              // a contact without a mode
      {field("FREQ", "14.2") + field("SUBMODE", "FT4"), true},  // the same band
      {field("FREQ", "7.1") + field("SUBMODE", "FT4"), false},  // another band
      {field("TIME_ON", "1201") + field("SUBMODE", "FT4"), false},
  };
  for (const auto& c : cases) {
    // The second record's fields come first, so that they count where a field is given twice.
    std::string second = c.second + field("CALL", "K1AB") + field("QSO_DATE", "20240131") +
                         field("TIME_ON", "1200") + field("FREQ", "14.1") + "<EOR>";
    for (const bool in_log : {false, true}) {
      for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
      station::AdifImportResult result;
      const station::AdifImportOptions own{"JO31LL", "DL9XYZ"};
      if (in_log) {
        ASSERT_THAT(station::ImportAdif(first, cty, own), IsOk());
        result = ValueOf(station::ImportAdif(second, cty, own));
      } else {
        result = ValueOf(station::ImportAdif(first + second, cty, own));
      }
      EXPECT_EQ(result.counts.duplicates, c.duplicate ? 1u : 0u)
          << c.second << (in_log ? " against the log" : " in one file");
    }
  }
}

}  // namespace
