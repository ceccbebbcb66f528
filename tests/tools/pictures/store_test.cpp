// The picture store on disk: creation, import / export round trips, replacement and deletion as
// one transaction each (also when a DOS call fails in the middle), drawing from the real store,
// and the ClockDisplayMode bracket around the store calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "clock/zone_counters.h"
#include "display/display_state.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "display/picture_store.h"
#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "platform/exit_hooks.h"
#include "platform/heap.h"
#include "platform/vga.h"
#include "store/checker.h"
#include "store/recovery.h"
#include "store/store.h"
#include "store/writer.h"
#include "tests/display/pcx_fixture.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using zimtest::FailsWith;
using zimtest::IsOk;

std::vector<uint8_t> Encoded(const pcx::Picture16& p) {
  std::vector<uint8_t> file = zimtest::ValueOf(pcx::EncodePcx16(p));
  return file;
}

class PictureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
    ASSERT_TRUE(store::StoreOk);
  }
  void TearDown() override {
    if (PictureStoreIsOpen()) ClosePictureStore();
    store::StoreShutdown();
    fs::current_path(old_dir_);
  }

  // The stored file of `name`, read through a fresh open of the store ("" when missing).
  std::vector<uint8_t> Stored(const std::string& name) {
    EXPECT_TRUE(OpenPictureStoreNamed(kPictureStoreName, true));
    std::vector<uint8_t> file;
    if (pc::Result<StoredPicture> info = ReadStoredPicture(name); info.ok()) file = info->file;
    ClosePictureStore();
    return file;
  }

  fs::path old_dir_;
  testdir::TempDir temp_{"zim_picture_store"};
  const fs::path dir_ = temp_.path();
};

TEST_F(PictureStoreTest, OpenCreatesAnEmptyStore) {
  EXPECT_TRUE(OpenPictureStore());
  EXPECT_TRUE(PictureStoreIsOpen());
  EXPECT_EQ(fs::file_size("ZIM20107.DAT"), 1039u);
  EXPECT_TRUE(fs::exists("ZIM20107.DIX"));
  EXPECT_EQ(store::RecordLength(PictureStoreFile()), 1039);
  EXPECT_EQ(store::KeyLength(PictureStoreFile(), 1), 20);
  EXPECT_EQ(store::KeyLength(PictureStoreFile(), 2), 15);
  int32_t ref = 7;
  FindPictureRecord(1, ChunkKey("UHR", 0), ref);
  EXPECT_EQ(ref, 0);
  EXPECT_TRUE(ClosePictureStore());
  EXPECT_FALSE(PictureStoreIsOpen());
}

TEST_F(PictureStoreTest, ImportExportReplaceDelete) {
  const std::vector<uint8_t> big = Encoded(testpcx::NoisyPicture(640, 480, 1));
  const std::vector<uint8_t> small = Encoded(testpcx::NoisyPicture(100, 40, 2));
  const std::vector<uint8_t> other = Encoded(testpcx::NoisyPicture(200, 100, 3));
  bool created = false;
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", big, &created), IsOk());
  EXPECT_TRUE(created);
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "Q", other, &created), IsOk());
  EXPECT_FALSE(created);
  EXPECT_EQ(Stored("P"), big);
  EXPECT_EQ(Stored("Q"), other);

  // A smaller picture of the same name leaves none of the old chunks behind.
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", small, nullptr), IsOk());
  EXPECT_EQ(Stored("P"), small);
  ASSERT_TRUE(OpenPictureStoreNamed(kPictureStoreName, true));
  int32_t ref = 0;
  FindPictureRecord(1, ChunkKey("P", int32_t(CutIntoChunks("P", small).size())), ref);
  EXPECT_EQ(ref, 0);
  ClosePictureStore();

  bool found = false;
  ASSERT_THAT(DeletePicture(kPictureStoreName, "P", &found), IsOk());
  EXPECT_TRUE(found);
  EXPECT_TRUE(Stored("P").empty());
  EXPECT_EQ(Stored("Q"), other);
  ASSERT_THAT(DeletePicture(kPictureStoreName, "P", &found), IsOk());
  EXPECT_FALSE(found);
}

// Filling a store (zimtool init does) never replaces a picture another program put there first.
TEST_F(PictureStoreTest, AddMissingPicturesKeepsThoseTheStoreHolds) {
  const std::vector<uint8_t> theirs = Encoded(testpcx::NoisyPicture(100, 40, 4));
  const std::vector<uint8_t> bundled = Encoded(testpcx::NoisyPicture(120, 50, 5));
  const std::vector<uint8_t> extra = Encoded(testpcx::NoisyPicture(60, 30, 6));
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "UHR", theirs, nullptr), IsOk());
  size_t added = 0;
  ASSERT_THAT(AddMissingPictures(kPictureStoreName, {{"UHR", bundled}, {"X", extra}}, added),
              IsOk());
  EXPECT_EQ(added, 1u);
  EXPECT_EQ(Stored("UHR"), theirs);
  EXPECT_EQ(Stored("X"), extra);
}

