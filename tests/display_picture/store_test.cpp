// The picture store on disk: creation, import / export round trips, replacement and deletion as
// one transaction each (also when a DOS call fails in the middle), drawing from the real store,
// and the ClockDisplayMode bracket around the store calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "clock/zone_time.h"
#include "display/display_state.h"
#include "display/pcx.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "display/picture_store.h"
#include "display/stored_pictures.h"
#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "platform/exit_hooks.h"
#include "platform/vga.h"
#include "store/store.h"
#include "store/writer.h"
#include "tests/display_picture/pcx_fixture.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the picture store against real files in a temporary directory and checks that pictures come
// back byte for byte. Test pictures are encoded to PCX, written with ReplacePicture or removed
// with DeletePicture, and read back by Stored, which opens and closes the store itself and is
// therefore called while the store is closed. One test repeats a replace with a different DOS call
// failing each time. Others load and draw through a DisplayState whose Source is left unset, so
// that the records come from the open store.
std::vector<uint8_t> Encoded(const pcx::Picture16& p) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(pcx::EncodePcx16(p, file, nullptr));
  return file;
}

class PictureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    old_dir_ = fs::current_path();
    // The stores are named without a path, so the working directory decides where their files
    // land.
    fs::current_path(dir_);
    store::StoreStartup(false, 70000, 0);
    ASSERT_TRUE(store::StoreOk);
  }
  // The picture store is closed before the store layer beneath it shuts down. The old working
  // directory comes back last, so that the process has left the temporary directory when temp_ is
  // destroyed.
  void TearDown() override {
    if (PictureStoreIsOpen()) ClosePictureStore();
    store::StoreShutdown();
    fs::current_path(old_dir_);
  }

  // The stored file of `name`, read through a fresh open of the store ("" when missing).
  std::vector<uint8_t> Stored(const std::string& name) {
    EXPECT_TRUE(OpenPictureStoreNamed(kPictureStoreName, true));
    StoredPicture info;
    std::string error;
    std::vector<uint8_t> file;
    // A missing picture is no test failure here: the result stays empty and the error text is
    // dropped.
    if (ReadStoredPicture(name, info, &error)) file = info.file;
    ClosePictureStore();
    return file;
  }

  fs::path old_dir_;
  // Must stay declared before dir_, which is initialised from it.
  testdir::TempDir temp_{"zim_picture_store"};
  const fs::path dir_ = temp_.path();
};

TEST_F(PictureStoreTest, OpenCreatesAnEmptyStore) {
  EXPECT_TRUE(OpenPictureStore());
  EXPECT_TRUE(PictureStoreIsOpen());
  // An empty store already has a data file exactly one record long.
  EXPECT_EQ(fs::file_size("ZIM20107.DAT"), 1039u);
  EXPECT_TRUE(fs::exists("ZIM20107.DIX"));
  EXPECT_EQ(store::RecordLength(PictureStoreFile()), 1039);
  EXPECT_EQ(store::KeyLength(PictureStoreFile(), 1), 20);
  EXPECT_EQ(store::KeyLength(PictureStoreFile(), 2), 15);
  // Starts at a value other than 0, so that the 0 below proves the lookup wrote its result.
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
  std::string error;
  bool created = false;
  ASSERT_TRUE(ReplacePicture(kPictureStoreName, "P", big, &created, &error)) << error;
  EXPECT_TRUE(created);
  ASSERT_TRUE(ReplacePicture(kPictureStoreName, "Q", other, &created, &error)) << error;
  // The flag was still true from the first import, so false shows that every call sets it.
  EXPECT_FALSE(created);
  EXPECT_EQ(Stored("P"), big);
  EXPECT_EQ(Stored("Q"), other);

  // A smaller picture of the same name leaves none of the old chunks behind.
  ASSERT_TRUE(ReplacePicture(kPictureStoreName, "P", small, nullptr, &error)) << error;
  EXPECT_EQ(Stored("P"), small);
  ASSERT_TRUE(OpenPictureStoreNamed(kPictureStoreName, true));
  int32_t ref = 0;
  // Chunks are numbered from 0, so the chunk count of the small picture is the first number it
  // does not use. The big picture did have a record under that key.
  FindPictureRecord(1, ChunkKey("P", int32_t(CutIntoChunks("P", small).size())), ref);
  EXPECT_EQ(ref, 0);
  ClosePictureStore();

  bool found = false;
  ASSERT_TRUE(DeletePicture(kPictureStoreName, "P", &found, &error)) << error;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Stored("P").empty());
  EXPECT_EQ(Stored("Q"), other);
  // Deleting a picture that is not there succeeds and reports it through found, which was true
  // until now.
  ASSERT_TRUE(DeletePicture(kPictureStoreName, "P", &found, &error)) << error;
  EXPECT_FALSE(found);
}

