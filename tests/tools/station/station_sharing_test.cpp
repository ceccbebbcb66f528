// The station files beside other programs and under attack: a second program's import at every
// moment of a first one's (into a folder without the file, and into a log that is there), files
// of another user, files in use, an import killed at every write, memory running out, and input
// that is no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "maps/station_layout.h"
#include "maps/station_records.h"
#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "store/checker.h"
#include "store/folder_hold.h"
#include "store/sharing.h"
#include "store/store.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/mapmake/map_positions.h"
#include "tools/station/cty_file.h"
#include "tools/station/station_import.h"
#include "tools/station/station_writer.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;
const std::string kFixtures = ZIM_SOURCE_DIR "/tests/tools/station/fixtures/";
const std::string kCty = "--cty " + kFixtures + "small_cty.dat";

// Whether `status` is ok; else its message goes to `error`.
bool Succeeded(const pc::Status& status, std::string& error) {
  if (!status.ok()) error = status.message();
  return status.ok();
}

std::string Field(const char* name, const std::string& data) {
  return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data;
}

// `count` contacts with calls of the form PREFIX + number, all different from other prefixes'.
std::string Contacts(const std::string& prefix, int count) {
  std::string adif =
      Field("MY_GRIDSQUARE", "JO31LL") + Field("STATION_CALLSIGN", "DL9XYZ") + "<EOH>\n";
  for (int i = 0; i < count; ++i) {
    adif += Field("CALL", prefix + std::to_string(i) + "X") + Field("QSO_DATE", "20240131") +
            Field("TIME_ON", "1200") + Field("FREQ", "14.1") + Field("MODE", "CW") + "<EOR>\n";
  }
  return adif;
}

station::CtyFile SmallCty() {
  return zimtest::ValueOf(station::ParseCty(testfiles::ReadFileText(kFixtures + "small_cty.dat")));
}

// The calls the log holds, record 1 (the own station) left out; empty when there is no log.
std::multiset<std::string> LoggedCalls() {
  std::multiset<std::string> calls;
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, "ZIMLOG", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) return calls;
  std::vector<uint8_t> record(log_layout::kLength);
  store::RecordRef ref = 0;
  std::string key;
  store::ResetKeyCursor(file, 1);
  for (store::NextKeyEntry(file, 1, ref, key); store::StoreOk;
       store::NextKeyEntry(file, 1, ref, key)) {
    store::ReadRecord(file, ref, record.data(), false);
    if (ref != 1) {
      calls.insert(DecodeLogRecord(std::span<const uint8_t, log_layout::kLength>(
                                       record.data(), log_layout::kLength))
                       .Call);
    }
  }
  store::CloseKeyedFile(file);
  return calls;
}

std::multiset<std::string> CallsOf(const std::string& prefix, int count) {
  std::multiset<std::string> calls;
  for (int i = 0; i < count; ++i) calls.insert(prefix + std::to_string(i) + "X");
  return calls;
}

// "" when the checker finds the keyed file sound, else what it found.
std::string Faults(const std::string& name) {
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  if (const int16_t code = store::CheckKeyedFile(name, summary, faults))
    return "status " + std::to_string(code);
  std::string out;
  for (const std::string& f : faults) out += f + "; ";
  return out;
}

