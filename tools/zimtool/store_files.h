#pragma once
// What stands under a keyed file's names when the store refuses them: the store opens its data,
// index and journal files only as regular files and never follows a symbolic link, so a link or
// a device planted under one of the names makes every command on the file fail. This names it.
#include <string>

namespace zimtool {

// "; ZIM20107.DIA is a symbolic link, which the store never follows: it is left as it is" (one
// clause per such name), or "" when every file of keyed file `name` that is there is a regular
// file.
std::string StoreFileOddities(const std::string& name);

}  // namespace zimtool
