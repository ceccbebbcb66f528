// The picture store shared by programs, run as users run them side by side: two imports at once
// beside a reader, recover beside an import, and the refusal (exit code 3) when another program
// keeps the store longer than the lock wait; after every round the checker and a byte
// comparison of every picture. Then the opening of a store that is there but cannot be opened
// (left as it is, with a line saying why), and an import into files that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "display/picture_store.h"
#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "platform/heap.h"
#include "store/sharing.h"
#include "store/status.h"
#include "store/store.h"
#include "tests/display/pcx_fixture.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string EncodedText(int w, int h, unsigned seed) {
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(w, h, seed)));
  return std::string(file.begin(), file.end());
}

// Noise in every pixel: hardly a run to encode, so an import has some 150 chunks to write and
// two programs' imports overlap.
std::string NoiseText(int w, int h, unsigned seed) {
  pcx::Picture16 picture(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.Set(x, y, uint8_t(rng() & 15));
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(picture));
  return std::string(file.begin(), file.end());
}

class SharedStoreTest : public ::testing::Test {
 protected:
  // Runs a shell script in the folder, zimtool as $Z; its exit code. The programs wait long for
  // each other here (a loaded machine must not turn a wait into a refusal); the test of the
  // refusal sets a short wait of its own.
  int Shell(const std::string& script) {
    WriteText(dir_.path() / "script.sh", "export ZIM_LOCK_WAIT_MS=20000\nZ=" +
                                             testrun::Quoted(testrun::kZimtool) + "\n" + script);
    return testrun::Run("bash", {"script.sh"}, {.folder = dir_.path()}).code;
  }
  std::string File(const std::string& name) { return testfiles::ReadFileText(dir_.path() / name); }
  // Writes a picture file and remembers it as what the store should give back for `picture`.
  void Picture(const std::string& picture, const std::string& file, int w, int h, unsigned seed) {
    const std::string bytes = NoiseText(w, h, seed);
    WriteText(dir_.path() / file, bytes);
    expected_[picture] = bytes;
  }
  // The checker's verdict and every picture, exported, byte for byte.
  void ExpectStoreHoldsThePictures(const std::string& round) {
    ASSERT_EQ(Shell("$Z check ZIM20107 > check.txt"), 0) << round << ": " << File("check.txt");
    EXPECT_EQ(File("check.txt"), "ok\n") << round;
    for (const auto& [picture, bytes] : expected_) {
      ASSERT_EQ(Shell("$Z picture export " + picture + " got.pcx"), 0) << round << " " << picture;
      EXPECT_TRUE(File("got.pcx") == bytes) << round << ": picture " << picture << " differs";
    }
  }

  testdir::TempDir dir_{"zim_share"};
  std::map<std::string, std::string> expected_;
};

TEST_F(SharedStoreTest, TwoImportsAtOnceBesideAReaderLoseNothing) {
  // Into a store that is not there yet: one of them creates it, the other uses it.
  Picture("A", "a.pcx", 640, 480, 5);
  Picture("B", "b.pcx", 400, 480, 6);
  ASSERT_EQ(Shell("($Z picture import A a.pcx; echo $? > a.rc) & ($Z picture import B b.pcx; echo "
                  "$? > b.rc) & wait"),
            0);
  EXPECT_EQ(File("a.rc") + File("b.rc"), "0\n0\n");
  ExpectStoreHoldsThePictures("into a missing store");

  Picture("KEEP", "keep.pcx", 200, 100, 1);
  ASSERT_EQ(Shell("$Z picture import KEEP keep.pcx"), 0);
  for (int round = 0; round < 4; ++round) {
    const int w = round % 2 ? 640 : 400;
    Picture("A", "a.pcx", w, 480, 10 + round);
    Picture("B", "b.pcx", 1040 - w, 480, 20 + round);
    const int rc = Shell(
        "($Z picture import A a.pcx; echo $? > a.rc) & ($Z picture import B b.pcx; echo $? > b.rc) "
        "&\n"
        "($Z picture export KEEP k.pcx; echo $? > k.rc) & wait\n");
    ASSERT_EQ(rc, 0);
    const std::string r = "round " + std::to_string(round);
    EXPECT_EQ(File("a.rc"), "0\n") << r;
    EXPECT_EQ(File("b.rc"), "0\n") << r;
    EXPECT_EQ(File("k.rc"), "0\n") << r << ": a reader beside the writers";
    EXPECT_TRUE(File("k.pcx") == expected_["KEEP"]) << r;
    ExpectStoreHoldsThePictures(r);
  }
}

