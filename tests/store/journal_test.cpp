// Journal classification and replay, as a table of journals found at open.
#include <functional>
#include <optional>

#include "platform/bytes.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;
namespace fmt = store::format;

constexpr int32_t kRecordLength = 30;
// Two indexes: key lengths 10 and 12; page sizes 1184 and 1308.
IndexFile BaseIndex() {
  // Index 1 starts with the single key OLD in page 1, its root, and index 2 stays empty. Looking
  // up OLD or NEW1 then tells whether a replay has moved the root.
  IndexFile index({{10, false}, {12, true}});
  index.SetPage(1, 1, 0, {{"OLD", 1}});
  index.SetRoot(1, 1);
  return index;
}

// n chooses the header: 0 is the data file's, 1 and up an index's. kc_or_root is the number of
// indexes in the first case and the root page in the second. The result is 1 byte of marker and 34
// of image; WithEnd adds 2, hence the 37 in the table.
Bytes HeaderOnly(uint16_t n, int32_t free_head, int32_t free_count, int32_t used, int32_t size,
                 int32_t kc_or_root, int32_t link = fmt::kJournalNoChainLink) {
  Bytes j = JournalMarker();
  AppendHeaderImage(j, n, free_head, free_count, used, size, kc_or_root, 0, 0, link);
  return j;
}

Bytes WithEnd(Bytes j) {
  AppendEndRecord(j);
  return j;
}

struct JournalCase {
  const char* name;
  std::optional<Bytes> journal;  // nullopt: no journal file
  bool read_only;
  bool journal_flag;
  int16_t expected;
  int journal_after;                     // -1: no journal file afterwards; else its size
  std::function<void(KeyedFile)> check;  // run on the open file (expected == 0 only)
};

std::vector<JournalCase> Cases() {
  const int32_t p1 = fmt::PageSize(10);
  Bytes page_and_root = JournalMarker();
  // This image puts a new page 2 into index 1, and the header image after it makes that page the
  // root. Lookups cannot see the page until the root names it, which the cut case relies on.
  AppendPageImage(page_and_root, 1, 10, 2, 0, {{"NEW1", 5}, {"NEW2", 6}});
  AppendHeaderImage(page_and_root, 1, -1, 0, 0, p1, 2, 0, 0, fmt::kJournalNoChainLink);
  AppendEndRecord(page_and_root);
  Bytes cut = page_and_root;
  // Of the header image's 34 bytes 24 remain, while the page image before it is whole.
  cut.resize(cut.size() - 2 - 10);  // the end tag gone and the header image cut in the middle
  // Marker and end tag in the four bytes a two-key file's terminated journal has.
  Bytes terminated = WithEnd(JournalMarker());
  terminated.push_back(0);
  Bytes bad_tag = JournalMarker();
  AppendU16(bad_tag, 500);
  Bytes terminated_not_end = JournalMarker();
  AppendU16(terminated_not_end, fmt::kJournalTagHeader);
  terminated_not_end.push_back(0);  // four bytes, but not the end tag: replay, cut short
  Bytes bad_index = JournalMarker();
  // The file has two indexes, so 3 is the first number out of range.
  AppendPageImage(bad_index, 3, 10, 2, 0, {{"X", 1}});
  Bytes page_zero = JournalMarker();
  AppendPageImage(page_zero, 1, 10, 0, 0, {{"X", 1}});

  // The expected reference also picks the key: 5 asks for NEW1, which is found when page 2 is the
  // root, and another value asks for OLD.
  auto root_is = [](int32_t root_key_ref) {
    return [root_key_ref](KeyedFile f) {
      RecordRef ref = 0;
      LookupKey(f, 1, ref, root_key_ref == 5 ? "NEW1" : "OLD");
      EXPECT_TRUE(StoreOk);
      EXPECT_EQ(ref, root_key_ref);
    };
  };
  auto data_header_is = [](int32_t free_head, int32_t free_count, int32_t used) {
    return [=](KeyedFile) {
      // Read from disk while the file is still open, so the replay must have written the header
      // before OpenKeyedFile returned.
      const Bytes d = ReadFileBytes("J.DAT");
      EXPECT_EQ(pc::LoadS32(&d[fmt::kDataFreeHead]), free_head);
      EXPECT_EQ(pc::LoadS32(&d[fmt::kDataFreeCount]), free_count);
      EXPECT_EQ(pc::LoadS32(&d[fmt::kDataUsedCount]), used);
      EXPECT_EQ(d[fmt::kDataStatus], 0);
    };
  };
  auto none = [](KeyedFile) {};
  // After the journal come read_only, journal_flag, the expected error and the journal's size
  // afterwards. A replayed journal is deleted (-1) without the journal option and cut to its one
  // marker byte with it. A failed replay keeps the full length, such as 3 bytes for tag 500.
  return {
      {"absent", std::nullopt, false, false, 0, -1, root_is(1)},
      {"absent, journal option: created", std::nullopt, false, true, 0, 1, none},
      {"absent, read-only", std::nullopt, true, true, 0, -1, none},
      {"empty, writable: deleted", Bytes{0}, false, false, 0, -1, none},
      {"empty, read-only: kept", Bytes{0}, true, false, 0, 1, none},
      {"empty, journal option: kept", Bytes{0}, false, true, 0, 1, none},
      {"terminated: no replay", terminated, false, false, 0, -1, root_is(1)},
      {"terminated, journal option: left as it is", terminated, false, true, 0, 4, root_is(1)},
      {"end tag alone, 3 bytes: replayed and emptied", WithEnd(JournalMarker()), false, true, 0, 1,
       root_is(1)},
      {"terminated, read-only", terminated, true, false, status::kJournalOnReadOnly, 4, none},
      {"data header image", WithEnd(HeaderOnly(0, -1, 0, 42, kRecordLength, 2)), false, false, 0,
       -1, data_header_is(-1, 0, 42)},
      {"data header image, journal option", WithEnd(HeaderOnly(0, -1, 0, 43, kRecordLength, 2)),
       false, true, 0, 1, data_header_is(-1, 0, 43)},
      {"data header image with chain link", WithEnd(HeaderOnly(0, 2, 1, 3, kRecordLength, 2, -1)),
       false, false, 0, -1,
       [=](KeyedFile f) {
         data_header_is(2, 1, 3)(f);
         uint8_t record[kRecordLength];
         ReadRecord(f, 2, record, false);
         EXPECT_EQ(pc::LoadS32(record), -1) << "the free slot links to the old head";
         EXPECT_EQ(record[4], 2) << "the rest of the slot is kept";
       }},
      {"page and index header images", page_and_root, false, false, 0, -1, root_is(5)},
      {"cut in the middle: complete images applied", cut, false, false, 0, -1,
       [](KeyedFile f) {
         RecordRef ref = 0;
         LookupKey(f, 1, ref, "OLD");
         EXPECT_EQ(ref, 1) << "the root still names the old page";
         const Bytes index = ReadFileBytes("J.DIX");
         const int32_t group = fmt::PageSize(10) + fmt::PageSize(12);
         // A group holds one page of each index, 1184 + 1308 = 2492 bytes. Page 2 of index 1 is
         // therefore at 4984, and it begins with its 16-bit entry count, here 2 for NEW1 and NEW2.
         EXPECT_EQ(pc::LoadU16(&index[2 * group]), 2) << "the page image was written";
       }},
      {"cut short right after the marker", Bytes{}, false, false, 0, -1, root_is(1)},
      {"four bytes but no end tag", terminated_not_end, false, false, 0, -1, none},
      {"unknown tag 500", bad_tag, false, false, status::kReplayFailed, 3, none},
      {"page image for index 3", bad_index, false, false, status::kReplayFailed,
       static_cast<int>(bad_index.size()), none},
      {"page image for page 0", page_zero, false, false, status::kReplayFailed,
       static_cast<int>(page_zero.size()), none},
      {"header image for number 3", WithEnd(HeaderOnly(3, -1, 0, 0, p1, 0)), false, false,
       status::kReplayFailed, 37, none},
      {"header image changing the record length", WithEnd(HeaderOnly(0, -1, 0, 0, 31, 2)), false,
       false, status::kReplayFailed, 37, none},
      {"filled, read-only", page_and_root, true, false, status::kJournalOnReadOnly,
       static_cast<int>(page_and_root.size()), none},
  };
}

