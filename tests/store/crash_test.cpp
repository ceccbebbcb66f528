// Interrupted updates: the file layer fails one call, or the power goes at one write, for every
// call and every write of an update; the next open must find the state before or after it.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>

#include "platform/dos_fault.h"
#include "store/names.h"
#include "store/recovery.h"
#include "store/status.h"
#include "tests/test_files.h"
#include "writer_test_support.h"

namespace {

using store::KeyedFileWriter;
using store::RecordRef;

class CrashTest : public writer_test::StoreTest {};

std::string Key(int i) {
  std::string s = std::to_string(i);
  return std::string(6 - s.size(), '0') + s;
}

// Fills a base file: `count` records with one key each in index 1 and every third one in
// index 2 (duplicates), then frees every tenth record with its keys.
void Fill(const std::string& name, int count, int length = 26) {
  writer_test::CreateFile(name, length, {{6, 0}, {3, 1}});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  ASSERT_EQ(w.Begin(), 0);
  for (int i = 1; i <= count; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(length, static_cast<uint32_t>(i)), ref), 0);
    ASSERT_EQ(w.InsertKey(1, Key(i * 2), ref), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(w.InsertKey(2, Key(i % 5).substr(3), ref), 0);
    }
  }
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Begin(), 0);
  for (int i = 10; i <= count; i += 10) {
    ASSERT_EQ(w.DeleteKey(1, Key(i * 2), i), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(w.DeleteKey(2, Key(i % 5).substr(3), i), 0);
    }
    ASSERT_EQ(w.DeleteRecord(i), 0);
  }
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Close(), 0);
}

using Update = std::function<void(KeyedFileWriter&)>;

struct Scenario {
  const char* what;
  int base_records;
  Update update;
  int record_length = 26;
};

// Each step's status is ignored: under a fault any of them may fail.
const Scenario kScenarios[] = {
    {"insert that splits the root", 62, [](KeyedFileWriter& w) { w.InsertKey(1, "000001", 5); }},
    {"deletes that merge pages and lower the tree", 70,
     [](KeyedFileWriter& w) {
       w.Begin();
       for (int i = 1; i <= 30; ++i) {
         if (i % 10 == 0) continue;
         w.DeleteKey(1, Key(i * 2), i);
         if (i % 3 == 0) w.DeleteKey(2, Key(i % 5).substr(3), i);
         w.DeleteRecord(i);
       }
       w.Commit();
     }},
    {"mixed transaction: free slots reused, file growth, both indexes", 400,
     [](KeyedFileWriter& w) {
       w.Begin();
       for (int i = 0; i < 150; ++i) {
         RecordRef ref = 0;
         w.AddRecord(writer_test::RecordBytes(26, 1000u + static_cast<uint32_t>(i)), ref);
         w.InsertKey(1, Key(i * 2 + 1), ref);
         w.InsertKey(2, "Z" + std::to_string(i % 4), ref);
       }
       for (int i = 1; i <= 100; i += 3) {
         if (i % 10 == 0) continue;
         w.DeleteKey(1, Key(i * 2), i);
         if (i % 3 == 0) w.DeleteKey(2, Key(i % 5).substr(3), i);
         w.DeleteRecord(i);
       }
       w.Commit();
     }},
    {"bulk load: growth written in several pieces", 50,
     [](KeyedFileWriter& w) {
       w.Begin();
       for (int i = 0; i < 3000; ++i) {
         RecordRef ref = 0;
         w.AddRecord(writer_test::RecordBytes(26, 5000u + static_cast<uint32_t>(i)), ref);
         w.InsertKey(1, Key(i * 2 + 1), ref);
         w.InsertKey(2, Key(i % 50).substr(3), ref);
       }
       w.Commit();
     }},
    {"batch into a one-page index: rebuilt bottom-up, with growth", 20,
     [](KeyedFileWriter& w) {
       w.Begin();
       std::vector<KeyedFileWriter::KeyEntry> one, two;
       for (int i = 0; i < 2000; ++i) {
         RecordRef ref = 0;
         w.AddRecord(writer_test::RecordBytes(26, 7000u + static_cast<uint32_t>(i)), ref);
         one.push_back({Key((i * 7919) % 100000 * 2 + 1), ref});
         two.push_back({Key(i % 70).substr(3), ref});
       }
       w.InsertKeys(1, one);
       w.InsertKeys(2, two);
       w.Commit();
     }},
    {"large batch into a tree of two levels: rebuilt with it", 400,
     [](KeyedFileWriter& w) {
       std::vector<KeyedFileWriter::KeyEntry> batch;
       for (int i = 1; i <= 300; ++i) {
         if (i % 10 != 0) batch.push_back({Key(i * 4 + 1), i});
       }
       w.InsertKeys(1, batch);
     }},
    {"small batch into a tree of two levels: one by one", 400,
     [](KeyedFileWriter& w) {
       std::vector<KeyedFileWriter::KeyEntry> batch;
       for (int i = 1; i <= 30; ++i) {
         if (i % 10 != 0) batch.push_back({Key(i * 12 + 1), i});
       }
       w.InsertKeys(1, batch);
     }},
    {"record change only", 20,
     [](KeyedFileWriter& w) { w.ChangeRecord(5, std::vector<uint8_t>(26, 0xEE)); }},
    // 262 records of 4000 bytes fill a block, which is written before the commit; the first
    // block is changed again afterwards (a record rewritten, a record freed) and goes out twice.
    {"records past two megabytes: blocks written before the commit", 20,
     [](KeyedFileWriter& w) {
       w.Begin();
       std::vector<KeyedFileWriter::KeyEntry> one, two;
       std::vector<RecordRef> refs;
       for (int i = 0; i < 600; ++i) {
         RecordRef ref = 0;
         w.AddRecord(writer_test::RecordBytes(4000, 9000u + static_cast<uint32_t>(i)), ref);
         refs.push_back(ref);
       }
       w.ChangeRecord(refs[0], std::vector<uint8_t>(4000, 0xEE));
       w.DeleteRecord(refs[1]);
       for (size_t i = 0; i < refs.size(); ++i) {
         if (i == 1) continue;
         one.push_back({Key(static_cast<int>(i) * 2 + 1), refs[i]});
         two.push_back({Key(static_cast<int>(i) % 40).substr(3), refs[i]});
       }
       w.InsertKeys(1, one);
       w.InsertKeys(2, two);
       w.Commit();
     },
     4000},
};

