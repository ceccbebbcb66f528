#pragma once
// The three DOS file names of a keyed file name.
//
// Blanks are removed; "DATA;INDEX" gives the data file (and journal) and the index file separate
// names, text after a second ";" is ignored. The extension replaces whatever follows the last
// "." of a name unless a folder separator follows that "." (then it belongs to a folder, and "."
// plus the extension is appended); on this host "/" separates folders exactly as "\" does.
// Parts and results are cut to 64 characters; a name that would be cut is one the engine refuses
// (FileNamesFit), since the cut names could be those of other files, or all three the same.
//
//   "ZIM20107"          ZIM20107.DAT  ZIM20107.DIX  ZIM20107.DIA
//   "C:\ST.DB\LOG;IDX"  C:\ST.DB\LOG.DAT  IDX.DIX  C:\ST.DB\LOG.DIA
//   "A.OLD"             A.DAT  A.DIX  A.DIA
//   "my.dir/STORE"      my.dir/STORE.DAT  my.dir/STORE.DIX  my.dir/STORE.DIA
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

// True when DeriveFileNames cuts nothing of `name`: the name within 192 characters and each of
// the three file names within 64.
bool FileNamesFit(std::string_view name);
// Empty when the name fits; else a sentence naming the limit, for a tool to show.
std::string FileNameProblem(std::string_view name);
// For a name a user types: FileNameProblem, and what the naming rules would silently turn into
// another name: a blank (dropped: "sp ace" names space.DAT), a drive letter (this host has no
// drives: "x:" would name the hidden file .DAT here), no file name before the extension ("",
// "dir/"). Empty when the name names the files it says.
std::string NameArgumentProblem(std::string_view name);

}  // namespace store
