/*
 * Turns one keyed file name into its data, index and journal paths, and tells whether doing so
 * would lose characters. Every path starts in SplitName, which separates the data part from the
 * index part, and is finished by UncutWithExtension. Derivation then cuts silently to the limit,
 * while the checks measure the same paths uncut and return a sentence, empty when nothing is
 * wrong. The functions share no state, so a caller has to run a check before deriving.
 */
#include "store/names.h"

#include "store/engine.h"

namespace store {

namespace {

// The path of a part with an extension, before any cut.
std::string UncutWithExtension(std::string_view part, std::string_view extension) {
  std::string path(part);
  const size_t dot = path.rfind('.');
  // A "." counts only in the last path component: "A.B.C" keeps "A.B." and drops "C", while
  // "a.b/C" gets a new ".".
  if (dot != std::string::npos && path.find_first_of("\\/", dot) == std::string::npos)
    path.resize(dot + 1);
  else
    path += '.';
  path += extension;
  return path;
}

struct Parts {
  std::string compact;  // the name without blanks
  std::string_view data;
  std::string_view index;
};

Parts SplitName(std::string_view name) {
  Parts parts;
  // The cut comes before blanks are dropped, so blanks use up the length limit too.
  for (char c : name.substr(0, kMaxNameLength))
    if (c != ' ') parts.compact += c;
  std::string_view all(parts.compact);
  parts.data = all;
  parts.index = all;
  // Without a ";" both parts stay the whole name; "A;" leaves the index part empty.
  if (const size_t semicolon = all.find(';'); semicolon != std::string_view::npos) {
    parts.data = all.substr(0, semicolon);
    parts.index = all.substr(semicolon + 1);
    if (const size_t second = parts.index.find(';'); second != std::string_view::npos)
      parts.index = parts.index.substr(0, second);
  }
  return parts;
}

}  // namespace

std::string WithExtension(std::string_view part, std::string_view extension) {
  std::string path = UncutWithExtension(part.substr(0, kMaxPathLength), extension);
  // The end is lost first: a 62-character part without "." makes 66 characters and keeps only ".D"
  // of its extension.
  if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
  return path;
}

bool FileNamesFit(std::string_view name) { return FileNameProblem(name).empty(); }

std::string FileNameProblem(std::string_view name) {
  if (name.size() > kMaxNameLength) {
    return "the name has " + std::to_string(name.size()) + " characters; at most " +
           std::to_string(kMaxNameLength) + " are allowed";
  }
  const Parts parts = SplitName(name);
  // The journal path needs no test, being exactly as long as the data path.
  for (const std::string& path :
       {UncutWithExtension(parts.data, "DAT"), UncutWithExtension(parts.index, "DIX")}) {
    if (path.size() > kMaxPathLength) {
      return "the file name " + path + " would have " + std::to_string(path.size()) +
             " characters; file names (folders included) may have at most " +
             std::to_string(kMaxPathLength);
    }
  }
  return {};
}

std::string NameArgumentProblem(std::string_view name) {
  // Tested on the raw name, since SplitName removes the blanks.
  if (name.find(' ') != std::string_view::npos) {
    return "a keyed file's name cannot hold a blank (it would be dropped, and the name would "
           "be that of " +
           DeriveFileNames(name).data + ")";
  }
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') {
    return "a drive letter names nothing here, there are no drives (give a folder instead, "
           "such as ./" +
           std::string(name.substr(0, 1)) + "/NAME)";
  }
  const Parts parts = SplitName(name);
  // Both parts must pass, so "A;" is refused for its empty index part.
  for (const std::string_view part : {parts.data, parts.index}) {
    const size_t slash = part.find_last_of("\\/");
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    if (file.empty() || file[0] == '.') {
      return "names no file: a keyed file's name must end in a file name (this one would "
             "name " +
             UncutWithExtension(part, "DAT") + ")";
    }
  }
  return FileNameProblem(name);
}

FileNames DeriveFileNames(std::string_view name) {
  const Parts parts = SplitName(name);
  return {WithExtension(parts.data, "DAT"), WithExtension(parts.index, "DIX"),
          WithExtension(parts.data, "DIA")};
}

}  // namespace store
