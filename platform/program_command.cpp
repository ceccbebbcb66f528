#include "platform/program_command.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pc {
namespace {

namespace fs = std::filesystem;

bool Executable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The program `name` of the same installation or build as the running one; empty for none.
fs::path Sibling(const std::string& name) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path bin = exe.parent_path();
  for (const fs::path& candidate :
       {bin / name, bin.parent_path() / "shell" / name, bin.parent_path() / "tools" / name}) {
    if (Executable(candidate)) return fs::weakly_canonical(candidate, ec);
  }
  return {};
}

// The program the shell starts for `name`; empty when PATH finds none.
fs::path OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the current folder, which a hint run elsewhere cannot rely on.
    if (end > start) {
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
      if (Executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./+:=@%,") == std::string::npos;
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ProgramCommand(const std::string& name) {
  const fs::path sibling = Sibling(name);
  const fs::path found = OnPath(name);
  std::error_code ec;
  if (sibling.empty()) return name;
  if (!found.empty() && fs::equivalent(found, sibling, ec)) return name;
  return ShellWord(sibling.string());
}

}  // namespace pc
