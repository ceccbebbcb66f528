// The demo station files the build makes (build/demo): the prefix file answers the prefix map,
// and the log has contacts of several continents and, on every band the demo log uses, squares
// for the locator field map.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "maps/log_keys.h"
#include "maps/station_files.h"
#include "tests/maps/station_fixture.h"

namespace {

namespace fs = std::filesystem;

class DemoStationFiles : public station_test::StationFolderTest {
 protected:
  void SetUp() override {
    StationFolderTest::SetUp();
    for (const char* name : {"ZIMPREF.DAT", "ZIMPREF.DIX", "ZIMLOG.DAT", "ZIMLOG.DIX"}) {
      fs::copy_file(fs::path(ZIM_BINARY_DIR "/demo") / name, folder_ / name);
    }
    ASSERT_EQ(OpenStationFiles().size(), 1u);  // the map position file is not made here
  }
  void TearDown() override {
    CloseStationFiles();
    StationFolderTest::TearDown();
  }
};

TEST_F(DemoStationFiles, BothMapModesHaveSomethingToShow) {
  LogRecord own;
  ReadLogRecord(1, own);
  EXPECT_EQ(own.OwnLocator, "JO31LL");

  // Every contact's country is a prefix record's Country, found by the prefix map's search.
  std::set<std::string> continents;
  size_t contacts = 0;
  store::RecordRef ref = 0;
  LogRecord rec;
  for (SeekLogEntry(3, "", ref); ref > 0; StepLogEntry(3, ref, rec, false)) {
    ReadLogRecord(ref, rec);
    if (ref == 1) continue;
    ++contacts;
    store::RecordRef prefix_ref = 0;
    FindPrefix(2, rec.Country, prefix_ref);
    ASSERT_GT(prefix_ref, 0) << rec.Call << " " << rec.Country;
    PrefixRecord prefix;
    ReadPrefixRecord(prefix_ref, prefix);
    continents.insert(prefix.ShortText);
    store::RecordRef first = 0;
    SeekLogEntry(5, prefix.Country, first);
    EXPECT_GT(first, 0) << rec.Call;
  }
  EXPECT_GE(contacts, 30u);
  EXPECT_EQ(continents, (std::set<std::string>{"AF", "AS", "EU", "NA", "OC", "SA"}));

  for (const char* label : {" 80", " 40", " 20", " 15", " 10", "  6", "  2", " 70"}) {
    store::RecordRef hit = 0;
    SeekLogEntry(12, label, hit);
    ASSERT_GT(hit, 0) << label;
    ReadLogRecord(hit, rec);
    EXPECT_EQ(LogKeyText(rec, 12).substr(0, 3), label);
  }

  store::RecordRef dl = 0;
  FindPrefix(1, "DL", dl);
  ASSERT_GT(dl, 0);
}

}  // namespace
