/*
 * Checks the type of each file behind a keyed file's name without opening any, and joins the
 * findings into one string.
 */
#include "tools/zimtool/store_files.h"

#include <sys/stat.h>

#include "platform/dos.h"
#include "store/names.h"

namespace zimtool {

std::string StoreFileOddities(const std::string& name) {
  const store::FileNames names = store::DeriveFileNames(name);
  std::string note;
  for (const std::string* path : {&names.data, &names.index, &names.journal}) {
    struct stat st {};
    // lstat examines a link itself, so even a dangling one is reported; a name it fails on, such
    // as a missing file, adds nothing.
    if (lstat(pc::HostPath(*path).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      note +=
          "; " + *path + " is a symbolic link, which the store never follows: it is left as it is";
    } else if (!S_ISREG(st.st_mode)) {
      note += "; " + *path + " is not a regular file: it is left as it is";
    }
  }
  return note;
}

}  // namespace zimtool