void RemoveAll(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

// A DOS table that passes every call to the host's and, before the `at`-th call that opens,
// makes, locks, names or removes a file (the moments that decide who has a file), runs `turn`
// once: another program's turn at that moment of this one's work.
class InterleavingDos : public pc::DosServices {
 public:
  InterleavingDos(uint32_t at, std::function<void()> turn) : at_(at), turn_(std::move(turn)) {}
  uint32_t Moments() const { return moments_; }

  uint16_t Create(const char* p, pc::DosHandle& h) override { return Moment(), host_.Create(p, h); }
  uint16_t CreateNew(const char* p, pc::DosHandle& h) override {
    return Moment(), host_.CreateNew(p, h);
  }
  uint16_t Open(const char* p, uint8_t a, pc::DosHandle& h) override {
    return Moment(), host_.Open(p, a, h);
  }
  uint16_t Close(pc::DosHandle h) override { return Moment(), host_.Close(h); }
  uint16_t Delete(const char* p) override { return Moment(), host_.Delete(p); }
  uint16_t Seek(pc::DosHandle h, uint8_t o, int32_t off, uint32_t& pos) override {
    return host_.Seek(h, o, off, pos);
  }
  uint16_t Read(pc::DosHandle h, void* b, uint16_t c, uint16_t& d) override {
    return host_.Read(h, b, c, d);
  }
  uint16_t Write(pc::DosHandle h, const void* b, uint16_t c, uint16_t& d) override {
    return host_.Write(h, b, c, d);
  }
  uint16_t Commit(pc::DosHandle h) override { return host_.Commit(h); }
  uint16_t StartWriteback(pc::DosHandle h) override { return host_.StartWriteback(h); }
  uint16_t Duplicate(pc::DosHandle h, pc::DosHandle& c) override { return host_.Duplicate(h, c); }
  uint16_t Lock(pc::DosHandle h, pc::DosLock k, pc::DosLock& holder) override {
    return Moment(), host_.Lock(h, k, holder);
  }
  uint16_t OpenFolder(const char* p, pc::DosHandle& h) override {
    return Moment(), host_.OpenFolder(p, h);
  }
  uint16_t Rename(const char* f, const char* t) override { return Moment(), host_.Rename(f, t); }
  uint16_t SetHandleCount(uint16_t c) override { return host_.SetHandleCount(c); }
  pc::DosVersion Version() override { return host_.Version(); }

 private:
  void Moment() {
    if (++moments_ == at_) turn_();
  }
  pc::DosServices& host_ = pc::HostDos();
  uint32_t at_;
  std::function<void()> turn_;
  uint32_t moments_ = 0;
};

class StationSharing : public station_test::StationFolderTest {
 protected:
  Result With(const std::string& prefix, const std::string& args) {
    return testrun::RunZimtool(folder_, args, prefix);
  }
  // zimtool as a second program that does not wait for what this one holds.
  Result Second(const std::string& args) { return With("ZIM_LOCK_WAIT_MS=0", args); }
};

// Runs `first` (this program's work) again and again in a fresh state made by `prepare`, the
// second program's command at each of its moments in turn, and hands `judge` what happened.
struct Race {
  std::function<void()> prepare;
  std::function<bool(std::string&)> first;
  std::string second;
  std::function<void(uint32_t at, bool first_ok, const std::string& first_error,
                     const testrun::RunResult& second)>
      judge;
};

TEST_F(StationSharing, ASecondImportAtAnyMomentOfTheFirstLosesNothing) {
#if defined(__SANITIZE_THREAD__)
  // A hundred programs started one after another; it is about locks, not threads.
  GTEST_SKIP() << "a hundred programs under ThreadSanitizer take a minute";
#endif
  const station::CtyFile cty = SmallCty();
  std::ofstream(dir_ / "second.adi") << Contacts("G", 30);
  std::ofstream(dir_ / "existing.adi") << Contacts("F", 3);
  const std::string first_log = Contacts("DL", 40);
  const std::string second_import =
      "station import-adif " + (dir_ / "second.adi").string() + " " + kCty;
  const auto import_first = [&](std::string& error) {
    return Succeeded(station::ImportAdif(first_log, cty, {}).status(), error);
  };
  const auto log_judge = [&](const std::multiset<std::string>& before) {
    return
        [&, before](uint32_t at, bool ok, const std::string& error, const testrun::RunResult& r) {
          // This program never loses to the second: the second waited for it, or came first.
          EXPECT_TRUE(ok) << "moment " << at << ": " << error;
          EXPECT_TRUE(r.code == 0 || r.code == 3) << "moment " << at << ": " << r.err;
          if (r.code == 3) {
            EXPECT_NE(r.err.find("try again when it has finished"), std::string::npos) << r.err;
          }
          std::multiset<std::string> expected = before;
          for (const std::string& c : CallsOf("DL", 40)) expected.insert(c);
          if (r.code == 0) {
            for (const std::string& c : CallsOf("G", 30)) expected.insert(c);
          }
          EXPECT_EQ(LoggedCalls(), expected)
              << "moment " << at << ", second: " << r.code << " " << r.err;
          EXPECT_EQ(Faults("ZIMLOG"), "") << "moment " << at;
        };
  };
  const std::vector<Race> races = {
      // Both find no log: the one that makes it imports, the other imports into what it made.
      {[&] { RemoveAll(folder_); }, import_first, second_import, log_judge({})},
      // Both into a log that is there: each reads what it compares with only once it holds it.
      {[&] {
         RemoveAll(folder_);
         ASSERT_EQ(
             Zimtool("station import-adif " + (dir_ / "existing.adi").string() + " " + kCty).code,
             0);
       },
       import_first, second_import, log_judge(CallsOf("F", 3))},
      // Two country files into a folder without the prefix file: the later one's records stay.
      {[&] { RemoveAll(folder_); },
       [&](std::string& error) { return Succeeded(station::ImportCty(cty).status(), error); },
       "station import-cty " + kFixtures + "small_cty.dat",
       [&](uint32_t at, bool ok, const std::string& error, const testrun::RunResult& r) {
         EXPECT_TRUE(ok) << "moment " << at << ": " << error;
         EXPECT_TRUE(r.code == 0 || r.code == 3) << "moment " << at << ": " << r.err;
         store::RecordRef ref = 0;
         store::KeyedFile file = nullptr;
         store::OpenKeyedFile(file, "ZIMPREF", store::kReadOnly, store::kNotReadOnly2,
                              store::kNoJournal, store::kNotShared);
         ASSERT_TRUE(store::StoreOk) << "moment " << at;
         store::LookupKey(file, 1, ref, "KH6");
         EXPECT_TRUE(store::StoreOk) << "moment " << at;
         store::CloseKeyedFile(file);
         EXPECT_EQ(Faults("ZIMPREF"), "") << "moment " << at;
       }},
      // maps build making the map position file while `station create` makes it: the build's
      // positions land in whichever file is there.
      {[&] { RemoveAll(folder_); },
       [&](std::string& error) {
         const pc::Status written = mapmake::WriteMapPositions(
             "ZIMPOS", {{"DL/W-AKTUEL", 320, 100}, {"LOC-FELD/JO31", 5, 6}}, nullptr);
         error = written.message();
         return written.ok();
       },
       "station create ZIMPOS",
       [&](uint32_t at, bool ok, const std::string& error, const testrun::RunResult& r) {
         EXPECT_TRUE(ok) << "moment " << at << ": " << error;
         store::RecordRef ref = 0;
         store::KeyedFile file = nullptr;
         store::OpenKeyedFile(file, "ZIMPOS", store::kReadOnly, store::kNotReadOnly2,
                              store::kNoJournal, store::kNotShared);
         ASSERT_TRUE(store::StoreOk) << "moment " << at;
         store::LookupKey(file, 3, ref, "LOC-FELD/JO31");
         EXPECT_TRUE(store::StoreOk) << "moment " << at << ", second: " << r.code << " " << r.err;
         store::CloseKeyedFile(file);
         EXPECT_EQ(Faults("ZIMPOS"), "") << "moment " << at;
       }},
  };
  for (const Race& race : races) {
    uint32_t moments = 0;
    int second_won = 0, second_waited = 0;
    for (uint32_t at = 1;; ++at) {
      race.prepare();
      testrun::RunResult second{0, "", ""};
      InterleavingDos dos(at, [&] { second = Second(race.second); });
      std::string error;
      bool ok = false;
      {
        pc::ScopedDos use(dos);
        ok = race.first(error);
      }
      moments = dos.Moments();
      if (at > moments) break;  // the first ran to its end before this moment
      (second.code == 0 ? second_won : second_waited) += 1;
      race.judge(at, ok, error, second);
    }
    EXPECT_GT(moments, 10u);
    EXPECT_GT(second_won, 0) << race.second;     // it came first at some moments
    EXPECT_GT(second_waited, 0) << race.second;  // and found the first at work at others
  }
}

// A first import killed at any write: no log, or the whole log; the next import makes it whole.
TEST_F(StationSharing, AFirstImportKilledAtAnyWriteLeavesNoLogOrAWholeOne) {
  const station::CtyFile cty = SmallCty();
  const std::string adif = Contacts("DL", 20);
  uint32_t n = 1;
  int made = 0;
  for (;; ++n) {
    ASSERT_LT(n, 2000u);
    RemoveAll(folder_);
    pc::FaultyDos faulty;
    {
      pc::ScopedDos use(faulty);
      faulty.CrashAtWrite(n);
      (void)station::ImportAdif(adif, cty, {});  // its answer does not count: the power went
    }
    // The power came back: recovery, the checker, and the next import.
    if (fs::exists(folder_ / "ZIMLOG.DAT")) {
      ++made;
      EXPECT_EQ(Zimtool("recover ZIMLOG").code, 0) << "write " << n;
      EXPECT_EQ(Faults("ZIMLOG"), "") << "write " << n;
      EXPECT_EQ(LoggedCalls(), CallsOf("DL", 20))
          << "write " << n << ": a log that is there is whole";
    }
    ASSERT_THAT(station::ImportAdif(adif, cty, {}), IsOk()) << "write " << n;
    EXPECT_EQ(LoggedCalls(), CallsOf("DL", 20)) << "write " << n;
    EXPECT_EQ(Faults("ZIMLOG"), "") << "write " << n;
    if (!faulty.Crashed()) break;
  }
  EXPECT_GT(n, 20u);
  EXPECT_LE(made, 3) << "the log appears only with its last writes";

  // Killed between naming the new index and naming the new data file: the index is there
  // alone, the data file under its temporary name. No log; the next import makes it whole.
  RemoveAll(folder_);
  ASSERT_THAT(station::ImportAdif(adif, cty, {}), IsOk());
  fs::rename(folder_ / "ZIMLOG.DAT", folder_ / "ZIMLOG$.DAT");
  std::ofstream(folder_ / "ZIMLOG$.DIA", std::ios::binary) << std::string(1, '\0');
  const pc::Result<station::AdifImportResult> again = station::ImportAdif(adif, cty, {});
  ASSERT_THAT(again, IsOk());
  EXPECT_TRUE(again->created);
  EXPECT_EQ(LoggedCalls(), CallsOf("DL", 20));
  EXPECT_EQ(Faults("ZIMLOG"), "");
  for (const char* left : {"ZIMLOG$.DAT", "ZIMLOG$.DIX", "ZIMLOG$.DIA", "ZIMLOG.DIA"}) {
    EXPECT_FALSE(fs::exists(folder_ / left)) << left;
  }

  // An empty log with slots that belong to no record (what a kill left before logs were made
  // whole first): imported into, where the writer gives such slots back, or refused naming
  // what mends it.
  RemoveAll(folder_);
  ASSERT_THAT(CreateStationFile(StationFileKind::kLog), IsOk());
  std::ofstream(folder_ / "ZIMLOG.DAT", std::ios::binary | std::ios::app)
      << std::string(3 * log_layout::kLength, '\0');
  const pc::Result<station::AdifImportResult> into_slots = station::ImportAdif(adif, cty, {});
  if (into_slots.ok()) {
    EXPECT_EQ(LoggedCalls(), CallsOf("DL", 20));
  } else {
    EXPECT_THAT(into_slots, FailsWith(HasSubstr("run zimtool recover ZIMLOG, then import again")));
  }
}

// Files of another user in a shared folder are refused, never made anew.
TEST_F(StationSharing, FilesOfAnotherUserAreLeftAsTheyAre) {
  if (geteuid() != 0 || testrun::RunShell("command -v setpriv").code != 0) {
    GTEST_SKIP() << "needs root and setpriv to run zimtool as another user (nobody)";
  }
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  ASSERT_EQ(Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty).code, 0);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder_, fs::perms::all);
  // The program and the files it reads, where the other user can reach them.
  const std::string zimtool = testrun::CopyForEveryUser(testrun::kZimtool, dir_);
  for (const char* name : {"small_cty.dat", "small_log.adi"})
    fs::copy_file(kFixtures + name, dir_ / name);
  const std::string fixtures = dir_.string() + "/";
  const std::string cty = "--cty " + fixtures + "small_cty.dat";
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(folder_))
    before[e.path().filename()] = testfiles::ReadFileText(e.path());
  const struct {
    fs::perms mode;
    std::string args;
    const char* says;
  } cases[] = {
      {fs::perms::owner_read | fs::perms::owner_write,
       "station import-cty " + fixtures + "small_cty.dat", "ZIMPREF cannot be read"},
      {fs::perms::owner_read | fs::perms::owner_write,
       "station import-adif " + fixtures + "small_log.adi " + cty, "ZIMLOG cannot be read"},
      {fs::perms::owner_read | fs::perms::owner_write, "station create ZIMLOG", "exists"},
      {fs::perms::owner_read | fs::perms::owner_write, "station log", "ZIMLOG cannot be read"},
      {fs::perms::owner_read | fs::perms::owner_write, "maps build --dcw /nonexistent",
       "ZIMPREF cannot be read"},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       "station import-adif " + fixtures + "small_log.adi " + cty, "ZIMLOG cannot be written"},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       "station import-cty " + fixtures + "small_cty.dat", "ZIMPREF cannot be written"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, bytes] : before) fs::permissions(folder_ / name, c.mode);
    const Result r = testrun::RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                           testrun::Quoted(zimtool) + " " + c.args,
                                       {.folder = folder_});
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    // Nothing points to a command that would make the file anew.
    EXPECT_EQ(r.err.find("makes it"), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.find("station create"), std::string::npos) << c.args << ": " << r.err;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename();
      ASSERT_TRUE(before.count(name)) << c.args << " made " << name;
      EXPECT_EQ(testfiles::ReadFileText(e.path()), before[name]) << c.args << ": " << name;
      struct stat st {};
      ASSERT_EQ(stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << c.args << ": " << name << " is no longer root's";
    }
  }
}

