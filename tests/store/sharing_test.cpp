// One keyed file shared by several handles and programs: what a handle's close writes back, how
// readers, writers and recover wait for each other (a second program is a forked child holding
// the file), and creation cut at every write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_fault.h"
#include "store/checker.h"
#include "store/format.h"
#include "store/names.h"
#include "store/sharing.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "tests/store/writer_test_support.h"

namespace {

namespace st = store::status;
using writer_test::CheckFaults;

constexpr int32_t kLength = 40;
const std::vector<store::KeySpec> kKeys = {{8, 0}, {6, 1}};

std::string Key(int i) {
  std::string k = "K" + std::to_string(i);
  return std::string(8 - k.size(), '0') + k;
}

// Adds record i with its keys through a writer of its own.
int16_t AddNumbered(const std::string& name, int i) {
  store::KeyedFileWriter w;
  if (const int16_t s = w.Open(name)) return s;
  store::RecordRef ref = 0;
  int16_t s = w.AddRecord(writer_test::RecordBytes(kLength, static_cast<uint32_t>(i)), ref);
  if (s == 0) s = w.InsertKey(1, Key(i), ref);
  if (s == 0) s = w.InsertKey(2, Key(i).substr(2), ref);
  const int16_t c = w.Close();
  return s != 0 ? s : c;
}

// The data file's header bytes (or the first bytes of the file `name` names).
std::string DataHeader(const std::string& name) {
  std::ifstream in(name.find('.') == std::string::npos ? store::DeriveFileNames(name).data : name,
                   std::ios::binary);
  std::string bytes(store::format::kDataHeaderSize, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Sets the lock wait for a scope and puts the one before back.
class LockWait {
 public:
  explicit LockWait(uint32_t ms) : before_(pc::LockWaitMs()) { pc::SetLockWaitMs(ms); }
  ~LockWait() { pc::SetLockWaitMs(before_); }

 private:
  const uint32_t before_;
};

// A second program: a child process that runs `hold` (which takes the file and keeps it) and
// then waits until the pipe tells it to end. The parent goes on once the child holds the file.
class OtherProgram {
 public:
  template <typename Fn>
  explicit OtherProgram(Fn hold) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      const char ok = hold() ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char end;
      (void)!read(done[0], &end, 1);
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    end_ = done[1];
    char ok = 'n';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    holding_ = ok == 'y';
  }
  ~OtherProgram() { End(); }
  bool Holding() const { return holding_; }
  void End() {
    if (pid_ <= 0) return;
    close(end_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int end_ = -1;
  bool holding_ = false;
};

// A second program that runs `work` to its end and exits with its result; the parent goes on
// at once and collects the exit code with Wait (or ends the program with Kill).
class BackgroundProgram {
 public:
  template <typename Fn>
  explicit BackgroundProgram(Fn work) {
    pid_ = fork();
    if (pid_ == 0) {
      // No copy of the parent's pipes to other programs: they must end when the parent says so.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      _exit(work());
    }
  }
  ~BackgroundProgram() { Kill(); }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
};

// Whether a handle of another program waits in the data file's turnstile for a write lock,
// looked for until `patience` has passed (a wait for the child to get there, not a timing).
bool WriterQueued(const std::string& data_path, std::chrono::milliseconds patience) {
  const int fd = open(data_path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const auto give_up = std::chrono::steady_clock::now() + patience;
  bool queued = false;
  while (!queued && std::chrono::steady_clock::now() < give_up) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(pc::kLockTurnstileOffset);
    lock.l_len = 1;
    queued = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    if (!queued) usleep(2000);
  }
  close(fd);
  return queued;
}

class SharingTest : public writer_test::StoreTest {
 protected:
  void SetUp() override {
    writer_test::StoreTest::SetUp();
    name_ = dir_.Name("SHARED");
    writer_test::CreateFile(name_, kLength, kKeys);
    for (int i = 1; i <= 30; ++i) ASSERT_EQ(AddNumbered(name_, i), 0);
  }
  std::string name_;
};

// A handle opened for writing that changed nothing writes nothing at its close: the headers a
// writer wrote while the handle stayed open (paused, as the clock keeps its store) survive it,
// and the paused handle itself sees the writer's records when it reads again.
TEST_F(SharingTest, AHandleThatChangedNothingLeavesAWritersHeadersAlone) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name_, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
  store::RecordRef ref = 0;
  store::LookupKey(file, 1, ref, Key(7));
  ASSERT_TRUE(store::StoreOk);
  store::PauseKeyedFile(file);
  ASSERT_TRUE(store::StoreOk);

  for (int i = 31; i <= 60; ++i) ASSERT_EQ(AddNumbered(name_, i), 0);
  store::LookupKey(file, 1, ref, Key(55));
  EXPECT_TRUE(store::StoreOk) << "the paused handle reads the headers anew: " << store::StoreError;
  std::string key;
  store::NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, Key(56));
  // The cursor survives a pause in which the tree changed: it goes on from the caller's entry.
  store::PauseKeyedFile(file);
  for (int i = 61; i <= 120; ++i) ASSERT_EQ(AddNumbered(name_, i), 0);
  store::NextKeyEntry(file, 1, ref, key);
  EXPECT_EQ(key, Key(57));
  store::PauseKeyedFile(file);
  ASSERT_EQ(AddNumbered(name_, 121), 0);
  const std::string header = DataHeader(name_);
  store::CloseKeyedFile(file);
  ASSERT_TRUE(store::StoreOk);

  EXPECT_EQ(DataHeader(name_), header);
  EXPECT_EQ(CheckFaults(name_), std::vector<std::string>{});
  EXPECT_EQ(writer_test::ReadState(name_).records.size(), 121u);
  EXPECT_EQ(AddNumbered(name_, 122), 0) << "later writers are not refused";
}

// Within one program two handles lock like two programs: a reader's handle that is not paused
// keeps a writer out (10315 after the wait), a paused one does not.
TEST_F(SharingTest, AnUnpausedReaderKeepsAWriterOutAPausedOneDoesNot) {
  LockWait lock_wait(50);
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk);
  EXPECT_EQ(AddNumbered(name_, 31), st::kInUseReading);
  store::PauseKeyedFile(file);
  EXPECT_EQ(AddNumbered(name_, 31), 0);
  store::CloseKeyedFile(file);
  EXPECT_EQ(CheckFaults(name_), std::vector<std::string>{});
}

// Another program writing: readers wait for it and then see its work, or after the wait fail
// with 10310 (never with 10440, the code of a journal a crash left); recover and a second writer
// are refused alike and leave its journal alone; readers beside readers never wait.
TEST_F(SharingTest, ReadersWriterAndRecoverBesideAnotherProgramsWriter) {
  LockWait lock_wait(100);
  const store::FileNames names = store::DeriveFileNames(name_);
  {
    OtherProgram writer([&] {
      static store::KeyedFileWriter w;  // stays open (with its journal) until the child ends
      store::RecordRef ref = 0;
      return w.Open(name_) == 0 && w.Begin() == 0 &&
             w.AddRecord(writer_test::RecordBytes(kLength, 99), ref) == 0;
    });
    ASSERT_TRUE(writer.Holding());
    ASSERT_TRUE(writer_test::CheckFaults(name_).size() == 1);  // the checker is refused too
    store::KeyedFile file = nullptr;
    for (bool read_only : {true, false}) {
      store::OpenKeyedFile(file, name_, read_only, store::kNotReadOnly2, store::kNoJournal,
                           store::kNotShared);
      EXPECT_EQ(store::StoreError, st::kInUseWriting) << read_only;
    }
    store::StoreHold recover;
    EXPECT_EQ(recover.Take(name_), st::kInUseWriting);
    store::JournalSummary journal;
    EXPECT_EQ(store::InspectJournal(name_, journal), st::kInUseWriting);
    EXPECT_EQ(AddNumbered(name_, 31), st::kInUseWriting);
    EXPECT_TRUE(store::DosFileExists(names.journal)) << "the live writer's journal stays";
  }
  // The writer ended without committing (as if killed): its journal is clean, the file as before.
  EXPECT_EQ(CheckFaults(name_), std::vector<std::string>{});
  EXPECT_EQ(writer_test::ReadState(name_).records.size(), 30u);

  OtherProgram reader([&] {
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    return store::StoreOk;
  });
  ASSERT_TRUE(reader.Holding());
  {
    LockWait no_wait(0);  // a reader that had to wait for the other reader would be refused
    EXPECT_EQ(writer_test::ReadState(name_).records.size(), 30u)
        << "a reader does not wait for a reader";
  }
  EXPECT_EQ(AddNumbered(name_, 31), st::kInUseReading);
}

// A writer that holds the file a little while is waited for: the reader then sees all of its
// transaction. (The wait allowed is far longer than the writer's 200 ms, so a busy host does
// not turn the wait into a refusal.)
TEST_F(SharingTest, AReaderWaitsForAShortWriteAndSeesAllOfIt) {
  LockWait lock_wait(60000);
  OtherProgram writer([&] {
    store::KeyedFileWriter* w = new store::KeyedFileWriter;
    if (w->Open(name_) != 0) return false;
    if (fork() == 0) {  // the writer goes on in a grandchild: commit in 200 ms, then end
      usleep(200000);
      w->Begin();
      for (int i = 31; i <= 40; ++i) {
        store::RecordRef ref = 0;
        w->AddRecord(writer_test::RecordBytes(kLength, static_cast<uint32_t>(i)), ref);
        w->InsertKey(1, Key(i), ref);
        w->InsertKey(2, Key(i).substr(2), ref);
      }
      w->Commit();
      w->Close();
      _exit(0);
    }
    return true;
  });
  ASSERT_TRUE(writer.Holding());
  writer.End();  // the grandchild still holds the file (the lock belongs to its open file)
  const writer_test::LogicalState state = writer_test::ReadState(name_);
  EXPECT_EQ(state.records.size(), 40u);
}

// Readers that keep coming do not hold a waiting writer off: from the moment a writer waits,
// new readers wait behind it (and after their wait give up with 10310), the writer has the file
// as soon as the readers before it are gone, and then the readers go on. A writer killed while
// it waits leaves nothing that holds readers back.
TEST_F(SharingTest, AWaitingWriterGoesBeforeReadersThatComeAfterIt) {
  const std::string data = store::DeriveFileNames(name_).data;
  pc::SetLockWaitMs(60000);  // the programs forked below wait as long as it takes
  OtherProgram first_reader([&] {
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    return store::StoreOk;
  });
  ASSERT_TRUE(first_reader.Holding());
  BackgroundProgram writer([&] { return AddNumbered(name_, 31) == 0 ? 0 : 1; });
  LockWait short_wait(100);
  EXPECT_TRUE(WriterQueued(data, std::chrono::seconds(10))) << "the writer waits in the turnstile";
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  EXPECT_EQ(store::StoreError, st::kInUseWriting) << "a reader that comes after the writer waits";
  if (store::StoreOk) store::CloseKeyedFile(file);
  first_reader.End();
  EXPECT_EQ(writer.Wait(), 0) << "the writer had the file once the first reader had gone";
  EXPECT_EQ(writer_test::ReadState(name_).records.size(), 31u);

  // A writer killed in its wait: the turnstile goes with it.
  OtherProgram reader([&] {
    store::KeyedFile held = nullptr;
    store::OpenKeyedFile(held, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    return store::StoreOk;
  });
  ASSERT_TRUE(reader.Holding());
  pc::SetLockWaitMs(60000);
  BackgroundProgram doomed([&] { return AddNumbered(name_, 32) == 0 ? 0 : 1; });
  pc::SetLockWaitMs(100);
  ASSERT_TRUE(WriterQueued(data, std::chrono::seconds(10)));
  doomed.Kill();
  EXPECT_EQ(writer_test::ReadState(name_).records.size(), 31u) << "readers go on at once";
  reader.End();

  // A program that has the file already does not queue behind the writer when it reads it
  // through a second handle (the checker beside an open handle): the two would wait for each
  // other.
  store::KeyedFile held = nullptr;
  store::OpenKeyedFile(held, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk);
  pc::SetLockWaitMs(60000);
  BackgroundProgram second([&] { return AddNumbered(name_, 33) == 0 ? 0 : 1; });
  pc::SetLockWaitMs(100);
  ASSERT_TRUE(WriterQueued(data, std::chrono::seconds(10)));
  EXPECT_EQ(CheckFaults(name_), std::vector<std::string>{});
  store::CloseKeyedFile(held);
  EXPECT_EQ(second.Wait(), 0);
}

// A journal that a writer killed in the middle of its commit left behind is replayed by the
// next writable open, which needs the file to itself for that: beside a reader it waits, then
// gives up with 10315 and leaves the journal as it was; once the reader has gone it replays.
TEST_F(SharingTest, ACrashedWritersJournalIsReplayedOnlyWithTheFileToItself) {
  LockWait lock_wait(100);
  const writer_test::LogicalState before = writer_test::ReadState(name_);
  const store::FileNames names = store::DeriveFileNames(name_);
  // The power goes at the first write after the journal is complete.
  for (uint32_t n = 1;; ++n) {
    writer_test::CopyKeyedFile(name_, dir_.Name("SAVED"));
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.CrashAtWrite(n);
      AddNumbered(name_, 31);
    }
    store::JournalSummary journal;
    ASSERT_EQ(store::InspectJournal(name_, journal), 0);
    if (journal.state == store::JournalSummary::State::kComplete) break;
    writer_test::CopyKeyedFile(dir_.Name("SAVED"), name_);
    ASSERT_LT(n, 50u);
  }
  const std::string journal_bytes = DataHeader(names.journal);
  {
    OtherProgram reader([&] {
      static store::DosFile data;
      return data.Open(names.data, false) == 0 && data.Lock(pc::DosLock::kShared) == 0;
    });
    ASSERT_TRUE(reader.Holding());
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name_, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    EXPECT_EQ(store::StoreError, st::kInUseReading);
    EXPECT_EQ(DataHeader(names.journal), journal_bytes) << "the journal is left for later";
    store::OpenKeyedFile(file, name_, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    EXPECT_EQ(store::StoreError, st::kJournalOnReadOnly) << "a crash's journal, not a live writer";
  }
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name_, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  ASSERT_TRUE(store::StoreOk) << store::StoreError;
  store::CloseKeyedFile(file);
  EXPECT_EQ(writer_test::ReadState(name_), before);
  EXPECT_EQ(CheckFaults(name_), std::vector<std::string>{});
}

// A creation cut at any of its writes (the power goes, the program goes on as if nothing had
// happened) leaves either no data file, so that the store counts as missing, or a whole empty
// store; either way check, recover, a new creation and a writer all work afterwards.
TEST_F(SharingTest, CreationCutAtEveryWriteLeavesNoStoreOrAWholeOne) {
  int missing = 0, whole = 0;
  for (uint32_t n = 1;; ++n) {
    writer_test::ScratchDir dir;
    const std::string name = dir.Name("NEW");
    const store::FileNames names = store::DeriveFileNames(name);
    bool crashed = false;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.CrashAtWrite(n);
      store::CreateNewKeyedFile(name, 1039, 2, std::vector<store::KeySpec>{{20, 0}, {15, 1}});
      crashed = faulty.Crashed();
    }
    if (!crashed) break;
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, name, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);  // what recover does
    if (store::DosFileExists(names.data)) {
      ++whole;
      ASSERT_TRUE(store::StoreOk) << "cut at write " << n << ": " << store::StoreError;
      store::CloseKeyedFile(file);
      EXPECT_EQ(CheckFaults(name), std::vector<std::string>{}) << n;
    } else {
      ++missing;
      EXPECT_EQ(store::StoreError, st::kFileNotFound) << "cut at write " << n;
      store::CreateNewKeyedFile(name, 1039, 2, std::vector<store::KeySpec>{{20, 0}, {15, 1}});
      ASSERT_TRUE(store::StoreOk) << "a new creation after the cut at " << n << ": "
                                  << store::StoreError;
    }
    store::KeyedFileWriter w;
    ASSERT_EQ(w.Open(name), 0) << n;
    store::RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>(10, 1), ref), 0);
    ASSERT_EQ(w.InsertKey(1, "PIC/     0", ref), 0);
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(CheckFaults(name), std::vector<std::string>{}) << n;
    ASSERT_LT(n, 100u);
  }
  EXPECT_GT(missing, 0);
  EXPECT_EQ(whole, 0) << "the data file is named after its last write";
}

// Creating where a data file is already there touches nothing.
TEST_F(SharingTest, CreatingANewFileOverAnExistingOneIsRefused) {
  const writer_test::LogicalState before = writer_test::ReadState(name_);
  store::CreateNewKeyedFile(name_, 1039, 2, std::vector<store::KeySpec>{{20, 0}, {15, 1}});
  EXPECT_EQ(store::StoreError, st::kFileExists);
  EXPECT_EQ(writer_test::ReadState(name_), before);
}

}  // namespace
