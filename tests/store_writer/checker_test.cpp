// The checker on a sound file and on copies with one fault put in each: the fault must be
// reported, and nothing else may be needed to find it.
#include <filesystem>
#include <fstream>
#include <functional>

#include "store/format.h"
#include "store/names.h"
#include "writer_test_support.h"

namespace {

namespace f = store::format;
using store::RecordRef;

class CheckerTest : public writer_test::StoreTest {};

// The expected texts below spell out values that follow from these constants, such as "24-byte
// slots", "key length 5 above 4" and "812-byte page groups", so a change here must be carried over
// to them.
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
    // Keys run one behind the record numbers: record 5 has key "0004" and record 7 has "0006".
    std::snprintf(key, sizeof key, "%04d", i - 1);
    ASSERT_EQ(w.InsertKey(1, key, ref), 0);
  }
  ASSERT_EQ(w.DeleteKey(1, "0004", 5), 0);
  ASSERT_EQ(w.DeleteRecord(5), 0);
  ASSERT_EQ(w.DeleteKey(1, "0006", 7), 0);
  // Freed after 5, so slot 7 heads the free chain and points to slot 5. The free-chain cases below
  // count on this order and on a length of 2.
  ASSERT_EQ(w.DeleteRecord(7), 0);
  ASSERT_EQ(w.Commit(), 0);
  ASSERT_EQ(w.Close(), 0);
}