// Whichever DOS call fails, the store must afterwards hold one of the two pictures complete, never
// a mixture or nothing.
TEST_F(PictureStoreTest, AFailedReplaceLeavesTheOldPicture) {
  const std::vector<uint8_t> before = Encoded(testpcx::NoisyPicture(320, 200, 4));
  const std::vector<uint8_t> after = Encoded(testpcx::NoisyPicture(640, 300, 5));
  std::string error;
  ASSERT_TRUE(ReplacePicture(kPictureStoreName, "P", before, nullptr, &error)) << error;
  pc::FaultyDos faulty;
  uint32_t calls = 0;
  {
    // Count the calls of a replace that goes through, on a copy of the store.
    fs::copy_file("ZIM20107.DAT", "COPY.DAT");
    fs::copy_file("ZIM20107.DIX", "COPY.DIX");
    // No failure is set yet, so the wrapper only counts. The copy takes the new picture, and the
    // real store keeps the old one for the first round.
    pc::ScopedDos use(faulty);
    ASSERT_TRUE(ReplacePicture("COPY", "P", after, nullptr, &error)) << error;
    calls = faulty.Calls();
  }
  // With few or no calls counted, the loop below would pass while testing next to nothing.
  ASSERT_GT(calls, 10u);
  // Spreads the failures over the whole run: 200 calls give a step of 5 and 40 rounds, while fewer
  // than 80 calls are all tried.
  const uint32_t step = std::max<uint32_t>(1, calls / 40);
  for (uint32_t n = 1; n <= calls; n += step) {
    faulty.Clear();
    // The failing call is counted from the start of each round.
    faulty.ResetCounters();
    faulty.FailCall(n, pc::dos_error::kAccessDenied);
    bool ok;
    {
      // The scope ends before Stored runs, so the check itself works on calls that do not fail.
      pc::ScopedDos use(faulty);
      ok = ReplacePicture(kPictureStoreName, "P", n % 2 ? after : before, nullptr, &error);
    }
    const std::vector<uint8_t> now = Stored("P");
    EXPECT_TRUE(now == before || now == after) << "failing call " << n;
    if (!ok) {
      EXPECT_NE(error.find("unchanged"), std::string::npos) << n << ": " << error;
    }
    // Put the old picture back for the next round.
    ASSERT_TRUE(ReplacePicture(kPictureStoreName, "P", before, nullptr, &error)) << error;
  }
}

// The key lengths are those of the real store, so opening and lookup work as usual and only the
// record is longer than the reader's buffer.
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
    // The header lookup uses key 1, so the record needs no entry under key 2.
    ASSERT_EQ(w.InsertKey(1, ChunkKey("T", 0), ref), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  ASSERT_TRUE(OpenPictureStore());
  auto state = std::make_unique<DisplayState>();
  state->PictureName = "T";
  LoadPictureHeader(*state);
  EXPECT_GT(state->LookupRef, 0);
  EXPECT_EQ(state->PcxHeader[0], 10);
  // The filler byte in the last place shows that the buffer was filled to its end from the longer
  // record.
  EXPECT_EQ(state->RecordBuffer[kPictureRecordSize - 1], 0xEE);
}

// The two clock variables start out different, so the saved one can only become 2 if the bracket
// ran, and the display mode must be back at 2 afterwards.
TEST_F(PictureStoreTest, DrawsFromTheStoreInsideTheClockBracket) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 6);
  std::string error;
  ASSERT_TRUE(ReplacePicture(kPictureStoreName, "UHR", Encoded(pic), nullptr, &error)) << error;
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
  // Both are globals that the fixture does not reset.
  ClockDisplayMode = 0;
  SavedClockDisplayMode = 0;
}

}  // namespace
