// Creating, opening, closing and flushing keyed files; the bytes a new file consists of.
#include "platform/bytes.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/status.h"
#include "store_fixture.h"

namespace store_test {
namespace {

using namespace store;

// Drives create, open, read, flush and close against files on disk and checks both the bytes they
// leave and the status they report. Each test calls StartWithBuffers before it creates or opens a
// file, then plants files with the fixture helpers or lets CreateKeyedFile make them. Results
// arrive through the shared StoreOk and StoreError, which hold the outcome of the latest call and
// so are read before the next one. A refused open must leave the handle null, and a handle that
// did open goes back through CloseKeyedFile, which looks it up in g_engine.open_files.
const KeySpec kPictureKeys[] = {{20, 0}, {15, 1}};

TEST_F(StoreTest, PictureStoreCreateWritesExactBytes) {
  StartWithBuffers(8);
  // The space is dropped when the file names are built, so the files to look for are ZIM20107.DAT
  // and ZIM20107.DIX.
  CreateKeyedFile("ZIM 20107", 1039, 2, kPictureKeys);
  ASSERT_TRUE(StoreOk) << StoreError;

  const Bytes data = ReadFileBytes("ZIM20107.DAT");
  // With no records yet, the data file is a single slot of one record length; the header takes the
  // start of that slot and zeros fill the rest.
  ASSERT_EQ(data.size(), 1039u);
  // Integers are little-endian: 0x0F, 0x04 at offset 12 is 0x040F = 1039, the record length, and
  // the 2 at offset 16 is the key count.
  const Bytes header = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                        0,    0x0F, 0x04, 0,    0, 2, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 21), header);
  EXPECT_TRUE(std::all_of(data.begin() + 21, data.end(), [](uint8_t b) { return b == 0; }));

  const Bytes index = ReadFileBytes("ZIM20107.DIX");
  // A page takes 62 * (L + 9) + 6 bytes for key length L: 62 * 29 + 6 = 1804 for 20, and 62 * 24 +
  // 6 = 1494 for 15.
  ASSERT_EQ(index.size(), 3298u);  // one group: 1804 + 1494
  struct HeaderCase {
    size_t at;
    int32_t page_size;
    uint8_t duplicates;
  };
  // Each index has its own header at the start of its page in the group, so the second begins at
  // 1804, right after the first page.
  for (const HeaderCase& h : {HeaderCase{0, 1804, 0}, HeaderCase{1804, 1494, 1}}) {
    EXPECT_EQ(pc::LoadS32(&index[h.at + 0]), -1);
    EXPECT_EQ(pc::LoadS32(&index[h.at + 4]), 0);
    EXPECT_EQ(pc::LoadS32(&index[h.at + 8]), 0);
    EXPECT_EQ(pc::LoadS32(&index[h.at + 12]), h.page_size);
    EXPECT_EQ(pc::LoadS32(&index[h.at + 16]), 0);
    EXPECT_EQ(index[h.at + 20], h.duplicates);
    EXPECT_EQ(pc::LoadS32(&index[h.at + 22]), 0);
  }
  EXPECT_FALSE(FileExists("ZIM20107.DIA"));

