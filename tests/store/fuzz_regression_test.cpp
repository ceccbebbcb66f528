// Every input the store fuzzer has found a fault with, run again through the same code.
#include <filesystem>

#include "fuzz/store/store_fuzz_input.h"
#include "tests/test_files.h"
#include "writer_test_support.h"

namespace {

class FuzzRegressionTest : public writer_test::StoreTest {};

TEST_F(FuzzRegressionTest, FoundInputsRunClean) {
  const std::filesystem::path fixtures =
      std::filesystem::path(ZIM_SOURCE_DIR) / "tests/store/fixtures";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".fuzz") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = testfiles::ReadFileBytes(entry.path());
    RunStoreFuzzInput(dir_.path(), bytes.data(), bytes.size());
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