// Whatever failed on the way, the writer keeps its invariants (or has closed).
void RunOnce(const std::string& name, const Update& update) {
  KeyedFileWriter w;
  if (w.Open(name) == 0) update(w);
  EXPECT_EQ(writer_test::BrokenInvariant(w), "");
  w.Close();
}

// Recovers the file as zimtool recover does (the journal left behind replayed, the space the
// interrupted update had added given back), then reads it.
writer_test::LogicalState Recover(const std::string& name) {
  store::RecoveryReport report;
  EXPECT_EQ(store::RecoverKeyedFile(name, report), 0)
      << "recovery: " << ::testing::PrintToString(report.faults_left);
  EXPECT_EQ(report.counts_set, std::vector<std::string>{}) << "a crash leaves the counts true";
  return writer_test::ReadState(name);
}

enum class Fault { kPowerLossAtWrite, kFailedCall, kShortWrite, kDiskFull };

using testfiles::ReadFileBytes;

void RunScenario(const writer_test::ScratchDir& dir, const Scenario& scenario, Fault fault) {
  const std::string base = dir.Name("BASE");
  const std::string work = dir.Name("WORK");
  Fill(base, scenario.base_records, scenario.record_length);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  writer_test::CopyKeyedFile(base, work);
  RunOnce(work, scenario.update);
  const writer_test::LogicalState after = writer_test::ReadState(work);
  ASSERT_NE(before, after) << "the update must change something";
  ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{}) << "after the update";
  const store::FileNames files = store::DeriveFileNames(work);
  const std::vector<uint8_t> data_after = ReadFileBytes(files.data);
  const std::vector<uint8_t> index_after = ReadFileBytes(files.index);

  int saw_before = 0, saw_after = 0;
  for (uint32_t n = 1;; ++n) {
    writer_test::CopyKeyedFile(base, work);
    bool fault_hit = false;
    int faulted_op = -1;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      switch (fault) {
        case Fault::kPowerLossAtWrite: faulty.CrashAtWrite(n); break;
        case Fault::kFailedCall: faulty.FailCall(n, pc::dos_error::kAccessDenied); break;
        case Fault::kShortWrite: faulty.ShortWriteAt(n, 1); break;
        // The disk still takes a few bytes, so the write that fills it lands in part.
        case Fault::kDiskFull: faulty.DiskFullFromWrite(n, 50); break;
      }
      RunOnce(work, scenario.update);
      switch (fault) {
        case Fault::kPowerLossAtWrite: fault_hit = faulty.Crashed(); break;
        case Fault::kFailedCall: fault_hit = faulty.Calls() >= n; break;
        case Fault::kShortWrite:
        case Fault::kDiskFull: fault_hit = faulty.Writes() >= n; break;
      }
      if (fault == Fault::kFailedCall && fault_hit)
        faulted_op = static_cast<int>(faulty.Log()[n - 1].op);
    }
    if (!fault_hit) break;  // the update ran to its end before call or write n
    if (fault == Fault::kShortWrite) {
      // A write that lands in part is written on: the very bytes of the run without a fault.
      ASSERT_FALSE(std::filesystem::exists(files.journal))
          << scenario.what << ": short write " << n;
      ASSERT_EQ(ReadFileBytes(files.data), data_after) << scenario.what << ": short write " << n;
      ASSERT_EQ(ReadFileBytes(files.index), index_after) << scenario.what << ": short write " << n;
      ++saw_after;
      continue;
    }
    if (fault == Fault::kDiskFull) {
      // A full disk is no crash: the writer itself leaves the files as they were (or, when the
      // disk filled after the update's last growth, as they are after it), with no journal for a
      // reader to stumble on.
      ASSERT_FALSE(std::filesystem::exists(files.journal))
          << scenario.what << ": disk full at " << n;
    }
    const writer_test::LogicalState state = Recover(work);
    const bool is_before = state == before;
    const bool is_after = state == after;
    ASSERT_TRUE(is_before || is_after)
        << scenario.what << ": fault at " << n << " op " << faulted_op;
    saw_before += is_before;
    saw_after += is_after;
    ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{})
        << scenario.what << ": fault at " << n;
  }
  if (fault == Fault::kShortWrite) {
    EXPECT_GT(saw_after, 0) << scenario.what;
    return;
  }
  EXPECT_GT(saw_before, 0) << scenario.what;
  // A power loss after the last write of the update is no loss at all; a failed call after it
  // (closing, removing the journal) finds the update complete.
  if (fault == Fault::kFailedCall) {
    EXPECT_GT(saw_after, 0) << scenario.what;
  }
}

