// Interrupted updates: the file layer fails one call, or the power goes at one write, for every
// call and every write of an update; the next open must find the state before or after it.
#include <functional>

#include "platform/dos_fault.h"
#include "store/status.h"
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
void Fill(const std::string& name, int count) {
  writer_test::CreateFile(name, 26, {{6, 0}, {3, 1}});
  KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  ASSERT_EQ(w.Begin(), 0);
  for (int i = 1; i <= count; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(writer_test::RecordBytes(26, static_cast<uint32_t>(i)), ref), 0);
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
};

// Each step's status is ignored: under a fault any of them may fail.
const Scenario kScenarios[] = {
    {"insert that splits the root", 62,
     [](KeyedFileWriter& w) {
       w.InsertKey(1, "000001", 5);
     }},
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
    {"record change only", 20,
     [](KeyedFileWriter& w) { w.ChangeRecord(5, std::vector<uint8_t>(26, 0xEE)); }},
};

void RunOnce(const std::string& name, const Update& update) {
  KeyedFileWriter w;
  if (w.Open(name) == 0) update(w);
  w.Close();
}

// Opens the file writable through the engine (replaying a journal left behind), then reads it.
writer_test::LogicalState Recover(const std::string& name) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, false, false, false, false);
  EXPECT_TRUE(store::StoreOk) << "recovery open: " << store::StoreError;
  if (store::StoreOk) store::CloseKeyedFile(file);
  return writer_test::ReadState(name);
}

enum class Fault { kPowerLossAtWrite, kFailedCall };

void RunScenario(const writer_test::ScratchDir& dir, const Scenario& scenario, Fault fault) {
  const std::string base = dir.Name("BASE");
  const std::string work = dir.Name("WORK");
  Fill(base, scenario.base_records);
  const writer_test::LogicalState before = writer_test::ReadState(base);
  writer_test::CopyKeyedFile(base, work);
  RunOnce(work, scenario.update);
  const writer_test::LogicalState after = writer_test::ReadState(work);
  ASSERT_NE(before, after) << "the update must change something";
  ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{}) << "after the update";

  int saw_before = 0, saw_after = 0;
  for (uint32_t n = 1;; ++n) {
    writer_test::CopyKeyedFile(base, work);
    bool fault_hit = false;
    int faulted_op = -1;
    {
      pc::FaultyDos faulty;
      pc::ScopedDos use(faulty);
      if (fault == Fault::kPowerLossAtWrite) {
        faulty.CrashAtWrite(n);
      } else {
        faulty.FailCall(n, pc::dos_error::kAccessDenied);
      }
      RunOnce(work, scenario.update);
      fault_hit = fault == Fault::kPowerLossAtWrite ? faulty.Crashed() : faulty.Calls() >= n;
      if (fault == Fault::kFailedCall && fault_hit) faulted_op = static_cast<int>(faulty.Log()[n - 1].op);
    }
    if (!fault_hit) break;  // the update ran to its end before call or write n
    const writer_test::LogicalState state = Recover(work);
    const bool is_before = state == before;
    const bool is_after = state == after;
    ASSERT_TRUE(is_before || is_after) << scenario.what << ": fault at " << n << " op " << faulted_op;
    saw_before += is_before;
    saw_after += is_after;
    ASSERT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{})
        << scenario.what << ": fault at " << n;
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
      {"disk full on the journal write", [](pc::FaultyDos& d) { d.ShortTransferAt(d.Calls() + 2, 3); },
       store::status::kShortWrite},
      {"drive not ready on the journal write", [](pc::FaultyDos& d) { d.DriveNotReadyAt(d.Calls() + 2); },
       store::status::kDriveNotReady},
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
    }
    EXPECT_EQ(writer_test::ReadState(work), before) << c.what;
    EXPECT_EQ(writer_test::CheckFaults(work), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
