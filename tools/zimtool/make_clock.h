#pragma once
// zimtool picture make-clock: draws a clock picture with the operator's texts and colours.
#include <string>

#include "tools/zimtool/command.h"

namespace zimtool {

// `args` are the words after "make-clock"; `store` the picture store to write to.
int MakeClock(const Args& args, const std::string& store);

}  // namespace zimtool