// Every command that needs a station file or the picture store another program holds ends with
// exit code 3 and says that it is in use.
TEST_F(StationSharing, EveryCommandEndsWithThreeWhenItsFileIsInUse) {
  ASSERT_EQ(Zimtool("station import-cty " + kFixtures + "small_cty.dat").code, 0);
  ASSERT_EQ(Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty).code, 0);
  ASSERT_EQ(Zimtool("picture make-clock").code, 0);
  std::ofstream(dir_ / "more.adi") << Contacts("G", 2);
  const struct {
    const char* held;
    std::string args;
  } cases[] = {
      {"ZIMLOG", "station import-adif " + (dir_ / "more.adi").string() + " " + kCty},
      {"ZIMLOG", "station log"},
      {"ZIMLOG", "station worked 2m"},
      {"ZIMLOG", "station lookup DL1ABC " + kCty},
      {"ZIMPREF", "station import-cty " + kFixtures + "small_cty.dat"},
      {"ZIMPREF", "maps build --dcw /nonexistent"},
      {"ZIM20107", "picture make-clock"},
  };
  for (const auto& c : cases) {
    store::StoreHold hold;
    ASSERT_EQ(hold.Take(c.held), 0) << c.held;
    const Result r = Second(c.args);
    EXPECT_EQ(r.code, 3) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("in use"), std::string::npos) << c.args << ": " << r.err;
  }
  // A log another program is making: the folder is its, and the import waits for it.
  fs::remove("ZIMLOG.DAT");
  fs::remove("ZIMLOG.DIX");
  store::FolderHold folder;
  ASSERT_EQ(folder.Take("ZIMLOG"), 0);
  const Result r = Second("station import-adif " + (dir_ / "more.adi").string() + " " + kCty);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("ZIMLOG is being made by another program"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("ZIMLOG.DAT"));
}