TEST_F(CrashTest, PowerLossAtEveryWriteLeavesBeforeOrAfter) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    writer_test::ScratchDir dir;
    RunScenario(dir, s, Fault::kPowerLossAtWrite);
  }
}

TEST_F(CrashTest, FailedCallAtEveryPointLeavesBeforeOrAfter) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    writer_test::ScratchDir dir;
    RunScenario(dir, s, Fault::kFailedCall);
  }
}

TEST_F(CrashTest, ShortWriteAtEveryWriteChangesNothingOfTheResult) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    writer_test::ScratchDir dir;
    RunScenario(dir, s, Fault::kShortWrite);
  }
}

// The disk fills while the journal is written, the journal's write landing any number of its
// bytes: what landed is never replayed (it holds link restores whose closing headers are cut
// off), the writer drops it, and the file is as before. A power loss at the same point leaves
// that part behind, and the next open replays it as nothing.
TEST_F(CrashTest, DiskFullInsideTheJournalNeverReplaysAPart) {
  const Scenario& mixed = kScenarios[2];
  const std::string base = dir_.Name("BASE");
  const std::string work = dir_.Name("WORK");
  Fill(base, mixed.base_records);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  const std::string journal = store::DeriveFileNames(work).journal;

  // Which write is the journal's first piece, and how long it is.
  writer_test::CopyKeyedFile(base, work);
  uint32_t piece_write = 0;
  int64_t piece_bytes = 0;
  {
    pc::FaultyDos logged;
    pc::ScopedDos use(logged);
    RunOnce(work, mixed.update);
    pc::DosHandle journal_handle = pc::kNoDosHandle;
    uint32_t writes = 0;
    for (const pc::DosCallRecord& r : logged.Log()) {
      if (r.op == pc::DosOp::kCreateNew && journal_handle == pc::kNoDosHandle)
        journal_handle = r.handle;
      if (r.op != pc::DosOp::kWrite) continue;
      ++writes;
      if (r.handle == journal_handle && r.value > 1 && piece_write == 0) {
        piece_write = writes;
        piece_bytes = r.value;
      }
    }
  }
  ASSERT_GT(piece_write, 0u);
  ASSERT_GT(piece_bytes, 1000);
  for (uint32_t room = 0; room < piece_bytes; room += 41) {
    writer_test::CopyKeyedFile(base, work);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.DiskFullFromWrite(piece_write, room);
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(work), 0);
      mixed.update(w);
      EXPECT_TRUE(w.FilesUnchanged()) << room;
    }
    ASSERT_FALSE(std::filesystem::exists(journal)) << "room " << room;
    ASSERT_EQ(writer_test::ReadState(work), before) << "room " << room;
    ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{}) << "room " << room;

    // The same part of the journal left by a power loss right after it landed: the next open
    // replays it as nothing.
    writer_test::CopyKeyedFile(base, work);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.ShortWriteAt(piece_write, static_cast<uint16_t>(std::max<uint32_t>(room, 1)));
      faulty.CrashAtWrite(piece_write + 1);
      RunOnce(work, mixed.update);
    }
    ASSERT_EQ(Recover(work), before) << "power loss, room " << room;
    ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{})
        << "power loss, room " << room;
  }
}

