/*
 * Gives each station test its own current directory and a freshly reset store engine, puts both
 * back afterwards, and builds sample records for the tests to write into keyed files.
 */
#include "tests/maps/station_fixture.h"

#include "platform/heap.h"
#include "store/engine.h"

namespace station_test {

void StationFolderTest::SetUp() {
  dir_ = temp_.path();
  ASSERT_FALSE(dir_.empty());
  folder_ = dir_ / "folder";
  std::filesystem::create_directory(folder_);
  // Must be read before the switch below, because TearDown returns to it.
  previous_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  store::ResetEngineForTest();
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
}

void StationFolderTest::TearDown() {
  store::StoreShutdown();
  store::ResetEngineForTest();
  // temp_ is destroyed only after TearDown, so the process has left the folder by the time it is
  // removed.
  std::filesystem::current_path(previous_dir_);
}

testrun::RunResult StationFolderTest::Zimtool(const std::string& args) {
  return testrun::RunZimtool(folder_, args);
}

// Fields without a parameter keep LogRecord's defaults; a test that needs another, such as
// OwnLocator, sets it on the returned record.
LogRecord Contact(int32_t number, const std::string& call, const std::string& locator,
                  const std::string& country, int32_t date, int32_t time, double mhz) {
  LogRecord r;
  r.Number = number;
  r.Call = call;
  r.Locator = locator;
  r.Country = country;
  r.Date = date;
  r.Time = time;
  r.Frequency = mhz;
  return r;
}

PrefixRecord Prefix(const std::string& prefix, const std::string& country,
                    const std::string& locator) {
  PrefixRecord r;
  r.Prefix = prefix;
  r.Country = country;
  r.Locator = locator;
  return r;
}

MapPositionRecord Position(const std::string& name, int16_t x, int16_t y) {
  MapPositionRecord r;
  r.PositionName = name;
  r.X = x;
  r.Y = y;
  return r;
}

}  // namespace station_test