TEST_F(SharedStoreTest, RecoverBesideImportsLeavesTheirJournalAlone) {
  Picture("KEEP", "keep.pcx", 300, 200, 2);
  ASSERT_EQ(Shell("$Z picture import KEEP keep.pcx"), 0);
  for (int round = 0; round < 10; ++round) {
    Picture("BIG", "big2.pcx", 640, 480, 40 + round);
    WriteText(dir_.path() / "big1.pcx", NoiseText(640, 480, 30 + round));
    const int rc = Shell(
        "(for i in $(seq 25); do $Z recover ZIM20107 > /dev/null || echo $? >> r.rc; done) &\n"
        "$Z picture import BIG big1.pcx; echo $? > w.rc; $Z picture import BIG big2.pcx; echo $? "
        ">> w.rc\n"
        "wait\n");
    ASSERT_EQ(rc, 0);
    const std::string r = "round " + std::to_string(round);
    EXPECT_EQ(File("w.rc"), "0\n0\n") << r;
    EXPECT_EQ(File("r.rc"), "") << r << ": recover waits for the writer";
    ExpectStoreHoldsThePictures(r);
  }
}

// The test program itself is the other program here: it holds the store (a writer's hold, then
// a reader's open handle) while zimtool runs with a short lock wait.
TEST_F(SharedStoreTest, AStoreHeldTooLongIsRefusedWithExitCode3AndSaysByWhom) {
  Picture("KEEP", "keep.pcx", 100, 50, 3);
  ASSERT_EQ(Shell("$Z picture import KEEP keep.pcx"), 0);
  const std::string store = (dir_.path() / "ZIM20107").string();
  const std::string dat = File("ZIM20107.DAT");
  {
    store::StoreHold writer;
    ASSERT_EQ(writer.Take(store), 0);
    WriteText(dir_.path() / "ZIM20107.DIA", std::string(1, '\0') + "live journal");
    for (const char* command : {"picture list", "picture import NEW keep.pcx", "check ZIM20107",
                                "recover ZIM20107", "keys ZIM20107 1"}) {
      EXPECT_EQ(Shell(std::string("ZIM_LOCK_WAIT_MS=50 $Z ") + command + " 2> err.txt"), 3)
          << command;
      EXPECT_NE(File("err.txt").find("another program is writing"), std::string::npos)
          << command << ": " << File("err.txt");
    }
    EXPECT_EQ(File("ZIM20107.DIA"), std::string(1, '\0') + "live journal");
    fs::remove(dir_.path() / "ZIM20107.DIA");
  }
  EXPECT_TRUE(File("ZIM20107.DAT") == dat);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  store::KeyedFile reader = nullptr;
  store::OpenKeyedFile(reader, store, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
  EXPECT_EQ(Shell("$Z picture list > list.txt"), 0) << "readers share the store";
  EXPECT_EQ(Shell("ZIM_LOCK_WAIT_MS=50 $Z picture delete KEEP 2> err.txt"), 3);
  EXPECT_NE(File("err.txt").find("other programs are reading"), std::string::npos)
      << File("err.txt");
  store::CloseKeyedFile(reader);
  store::StoreShutdown();
  ExpectStoreHoldsThePictures("after the holds");
}

// --- opening a store that is there but cannot be opened ---------------------------------------

class OpenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    fs::current_path(dir_.path());
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
    ASSERT_TRUE(SetUpStoreAgain());
  }
  // A fresh store holding the picture "UHR".
  bool SetUpStoreAgain() {
    for (const char* f : {"ZIM20107.DAT", "ZIM20107.DIX", "ZIM20107.DIA"}) fs::remove(f);
    const std::string pcx = EncodedText(64, 32, 7);
    const pc::Status stored = ReplacePicture(kPictureStoreName, "UHR",
                                             std::vector<uint8_t>(pcx.begin(), pcx.end()), nullptr);
    EXPECT_THAT(stored, zimtest::IsOk());
    return stored.ok();
  }
  void TearDown() override {
    if (PictureStoreIsOpen()) ClosePictureStore();
    store::StoreShutdown();
    fs::current_path(old_dir_);
  }
  std::string Files() {
    return testfiles::ReadFileText("ZIM20107.DAT") + "|" + testfiles::ReadFileText("ZIM20107.DIX");
  }

  testdir::TempDir dir_{"zim_share"};
  fs::path old_dir_;
};

