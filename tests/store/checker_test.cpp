// The checker on a sound file and on copies with one fault put in each: the fault must be
// reported, and nothing else may be needed to find it.
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/bytes.h"
#include "store/format.h"
#include "store/names.h"
#include "tests/run_program.h"
#include "tests/test_files.h"
#include "writer_test_support.h"

namespace {

namespace f = store::format;
using store::RecordRef;
using testfiles::ReadFileBytes;

// Builds one small keyed file, damages copies of it and compares what the checker, the writer and
// zimtool recover make of each copy. A case's damage function edits a copy through Files, and the
// Bytes objects under it write the files back when their scope ends, so that scope must close
// before anything reads the copy. The expected texts carry numbers that follow from Build, such as
// 148 records in use. The last test writes journals by hand and checks the state and image counts
// reported for them.
class CheckerTest : public writer_test::StoreTest {};

constexpr int32_t kRecordLength = 24;
constexpr int kKeyLength = 4;
constexpr int32_t kPageSize = f::PageSize(kKeyLength);  // one index: the group is one page

// 150 records with keys 0000..0149 (a root over leaves), then records 5 and 7 freed with keys.
void Build(const std::string& name) {
  writer_test::CreateFile(name, kRecordLength, {{kKeyLength, 0}});
  store::KeyedFileWriter w;
  ASSERT_EQ(w.Open(name), 0);
  ASSERT_EQ(w.Begin(), 0);
  for (int i = 1; i <= 150; ++i) {
    RecordRef ref = 0;
    ASSERT_EQ(w.AddRecord(std::vector<uint8_t>{static_cast<uint8_t>(i)}, ref), 0);
    char key[8];
    // Record i gets key i - 1 in four digits: record 5 has 0004 and record 7 has 0006, the keys
    // deleted below. Zero padding makes text order the same as number order.
    std::snprintf(key, sizeof key, "%04d", i - 1);
    ASSERT_EQ(w.InsertKey(1, key, ref), 0);
  }
  // The key goes as well as its record, so no index entry is left naming a freed slot. Two of 150
  // records go, which gives the used count 148 and free count 2 that the cases expect.
  ASSERT_EQ(w.DeleteKey(1, "0004", 5), 0);
  ASSERT_EQ(w.DeleteRecord(5), 0);
  ASSERT_EQ(w.DeleteKey(1, "0006", 7), 0);
  ASSERT_EQ(w.DeleteRecord(7), 0);
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Close(), 0);
}