TEST_F(PictureStoreTest, AFailedReplaceLeavesTheOldPicture) {
  const std::vector<uint8_t> before = Encoded(testpcx::NoisyPicture(320, 200, 4));
  const std::vector<uint8_t> after = Encoded(testpcx::NoisyPicture(640, 300, 5));
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", before, nullptr), IsOk());
  pc::FaultyDos faulty;
  uint32_t calls = 0;
  {
    // Count the calls of a replace that goes through, on a copy of the store.
    fs::copy_file("ZIM20107.DAT", "COPY.DAT");
    fs::copy_file("ZIM20107.DIX", "COPY.DIX");
    pc::ScopedDos use(faulty);
    ASSERT_THAT(ReplacePicture("COPY", "P", after, nullptr), IsOk());
    calls = faulty.Calls();
  }
  ASSERT_GT(calls, 10u);
  const uint32_t step = std::max<uint32_t>(1, calls / 40);
  for (uint32_t n = 1; n <= calls; n += step) {
    faulty.Clear();
    faulty.ResetCounters();
    faulty.FailCall(n, pc::dos_error::kAccessDenied);
    pc::Status replaced;
    {
      pc::ScopedDos use(faulty);
      replaced = ReplacePicture(kPictureStoreName, "P", n % 2 ? after : before, nullptr);
    }
    const std::vector<uint8_t> now = Stored("P");
    EXPECT_TRUE(now == before || now == after) << "failing call " << n;
    if (!replaced.ok()) {
      EXPECT_THAT(replaced, FailsWith(HasSubstr("unchanged"))) << n;
    }
    // Put the old picture back for the next round.
    ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", before, nullptr), IsOk());
  }
}

// A store of two pictures with a free chain (a third one deleted), the sizes of its files, and
// a replacement of one picture that takes the free slots and grows both files.
struct KillFixture {
  std::vector<uint8_t> before = Encoded(testpcx::NoisyPicture(120, 60, 7));
  std::vector<uint8_t> after = Encoded(testpcx::NoisyPicture(640, 480, 8));
  std::vector<uint8_t> other = Encoded(testpcx::NoisyPicture(60, 30, 9));
};

const char* const kStoreFiles[] = {"ZIM20107.DAT", "ZIM20107.DIX", "ZIM20107.DIA"};

void SaveStore(const fs::path& to) {
  fs::create_directories(to);
  for (const char* f : kStoreFiles) {
    fs::remove(to / f);
    if (fs::exists(f)) fs::copy_file(f, to / f);
  }
}

void RestoreStore(const fs::path& from) {
  for (const char* f : kStoreFiles) {
    fs::remove(f);
    if (fs::exists(from / f)) fs::copy_file(from / f, f);
  }
}

std::vector<std::string> CheckLines() {
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  if (const int16_t s = store::CheckKeyedFile(kPictureStoreName, summary, faults)) {
    faults.push_back("cannot check: " + std::to_string(s));
  }
  return faults;
}

// A kill at every DOS call of a picture import (the disk keeps what the calls before it did),
// then zimtool recover's recovery, check and the next import: after every point the store
// checks clean with its counts as they were or as the import made them, no slot or page group
// is left that nothing uses (the files are exactly as long as before or after the import), the
// picture is all old or all new, and the next import goes through.
TEST_F(PictureStoreTest, AKillAtEveryCallOfAnImportIsRecoveredWithNothingLeftBehind) {
  const KillFixture x;
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", x.before, nullptr), IsOk());
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "GONE", x.other, nullptr), IsOk());
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "R", x.other, nullptr), IsOk());
  bool found = false;
  ASSERT_THAT(DeletePicture(kPictureStoreName, "GONE", &found), IsOk());
  const fs::path base = dir_ / "base", done = dir_ / "done";
  SaveStore(base);
  uint32_t calls = 0;
  {
    pc::FaultyDos counting;
    pc::ScopedDos use(counting);
    ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", x.after, nullptr), IsOk());
    calls = counting.Calls();
  }
  SaveStore(done);
  ASSERT_GT(fs::file_size(done / "ZIM20107.DAT"), fs::file_size(base / "ZIM20107.DAT"));
  ASSERT_GT(fs::file_size(done / "ZIM20107.DIX"), fs::file_size(base / "ZIM20107.DIX"));
  int saw_old = 0, saw_new = 0;
  for (uint32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n));
    RestoreStore(base);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.CrashAtCall(n);
      (void)ReplacePicture(kPictureStoreName, "P", x.after, nullptr);
    }
    store::RecoveryReport report;
    ASSERT_EQ(store::RecoverKeyedFile(kPictureStoreName, report), 0)
        << ::testing::PrintToString(report.faults_left);
    EXPECT_EQ(report.counts_set, std::vector<std::string>{}) << "the counts stay true";
    ASSERT_EQ(CheckLines(), std::vector<std::string>{});
    const std::vector<uint8_t> now = Stored("P");
    ASSERT_TRUE(now == x.before || now == x.after) << "a mix of old and new";
    const fs::path& like = now == x.before ? base : done;
    saw_old += now == x.before;
    saw_new += now == x.after;
    EXPECT_EQ(fs::file_size("ZIM20107.DAT"), fs::file_size(like / "ZIM20107.DAT"));
    EXPECT_EQ(fs::file_size("ZIM20107.DIX"), fs::file_size(like / "ZIM20107.DIX"));
    EXPECT_FALSE(fs::exists("ZIM20107.DIA"));
    ASSERT_EQ(Stored("R"), x.other);
    ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", x.other, nullptr), IsOk());
    ASSERT_EQ(CheckLines(), std::vector<std::string>{}) << "after the next import";
    ASSERT_EQ(Stored("P"), x.other);
  }
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
}

