// The access modules on small station files the tests write: opening and what is refused, the
// not-found rules, the log walks, the ClockDisplayMode bracket, and buffers left alone on a
// store failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "clock/zone_counters.h"
#include "maps/log_keys.h"
#include "maps/station_files.h"
#include "maps/station_layout.h"
#include "platform/dos_fault.h"
#include "store/status.h"
#include "tests/maps/station_fixture.h"
#include "tools/station/station_writer.h"

namespace {

using station_test::Contact;
using station_test::Position;
using station_test::Prefix;

namespace fs = std::filesystem;

class StationFilesTest : public station_test::StationFolderTest {
 protected:
  void TearDown() override {
    CloseStationFiles();
    StationFolderTest::TearDown();
  }

  // Creates `kind`'s file with `keys` and fills it through `fill`, in one transaction.
  void Make(StationFileKind kind, const std::function<void(store::KeyedFileWriter&)>& fill,
            std::span<const store::KeySpec> keys = {}, int32_t record_length = 0) {
    const StationFileLayout& layout = LayoutOf(kind);
    if (keys.empty()) keys = layout.keys;
    store::CreateKeyedFile(layout.name, record_length ? record_length : layout.record_length,
                           uint16_t(keys.size()), keys);
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open(layout.name), 0);
    ASSERT_EQ(w.Begin(), 0);
    fill(w);
    ASSERT_EQ(w.Commit(), 0);
    ASSERT_EQ(w.Close(), 0);
  }

  // The three files of a small station: own station JO31 and contacts in three countries.
  void MakeStation(std::span<const store::KeySpec> prefix_keys = {},
                   std::span<const store::KeySpec> log_keys = {}) {
    Make(
        StationFileKind::kPrefix,
        [](store::KeyedFileWriter& w) {
          ASSERT_EQ(AddPrefixRecord(w, Prefix("DL", "GERMANY", "JO31")), 0);
          ASSERT_EQ(AddPrefixRecord(w, Prefix("F", "FRANCE", "JN18")), 0);
          ASSERT_EQ(AddPrefixRecord(w, Prefix("I", "ITALY", "JN61")), 0);
          ASSERT_EQ(AddPrefixRecord(w, Prefix("G", "ENGLAND", "IO91")), 0);
        },
        prefix_keys);
    Make(
        StationFileKind::kLog,
        [](store::KeyedFileWriter& w) {
          LogRecord own = Contact(1, "DL1OWN", "JO31LL", "GERMANY", 150000, 0, 0);
          own.OwnLocator = "JO31LL";
          ASSERT_EQ(AddLogRecord(w, own), 0);
          // Two contacts with Italy: the later one is logged first.
          ASSERT_EQ(AddLogRecord(w, Contact(2, "I1AAA", "JN45", "ITALY", 150010, 60, 144.3)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(3, "I2BBB", "JN61", "ITALY", 150005, 60, 432.2)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(4, "G4CCC", "IO91", "ENGLAND", 150001, 0, 144.1)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(5, "DL2DDD", "JO40", "GERMANY", 150002, 0, 50.1)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(6, "DL3EEE", "JO30", "GERMANY", 150003, 0, 1.85)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(7, "DL4FFF", "JO31", "GERMANY", 150004, 0, 28.5)), 0);
          ASSERT_EQ(AddLogRecord(w, Contact(8, "F5GGG", "JN18", "FRANCE", 150006, 0, 145.5)), 0);
        },
        log_keys);
    Make(StationFileKind::kMapPosition, [](store::KeyedFileWriter& w) {
      ASSERT_EQ(AddMapPosition(w, Position("DL/W-AKTUEL", 330, 90)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("I/W-AKTUEL", 335, 110)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("LOC-FELD/JO31", 200, 150)), 0);
      ASSERT_EQ(AddMapPosition(w, Position("LOC-FELD/JN45", 210, 180)), 0);
    });
  }
};

