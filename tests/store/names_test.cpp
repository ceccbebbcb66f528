#include <gtest/gtest.h>

#include "store/names.h"

namespace {

struct NameCase {
  const char* name;
  const char* data;
  const char* index;
  const char* journal;
};

TEST(FileNames, DeriveFromKeyedFileName) {
  const NameCase cases[] = {
      {"ZIM20107", "ZIM20107.DAT", "ZIM20107.DIX", "ZIM20107.DIA"},
      {"ZIM 20107", "ZIM20107.DAT", "ZIM20107.DIX", "ZIM20107.DIA"},
      {" Z I M ", "ZIM.DAT", "ZIM.DIX", "ZIM.DIA"},
      {"C:\\ST.DB\\LOG;IDX", "C:\\ST.DB\\LOG.DAT", "IDX.DIX", "C:\\ST.DB\\LOG.DIA"},
      {"C:\\A.B\\C", "C:\\A.B\\C.DAT", "C:\\A.B\\C.DIX", "C:\\A.B\\C.DIA"},
      {"A.OLD", "A.DAT", "A.DIX", "A.DIA"},
      {"A.", "A.DAT", "A.DIX", "A.DIA"},
      {"D;I;IGNORED", "D.DAT", "I.DIX", "D.DIA"},
      {"D;", "D.DAT", ".DIX", "D.DIA"},
      {";I", ".DAT", "I.DIX", ".DIA"},
      // "/" separates folders as "\" does: the extension rule looks at the last part only.
      {"my.dir/STORE", "my.dir/STORE.DAT", "my.dir/STORE.DIX", "my.dir/STORE.DIA"},
      {"./my.dir/STORE.OLD", "./my.dir/STORE.DAT", "./my.dir/STORE.DIX", "./my.dir/STORE.DIA"},
      {"a.b/c\\d", "a.b/c\\d.DAT", "a.b/c\\d.DIX", "a.b/c\\d.DIA"},
      {"../up.one/ST;../ix.dir/IX", "../up.one/ST.DAT", "../ix.dir/IX.DIX", "../up.one/ST.DIA"},
  };
  for (const NameCase& c : cases) {
    const store::FileNames names = store::DeriveFileNames(c.name);
    EXPECT_EQ(names.data, c.data) << c.name;
    EXPECT_EQ(names.index, c.index) << c.name;
    EXPECT_EQ(names.journal, c.journal) << c.name;
  }
}

TEST(FileNames, PartsAndResultsAreCutTo64Characters) {
  const std::string long_name(70, 'X');
  const store::FileNames names = store::DeriveFileNames(long_name);
  // The part is cut to 64, ".DAT" appended, and the result cut to 64 again.
  EXPECT_EQ(names.data, std::string(64, 'X'));
  const std::string with_dot = std::string(60, 'Y') + ".OLD";  // exactly 64
  EXPECT_EQ(store::DeriveFileNames(with_dot).data, std::string(60, 'Y') + ".DAT");
  const std::string dot_late = std::string(62, 'Z') + ".AB";  // 65: cut leaves "ZZ..Z.A"
  EXPECT_EQ(store::DeriveFileNames(dot_late).data, std::string(62, 'Z') + ".D");
}

// Which names fit without a cut; a tool refuses the others with the sentence naming the limit.
TEST(FileNames, NamesThatWouldBeCutAreRefused) {
  struct Case {
    std::string name;
    bool fits;
  };
  const Case cases[] = {
      {std::string(60, 'A'), true},                // A...A.DAT: 64
      {std::string(61, 'A'), false},               // 65
      {std::string(60, 'Y') + ".OLD", true},       // the extension replaced: 64
      {std::string(62, 'Z') + ".AB", false},       // Z...Z.DAT: 66
      {std::string(56, 'D') + "/" + "ABC", true},  // 60 with the folder, 64 with .DAT
      {"D;" + std::string(61, 'I'), false},        // the index part alone is too long
      {std::string(61, 'A') + "  ", false},
      {"A B C" + std::string(200, ' '), false},  // more than 192 characters as given
      {"ZIM20107", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::FileNamesFit(c.name), c.fits) << c.name;
    const std::string problem = store::FileNameProblem(c.name);
    EXPECT_EQ(problem.empty(), c.fits) << c.name;
    if (!c.fits) {
      EXPECT_NE(problem.find("at most"), std::string::npos) << problem;
    }
  }
}

}  // namespace
