// zimtool picture and the store's files. On a file-size limit (what `ulimit -f` sets, and like
// a full disk):
// for a sweep of limits the import either succeeds, or says "disk full (10075); the store is
// unchanged" and the store is exactly that: it checks clean, every picture exports byte for
// byte as before, and no journal is left for a reader to stumble on. The limited tool runs in a
// child process, so the test runner itself is not limited. And --store paths: a folder with a
// "." in its name keeps the files inside it, a name too long for the files is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/display/pcx_fixture.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tools/pictures/pcx_codec.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileText;

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using Result = testrun::RunResult;

// Runs zimtool in `dir` with `args`, its files limited to `limit_bytes` (0: no limit).
Result RunTool(const fs::path& dir, const std::vector<std::string>& args, rlim_t limit_bytes) {
  return testrun::Run(testrun::kZimtool, args, {.folder = dir, .file_size_limit = limit_bytes});
}

std::vector<uint8_t> Pcx(int w, int h, unsigned seed) {
  std::vector<uint8_t> pcx = zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(w, h, seed)));
  return pcx;
}

const char* const kStoreFiles[] = {"ZIM20107.DAT", "ZIM20107.DIX", "ZIM20107.DIA"};

void CopyStore(const fs::path& from, const fs::path& to) {
  for (const char* name : kStoreFiles) {
    fs::remove(to / name);
    if (fs::exists(from / name)) fs::copy_file(from / name, to / name);
  }
}

TEST(ZimtoolStoreFiles, ImportOnAFileSizeLimitFailsWholeOrNotAtAll) {
  testdir::TempDir base_dir("zim_full_disk"), work_dir("zim_full_disk");
  const fs::path base = base_dir.path(), work = work_dir.path();
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(work.empty());
  const std::vector<uint8_t> first = Pcx(320, 200, 1), second = Pcx(200, 120, 2),
                             replacement = Pcx(400, 300, 3);
  WriteBytes(base / "first.pcx", first);
  WriteBytes(base / "second.pcx", second);
  WriteBytes(work / "replacement.pcx", replacement);
  // A store with a free chain: the replacement takes free slots, frees the old chunks and grows
  // the file, so its journal holds link restores of both kinds.
  ASSERT_EQ(RunTool(base, {"picture", "import", "ERSTES", "first.pcx"}, 0).code, 0);
  ASSERT_EQ(RunTool(base, {"picture", "import", "ZWEITES", "second.pcx"}, 0).code, 0);
  ASSERT_EQ(RunTool(base, {"picture", "import", "DRITTES", "second.pcx"}, 0).code, 0);
  ASSERT_EQ(RunTool(base, {"picture", "delete", "ZWEITES"}, 0).code, 0);
  const auto before_size = fs::file_size(base / "ZIM20107.DAT");

  CopyStore(base, work);
  const Result unlimited = RunTool(work, {"picture", "import", "ERSTES", "replacement.pcx"}, 0);
  ASSERT_EQ(unlimited.code, 0) << unlimited.err;
  const auto after_size = fs::file_size(work / "ZIM20107.DAT");
  ASSERT_GT(after_size, before_size);

  int refused = 0, done = 0;
  // From a limit that lets no file grow (like a full disk, where rewriting in place still works)
  // to one the import just fits under.
  for (rlim_t limit = before_size; limit < after_size + 8192; limit += 1500) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    CopyStore(base, work);
    const Result r = RunTool(work, {"picture", "import", "ERSTES", "replacement.pcx"}, limit);
    const std::vector<uint8_t>& expected = r.code == 0 ? replacement : first;
    if (r.code == 0) {
      ++done;
    } else {
      ++refused;
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find("disk full (10075); the store is unchanged"), std::string::npos)
          << r.err;
    }
    EXPECT_FALSE(fs::exists(work / "ZIM20107.DIA")) << r.code << " " << r.err;
    const Result check = RunTool(work, {"check", "ZIM20107"}, 0);
    EXPECT_EQ(check.out, "ok\n") << check.err;
    ASSERT_EQ(RunTool(work, {"picture", "export", "ERSTES", "e.pcx"}, 0).code, 0);
    ASSERT_EQ(RunTool(work, {"picture", "export", "DRITTES", "d.pcx"}, 0).code, 0);
    EXPECT_EQ(ReadFileText(work / "e.pcx"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ReadFileText(work / "d.pcx"), std::string(second.begin(), second.end()));
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(done, 0);
}

