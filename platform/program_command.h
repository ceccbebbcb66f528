#pragma once
// How to start another program of the suite (zimclock, zimshow, zimtool) from a shell, for the
// hints the programs print: the name alone when the shell's PATH finds this very program, else
// the path of the one beside the running program (the same folder when installed; in the build
// tree zimclock and zimshow are in build/shell, zimtool in build/tools). Each hint must work as
// printed.
#include <string>

namespace pc {

// `name` or the path to type for it, quoted for a POSIX shell where needed.
std::string ProgramCommand(const std::string& name);

// `word` as one word of a POSIX shell: as it is when it holds only plain characters, else in
// single quotes.
std::string ShellWord(const std::string& word);

}  // namespace pc
