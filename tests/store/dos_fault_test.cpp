// The DOS layer: host path mapping, the error mapping, transfers in pieces, the handle count,
// and faults injected through the replaceable service table (status and what is left on disk).
#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "store/engine.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;
using pc::DosOp;
namespace de = pc::dos_error;

TEST_F(StoreTest, HostPathsMatchWithoutRegardToCase) {
  std::filesystem::create_directories("Pics/Sub");
  WriteFileBytes("Pics/Sub/zim20107.dat", Bytes{1});
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"PICS\\SUB\\ZIM20107.DAT", "Pics/Sub/zim20107.dat"},
      {"C:PICS\\sub\\Zim20107.Dat", "Pics/Sub/zim20107.dat"},
      {"pics\\SUB\\NEW.DAT", "Pics/Sub/NEW.DAT"},  // no match: the name as given
      {"Pics/Sub/zim20107.dat", "Pics/Sub/zim20107.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::HostPath(c.dos), c.host) << c.dos;

  pc::DosServices& dos = pc::HostDos();
  pc::DosHandle h = pc::kNoDosHandle;
  ASSERT_EQ(dos.Open("PICS\\SUB\\ZIM20107.DAT", pc::kDosReadWrite, h), de::kNone);
  uint32_t position = 0;
  uint16_t done = 0;
  ASSERT_EQ(dos.Seek(h, pc::kDosSeekStart, 0, position), de::kNone);
  ASSERT_EQ(dos.Write(h, nullptr, 0, done), de::kNone);  // a zero-length write cuts the file
  EXPECT_EQ(dos.Seek(h, pc::kDosSeekEnd, 0, position), de::kNone);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(dos.Close(h), de::kNone);
  EXPECT_EQ(dos.Open("NOPE.DAT", pc::kDosReadOnly, h), de::kFileNotFound);
  EXPECT_EQ(dos.Open("NODIR\\NOPE.DAT", pc::kDosReadOnly, h), de::kPathNotFound);
  EXPECT_EQ(dos.Open("PICS", pc::kDosReadOnly, h), de::kAccessDenied);
  EXPECT_EQ(dos.Open("PICS\\SUB\\ZIM20107.DAT", 7, h), de::kInvalidAccess);
  EXPECT_EQ(dos.Close(-1), de::kInvalidHandle);
}

TEST_F(StoreTest, DosErrorsMapToStatusCodes) {
  StartWithBuffers(8);
  WriteFileBytes("M.DAT", DataFile(30, 0));
  struct Case {
    DosOp op;
    uint16_t dos_error;
    int16_t expected;
  };
  // Open of the keyed file: the first call is the data file's open (then come its lock and the
  // journal's open).
  const Case open_cases[] = {
      {DosOp::kOpen, de::kAccessDenied, status::kDosError},
      {DosOp::kOpen, de::kInvalidAccess, status::kAccessNotAllowed},
      {DosOp::kOpen, de::kTooManyOpenFiles, status::kTooManyOpenFiles},
      {DosOp::kOpen, de::kFileNotFound, status::kFileNotFound},
      {DosOp::kOpen, de::kPathNotFound, status::kFileNotFound},
      {DosOp::kOpen, de::kDriveNotReady, status::kDriveNotReady},
  };
  for (const Case& c : open_cases) {
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    faulty.FailCall(1, c.dos_error);
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "M", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
    EXPECT_EQ(StoreError, c.expected) << c.dos_error;
    EXPECT_EQ(file, nullptr);
  }
  // Reads of an open file: DOS errors give 10140, or 10397 when the file is read-only.
  for (bool read_only : {false, true}) {
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "M", read_only, kNotReadOnly2, kNoJournal, kNotShared);
    ASSERT_TRUE(StoreOk);
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    uint8_t record[30];
    for (auto [error, expected] :
         {std::pair<uint16_t, int16_t>{de::kGeneralFailure, status::kDosError},
          {de::kInvalidHandle, status::kInvalidHandle}}) {
      faulty.FailEvery(DosOp::kRead, error);
      ReadRecord(file, 0, record, false);
      const int16_t want =
          expected == status::kDosError && read_only ? status::kReadOnlyDosError : expected;
      EXPECT_EQ(StoreError, want) << error << " read-only " << read_only;
      faulty.Clear();
    }
    faulty.ShortTransferAt(faulty.Calls() + 2, 10);  // the read after the seek
    ReadRecord(file, 0, record, false);
    EXPECT_EQ(StoreError, status::kShortRead);
    CloseKeyedFile(file);
  }
}

