// Whole-file replacement: the target gets every byte or stays as it was, and nothing planted
// beside it (a symbolic link under a temporary name) is followed.
#include "platform/replace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;

using testfiles::ReadFileText;

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(ReplaceFile, WritesTheWholeFileAndLeavesNothingBeside) {
  testdir::TempDir dir("zim_replace");
  const fs::path target = dir / "out.bin";
  Put(target, "old contents");
  const std::vector<uint8_t> big(300000, 0x5A);
  ASSERT_THAT(pc::ReplaceFile(target.string(), big), IsOk());
  EXPECT_EQ(fs::file_size(target), big.size());
  ASSERT_THAT(pc::ReplaceFile(target.string(), Bytes("new")), IsOk());
  EXPECT_EQ(ReadFileText(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, PlantedLinksAreNotFollowed) {
  testdir::TempDir dir("zim_replace");
  const fs::path victim = dir / "victim.txt";
  Put(victim, "precious");
  const fs::path target = dir / "out.png";
  // The names earlier versions wrote through, and the target itself as a link.
  for (const char* planted : {"out.png.part", "out.png.tmp", ".out.png.tmp"}) {
    fs::create_symlink(victim, dir / planted);
  }
  ASSERT_THAT(pc::ReplaceFile(target.string(), Bytes("picture")), IsOk());
  EXPECT_EQ(ReadFileText(victim), "precious");
  EXPECT_EQ(ReadFileText(target), "picture");
  fs::remove(target);
  fs::create_symlink(victim, target);
  ASSERT_THAT(pc::ReplaceFile(target.string(), Bytes("again")), IsOk());
  EXPECT_EQ(ReadFileText(victim), "precious");  // the link is replaced, not written through
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadFileText(target), "again");
}

TEST(ReplaceFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
  testdir::TempDir dir("zim_replace");
  EXPECT_THAT(pc::ReplaceFile((dir / "no" / "such" / "out.png").string(), Bytes("x")),
              FailsWith(HasSubstr("no/such/out.png")));
  // A folder where the file should go: the rename fails, the folder and its contents stay.
  fs::create_directory(dir / "taken");
  Put(dir / "taken" / "inside", "kept");
  EXPECT_THAT(pc::ReplaceFile((dir / "taken").string(), Bytes("x")),
              FailsWith(HasSubstr("cannot write")));
  EXPECT_EQ(ReadFileText(dir / "taken" / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