// A call that fails at any point of an import: the message says what the store holds. "the
// store is unchanged" only with the old picture in place, "done, but ..." only with the new
// one (a failure after the change was complete, such as removing the emptied journal);
// otherwise it sends the user to zimtool recover, after which the picture is old or new.
TEST_F(PictureStoreTest, AFailedCallAtAnyPointOfAnImportIsReportedTruly) {
  const KillFixture x;
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", x.before, nullptr), IsOk());
  const fs::path base = dir_ / "base";
  SaveStore(base);
  uint32_t calls = 0;
  {
    pc::FaultyDos counting;
    pc::ScopedDos use(counting);
    ASSERT_THAT(ReplacePicture(kPictureStoreName, "P", x.after, nullptr), IsOk());
    calls = counting.Calls();
  }
  int done_but = 0;
  for (uint32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    RestoreStore(base);
    pc::Status replaced;
    std::vector<std::string> notes;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.FailCall(n, pc::dos_error::kGeneralFailure);
      replaced = ReplacePicture(kPictureStoreName, "P", x.after, nullptr, pc::CollectInto(notes));
    }
    const std::string& error = replaced.message();
    if (replaced.ok() && notes.empty()) {
      EXPECT_EQ(Stored("P"), x.after);
    } else if (replaced.ok()) {
      EXPECT_THAT(notes, ElementsAre(StartsWith("done, but ")));
      EXPECT_EQ(Stored("P"), x.after) << notes[0];
      ++done_but;
    } else if (error.find("the store is unchanged") != std::string::npos) {
      EXPECT_EQ(Stored("P"), x.before) << error;
    } else {
      EXPECT_NE(error.find("run zimtool recover"), std::string::npos) << error;
      store::RecoveryReport report;
      ASSERT_EQ(store::RecoverKeyedFile(kPictureStoreName, report), 0);
      const std::vector<uint8_t> now = Stored("P");
      EXPECT_TRUE(now == x.before || now == x.after) << error;
    }
    ASSERT_EQ(CheckLines(), std::vector<std::string>{});
  }
  EXPECT_GT(done_but, 0) << "failures after the change was complete";
}

TEST_F(PictureStoreTest, AStoreWithLongerRecordsIsReadWithoutOverflow) {
  // A keyed file of 4000-byte records under the store's name, holding a picture's first chunk.
  const store::KeySpec keys[2] = {{20, 0}, {15, 1}};
  store::CreateKeyedFile(kPictureStoreName, 4000, 2, keys);
  ASSERT_TRUE(store::StoreOk);
  std::vector<uint8_t> record(4000, 0xEE);
  const std::vector<uint8_t> header = testpcx::Make({}, {});
  std::copy(header.begin(), header.end(), record.begin() + kChunkDataOffset);
  {
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open(kPictureStoreName), 0);
    store::RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(record, ref), 0);
    ASSERT_EQ(w.InsertKey(1, ChunkKey("T", 0), ref), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  ASSERT_TRUE(OpenPictureStore());
  auto state = std::make_unique<DisplayState>();
  state->PictureName = "T";
  LoadPictureHeader(*state);
  EXPECT_GT(state->LookupRef, 0);
  EXPECT_EQ(state->PcxHeader[0], 10);
  EXPECT_EQ(state->RecordBuffer[kPictureRecordSize - 1], 0xEE);
}

TEST_F(PictureStoreTest, DrawsFromTheStoreInsideTheStoreAccessBracket) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 6);
  ASSERT_THAT(ReplacePicture(kPictureStoreName, "UHR", Encoded(pic), nullptr), IsOk());
  ASSERT_TRUE(OpenPictureStore());
  pc::ResetVgaForTest();
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  ClockDisplayMode = 2;
  SavedClockDisplayMode = 0;
  auto state = std::make_unique<DisplayState>();
  state->PictureName = "UHR";
  LoadPictureHeader(*state);
  ASSERT_GT(state->LookupRef, 0);
  DrawPicture(*state);
  EXPECT_EQ(ClockDisplayMode, 2);
  EXPECT_EQ(SavedClockDisplayMode, 2) << "the bracket saved the mode";
  auto screen = std::make_unique<pc::ScreenState>();
  pc::CopyScreen(*screen);
  for (int y = 0; y < 480; y += 3) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(pc::PlanePixel(*screen, x, y), pic.At(x, y));
  }
  ClockDisplayMode = 0;
  SavedClockDisplayMode = 0;
}

}  // namespace
