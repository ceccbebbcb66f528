#include "store/names.h"

#include "store/engine.h"

namespace store {

std::string WithExtension(std::string_view part, std::string_view extension) {
  std::string path(part.substr(0, kMaxPathLength));
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('\\', dot) == std::string::npos)
    path.resize(dot + 1);
  else
    path += '.';
  path += extension;
  if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
  return path;
}

FileNames DeriveFileNames(std::string_view name) {
  std::string compact;
  for (char c : name.substr(0, kMaxNameLength))
    if (c != ' ') compact += c;

  std::string_view all(compact);
  std::string_view data_part = all;
  std::string_view index_part = all;
  if (const size_t semicolon = all.find(';'); semicolon != std::string_view::npos) {
    data_part = all.substr(0, semicolon);
    index_part = all.substr(semicolon + 1);
    if (const size_t second = index_part.find(';'); second != std::string_view::npos)
      index_part = index_part.substr(0, second);
  }
  return {WithExtension(data_part, "DAT"), WithExtension(index_part, "DIX"),
          WithExtension(data_part, "DIA")};
}

}  // namespace store
