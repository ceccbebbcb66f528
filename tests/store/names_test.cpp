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

}  // namespace