// A symbolic link planted under one of the store's names, to a file of somebody else's: no
// command writes through it. The import and recover are refused with the link named, and the
// link and the file it leads to stay exactly as they were.
TEST(ZimtoolStoreFiles, LinksUnderTheStoresNamesAreNeverFollowed) {
  testdir::TempDir dir("zim_store_links");
  const fs::path d = dir.path();
  ASSERT_FALSE(d.empty());
  WriteBytes(d / "in.pcx", Pcx(64, 48, 5));
  fs::create_directories(d / "clean");
  ASSERT_EQ(RunTool(d / "clean", {"picture", "import", "BILD", "../in.pcx"}, 0).code, 0);
  // The foreign file: for the data and index files a copy of the store's own (a writer that
  // follows the link finds a store there and changes it), for the journal any file.
  struct Case {
    const char* file;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"ZIM20107.DIA", {"picture", "import", "BILD", "in.pcx"}},
      {"ZIM20107.DIA", {"recover", "ZIM20107"}},
      {"ZIM20107.DAT", {"picture", "import", "BILD", "in.pcx"}},
      {"ZIM20107.DAT", {"recover", "ZIM20107"}},
      {"ZIM20107.DIX", {"picture", "import", "NEU", "in.pcx"}},
      {"ZIM20107.DIX", {"recover", "ZIM20107"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.command[0]);
    fs::remove_all(d / "work");
    fs::remove_all(d / "foreign");
    fs::create_directories(d / "work");
    fs::create_directories(d / "foreign");
    CopyStore(d / "clean", d / "work");
    const fs::path target = d / "foreign" / c.file;
    if (fs::exists(d / "work" / c.file)) {
      fs::rename(d / "work" / c.file, target);
    } else {
      WriteBytes(target, std::vector<uint8_t>(3000, 'x'));
    }
    fs::create_symlink(target, d / "work" / c.file);
    WriteBytes(d / "work" / "in.pcx", Pcx(64, 48, 6));
    const std::string before = ReadFileText(target);

    const Result r = RunTool(d / "work", c.command, 0);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string(c.file) + " is a symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(d / "work" / c.file));
    EXPECT_EQ(fs::read_symlink(d / "work" / c.file), target);
    EXPECT_TRUE(ReadFileText(target) == before) << "the file the link leads to was changed";
  }
}

TEST(ZimtoolStoreFiles, StorePathsKeepTheirFolderAndLength) {
  testdir::TempDir dir("zim_store_paths");
  const fs::path d = dir.path();
  ASSERT_FALSE(d.empty());
  WriteBytes(d / "in.pcx", Pcx(64, 48, 4));
  fs::create_directories(d / "my.dir");
  Result r = RunTool(d, {"picture", "import", "BILD", "in.pcx", "--store", "my.dir/STORE"}, 0);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("my.dir/STORE"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(d / "my.dir" / "STORE.DAT"));
  EXPECT_TRUE(fs::exists(d / "my.dir" / "STORE.DIX"));
  EXPECT_FALSE(fs::exists(d / "my.DAT"));
  EXPECT_FALSE(fs::exists(d / "my.DIX"));
  r = RunTool(d, {"picture", "list", "--store=my.dir/STORE"}, 0);
  EXPECT_NE(r.out.find("BILD"), std::string::npos) << r.out << r.err;

  // 61 characters and ".DAT": one too many. Refused before anything is opened or created.
  const std::string long_store = "my.dir/" + std::string(54, 'S');
  r = RunTool(d, {"picture", "import", "BILD", "in.pcx", "--store", long_store}, 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("at most 64"), std::string::npos) << r.err;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(d / "my.dir")) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);  // STORE.DAT and STORE.DIX only
}

}  // namespace
