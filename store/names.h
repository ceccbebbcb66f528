#pragma once
// The three DOS file names of a keyed file name.
//
// Blanks are removed; "DATA;INDEX" gives the data file (and journal) and the index file separate
// names, text after a second ";" is ignored. The extension replaces whatever follows the last
// "." of a name unless a "\" follows that "." (then it belongs to a directory, and "." plus the
// extension is appended). Parts and results are cut to 64 characters.
//
//   "ZIM20107"          ZIM20107.DAT  ZIM20107.DIX  ZIM20107.DIA
//   "C:\ST.DB\LOG;IDX"  C:\ST.DB\LOG.DAT  IDX.DIX  C:\ST.DB\LOG.DIA
//   "A.OLD"             A.DAT  A.DIX  A.DIA
#include <string>
#include <string_view>

namespace store {

constexpr size_t kMaxNameLength = 192;

struct FileNames {
  std::string data;
  std::string index;
  std::string journal;
};

FileNames DeriveFileNames(std::string_view name);

// A part of a name with extension `extension` (without the ".").
std::string WithExtension(std::string_view part, std::string_view extension);

}  // namespace store