  KeyedFile file = nullptr;
  OpenKeyedFile(file, "ZIM20107", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(RecordLength(file), 1039);
  // Keys are numbered from 1. The lengths survive the round trip because open derives them from
  // the page sizes, 1804 giving 20 and 1494 giving 15.
  EXPECT_EQ(KeyLength(file, 1), 20);
  EXPECT_EQ(KeyLength(file, 2), 15);
  FlushKeyedFile(file);
  EXPECT_TRUE(StoreOk);
  CloseKeyedFile(file);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(ReadFileBytes("ZIM20107.DAT"), data) << "close rewrites the same header";
  EXPECT_EQ(ReadFileBytes("ZIM20107.DIX"), index);
}

TEST_F(StoreTest, CreateArgumentChecksLastFailureWins) {
  StartWithBuffers(8);
  WriteFileBytes("OLD.DAT", DataFile(30, 0));
  struct Case {
    int32_t record_length;
    uint16_t key_count;
    std::vector<KeySpec> keys;
    int16_t expected;
  };
  // The second case breaks both limits and must report the key count, since that later check
  // overwrites the record length status. Its empty key table is never reached.
  const Case cases[] = {
      {20, 1, {{10, 0}}, status::kRecordLengthTooSmall},
      {20, 101, {}, status::kTooManyKeys},
      {30, 101, {}, status::kTooManyKeys},
      {30, 2, {{20, 0}, {81, 0}}, status::kBadKeyLength},
      {30, 2, {{20, 0}, {0, 0}}, status::kBadKeyLength},
      {30, 2, {{20, 0}}, status::kBadKeyLength},  // the table is shorter than the count
  };
  for (const Case& c : cases) {
    CreateKeyedFile("OLD", c.record_length, c.key_count, c.keys);
    EXPECT_FALSE(StoreOk);
    EXPECT_EQ(StoreError, c.expected) << c.record_length << "/" << c.key_count;
    EXPECT_FALSE(FileExists("OLD.DIX"));
  }
  // The argument checks stop before anything is deleted; the key-length check runs after the
  // old files are gone and the new ones are cleaned up.
  EXPECT_FALSE(FileExists("OLD.DAT"));
}

TEST_F(StoreTest, CreateWithoutKeysWritesOnlyTheDataFile) {
  StartWithBuffers(8);
  // A leftover index from an earlier file of the same name, planted to show that create removes it
  // even when the new file has no keys.
  WriteFileBytes("N.DIX", Bytes(10, 1));
  CreateKeyedFile("N", 64, 0, {});
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(ReadFileBytes("N.DAT").size(), 64u);
  EXPECT_FALSE(FileExists("N.DIX")) << "the old index file is deleted";
  KeyedFile file = nullptr;
  OpenKeyedFile(file, "N", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(KeyCount(file), 0);
  CloseKeyedFile(file);
  EXPECT_TRUE(StoreOk);
}

TEST_F(StoreTest, CreateInMissingDirectoryFailsWith9900) {
  StartWithBuffers(8);
  CreateKeyedFile("NODIR\\X", 30, 0, {});
  EXPECT_EQ(StoreError, status::kPathNotFound);
}

// A name whose file names would be cut to 64 characters: the cut names belong to other files
// (here one named by the first 64 characters), which create would delete and open would read.
TEST_F(StoreTest, NamesThatWouldBeCutAreNeitherCreatedNorOpened) {
  StartWithBuffers(8);
  const std::string name(70, 'X');
  // Decoy with the name that the 70-character one would be cut to; its three bytes must still be
  // there after the refused create.
  WriteFileBytes(std::string(64, 'X'), Bytes{1, 2, 3});
  WriteFileBytes(std::string(60, 'X') + ".DAT", DataFile(30, 0));
  CreateKeyedFile(name, 1039, 2, kPictureKeys);
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreError, status::kPathNotFound);
  EXPECT_EQ(ReadFileBytes(std::string(64, 'X')), (Bytes{1, 2, 3}));
  KeyedFile file = nullptr;
  // 61 characters plus .DAT make 65, one over the limit. Open reports this as file not found,
  // while create reports path not found.
  OpenKeyedFile(file, std::string(61, 'X'), kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
  EXPECT_EQ(StoreError, status::kFileNotFound);
  EXPECT_EQ(file, nullptr);
  // 64 with .DAT: fits
  OpenKeyedFile(file, std::string(60, 'X'), kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
  EXPECT_TRUE(StoreOk) << StoreError;
  CloseKeyedFile(file);
}

TEST_F(StoreTest, PageSizeDerivation) {
  // Every page size of the form 62 * (L + 9) + 6 with L in 1..80 passes, others are refused.
  for (int L = 1; L <= 80; ++L) {
    // Round trip from length to page size and back, which must be exact for every permitted
    // length.
    const format::DerivedKeyLength d = format::KeyLengthFromPageSize(format::PageSize(L));
    EXPECT_FALSE(d.bad_form) << L;
    EXPECT_EQ(d.key_length, L);
  }
  StartWithBuffers(8);
  struct Case {
    int32_t page_size;
    int16_t expected;
  };
  // 1805 - 6 = 1799 is no multiple of 62, so the form is wrong. 564 has the right form but gives
  // 558 / 62 - 9 = 0, and PageSize(81) gives 81, both outside 1..80.
  const Case cases[] = {{1805, status::kBadPageSize},
                        {564, status::kBadDerivedKeyLength},
                        {format::PageSize(81), status::kBadDerivedKeyLength},
                        {0, status::kBadPageSize},
                        {-1, status::kBadPageSize}};
  for (const Case& c : cases) {
    IndexFile index({{20, false}});
    // Only the page size field is altered in an otherwise well-formed index, so the refusal can
    // come from nothing else.
    index.SetHeaderS32(1, format::kIndexPageSize, c.page_size);
    WriteKeyedFile("P", DataFile(30, 1), index);
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "P", kReadOnly, kNotReadOnly2, kNoJournal, kNotShared);
    EXPECT_EQ(StoreError, c.expected) << c.page_size;
    EXPECT_EQ(file, nullptr);
  }
}

TEST_F(StoreTest, OpenRefusals) {
  StartWithBuffers(8);
  struct Case {
    const char* what;
    Bytes data;
    bool with_index;
    int16_t expected;
  };
  Bytes many_keys = DataFile(30, 1);
  PutS32(many_keys, format::kDataKeyCount, 101);
  Bytes low_byte = DataFile(30, 1);
  PutS32(low_byte, format::kDataKeyCount, 0x7701);  // only the low byte is read: one key
  const Case cases[] = {
      {"status byte 1", DataFile(30, 1, 0, 1), true, status::kIndexUnusable},
      {"101 keys", many_keys, true, status::kHeaderTooManyKeys},
      {"index file missing", DataFile(30, 1), false, status::kIndexUnusable},
      {"record length 20", DataFile(20, 1, 2), true, status::kIndexUnusable},
      {"data header cut short", Bytes(10, 0), true, status::kShortRead},
      {"key count from the low byte", low_byte, true, 0},
  };
  for (const Case& c : cases) {
    // Clears the index left by the previous case; without this, the missing-index case would find
    // one.
    std::filesystem::remove("F.DIX");
    WriteFileBytes("F.DAT", c.data);
    if (c.with_index) WriteFileBytes("F.DIX", IndexFile({{10, false}}).bytes());
    KeyedFile file = nullptr;
    OpenKeyedFile(file, "F", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
    EXPECT_EQ(StoreError, c.expected) << c.what;
    EXPECT_EQ(file != nullptr, c.expected == 0) << c.what;
    if (file != nullptr) CloseKeyedFile(file);
  }
  KeyedFile file = nullptr;
  OpenKeyedFile(file, "ABSENT", kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  EXPECT_EQ(StoreError, status::kFileNotFound);
  // Neither the refused opens nor the closed handle may leave an entry in the list of open files.
  EXPECT_TRUE(g_engine.open_files.empty());
}

TEST_F(StoreTest, ReadRecordSlots) {
  StartWithBuffers(8);
  WriteFileBytes("R.DAT", DataFile(40, 0, 3));
  KeyedFile file = OpenReadOnly("R");
  uint8_t record[40];
  ReadRecord(file, 2, record, false);
  ASSERT_TRUE(StoreOk);
  EXPECT_TRUE(std::all_of(record, record + 40, [](uint8_t b) { return b == 2; }));
  // Slot 0 is the header itself, read like a record, so record numbers start at 1.
  ReadRecord(file, 0, record, false);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(pc::LoadS32(record + format::kDataRecordLength), 40);
  // Three records follow the header, so slot 4 would start at 4 * 40 = 160, the end of the file.
  // The largest value times 40 exceeds 32 bits and must still end as a short read, as must a
  // negative slot.
  for (RecordRef bad : {4, -1, 0x7FFFFFFF}) {
    ReadRecord(file, bad, record, false);
    EXPECT_EQ(StoreError, status::kShortRead) << bad;
  }
  CloseKeyedFile(file);
}

TEST_F(StoreTest, CloseOfAHandleNotInTheListFailsWith10080) {
  StartWithBuffers(8);
  WriteFileBytes("C.DAT", DataFile(30, 0));
  KeyedFile file = OpenReadOnly("C");
  g_engine.open_files.clear();  // as if the list had lost it
  KeyedFile same = file;
  CloseKeyedFile(same);
  EXPECT_EQ(StoreError, status::kNotOpen);
  // A failed close leaves the caller's handle unchanged, so it can still be used for another
  // attempt.
  EXPECT_EQ(same, file);
  // Puts the handle back in the list, because the final close succeeds only if it finds it there.
  g_engine.open_files.push_back(file);
  CloseKeyedFile(file);
  EXPECT_TRUE(StoreOk);
}

}  // namespace
}  // namespace store_test
