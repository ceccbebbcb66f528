// Making and filling the station files: zimtool station create and its refusals, the writer's
// index entries, and a whole file replaced in one transaction or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "maps/log_keys.h"
#include "maps/station_files.h"
#include "maps/station_layout.h"
#include "platform/dos_fault.h"
#include "store/status.h"
#include "tests/maps/station_fixture.h"
#include "tests/status_matchers.h"
#include "tools/station/station_writer.h"

namespace {

using station_test::Contact;
using station_test::Position;
using station_test::Prefix;
using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;
namespace fs = std::filesystem;

using Index = std::vector<std::pair<std::string, store::RecordRef>>;

// Every index of a keyed file as the engine walks it.
std::vector<Index> Indexes(const std::string& name) {
  std::vector<Index> indexes;
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  EXPECT_TRUE(store::StoreOk) << name << " " << store::StoreError;
  if (!store::StoreOk) return indexes;
  for (int k = 1; k <= store::KeyCount(file); ++k) {
    Index index;
    store::RecordRef ref = 0;
    std::string key;
    store::ResetKeyCursor(file, k);
    for (store::NextKeyEntry(file, k, ref, key); store::StoreOk;
         store::NextKeyEntry(file, k, ref, key)) {
      index.emplace_back(key, ref);
    }
    indexes.push_back(index);
  }
  store::CloseKeyedFile(file);
  return indexes;
}

class StationWriterTest : public station_test::StationFolderTest {};

TEST_F(StationWriterTest, ZimtoolStationCreateMakesTheThreeEmptyFiles) {
  Result r = Zimtool("station create");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const StationFileLayout& layout : kStationFiles) {
    const std::string name = layout.name;
    EXPECT_EQ(fs::file_size(name + ".DAT"), size_t(layout.record_length)) << name;
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    ASSERT_TRUE(store::StoreOk) << name;
    EXPECT_EQ(store::RecordLength(file), layout.record_length);
    ASSERT_EQ(store::KeyCount(file), int(layout.keys.size()));
    for (int k = 1; k <= store::KeyCount(file); ++k) {
      EXPECT_EQ(store::KeyLength(file, k), layout.keys[size_t(k - 1)].key_length) << name << k;
    }
    store::CloseKeyedFile(file);
  }
  EXPECT_EQ(station_layout::kLogKeys.size(), 12u);
  // The map modes open them without a complaint, and find nothing.
  EXPECT_EQ(OpenStationFiles(),
            std::vector<std::string>{"station file ZIMLOG (log file) has no record 1 (the own "
                                     "station, whose locator every distance and bearing starts "
                                     "from)"});
  CloseStationFiles();

  // A second run refuses, names what is there and changes nothing.
  fs::resize_file("ZIMPOS.DAT", 66);  // a user's file, however it looks
  r = Zimtool("station create");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ZIMPREF.DAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was made"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size("ZIMPOS.DAT"), 66u);

  // Only the missing one, by name; a journal alone counts as a file that is there.
  fs::remove("ZIMPOS.DAT");
  fs::remove("ZIMPOS.DIX");
  { std::ofstream("ZIMPOS.DIA") << "x"; }
  r = Zimtool("station create zimpos");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ZIMPOS.DIA"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("ZIMPOS.DAT"));
  fs::remove("ZIMPOS.DIA");
  r = Zimtool("station create zimpos");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size("ZIMPOS.DAT"), 33u);

  r = Zimtool("station create ZIMFOO");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("ZIMFOO"), std::string::npos);
  r = Zimtool("station");  // without a subcommand: the usage of them all
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("zimtool station create"), std::string::npos) << r.out;
}

TEST_F(StationWriterTest, EveryRecordGetsItsEntryInEveryIndex) {
  ASSERT_THAT(CreateStationFile(StationFileKind::kLog), IsOk());
  ASSERT_THAT(CreateStationFile(StationFileKind::kMapPosition), IsOk());
  store::KeyedFileWriter w;
  ASSERT_EQ(w.Open("ZIMLOG"), 0);
  LogRecord contact = Contact(2, "DL/G3ABC/P", "JO31LL", "GERMANY", 150000, 60, 144.3);
  store::RecordRef ref = 0;
  ASSERT_EQ(AddLogRecord(w, contact, &ref), 0);
  EXPECT_EQ(ref, 1);
  // A unique key that is there already is refused, and so is a frequency that cannot be stored.
  EXPECT_EQ(AddLogRecord(w, contact, &ref), store::writer_status::kDuplicateKey);
  EXPECT_EQ(ref, 0);
  contact.Frequency = 1e300;
  contact.Number = 3;
  EXPECT_EQ(AddLogRecord(w, contact), kFrequencyNotStorable);
  ASSERT_EQ(w.Close(), 0);
  const std::vector<Index> log = Indexes("ZIMLOG");
  ASSERT_EQ(log.size(), 12u);
  const LogRecord stored = Contact(2, "DL/G3ABC/P", "JO31LL", "GERMANY", 150000, 60, 144.3);
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(log[size_t(k - 1)], (Index{{LogKeyText(stored, k), 1}})) << "key " << k;
  }

  ASSERT_EQ(w.Open("ZIMPOS"), 0);
  ASSERT_EQ(AddMapPosition(w, Position("DL/W-AKTUEL", 1, 2)), 0);
  ASSERT_EQ(AddMapPosition(w, Position("LOC-FELD/JO31", 3, 4)), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(Indexes("ZIMPOS"), (std::vector<Index>{{{"DL/W-AKTUEL", 1}, {"LOC-FELD/JO31", 2}},
                                                   {{"DL/W-AKTUEL", 1}},
                                                   {{"LOC-FELD/JO31", 2}}}));
}

