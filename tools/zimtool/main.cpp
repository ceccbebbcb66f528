// zimtool: creates, inspects and fills the system's files (keyed files, the picture store,
// printer output). Each group of subcommands lives in its own file and registers itself.
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/dos.h"
#include "platform/settings.h"

#include "tools/zimtool/command.h"

namespace zimtool {

static std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void RegisterCommand(const Command& command) { Registry().push_back(command); }
const std::vector<Command>& Commands() { return Registry(); }

int UsageError(const std::string& message) {
  std::cerr << "zimtool: " << message << "\n";
  return 2;
}

namespace {

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The lines of a command's usage; the second word of a line is a subcommand when it is a plain
// lower-case word ("station log ...", "picture import ..."), not a placeholder or an option.
std::vector<std::string> UsageLines(const Command& c) {
  std::vector<std::string> lines;
  const std::string usage = c.usage;
  size_t start = 0;
  while (start < usage.size()) {
    size_t end = usage.find('\n', start);
    if (end == std::string::npos) end = usage.size();
    lines.push_back(usage.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string SubcommandOf(const std::string& line) {
  const size_t start = line.find(' ');
  if (start == std::string::npos) return "";
  const size_t end = line.find(' ', start + 1);
  const std::string word = line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  const bool plain =
      !word.empty() && word[0] >= 'a' && word[0] <= 'z' &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  return plain ? word : "";
}

std::vector<std::string> Subcommands(const Command& c) {
  std::vector<std::string> subs;
  for (const std::string& line : UsageLines(c)) {
    if (const std::string sub = SubcommandOf(line); !sub.empty()) subs.push_back(sub);
  }
  return subs;
}

// The usage of one command (of one of its subcommands when `sub` is given).
void PrintCommandUsage(std::ostream& out, const Command& c, const std::string& sub = "") {
  out << "usage:\n";
  for (const std::string& line : UsageLines(c)) {
    if (sub.empty() || SubcommandOf(line) == sub) out << "  zimtool " << line << "\n";
  }
}

void PrintUsage(std::ostream& out) {
  out << "usage:\n";
  for (const Command& c : Commands()) {
    for (const std::string& line : UsageLines(c)) out << "  zimtool " << line << "\n";
  }
  out << "zimtool COMMAND --help prints the usage of one command.\n";
}

// Help and subcommand checks common to every command: `COMMAND --help`, `COMMAND SUB --help`
// and a command of subcommands without one print its usage (exit 0); an unknown subcommand is
// named and all of them are listed (exit 2). -1 when the command is to run.
int HelpOrSubcommandCheck(const Command& c, const Args& rest) {
  if (!rest.empty() && IsHelp(rest[0])) {
    PrintCommandUsage(std::cout, c);
    return 0;
  }
  const std::vector<std::string> subs = Subcommands(c);
  if (subs.empty()) return -1;
  if (rest.empty()) {
    PrintCommandUsage(std::cout, c);
    return 0;
  }
  if (std::find(subs.begin(), subs.end(), rest[0]) == subs.end()) {
    std::cerr << "zimtool: unknown " << c.name << " subcommand \"" << rest[0] << "\"\n";
    PrintCommandUsage(std::cerr, c);
    return 2;
  }
  if (rest.size() >= 2 && IsHelp(rest[1])) {
    PrintCommandUsage(std::cout, c, rest[0]);
    return 0;
  }
  return -1;
}

}  // namespace

}  // namespace zimtool

int main(int argc, char** argv) {
  using namespace zimtool;
#ifdef __GLIBC__
  // The imports spread their work over threads, which by default get heaps of their own that
  // keep what they freed; one heap, and large blocks given back when freed, keep the tool's
  // memory near what it uses (an import of a log holds a fixed budget besides the writer's).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // Every file the tool writes (the store's through the DOS table, exports, renders) stops at a
  // file-size limit (ulimit -f) with a short write it reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // No command, or a request for help: every command's usage.
  if (argc < 2 || IsHelp(argv[1])) {
    PrintUsage(std::cout);
    return 0;
  }
  // How long a command waits for a file another program holds, read as the programs read it.
  pc::Settings settings;
  if (const pc::Status read = pc::ReadSetting(pc::HostEnvironment(), "ZIM_LOCK_WAIT_MS", settings);
      !read.ok()) {
    std::cerr << "zimtool: " << read.message() << "\n";
    return 2;
  }
  if (settings.lock_wait_ms) pc::SetLockWaitMs(*settings.lock_wait_ms);
  const std::string name = argv[1];
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    const Args rest(argv + 2, argv + argc);
    if (const int code = HelpOrSubcommandCheck(c, rest); code >= 0) return code;
    return c.run(rest);
  }
  std::cerr << "zimtool: unknown command \"" << name << "\"\n";
  PrintUsage(std::cerr);
  return 2;
}
