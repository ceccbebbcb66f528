// zimtool's keyed-file commands give the same output whether the page buffers live in expanded
// memory, partly there, or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "store/store.h"
#include "store/writer.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Multiplying by 7919 modulo the prime 100003 scatters the keys without repeating any for the 6000
// numbers used, so insertion order differs from sort order. Key(1) is "C0007919", and Key(13)
// wraps from 102947 to "C0002944".
std::string Key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%07d", i * 7919 % 100003);
  return buf;
}

class ZimtoolEms : public ::testing::Test {
 protected:
  // Builds the file in this process and shuts the store down before any test starts zimtool on it.
  // "BIG" carries no folder, so the current directory has to be the test folder while it is
  // created.
  static void SetUpTestSuite() {
    // Each test runs in a process of its own and ctest runs them side by side: one folder each.
    temp_ = std::make_unique<testdir::TempDir>("zim_ems_zimtool");
    dir_ = temp_->path();
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    // Three levels in index 1 with 10-character keys; duplicates in index 2.
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    store::KeySpec specs[2] = {{10, 0}, {3, 1}};
    store::CreateKeyedFile("BIG", 30, 2, specs);
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open("BIG"), 0);
    // One transaction spans all 6000 records and their 12000 index entries; nothing is committed
    // until the loop has ended.
    ASSERT_EQ(w.Begin(), 0);
    for (int i = 0; i < 6000; ++i) {
      std::vector<uint8_t> record(30, uint8_t(i));
      store::RecordRef ref = 0;
      ASSERT_EQ(w.AddRecord(record, ref), 0);
      ASSERT_EQ(w.InsertKey(1, Key(i), ref), 0);
      // The thousands, hundreds and tens digits form the second key: "C0007919" gives "791". At
      // most 1000 such values exist for 6000 records, so duplicates are certain.
      ASSERT_EQ(w.InsertKey(2, Key(i).substr(4, 3), ref), 0);
    }
    ASSERT_EQ(w.Commit(), 0);
    ASSERT_EQ(w.Close(), 0);
    store::StoreShutdown();
    fs::current_path(previous);
  }

  static void TearDownTestSuite() { temp_.reset(); }

  // Runs zimtool in the test folder; returns its standard output and error, and its exit code.
  static std::string Run(const std::string& env, const std::string& args, int& code) {
    // Standard error is folded into the output, so error messages are compared and searched along
    // with the normal text.
    const testrun::RunResult r = testrun::RunZimtool(dir_, args + " 2>&1", env);
    code = r.code;
    return r.out;
  }

  static inline std::unique_ptr<testdir::TempDir> temp_;
  static fs::path dir_;
};
fs::path ZimtoolEms::dir_;

TEST_F(ZimtoolEms, SameOutputWithBuffersInExpandedMemoryAMixAndNone) {
  // Key(4321) is "C0016973" and present, while C9999999 lies above the largest possible key,
  // C0100002. "C05" also sorts after all keys, so that seek starts past the end of the index.
  // Key(17) is "C0034620", which makes the last lookup one for "462".
  const std::vector<std::string> commands = {"keys BIG 1",
                                             "keys BIG 2 --reverse",
                                             "lookup BIG 1 " + Key(4321),
                                             "lookup BIG 1 C9999999",
                                             "seek BIG 1 C05",
                                             "seek BIG 2 50",
                                             "lookup BIG 2 " + Key(17).substr(4, 3)};
  // The first entry is the reference the others are measured against; the empty one runs with
  // zimtool's defaults.
  const std::vector<std::string> pools = {"--min-pool", "--ems-buffers 8 --min-pool",
                                          "--ems-buffers 3 --min-pool", "--ems-buffers 40", ""};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    int code0 = 0;
    const std::string expected = Run("ZIM_EMS_PAGES=64", pools[0] + " " + command, code0);
    EXPECT_FALSE(expected.empty());
    for (size_t p = 1; p < pools.size(); ++p) {
      int code = 0;
      EXPECT_EQ(Run("ZIM_EMS_PAGES=64", pools[p] + " " + command, code), expected) << pools[p];
      // The exit code is compared with the reference run and not with 0, because a lookup may miss
      // its key.
      EXPECT_EQ(code, code0) << pools[p];
    }
  }
  int code = 0;
  // With no ZIM_EMS_PAGES set, the walk must still print one line per record.
  const std::string all = Run("", "keys BIG 1", code);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 6000);
}

TEST_F(ZimtoolEms, BadOptions) {
  struct Case {
    const char* env;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"", "--ems-buffers 8 keys BIG 1", "ZIM_EMS_PAGES"},
      {"ZIM_EMS_PAGES=x", "--ems-buffers 8 keys BIG 1", "ZIM_EMS_PAGES"},
      {"ZIM_EMS_PAGES=64", "--ems-buffers -1 keys BIG 1", "--ems-buffers N"},
      {"ZIM_EMS_PAGES=64", "--ems-buffers 8", "COMMAND"},
      {"ZIM_EMS_PAGES=64", "--ems-buffers 8 --fast keys BIG 1", "--fast"},
      {"ZIM_EMS_PAGES=64", "--min-pool nosuch", "nosuch"},
  };
  for (const Case& c : cases) {
    int code = 0;
    const std::string out = Run(c.env, c.args, code);
    EXPECT_THAT(out, ::testing::HasSubstr(c.message)) << c.args;
    // Any nonzero exit code will do here; the message tells which complaint was made.
    EXPECT_NE(code, 0) << c.args;
  }
}

}  // namespace