// The engine's replay of a complete journal, with a short write at each of its writes in turn:
// every piece is written on to its end, so the files come out byte for byte as without one.
TEST_F(CrashTest, ShortWritesDuringTheReplayChangeNothingOfItsResult) {
  const Scenario& mixed = kScenarios[2];
  const std::string base = dir_.Name("BASE");
  const std::string crashed = dir_.Name("CRASHED");
  const std::string work = dir_.Name("WORK");
  Fill(base, mixed.base_records);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  // A power loss in the middle of writing the files: a complete journal and half an update.
  writer_test::CopyKeyedFile(base, crashed);
  uint32_t writes = 0;
  {
    pc::FaultyDos counting;
    pc::ScopedDos use(counting);
    RunOnce(crashed, mixed.update);
    writes = counting.Writes();
  }
  writer_test::CopyKeyedFile(base, crashed);
  {
    pc::FaultyDos faulty;
    pc::ScopedDos use(faulty);
    faulty.CrashAtWrite(writes - 3);
    RunOnce(crashed, mixed.update);
  }
  const store::FileNames files = store::DeriveFileNames(work);
  ASSERT_GT(std::filesystem::file_size(store::DeriveFileNames(crashed).journal), 1000u);

  writer_test::CopyKeyedFile(crashed, work);
  uint32_t replay_writes = 0;
  {
    pc::FaultyDos counting;
    pc::ScopedDos use(counting);
    store::KeyedFile file = nullptr;
    store::OpenKeyedFile(file, work, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                         store::kNotShared);
    ASSERT_TRUE(store::StoreOk) << store::StoreError;
    store::CloseKeyedFile(file);
    replay_writes = counting.Writes();
  }
  ASSERT_EQ(writer_test::ReadState(work), before);
  const std::vector<uint8_t> data = ReadFileBytes(files.data), index = ReadFileBytes(files.index);
  ASSERT_GT(replay_writes, 3u);
  for (uint32_t n = 1; n <= replay_writes; ++n) {
    writer_test::CopyKeyedFile(crashed, work);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.ShortWriteAt(n, 1);
      store::KeyedFile file = nullptr;
      store::OpenKeyedFile(file, work, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                           store::kNotShared);
      ASSERT_TRUE(store::StoreOk) << "short write " << n << ": " << store::StoreError;
      store::CloseKeyedFile(file);
    }
    ASSERT_EQ(ReadFileBytes(files.data), data) << "short write " << n;
    ASSERT_EQ(ReadFileBytes(files.index), index) << "short write " << n;
    ASSERT_FALSE(std::filesystem::exists(files.journal)) << "short write " << n;
  }
}