// An import that runs out of memory is refused, and leaves the files as they were.
TEST_F(StationSharing, AnImportOutOfMemoryIsRefusedWithTheFilesAsTheyWere) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's program needs more address space than any limit here leaves";
#endif
  {
    std::ofstream big(dir_ / "big.adi");
    big << Contacts("DL", 30000);
  }
  int refused = 0, done = 0;
  for (const bool existing : {false, true}) {
    for (int limit_mb = 60; limit_mb <= 300; limit_mb += 30) {
      RemoveAll(folder_);
      if (existing) {
        ASSERT_EQ(Zimtool("station import-adif " + kFixtures + "small_log.adi " + kCty).code, 0);
      }
      std::map<std::string, std::string> before;
      for (const auto& e : fs::directory_iterator(folder_))
        before[e.path().filename()] = testfiles::ReadFileText(e.path());
      const Result r = With("ulimit -v " + std::to_string(limit_mb * 1024) + " &&",
                            "station import-adif " + (dir_ / "big.adi").string() + " " + kCty);
      if (r.code == 127) continue;  // too little to load the program at all
      ASSERT_TRUE(r.code == 0 || r.code == 1) << limit_mb << " MB: exit " << r.code << " " << r.err;
      if (r.code == 0) {
        ++done;
        EXPECT_EQ(Faults("ZIMLOG"), "");
        continue;
      }
      ++refused;
      EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << limit_mb << " MB: " << r.err;
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(folder_))
        after[e.path().filename()] = testfiles::ReadFileText(e.path());
      EXPECT_TRUE(after == before) << limit_mb << " MB" << (existing ? ", into a log" : "");
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(done, 0);
}

// What is no file (a named pipe, a device) is refused before it is read, never waited for.
TEST_F(StationSharing, NamedPipesAndDevicesAreRefusedBeforeTheyAreRead) {
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const std::string pipe = (dir_ / "pipe").string();
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"station import-adif " + pipe + " --own JO31 " + kCty, "is a named pipe"},
      {"station import-adif /dev/zero --own JO31 " + kCty, "is a character device"},
      {"station import-cty " + pipe, "is a named pipe"},
      {"station import-adif /dev/null --cty " + pipe, "is a named pipe"},
      {"picture import PIPE " + pipe, "is a named pipe"},
  };
  for (const auto& c : cases) {
    const Result r = With("timeout 20", c.args);
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("nothing of it was read"), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