// The bytes of a file, changed in place and written back.
struct Bytes {
  std::filesystem::path path;
  // Has to stay below path: members are initialised in the order they are declared, and b is read
  // through the path member.
  std::vector<uint8_t> b;
  explicit Bytes(std::filesystem::path p) : path(std::move(p)), b(ReadFileBytes(path)) {}
  // Edits reach the disk only here, when the object goes out of scope. Truncating lets a case that
  // shrank b leave a shorter file.
  ~Bytes() {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // The pointer holds until b is next resized, and offset must lie inside b, so a case that grows
  // the file does that first.
  uint8_t* at(size_t offset) { return b.data() + offset; }
};

struct Files {
  Bytes& data;
  Bytes& index;
  // Byte offset of page p and of entry i (1-based) in it.
  static size_t Page(int32_t p) { return static_cast<size_t>(p) * kPageSize; }
  // An entry starts with its record number; at kEntryKey comes the key's length byte, then its
  // characters. So Entry(leaf, 2) + kEntryKey + 1 is the first character of the second key.
  static size_t Entry(int32_t p, int i) { return Page(p) + f::PackedEntryOffset(i, kKeyLength); }
  int32_t Root() { return pc::LoadS32(index.at(f::kIndexRoot)); }
  // The root's first child is a leaf only because Build makes a tree of two levels. The leaf
  // starts with keys 0000 and 0001, for records 1 and 2.
  int32_t FirstLeaf() { return pc::LoadS32(index.at(Page(Root()) + f::kPageChild0)); }
};

TEST_F(CheckerTest, FindsEachFault) {
  struct Case {
    const char* what;
    std::function<void(Files&)> damage;
    const char* expected;  // a text one of the fault lines must hold
  };
  // Storing 7 at the start of slot 7 links that free record to itself. Changing the second leaf
  // key from 0001 to 9001 puts it above the key after it. Three more slots after 150 become
  // 151..153, and two more page groups after the tree's 4 pages become 5..6. A used count of 12345
  // with 2 free records passes the 150 slots there are.
  const Case cases[] = {
      {"status byte", [](Files& x) { *x.data.at(f::kDataStatus) = 1; }, "status byte is not 0"},
      {"free count", [](Files& x) { pc::StoreS32(x.data.at(f::kDataFreeCount), 3); },
       "free count 3, chain holds 2"},
      {"free chain cycle", [](Files& x) { pc::StoreS32(x.data.at(7 * kRecordLength), 7); },
       "free chain returns to 7"},
      {"free chain leaves the file",
       [](Files& x) { pc::StoreS32(x.data.at(7 * kRecordLength), 9999); },
       "free chain names 9999, outside the file"},
      {"partial slot", [](Files& x) { x.data.b.resize(x.data.b.size() + 3); },
       "not a whole number of 24-byte slots"},
      {"page count", [](Files& x) { pc::StoreU16(x.index.at(Files::Page(x.Root())), 63); },
       "63 entries (1..62 allowed)"},
      {"key length byte",
       [](Files& x) { *x.index.at(Files::Entry(x.FirstLeaf(), 2) + f::kEntryKey) = 5; },
       "key length 5 above 4"},
      {"key order",
       [](Files& x) { *x.index.at(Files::Entry(x.FirstLeaf(), 2) + f::kEntryKey + 1) = '9'; },
       "key out of order"},
      {"record outside",
       [](Files& x) { pc::StoreS32(x.index.at(Files::Entry(x.FirstLeaf(), 1)), 5000); },
       "record 5000 outside the data file"},
      {"record freed",
       [](Files& x) { pc::StoreS32(x.index.at(Files::Entry(x.FirstLeaf(), 1)), 7); },
       "record 7 is on the free chain"},
      {"child cycle",
       [](Files& x) { pc::StoreS32(x.index.at(Files::Page(x.Root()) + f::kPageChild0), x.Root()); },
       "reached a second time"},
      {"missing child",
       [](Files& x) { pc::StoreS32(x.index.at(Files::Page(x.Root()) + f::kPageChild0), 0); },
       "some children missing"},
      {"page size", [](Files& x) { pc::StoreS32(x.index.at(f::kIndexPageSize), 813); },
       "page size 813 is not"},
      {"root outside", [](Files& x) { pc::StoreS32(x.index.at(f::kIndexRoot), 77); },
       "root 77 outside the index file"},
      {"index free count", [](Files& x) { pc::StoreS32(x.index.at(f::kIndexFreeCount), 5); },
       "index 1: free count 5, chain holds"},
      {"partial group", [](Files& x) { x.index.b.resize(x.index.b.size() - 1); },
       "not a whole number of 812-byte page groups"},
      // Counts against the files, and space that is neither in use nor free.
      {"used count far too high",
       [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), 12345); },
       "used count 12345 and free count 2 exceed the 150 record slots"},
      {"used count below 0", [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), -7); },
       "used count -7 is below 0"},
      {"used count below the records named",
       [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), 0); },
       "used count 0, but the indexes name 148 records"},
      {"slots added at the end",
       [](Files& x) { x.data.b.resize(x.data.b.size() + 3 * kRecordLength); },
       "record slots 151..153 at the end are neither in use nor free"},
      {"page groups added at the end",
       [](Files& x) { x.index.b.resize(x.index.b.size() + 2 * kPageSize); },
       "index 1: 2 pages are neither in the tree nor free (pages 5..6 at the end"},
      {"index used count", [](Files& x) { pc::StoreS32(x.index.at(f::kIndexUsedCount), 9); },
       "index 1: used count 9, its tree has 4 pages"},
  };
  const std::string base = dir_.Name("BASE");
  Build(base);
  // The base must show no faults, or a text found later could come from Build and not from the
  // damage.
  ASSERT_EQ(writer_test::CheckFaults(base), std::vector<std::string>{});
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = dir_.Name("C" + std::to_string(n++));
    writer_test::CopyKeyedFile(base, name);
    {
      const store::FileNames names = store::DeriveFileNames(name);
      Bytes data(names.data);
      Bytes index(names.index);
      Files files{data, index};
      c.damage(files);
    }
    const std::vector<std::string> faults = writer_test::CheckFaults(name);
    bool found = false;
    for (const std::string& line : faults) found |= line.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(faults);
  }
}

