#pragma once
// zimtool picture make-clock: the clock picture "UHR" drawn with the operator's texts and colours.
#include <string>

#include "tools/zimtool/command.h"

namespace zimtool {

// `args` are the arguments after "make-clock" (without --store); the picture goes into the
// picture store `store_name`.
int MakeClockPicture(const std::string& store_name, const Args& args);

}  // namespace zimtool
