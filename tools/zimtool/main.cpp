// zimtool: creates, inspects and fills the system's files (keyed files, the picture store,
// printer output). Each group of subcommands lives in its own file and registers itself.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/dos.h"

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

static void PrintUsage(std::ostream& out) {
  out << "usage:\n";
  for (const Command& c : Commands()) {
    std::string usage = c.usage;
    size_t start = 0;
    while (start < usage.size()) {
      size_t end = usage.find('\n', start);
      if (end == std::string::npos) end = usage.size();
      out << "  zimtool " << usage.substr(start, end - start) << "\n";
      start = end + 1;
    }
  }
}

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
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    PrintUsage(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 2 : 0;
  }
  // How long a command waits for a file another program holds (as the programs take it).
  if (const char* wait = std::getenv("ZIM_LOCK_WAIT_MS"); wait != nullptr && *wait != '\0') {
    const std::string text = wait;
    const bool digits = text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long ms = digits ? std::stoul(text) : 0;
    if (!digits || ms > 600000) {
      std::cerr << "zimtool: ZIM_LOCK_WAIT_MS: bad value \"" << text
                << "\" (expected a number of milliseconds from 0 to 600000)\n";
      return 2;
    }
    pc::SetLockWaitMs(static_cast<uint32_t>(ms));
  }
  const std::string name = argv[1];
  for (const Command& c : Commands()) {
    if (name == c.name) return c.run(Args(argv + 2, argv + argc));
  }
  std::cerr << "zimtool: unknown command \"" << name << "\"\n";
  PrintUsage(std::cerr);
  return 2;
}