pc::CriticalAction CountingHandler(uint16_t) { return pc::CriticalAction::kAbort; }

TEST_F(StoreTest, DriveNotReadyGoesThroughTheCriticalErrorHook) {
  StartWithBuffers(8);
  WriteFileBytes("N.DAT", DataFile(30, 0));
  KeyedFile file = OpenReadOnly("N");
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  faulty.DriveNotReadyAt(faulty.Calls() + 2);  // the read
  uint8_t record[30];
  ReadRecord(file, 0, record, false);
  EXPECT_EQ(StoreError, status::kDriveNotReady);
  EXPECT_FALSE(g_engine.drive_not_ready) << "the flag is consumed by the failing call";
  ReadRecord(file, 0, record, false);
  EXPECT_TRUE(StoreOk);
  // Other critical errors go to the handler that was installed before the engine's.
  g_previous_critical_handler = CountingHandler;
  EXPECT_EQ(pc::RaiseCriticalError(0x0C), pc::CriticalAction::kAbort);
  EXPECT_EQ(pc::RaiseCriticalError(pc::kCriticalDriveNotReady), pc::CriticalAction::kFail);
  g_previous_critical_handler = nullptr;
  g_engine.drive_not_ready = false;
  CloseKeyedFile(file);
}

TEST_F(StoreTest, LongRecordsTransferInPiecesOf65520) {
  StartWithBuffers(8);
  WriteFileBytes("BIG.DAT", DataFile(70000, 0, 1));
  KeyedFile file = OpenReadOnly("BIG");
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  std::vector<uint8_t> record(70000);
  ReadRecord(file, 1, record.data(), false);
  ASSERT_TRUE(StoreOk);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 1; }));
  ASSERT_EQ(faulty.Log().size(), 3u);
  EXPECT_EQ(faulty.Log()[0].op, DosOp::kSeek);
  EXPECT_EQ(faulty.Log()[0].value, 70000);
  EXPECT_EQ(faulty.Log()[1].value, 65520);
  EXPECT_EQ(faulty.Log()[2].value, 4480);
  CloseKeyedFile(file);
}

TEST_F(StoreTest, SetFileHandleCountRequests) {
  struct Case {
    uint16_t count;
    pc::DosVersion version;
    int refusals;  // how many SetHandleCount calls fail
    int16_t expected;
    std::vector<int64_t> asked;
  };
  const Case cases[] = {
      {20, {5, 0}, 0, 0, {}},
      {30, {5, 0}, 0, 0, {30}},
      {300, {5, 0}, 0, 0, {254}},
      {30, {5, 0}, 1, 0, {30, 31}},
      {30, {5, 0}, 2, status::kHandleCountRefused, {30, 31}},
      {30, {3, 20}, 0, status::kOldDos, {}},
      {30, {3, 30}, 0, 0, {30}},
  };
  StoreProgramStart();  // its driver probe is not part of what is counted here
  for (const Case& c : cases) {
    pc::FaultyDos faulty;
    faulty.SetVersion(c.version);
    for (int i = 1; i <= c.refusals; ++i)
      faulty.FailCall(static_cast<uint32_t>(i), de::kInsufficientMemory);
    pc::ScopedDos use(faulty);
    SetFileHandleCount(c.count);
    EXPECT_EQ(StoreError, c.expected) << c.count;
    std::vector<int64_t> asked;
    for (const pc::DosCallRecord& r : faulty.Log()) asked.push_back(r.value);
    EXPECT_EQ(asked, c.asked) << c.count;
  }
}