TEST_F(StationFilesTest, MissingFilesLeaveEmptyHandlesAndNameTheCommand) {
  const std::vector<std::string> lines = OpenStationFiles();
  ASSERT_EQ(lines.size(), 3u);
  const char* names[] = {"ZIMPREF", "ZIMLOG", "ZIMPOS"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find(names[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("zimtool station create"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find('\n'), std::string::npos) << "one line";
  }
  EXPECT_EQ(PrefixFile, nullptr);
  EXPECT_EQ(LogFile, nullptr);
  EXPECT_EQ(MapPositionFile, nullptr);
  // The modes then find nothing, and the buffers stay as they were.
  store::RecordRef ref = 7;
  FindPrefix(1, "DL", ref);
  EXPECT_EQ(ref, 0);
  ref = 7;
  SeekLogEntry(5, "GERMANY", ref);
  EXPECT_EQ(ref, 0);
  ref = 7;
  FindMapPosition(2, "DL/W-AKTUEL", ref);
  EXPECT_EQ(ref, 0);
  LogRecord log = Contact(9, "KEEP", "", "", 0, 0, 0);
  ReadLogRecord(1, log);
  EXPECT_FALSE(store::StoreOk);
  EXPECT_EQ(log.Call, "KEEP");
  ref = 5;
  StepLogEntry(12, ref, log, false);
  EXPECT_EQ(ref, 0);
  // Nothing was created in the user's folder.
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(StationFilesTest, UnusableFilesAreRefusedOneByOne) {
  MakeStation();
  // Another program's prefix file with records of 80 bytes, a log file with 11 indexes.
  for (const char* ext : {".DAT", ".DIX"}) {
    fs::remove(std::string("ZIMPREF") + ext);
    fs::remove(std::string("ZIMLOG") + ext);
  }
  Make(
      StationFileKind::kPrefix, [](store::KeyedFileWriter&) {}, {}, 80);
  const std::vector<store::KeySpec> eleven(station_layout::kLogKeys.begin(),
                                           station_layout::kLogKeys.begin() + 11);
  Make(
      StationFileKind::kLog, [](store::KeyedFileWriter&) {}, eleven);
  const std::vector<std::string> lines = OpenStationFiles();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("ZIMPREF"), std::string::npos);
  EXPECT_NE(lines[0].find("80 bytes"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("ZIMLOG"), std::string::npos);
  EXPECT_NE(lines[1].find("11 indexes"), std::string::npos) << lines[1];
  EXPECT_EQ(PrefixFile, nullptr);
  EXPECT_EQ(LogFile, nullptr);
  ASSERT_NE(MapPositionFile, nullptr);
  store::RecordRef ref = 0;
  FindMapPosition(2, "DL/W-AKTUEL", ref);
  EXPECT_GT(ref, 0);
  // The refused files are still there, untouched.
  EXPECT_EQ(fs::file_size("ZIMPREF.DAT"), 80u);
}

TEST_F(StationFilesTest, AJournalLeftBehindIsReportedAndTheFileNotRead) {
  MakeStation();
  // Power goes during an update of the map position file, at the first write that leaves a
  // journal to replay.
  bool left = false;
  for (uint32_t n = 1; n < 200 && !left; ++n) {
    fs::copy_file("ZIMPOS.DAT", "SAVED.DAT", fs::copy_options::overwrite_existing);
    fs::copy_file("ZIMPOS.DIX", "SAVED.DIX", fs::copy_options::overwrite_existing);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.CrashAtWrite(n);
      store::KeyedFileWriter w;
      if (w.Open("ZIMPOS") == 0) {
        AddMapPosition(w, Position("F/W-AKTUEL", 300, 100));
        w.Close();
      }
    }
    store::KeyedFile probe = nullptr;
    store::OpenKeyedFile(probe, "ZIMPOS", store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    left = store::StoreError == store::status::kJournalOnReadOnly;
    if (probe) store::CloseKeyedFile(probe);
    if (!left) {
      fs::copy_file("SAVED.DAT", "ZIMPOS.DAT", fs::copy_options::overwrite_existing);
      fs::copy_file("SAVED.DIX", "ZIMPOS.DIX", fs::copy_options::overwrite_existing);
      fs::remove("ZIMPOS.DIA");
    }
  }
  ASSERT_TRUE(left);
  const auto journal_size = fs::file_size("ZIMPOS.DIA");
  const std::vector<std::string> lines = OpenStationFiles();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ZIMPOS.DIA"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("zimtool recover ZIMPOS"), std::string::npos) << lines[0];
  EXPECT_EQ(MapPositionFile, nullptr);
  EXPECT_NE(PrefixFile, nullptr);
  EXPECT_EQ(fs::file_size("ZIMPOS.DIA"), journal_size) << "the journal is kept for recovery";
}

TEST_F(StationFilesTest, NotFoundRules) {
  MakeStation();
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  store::RecordRef ref = 7;
  FindPrefix(1, "DL", ref);
  ASSERT_GT(ref, 0);
  PrefixRecord prefix;
  ReadPrefixRecord(ref, prefix);
  EXPECT_EQ(prefix.Country, "GERMANY");
  // A miss gives 0 whatever the lookup left in Ref; so do prefixes of stored keys and longer
  // texts, and texts far past the key length.
  for (const std::string& miss : {std::string("XX"), std::string("D"), std::string("DLX"),
                                  std::string(300, 'D'), std::string()}) {
    ref = 7;
    FindPrefix(1, miss, ref);
    EXPECT_EQ(ref, 0) << miss;
  }
  ref = 7;
  FindPrefix(1, "XX", ref);
  EXPECT_EQ(store::StoreError, store::status::kKeyNotFound);
  // A bad key number is a miss too.
  ref = 7;
  FindPrefix(9, "DL", ref);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(store::StoreError, store::status::kBadKeyNumber);

  // Map positions: key 2 for prefixes on a picture, key 3 for locator fields.
  MapPositionRecord pos;
  FindMapPosition(2, "DL/W-AKTUEL", ref);
  ASSERT_GT(ref, 0);
  ReadMapPosition(ref, pos);
  EXPECT_EQ(pos.X, 330);
  EXPECT_EQ(pos.Y, 90);
  FindMapPosition(3, "LOC-FELD/JN45", ref);
  ASSERT_GT(ref, 0);
  ReadMapPosition(ref, pos);
  EXPECT_EQ(pos.PositionName, "LOC-FELD/JN45");
  FindMapPosition(2, "LOC-FELD/JN45", ref);
  EXPECT_EQ(ref, 0) << "locator fields are in key 3 only";
  FindMapPosition(3, "LOC-FELD/JN46", ref);
  EXPECT_EQ(ref, 0);

  // Record 1 of the log file is the own station.
  LogRecord log;
  ReadLogRecord(1, log);
  EXPECT_EQ(log.OwnLocator, "JO31LL");
  // A record past the end: the buffer is kept.
  ReadLogRecord(999, log);
  EXPECT_EQ(store::StoreError, store::status::kShortRead);
  EXPECT_EQ(log.OwnLocator, "JO31LL");
}

// A map mode may stay open for hours: while it waits for a key the files are free for a program
// that writes them, and the next look-up sees what that program wrote.
TEST_F(StationFilesTest, BetweenLookupsAnotherProgramMayWriteTheFiles) {
  MakeStation();
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  store::RecordRef ref = 0;
  FindPrefix(1, "DL", ref);
  ASSERT_GT(ref, 0);
  SeekLogEntry(5, "ITALY", ref);
  ASSERT_GT(ref, 0);
  PauseStationFiles();

  store::KeyedFileWriter w;  // its own open file: the lock is another holder's
  ASSERT_EQ(w.Open(LayoutOf(StationFileKind::kPrefix).name), 0) << "a look-up kept the lock";
  ASSERT_EQ(w.Begin(), 0);
  ASSERT_EQ(AddPrefixRecord(w, Prefix("OE", "AUSTRIA", "JN78")), 0);
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Close(), 0);
  store::KeyedFileWriter log_writer;
  EXPECT_EQ(log_writer.Open(LayoutOf(StationFileKind::kLog).name), 0);
  EXPECT_EQ(log_writer.Close(), 0);

  FindPrefix(1, "OE", ref);
  ASSERT_GT(ref, 0);
  PrefixRecord prefix;
  ReadPrefixRecord(ref, prefix);
  EXPECT_EQ(prefix.Country, "AUSTRIA");
  // The pause keeps the status of the look-up before it.
  FindPrefix(1, "XX", ref);
  PauseStationFiles();
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(store::StoreError, store::status::kKeyNotFound);
}

TEST_F(StationFilesTest, AnyTypedTextIsASafeSearch) {
  MakeStation();
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  for (int b = 0; b < 256; ++b) {
    for (size_t length : {size_t(1), size_t(21), size_t(81), size_t(300)}) {
      const std::string text(length, char(b));
      store::RecordRef ref = 7;
      FindPrefix(1, text, ref);
      EXPECT_EQ(ref, length == 1 && (b == 'F' || b == 'G' || b == 'I') ? ref : 0) << b;
      FindMapPosition(2, text, ref);
      EXPECT_EQ(ref, 0);
      for (int16_t key : {int16_t(5), int16_t(12)}) {
        SeekLogEntry(key, text, ref);
        EXPECT_GE(ref, 0);
        if (ref > 0) {
          LogRecord log;
          ReadLogRecord(ref, log);
          EXPECT_TRUE(store::StoreOk);
          // The entry found is not less than the text, as far as the stored key goes.
          EXPECT_GE(LogKeyText(log, key), text.substr(0, LogKeyText(log, key).size()))
              << b << " " << length;
        }
      }
    }
  }
}

TEST_F(StationFilesTest, CountrySeekLandsOnTheEarliestContactOrTheNextCountry) {
  MakeStation();
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  const struct {
    const char* country;
    int32_t number;  // 0: no entry at or after it
  } cases[] = {
      {"ITALY", 3},    // the earlier of the two Italian contacts
      {"GERMANY", 1},  // the own station's record is the earliest German one
      {"FINLAND", 8},  // no Finnish contact: the next country, France; the caller compares
      {"AAA", 4},      // before every country: England's contact
      {"ZZZ", 0},
  };
  for (const auto& c : cases) {
    store::RecordRef ref = 7;
    const std::string key = c.country;
    SeekLogEntry(5, key, ref);
    EXPECT_EQ(key, c.country) << "the caller's text is not changed";
    if (c.number == 0) {
      EXPECT_EQ(ref, 0) << c.country;
      EXPECT_EQ(store::StoreError, store::status::kNoKeyAtOrAfter);
      continue;
    }
    ASSERT_GT(ref, 0) << c.country;
    LogRecord log;
    ReadLogRecord(ref, log);
    EXPECT_EQ(log.Number, c.number) << c.country;
  }
}

// Walks log key 12 from the 2 m label forwards: the 2 m contacts in order of their squares, then
// the bands whose labels sort after "  2", up to "180", then Ref 0; and back again.
std::vector<int32_t> WalkBand(bool backwards_at_end) {
  std::vector<int32_t> numbers;
  store::RecordRef ref = 0;
  SeekLogEntry(12, "  2", ref);
  LogRecord log;
  while (ref > 0) {
    ReadLogRecord(ref, log);
    numbers.push_back(log.Number);
    StepLogEntry(12, ref, log, false);
  }
  EXPECT_EQ(store::StoreError, store::status::kEndOfIndex);
  if (backwards_at_end) {
    // From the last entry backwards to the first.
    store::RecordRef back = 0;
    SeekLogEntry(12, "180", back);
    while (back > 0) {
      ReadLogRecord(back, log);
      numbers.push_back(-log.Number);
      StepLogEntry(12, back, log, true);
    }
    EXPECT_EQ(store::StoreError, store::status::kBeginningOfIndex);
  }
  return numbers;
}

TEST_F(StationFilesTest, BandWalkOnKey12) {
  MakeStation();
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  // Keys: "   JO31" (1, no band), "  2IO91" (4), "  2JN18" (8), "  2JN45" (2), "  6JO40" (5),
  // " 10JO31" (7), " 70JN61" (3), "180JO30" (6).
  EXPECT_EQ(WalkBand(false), (std::vector<int32_t>{4, 8, 2, 5, 7, 3, 6}));
  EXPECT_EQ(WalkBand(true),
            (std::vector<int32_t>{4, 8, 2, 5, 7, 3, 6, -6, -3, -7, -5, -2, -8, -4, -1}));
}

TEST_F(StationFilesTest, FilesOfOtherProgramsWithOtherKeyLengths) {
  // Longer keys with duplicates in the prefix file, shorter ones in the log file: key 12 holds
  // only the band label and two characters of the square.
  const store::KeySpec prefix_keys[] = {{20, 1}, {30, 1}, {5, 0}};
  std::array<store::KeySpec, 12> log_keys = station_layout::kLogKeys;
  log_keys[11] = {5, 1};
  log_keys[4] = {12, 1};
  MakeStation(prefix_keys, log_keys);
  ASSERT_EQ(OpenStationFiles(), std::vector<std::string>{});
  store::RecordRef ref = 0;
  FindPrefix(1, "I", ref);
  ASSERT_GT(ref, 0);
  PrefixRecord prefix;
  ReadPrefixRecord(ref, prefix);
  EXPECT_EQ(prefix.Country, "ITALY");
  FindPrefix(1, "IX", ref);
  EXPECT_EQ(ref, 0);
  // "  2JN" twice: equal keys stand in the order of their record numbers.
  EXPECT_EQ(WalkBand(false), (std::vector<int32_t>{4, 2, 8, 5, 7, 3, 6}));
}

TEST_F(StationFilesTest, EveryOperationBracketsClockDisplayMode) {
  MakeStation();
  ClockDisplayMode = 2;
  SavedClockDisplayMode = 0;
  const std::vector<std::string> lines = OpenStationFiles();
  EXPECT_EQ(ClockDisplayMode, 2);
  store::RecordRef ref = 0;
  PrefixRecord prefix;
  LogRecord log;
  MapPositionRecord pos;
  const std::function<void()> operations[] = {
      [&] { FindPrefix(1, "DL", ref); },  [&] { ReadPrefixRecord(1, prefix); },
      [&] { ResetPrefixCursor(1); },      [&] { FindMapPosition(2, "DL/W-AKTUEL", ref); },
      [&] { ReadMapPosition(999, pos); },  // failing store calls restore it too
      [&] { ResetMapPositionCursor(3); }, [&] { SeekLogEntry(12, "  2", ref); },
      [&] { ReadLogRecord(ref, log); },   [&] { StepLogEntry(12, ref, log, false); },
      [&] { ResetLogCursor(5); },         [&] { CloseStationFiles(); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    ClockDisplayMode = uint8_t(1 + i % 2);
    SavedClockDisplayMode = 0;
    operations[i]();
    EXPECT_EQ(ClockDisplayMode, 1 + i % 2) << "operation " << i;
    EXPECT_EQ(SavedClockDisplayMode, 1 + i % 2) << "operation " << i << " saved the mode";
  }
  ClockDisplayMode = 0;
  SavedClockDisplayMode = 0;
}

}  // namespace
