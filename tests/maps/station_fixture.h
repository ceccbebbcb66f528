#pragma once
// Station-file tests: each runs in a fresh folder of its own (a TempDir, removed at the end)
// with the store engine started, and builds the small keyed files it reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maps/station_records.h"
#include "store/store.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace station_test {

// The current folder during a test is `folder_`, inside the scratch directory `dir_`.
class StationFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  using Result = testrun::RunResult;
  // Runs the built zimtool in the test's folder with `args` (shell words).
  Result Zimtool(const std::string& args);

  testdir::TempDir temp_{"zim_station"};
  std::filesystem::path dir_;
  std::filesystem::path folder_;
  std::filesystem::path previous_dir_;
};

// A log record with the fields the keys are made of.
LogRecord Contact(int32_t number, const std::string& call, const std::string& locator,
                  const std::string& country, int32_t date, int32_t time, double mhz);
PrefixRecord Prefix(const std::string& prefix, const std::string& country,
                    const std::string& locator);
MapPositionRecord Position(const std::string& name, int16_t x, int16_t y);

}  // namespace station_test