TEST_F(OpenStoreTest, AStoreThatCannotBeOpenedIsLeftAsItIsAndTheLineSaysWhy) {
  struct Case {
    const char* what;
    void (*spoil)();
    const char* status;
  };
  const Case cases[] = {
      {"damaged index header",
       [] {
         std::fstream f("ZIM20107.DIX", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(12);
         f.put('\x7f');  // the page size of index 1 is no longer of the form 62 * (L + 9) + 6
       },
       "(10120)"},
      {"data file marked unusable",
       [] {
         std::fstream f("ZIM20107.DAT", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(20);
         f.put('\x01');
       },
       "(10010)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    const std::string before = Files();
    OpenPictureStore();
    EXPECT_FALSE(PictureStoreIsOpen());
    ClosePictureStore();
    EXPECT_EQ(Files(), before) << "nothing replaced, emptied or written";
    const std::string line = PictureStoreProblem("HERE");
    EXPECT_NE(line.find(c.status), std::string::npos) << line;
    EXPECT_NE(line.find("zimtool check ZIM20107"), std::string::npos) << line;
    EXPECT_NE(line.find("zimtool recover ZIM20107"), std::string::npos) << line;
    EXPECT_EQ(line.find("is not in"), std::string::npos) << line;
    ASSERT_TRUE(SetUpStoreAgain());
  }
}

// The clock only reads: files it may not write are opened for reading and left alone; an import
// into them says they cannot be written.
TEST_F(OpenStoreTest, FilesThatCannotBeWrittenAreLeftAloneAndTheImportSaysSo) {
  // Tests run as root, where permission bits do not stop a write: the fault table refuses every
  // open for writing the way a folder of read-only files of another user does.
  const std::string before = Files();
  pc::FaultyDos faulty;
  {
    pc::ScopedDos use(faulty);
    faulty.FailWritableOpens(pc::dos_error::kAccessDenied);
    OpenPictureStore();
    EXPECT_TRUE(PictureStoreIsOpen()) << "opened for reading";
    EXPECT_EQ(PictureStoreProblem("HERE"), "");
    int32_t ref = 0;
    FindPictureRecord(1, ChunkKey("UHR", 0), ref);
    EXPECT_GT(ref, 0);
    ClosePictureStore();
    const std::string pcx = EncodedText(32, 16, 8);
    EXPECT_THAT(ReplacePicture(kPictureStoreName, "NEW",
                               std::vector<uint8_t>(pcx.begin(), pcx.end()), nullptr),
                zimtest::FailsWith(testing::AllOf(testing::HasSubstr("cannot be written"),
                                                  testing::HasSubstr("read-only"),
                                                  testing::Not(testing::HasSubstr("DOS error")))));
  }
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(fs::exists("ZIM20107.DIA"));
}

// Another program writing (a handle of this one that holds the data file's lock): the open waits,
// gives up and leaves the store alone; a paused store that meets the writer at its next read
// says so instead of calling the picture missing.
TEST_F(OpenStoreTest, AStoreInUseIsLeftAloneAndTheLineSaysByWhom) {
  pc::SetLockWaitMs(50);
  const std::string before = Files();
  {
    store::DosFile writer;
    ASSERT_EQ(writer.Open("ZIM20107.DAT", true), 0);
    ASSERT_EQ(writer.Lock(pc::DosLock::kExclusive), 0);
    OpenPictureStore();
    EXPECT_FALSE(PictureStoreIsOpen());
    const std::string line = PictureStoreProblem("HERE");
    EXPECT_NE(line.find("another program is writing to it (10310)"), std::string::npos) << line;
    EXPECT_NE(line.find("zimtool check"), std::string::npos) << line;
  }
  EXPECT_EQ(Files(), before);
  OpenPictureStore();
  ASSERT_TRUE(PictureStoreIsOpen());
  {
    store::DosFile writer;
    ASSERT_EQ(writer.Open("ZIM20107.DAT", true), 0);
    ASSERT_EQ(writer.Lock(pc::DosLock::kExclusive), 0);
    int32_t ref = 0;
    FindPictureRecord(1, ChunkKey("UHR", 0), ref);
    EXPECT_EQ(ref, 0);
    EXPECT_NE(PictureStoreProblem("HERE").find("(10310)"), std::string::npos);
  }
  int32_t ref = 0;
  FindPictureRecord(1, ChunkKey("UHR", 0), ref);
  EXPECT_GT(ref, 0);
  EXPECT_EQ(PictureStoreProblem("HERE"), "");
  pc::SetLockWaitMs(pc::kDefaultLockWaitMs);
}

TEST_F(OpenStoreTest, ReadOnlyFilesOfAnotherUserAreLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files; the fault-table test covers it";
  fs::permissions("ZIM20107.DAT", fs::perms::owner_read);
  fs::permissions("ZIM20107.DIX", fs::perms::owner_read);
  const std::string before = Files();
  OpenPictureStore();
  EXPECT_TRUE(PictureStoreIsOpen()) << "opened for reading";
  ClosePictureStore();
  EXPECT_EQ(Files(), before);
  const std::string pcx = EncodedText(32, 16, 8);
  EXPECT_THAT(ReplacePicture(kPictureStoreName, "NEW", std::vector<uint8_t>(pcx.begin(), pcx.end()),
                             nullptr),
              zimtest::FailsWith(testing::HasSubstr("cannot be written")));
  fs::permissions("ZIM20107.DAT", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions("ZIM20107.DIX", fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