// What a crash leaves (slots and page groups that nothing uses) and counts gone wrong: a writer
// gives the loose space back on its own and refuses wrong counts without writing anything,
// naming zimtool check and recover; zimtool recover mends both, saying what it set, and leaves
// a fault it cannot mend as it is. Afterwards the file checks clean and reads as before.
TEST_F(CheckerTest, RecoverMendsCountsAndSpaceAWriterOnlyGivesBackSpace) {
  struct Case {
    const char* what;
    std::function<void(Files&)> damage;
    bool writer_takes_it;      // the writer opens it (giving back the loose space)
    int recover_code;          // zimtool recover's exit code
    const char* recover_says;  // a line of its output
  };
  const auto grow_data = [](Files& x) { x.data.b.resize(x.data.b.size() + 3 * kRecordLength); };
  // resize fills the new bytes with zeros, so the added pages are blank. The base ends with page
  // 4, and the new ones are 5 and 6.
  const auto grow_index = [](Files& x) { x.index.b.resize(x.index.b.size() + 2 * kPageSize); };
  // Three kinds of case: loose space, which the writer accepts and recover gives back or chains; a
  // wrong count, which the writer refuses and recover sets from what the file holds; and a fault
  // inside the tree, which does not stop the writer from opening but makes recover exit with 1.
  const Case cases[] = {
      {"slots added at the end", grow_data, true, 0, "gave back 3 record slots at the end of"},
      {"page groups added at the end", grow_index, true, 0,
       "gave back 2 page groups at the end of"},
      {"a loose page before a free one",
       [&](Files& x) {
         // Growing comes first, as page 6 does not exist before it. Page 6 then becomes the whole
         // free chain: head 6, count 1, and -1 as the link that ends it. Page 5 stays loose, but
         // with a free page behind it, it goes on the chain instead of being cut off the end.
         grow_index(x);
         pc::StoreS32(x.index.at(Files::Page(6)), -1);
         pc::StoreS32(x.index.at(f::kIndexFreeHead), 6);
         pc::StoreS32(x.index.at(f::kIndexFreeCount), 1);
       },
       true, 0, "put 1 loose index page on its free chain"},
      {"slots and groups added together",
       [&](Files& x) {
         grow_data(x);
         grow_index(x);
       },
       true, 0, "gave back 3 record slots"},
      {"used count far too high",
       [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), 12345); }, false, 0,
       "set data file: used count 12345 -> 148"},
      {"used count below 0", [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), -7); },
       false, 0, "set data file: used count -7 -> 148"},
      {"used count 0 with records named",
       [](Files& x) { pc::StoreS32(x.data.at(f::kDataUsedCount), 0); }, false, 0,
       "set data file: used count 0 -> 148"},
      {"index used count", [](Files& x) { pc::StoreS32(x.index.at(f::kIndexUsedCount), 9); }, false,
       0, "set index 1: used count 9 -> 4"},
      {"free count", [](Files& x) { pc::StoreS32(x.data.at(f::kDataFreeCount), 3); }, false, 0,
       "set data file: free count 3 -> 2"},
      // Damage inside a tree is no count: left as it is. (A writer meets it page by page.)
      {"keys out of order",
       [](Files& x) { *x.index.at(Files::Entry(x.FirstLeaf(), 2) + f::kEntryKey + 1) = '9'; }, true,
       1, "key out of order"},
  };
  const std::string base = dir_.Name("BASE");
  Build(base);
  const writer_test::LogicalState sound = writer_test::ReadState(base);
  const store::FileNames base_files = store::DeriveFileNames(base);
  const uintmax_t data_size = std::filesystem::file_size(base_files.data);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string leaf = "R" + std::to_string(n++);
    const std::string name = dir_.Name(leaf);
    const store::FileNames names = store::DeriveFileNames(name);
    // Called twice for each case: opening with the writer may change the files, so recover needs
    // the same damage on a new copy of the base.
    const auto damaged_copy = [&] {
      writer_test::CopyKeyedFile(base, name);
      Bytes data(names.data);
      Bytes index(names.index);
      Files files{data, index};
      c.damage(files);
    };

    damaged_copy();
    // Taken after the damage and before any open. The damage is repeatable, so these bytes also
    // serve for the second copy, when recover fails.
    const std::vector<uint8_t> data = ReadFileBytes(names.data), index = ReadFileBytes(names.index);
    {
      store::KeyedFileWriter w;
      const int16_t opened = w.Open(name);
      if (c.writer_takes_it) {
        EXPECT_EQ(opened, 0);
      } else {
        EXPECT_EQ(opened, store::writer_status::kDamaged);
        const std::string text = store::WriterStatusText(opened);
        EXPECT_NE(text.find("zimtool check"), std::string::npos) << text;
        EXPECT_NE(text.find("zimtool recover"), std::string::npos) << text;
        EXPECT_TRUE(ReadFileBytes(names.data) == data && ReadFileBytes(names.index) == index)
            << "a refused writer writes nothing";
      }
    }
    if (c.recover_code == 0 && c.writer_takes_it) {
      EXPECT_EQ(writer_test::CheckFaults(name), std::vector<std::string>{}) << "after the writer";
    }

    damaged_copy();
    const testrun::RunResult r = testrun::RunZimtool(dir_.path(), "recover " + leaf);
    EXPECT_EQ(r.code, c.recover_code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.recover_says), std::string::npos) << r.out << r.err;
    if (c.recover_code != 0) {
      EXPECT_TRUE(ReadFileBytes(names.data) == data && ReadFileBytes(names.index) == index)
          << "what recover cannot mend it leaves as it is";
      continue;
    }
    EXPECT_EQ(writer_test::CheckFaults(name), std::vector<std::string>{});
    EXPECT_EQ(writer_test::ReadState(name), sound);
    // Shows that added slots were really cut off: 3 slots of 24 bytes would leave the file 72
    // bytes longer. The index size is not compared, since a loose page put on the free chain stays
    // in the file.
    EXPECT_EQ(std::filesystem::file_size(names.data), data_size);
  }
}

}  // namespace