// The bytes of a file, changed in place and written back.
struct Bytes {
  std::filesystem::path path;
  std::vector<uint8_t> b;
  // Reads the whole file into memory. The path is kept because the destructor writes back to it.
  explicit Bytes(std::filesystem::path p) : path(std::move(p)) {
    std::ifstream in(path, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The changes reach the disk only here. Truncating first lets a case that shortened `b` shorten
  // the file as well.
  ~Bytes() {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A bare pointer into `b`, not checked against its size and no longer valid once `b` is resized.
  uint8_t* at(size_t offset) { return b.data() + offset; }
};

// Only refers to the two Bytes, which must outlive it.
struct Files {
  Bytes& data;
  Bytes& index;
  // Byte offset of page p and of entry i (1-based) in it.
  static size_t Page(int32_t p) { return static_cast<size_t>(p) * kPageSize; }
  static size_t Entry(int32_t p, int i) { return Page(p) + f::PackedEntryOffset(i, kKeyLength); }
  int32_t Root() { return f::LoadS32(index.at(f::kIndexRoot)); }
  // The leftmost child of the root. It is a leaf because Build makes a tree of just two levels,
  // and its first entries are the lowest keys, "0000" and "0001".
  int32_t FirstLeaf() { return f::LoadS32(index.at(Page(Root()) + f::kPageChild0)); }
};

TEST_F(CheckerTest, FindsEachFault) {
  struct Case {
    const char* what;
    std::function<void(Files&)> damage;
    const char* expected;  // a text one of the fault lines must hold
  };
  // Most damage is one small change whose result can be worked out from Build. Overwriting the
  // link in slot 7 with 7 makes the chain return to itself, and 9999 takes it out of the file. A
  // count of 63 is one above the page limit. In the second leaf entry the byte at kEntryKey is the
  // key's length and the next its first character, so '9' turns "0001" into "9001", above the
  // entry that follows. Pointing the first entry at record 7 names a freed slot.
  const Case cases[] = {
      {"status byte", [](Files& x) { *x.data.at(f::kDataStatus) = 1; }, "status byte is not 0"},
      {"free count", [](Files& x) { f::StoreS32(x.data.at(f::kDataFreeCount), 3); },
       "free count 3, chain holds 2"},
      {"free chain cycle", [](Files& x) { f::StoreS32(x.data.at(7 * kRecordLength), 7); },
       "free chain returns to 7"},
      {"free chain leaves the file",
       [](Files& x) { f::StoreS32(x.data.at(7 * kRecordLength), 9999); },
       "free chain names 9999, outside the file"},
      {"partial slot", [](Files& x) { x.data.b.resize(x.data.b.size() + 3); },
       "not a whole number of 24-byte slots"},
      {"page count", [](Files& x) { f::StoreU16(x.index.at(Files::Page(x.Root())), 63); },
       "63 entries (1..62 allowed)"},
      {"key length byte",
       [](Files& x) { *x.index.at(Files::Entry(x.FirstLeaf(), 2) + f::kEntryKey) = 5; },
       "key length 5 above 4"},
      {"key order",
       [](Files& x) { *x.index.at(Files::Entry(x.FirstLeaf(), 2) + f::kEntryKey + 1) = '9'; },
       "key out of order"},
      {"record outside",
       [](Files& x) { f::StoreS32(x.index.at(Files::Entry(x.FirstLeaf(), 1)), 5000); },
       "record 5000 outside the data file"},
      {"record freed",
       [](Files& x) { f::StoreS32(x.index.at(Files::Entry(x.FirstLeaf(), 1)), 7); },
       "record 7 is on the free chain"},
      {"child cycle",
       [](Files& x) { f::StoreS32(x.index.at(Files::Page(x.Root()) + f::kPageChild0), x.Root()); },
       "reached a second time"},
      {"missing child",
       [](Files& x) { f::StoreS32(x.index.at(Files::Page(x.Root()) + f::kPageChild0), 0); },
       "some children missing"},
      {"page size", [](Files& x) { f::StoreS32(x.index.at(f::kIndexPageSize), 813); },
       "page size 813 is not"},
      {"root outside", [](Files& x) { f::StoreS32(x.index.at(f::kIndexRoot), 77); },
       "root 77 outside the index file"},
      {"index free count", [](Files& x) { f::StoreS32(x.index.at(f::kIndexFreeCount), 5); },
       "index 1: free count 5, chain holds"},
      {"partial group", [](Files& x) { x.index.b.resize(x.index.b.size() - 1); },
       "not a whole number of 812-byte page groups"},
  };
  const std::string base = dir_.Name("BASE");
  Build(base);
  // The undamaged file must show no faults, or a case below could match one that was there from
  // the start.
  ASSERT_EQ(writer_test::CheckFaults(base), std::vector<std::string>{});
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = dir_.Name("C" + std::to_string(n++));
    // Each case damages a fresh copy, so faults do not add up from one case to the next.
    writer_test::CopyKeyedFile(base, name);
    {
      const store::FileNames names = store::DeriveFileNames(name);
      // The inner block matters: the destructors at its end write the damaged bytes to disk, and
      // CheckFaults must not run before that.
      Bytes data(names.data);
      Bytes index(names.index);
      Files files{data, index};
      c.damage(files);
    }
    const std::vector<std::string> faults = writer_test::CheckFaults(name);
    bool found = false;
    // One change can cause several fault lines, so it is enough that one of them contains the
    // expected text.
    for (const std::string& line : faults) found |= line.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(faults);
  }
}

}  // namespace

namespace {

// Journals as the engine will classify them at the next open.
TEST_F(CheckerTest, ClassifiesJournals) {
  using State = store::JournalSummary::State;
  // Two bytes, low byte first: 1000 becomes E8 03.
  const auto u16 = [](int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; };
  // A page image starts with its entry count, which doubles as the record's tag, followed by the
  // index number. The 13 bytes an entry fit only the 4-character keys of the file created below.
  // For two entries the record is 6 + 2 * 13 + 8 = 40 bytes.
  const auto page_image = [&](int count, int index) {
    return u16(count) + u16(index) + u16(0) + std::string(static_cast<size_t>(count) * 13 + 8, '\0');
  };
  // Tag 1000 marks a header image, 34 bytes in all, and tag 2000 below marks the end of the
  // journal.
  const std::string header_image = u16(1000) + u16(0) + std::string(30, '\0');
  const std::string end = u16(2000);
  struct Case {
    const char* what;
    bool present;
    std::string bytes;  // after the marker byte
    State state;
    // How many images are counted before the reading stops.
    int pages, headers;
  };
  // The sizes in the names include the marker byte: the end tag plus "x" makes 1 + 2 + 1 = 4
  // bytes. An image cut short is not counted, as with the three-entry page image of 53 bytes that
  // stops after 20. Images before a bad record still count, so tag 500 leaves one header image.
  // Index 2 is a bad record because the file has only one index.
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
    // Removes the journal of the case before, which the case without a journal depends on.
    std::filesystem::remove(journal);
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before InspectJournal opens it. Writing a std::string keeps the zero bytes inside it.
    if (c.present) std::ofstream(journal, std::ios::binary) << '\0' << c.bytes;
    store::JournalSummary summary;
    ASSERT_EQ(store::InspectJournal(name, summary), 0) << c.what;
    EXPECT_EQ(summary.state, c.state) << c.what;
    EXPECT_EQ(summary.page_images, c.pages) << c.what;
    EXPECT_EQ(summary.header_images, c.headers) << c.what;
  }
}

}  // namespace