// A create that fails at DOS call n leaves neither the new nor the old files once it has begun
// to delete the old ones; every n up to the first that succeeds is tried.
TEST_F(StoreTest, CreateFailingAtEveryCallLeavesNoFiles) {
  StartWithBuffers(8);
  const KeySpec keys[] = {{20, 0}, {15, 1}};
  // The folder's lock and the old data file's come first (a failure there leaves everything as
  // it was); then the old files and any temporary ones are deleted, failures ignored; the calls
  // after those write the new files.
  uint32_t n = 0;
  {
    WriteFileBytes("C.DAT", Bytes(5, 5));
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    CreateKeyedFile("C", 1039, 2, keys);
    ASSERT_TRUE(StoreOk);
    for (uint32_t i = 0, deletes = 0; deletes < 5; ++i) {
      if (faulty.Log()[i].op == DosOp::kDelete) ++deletes;
      n = i + 2;
    }
  }
  for (;; ++n) {
    WriteFileBytes("C.DAT", Bytes(5, 5));
    WriteFileBytes("C.DIX", Bytes(5, 5));
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    faulty.FailCall(n, de::kWriteFault);
    CreateKeyedFile("C", 1039, 2, keys);
    if (StoreOk) break;
    EXPECT_EQ(StoreError, status::kDosError) << n;
    EXPECT_FALSE(FileExists("C.DAT")) << n;
    EXPECT_FALSE(FileExists("C.DIX")) << n;
    ASSERT_LT(n, 200u);
  }
  EXPECT_GT(n, 5u);
  EXPECT_EQ(ReadFileBytes("C.DAT").size(), 1039u);
  EXPECT_EQ(ReadFileBytes("C.DIX").size(), 3298u);

  // A write that lands in part is written on: the same files. A disk that fills at any write:
  // 10075 and nothing left, unless only writes in place were left to do (they need no room).
  const Bytes data = ReadFileBytes("C.DAT");
  const Bytes index = ReadFileBytes("C.DIX");
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  CreateKeyedFile("C", 1039, 2, keys);
  const uint32_t writes = faulty.Writes();
  ResetStatus();
  int refused = 0;
  for (uint32_t at = 1; at <= writes; ++at) {
    {
      pc::FaultyDos shorted;
      pc::ScopedDos use_short(shorted);
      shorted.ShortWriteAt(at, 7);
      CreateKeyedFile("C", 1039, 2, keys);
      EXPECT_TRUE(StoreOk) << "short write " << at << ": " << StoreError;
      EXPECT_EQ(ReadFileBytes("C.DAT"), data) << at;
      EXPECT_EQ(ReadFileBytes("C.DIX"), index) << at;
    }
    pc::FaultyDos full;
    pc::ScopedDos use_full(full);
    full.DiskFullFromWrite(at);
    CreateKeyedFile("C", 1039, 2, keys);
    if (StoreOk) {
      EXPECT_EQ(ReadFileBytes("C.DAT"), data) << at;
      EXPECT_EQ(ReadFileBytes("C.DIX"), index) << at;
      continue;
    }
    ++refused;
    EXPECT_EQ(StoreError, status::kShortWrite) << "disk full at " << at;
    EXPECT_FALSE(FileExists("C.DAT")) << at;
    EXPECT_FALSE(FileExists("C.DIX")) << at;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(StoreTest, CrashModeDropsEveryWriteFromTheCutOn) {
  pc::FaultyDos faulty;
  pc::ScopedDos use(faulty);
  pc::DosHandle h = pc::kNoDosHandle;
  ASSERT_EQ(faulty.Create("CUT.DAT", h), de::kNone);
  faulty.CrashAtWrite(2);
  uint16_t done = 0;
  EXPECT_EQ(faulty.Write(h, "ab", 2, done), de::kNone);
  EXPECT_EQ(faulty.Write(h, "cd", 2, done), de::kNone);
  EXPECT_EQ(done, 2);
  uint32_t position = 0;
  faulty.Seek(h, pc::kDosSeekStart, 0, position);
  EXPECT_EQ(faulty.Write(h, nullptr, 0, done), de::kNone);  // a cut is dropped too
  EXPECT_EQ(faulty.Delete("CUT.DAT"), de::kNone);
  EXPECT_TRUE(faulty.Crashed());
  faulty.Close(h);
  EXPECT_EQ(ReadFileBytes("CUT.DAT"), (Bytes{'a', 'b'}));
  EXPECT_EQ(faulty.Create("NEW.DAT", h), de::kWriteFault);
}

}  // namespace
}  // namespace store_test