TEST_F(CrashTest, DiskFullAtEveryWriteLeavesBeforeOrAfterWithoutJournal) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    writer_test::ScratchDir dir;
    RunScenario(dir, s, Fault::kDiskFull);
  }
}

}  // namespace

namespace {

// How a failed commit reports the file layer's failure; the file is left as it was.
TEST_F(CrashTest, FailedCommitReportsTheFileError) {
  struct Case {
    const char* what;
    std::function<void(pc::FaultyDos&)> plan;  // called right before the update
    int16_t expected;
  };
  const Case cases[] = {
      {"access denied on the journal write",
       [](pc::FaultyDos& d) { d.FailCall(d.Calls() + 2, pc::dos_error::kAccessDenied); },
       store::status::kDosError},
      {"disk full on the journal write",
       [](pc::FaultyDos& d) { d.DiskFullFromWrite(d.Writes() + 1); }, store::status::kShortWrite},
      {"drive not ready on the journal write",
       [](pc::FaultyDos& d) { d.DriveNotReadyAt(d.Calls() + 2); }, store::status::kDriveNotReady},
      {"invalid handle on the journal commit",
       [](pc::FaultyDos& d) { d.FailCall(d.Calls() + 3, pc::dos_error::kInvalidHandle); },
       store::status::kInvalidHandle},
  };
  const std::string base = dir_.Name("BASE");
  const std::string work = dir_.Name("WORK");
  Fill(base, 100);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  for (const Case& c : cases) {
    writer_test::CopyKeyedFile(base, work);
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(work), 0) << c.what;
      ASSERT_EQ(w.Begin(), 0);
      ASSERT_EQ(w.InsertKey(1, "000001", 1), 0);
      c.plan(faulty);  // the commit starts with the journal: seek, write, commit
      EXPECT_EQ(w.Commit(), c.expected) << c.what;
      EXPECT_FALSE(w.IsOpen()) << c.what;
      EXPECT_TRUE(w.FilesUnchanged()) << c.what;
    }
    // Nothing left that a reader would have to wait for or that recover would have to replay.
    EXPECT_FALSE(std::filesystem::exists(store::DeriveFileNames(work).journal)) << c.what;
    EXPECT_EQ(writer_test::ReadState(work), before) << c.what;
    EXPECT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace

namespace {

// Whatever call of a commit fails, what the writer reports is what the files hold: a failure
// with FilesUnchanged() the state before, success or kChangeMadeUnconfirmed the state after
// (the last step, the commit of the cut journal, comes after the change is whole).
TEST_F(CrashTest, FailedCommitReportsWhatTheFilesHold) {
  const std::string base = dir_.Name("BASE");
  const std::string work = dir_.Name("WORK");
  Fill(base, 100);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  // Under a fault any step may fail; a failed step discards the transaction and Commit says so.
  const auto update = [](KeyedFileWriter& w) {
    w.Begin();
    RecordRef ref = 0;
    w.AddRecord(writer_test::RecordBytes(26, 77), ref);
    w.InsertKey(1, "000001", ref);
    return w.Commit();
  };
  writer_test::CopyKeyedFile(base, work);
  {
    KeyedFileWriter w;
    ASSERT_EQ(w.Open(work), 0);
    ASSERT_EQ(update(w), 0);
  }
  const writer_test::LogicalState after = writer_test::ReadState(work);
  int made_unconfirmed = 0;
  for (uint32_t n = 1;; ++n) {
    writer_test::CopyKeyedFile(base, work);
    int16_t code = 0;
    bool unchanged = false;
    bool hit = false;
    {
      KeyedFileWriter w;
      ASSERT_EQ(w.Open(work), 0);
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      faulty.FailCall(n, pc::dos_error::kAccessDenied);
      code = update(w);
      unchanged = w.FilesUnchanged();
      hit = faulty.Calls() >= n;
    }
    if (!hit) break;
    const writer_test::LogicalState state = Recover(work);
    if (code == 0 || code == store::writer_status::kChangeMadeUnconfirmed) {
      EXPECT_EQ(state, after) << "call " << n << " code " << code;
    } else if (unchanged) {
      EXPECT_EQ(state, before) << "call " << n << " code " << code;
    }
    made_unconfirmed += code == store::writer_status::kChangeMadeUnconfirmed;
  }
  EXPECT_EQ(made_unconfirmed, 1);
}

}  // namespace