TEST_F(StationWriterTest, ReplaceIsOneTransaction) {
  bool created = false;
  auto fill = [](std::vector<PrefixRecord> records) {
    return [records](store::KeyedFileWriter& w) -> int16_t {
      for (const PrefixRecord& r : records) {
        if (int16_t code = AddPrefixRecord(w, r)) return code;
      }
      return 0;
    };
  };
  // A missing file is made first.
  ASSERT_THAT(
      ReplaceStationFile(StationFileKind::kPrefix,
                         fill({Prefix("DL", "GERMANY", "JO31"), Prefix("F", "FRANCE", "JN18"),
                               Prefix("I", "ITALY", "JN61")}),
                         &created),
      IsOk());
  EXPECT_TRUE(created);
  const std::vector<Index> first = Indexes("ZIMPREF");
  ASSERT_EQ(first[0].size(), 3u);

  // A fill that fails half-way (a prefix twice) leaves every index as it was.
  EXPECT_THAT(
      ReplaceStationFile(StationFileKind::kPrefix,
                         fill({Prefix("G", "ENGLAND", "IO91"), Prefix("G", "X", "")}), &created),
      FailsWith(HasSubstr("unchanged")));
  EXPECT_FALSE(created);
  EXPECT_EQ(Indexes("ZIMPREF"), first);

  // So does a DOS failure at any call of the replacement: afterwards the file holds the old
  // contents or the new ones, and the new ones whenever the call reported success.
  fs::copy_file("ZIMPREF.DAT", "../SAVED.DAT");
  fs::copy_file("ZIMPREF.DIX", "../SAVED.DIX");
  uint32_t n = 1;
  int saw_old = 0, saw_new = 0;
  for (;; ++n) {
    ASSERT_LT(n, 5000u);
    pc::FaultyDos faulty;
    bool done = false;
    {
      pc::ScopedDos use(faulty);
      faulty.FailCall(n, pc::dos_error::kAccessDenied);
      done =
          ReplaceStationFile(StationFileKind::kPrefix, fill({Prefix("G", "ENGLAND", "IO91")})).ok();
    }
    // A failure in the middle of the commit may leave the journal for the next program that
    // opens the file for writing, which replays it.
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, "ZIMPREF", store::kReadWrite, store::kNotReadOnly2,
                         store::kNoJournal, store::kNotShared);
    ASSERT_TRUE(store::StoreOk) << "call " << n << ": " << store::StoreError;
    store::CloseKeyedFile(file);
    const std::vector<Index> now = Indexes("ZIMPREF");
    if (now == first) {
      EXPECT_FALSE(done) << "call " << n;
      ++saw_old;
    } else {
      ASSERT_EQ(now.size(), 2u);
      ASSERT_EQ(now[0].size(), 1u) << "call " << n;
      ASSERT_EQ(now[1].size(), 1u) << "call " << n;
      EXPECT_EQ(now[0][0].first, "G");
      EXPECT_EQ(now[1][0].first, "ENGLAND");
      ++saw_new;
    }
    if (faulty.Calls() < n) break;  // ran to its end before call n
    fs::copy_file("../SAVED.DAT", "ZIMPREF.DAT", fs::copy_options::overwrite_existing);
    fs::copy_file("../SAVED.DIX", "ZIMPREF.DIX", fs::copy_options::overwrite_existing);
    fs::remove("ZIMPREF.DIA");
  }
  EXPECT_GT(n, 20u) << "the replacement makes many calls, each of which failed once";
  EXPECT_GT(saw_old, 10);
  EXPECT_GT(saw_new, 0);

  // A whole replacement: only the new records remain, in every index.
  ASSERT_THAT(
      ReplaceStationFile(
          StationFileKind::kPrefix,
          fill({Prefix("OE", "AUSTRIA", "JN78"), Prefix("HB", "SWITZERLAND", "JN47")}), &created),
      IsOk());
  const std::vector<Index> second = Indexes("ZIMPREF");
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(second[0].size(), 2u);
  EXPECT_EQ(second[0][0].first, "HB");
  EXPECT_EQ(second[0][1].first, "OE");
  EXPECT_EQ(second[1][0].first, "AUSTRIA");
}

TEST_F(StationWriterTest, ReplaceRefusesAFileTheModesCannotUse) {
  const store::KeySpec keys[] = {{6, 0}};
  store::CreateKeyedFile("ZIMLOG", 651, 1, keys);  // one index where twelve are needed
  ASSERT_TRUE(store::StoreOk);
  const auto before = fs::file_size("ZIMLOG.DIX");
  bool called = false;
  EXPECT_THAT(ReplaceStationFile(StationFileKind::kLog,
                                 [&](store::KeyedFileWriter&) -> int16_t {
                                   called = true;
                                   return 0;
                                 }),
              FailsWith(HasSubstr("not a log file")));
  EXPECT_FALSE(called);
  EXPECT_EQ(fs::file_size("ZIMLOG.DIX"), before);
}

}  // namespace