TEST_F(StoreTest, JournalClassificationAndReplay) {
  StartWithBuffers(8);
  for (const JournalCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Some cases leave a journal behind and replays change the files, so all of them are made anew
    // for each case.
    std::filesystem::remove("J.DIA");
    WriteKeyedFile("J", DataFile(kRecordLength, 2, 3), BaseIndex());
    // A journal of no bytes still makes a file; only nullopt leaves it out.
    if (c.journal) WriteFileBytes("J.DIA", *c.journal);
    const Bytes index_before = ReadFileBytes("J.DIX");

    KeyedFile file = nullptr;
    OpenKeyedFile(file, "J", c.read_only, kNotReadOnly2, c.journal_flag, kNotShared);
    EXPECT_EQ(StoreError, c.expected);
    EXPECT_EQ(file != nullptr, c.expected == 0);
    if (file != nullptr) {
      c.check(file);
      CloseKeyedFile(file);
      EXPECT_TRUE(StoreOk) << StoreError;
    }
    if (c.journal_after < 0) {
      EXPECT_FALSE(FileExists("J.DIA"));
    } else {
      ASSERT_TRUE(FileExists("J.DIA"));
      EXPECT_EQ(ReadFileBytes("J.DIA").size(), static_cast<size_t>(c.journal_after));
    }
    if (c.expected == status::kJournalOnReadOnly) {
      // A read-only open cannot replay, so it has to give up before it changes the journal or the
      // index.
      EXPECT_EQ(ReadFileBytes("J.DIA"), *c.journal) << "untouched";
      EXPECT_EQ(ReadFileBytes("J.DIX"), index_before);
    }
    EXPECT_TRUE(g_engine.open_files.empty());
  }
}

}  // namespace
}  // namespace store_test