namespace {

// Journals as the engine will classify them at the next open.
TEST_F(CheckerTest, ClassifiesJournals) {
  using State = store::JournalSummary::State;
  // Low byte first: 500 gives the bytes F4 01. The braces build the string from two characters, so
  // a zero byte is kept and does not end it.
  const auto u16 = [](int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; };
  // Three words, then count * 13 + 8 zero bytes: 40 bytes in all for a count of 2, 53 for a count
  // of 3. The size has to be exact, because the next tag is looked for right after the image.
  const auto page_image = [&](int count, int index) {
    return u16(count) + u16(index) + u16(0) +
           std::string(static_cast<size_t>(count) * 13 + 8, '\0');
  };
  const std::string header_image = u16(1000) + u16(0) + std::string(30, '\0');
  const std::string end = u16(2000);
  struct Case {
    const char* what;
    bool present;
    std::string bytes;  // after the marker byte
    State state;
    int pages, headers;
  };
  // Only whole images count. In the case cut inside a page image, 20 of its 53 bytes are left, so
  // the header before it counts and the page does not. An end tag at the front keeps both counts
  // at 0 even when images follow. Index 2 is a bad record because the file has one index.
  const Case cases[] = {
      {"no journal", false, "", State::kNone, 0, 0},
      {"marker only", true, "", State::kEmpty, 0, 0},
      // With one key a journal of 4 bytes that starts with the end record is terminated.
      {"end record in 4 bytes", true, end + "x", State::kTerminated, 0, 0},
      {"end record in 3 bytes", true, end, State::kUnfinished, 0, 0},
      // A writer's journal cut before it was finished: the end tag stands in for the first tag.
      {"end tag before the images", true, end + page_image(2, 1) + header_image + end,
       State::kUnfinished, 0, 0},
      {"images and end", true, page_image(2, 1) + header_image + end, State::kComplete, 1, 1},
      {"cut inside a page image", true, header_image + page_image(3, 1).substr(0, 20),
       State::kCutOff, 0, 1},
      {"cut before the end record", true, page_image(1, 1), State::kCutOff, 1, 0},
      {"tag 500", true, header_image + u16(500), State::kBadRecord, 0, 1},
      {"page image of index 2", true, page_image(1, 2) + end, State::kBadRecord, 0, 0},
  };
  const std::string name = dir_.Name("J");
  writer_test::CreateFile(name, 30, {{4, 0}});
  const std::filesystem::path journal = store::DeriveFileNames(name).journal;
  for (const Case& c : cases) {
    std::filesystem::remove(journal);
    // The temporary stream closes at the end of the statement, before InspectJournal reads the
    // file. Writing a std::string puts out its full size, zero bytes included.
    if (c.present) std::ofstream(journal, std::ios::binary) << '\0' << c.bytes;
    store::JournalSummary summary;
    // A return of 0 does not mean a sound journal: the cut and bad ones must return it too, with
    // the verdict in summary.state.
    ASSERT_EQ(store::InspectJournal(name, summary), 0) << c.what;
    EXPECT_EQ(summary.state, c.state) << c.what;
    EXPECT_EQ(summary.page_images, c.pages) << c.what;
    EXPECT_EQ(summary.header_images, c.headers) << c.what;
  }
}

}  // namespace
