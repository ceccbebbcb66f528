/*
 * Locks the folder of a keyed file exclusively through the DOS table and remembers, in a list
 * shared by the whole program, which folders are locked this way. Take enters a folder in that
 * list once the lock is granted and Release takes it out again, while FolderHeldHere consults the
 * list alone and asks the system nothing.
 */
#include "store/folder_hold.h"

#include <algorithm>
#include <vector>

#include "store/names.h"
#include "store/status.h"

namespace store {
namespace {

// The folders this program holds, by the host path of the folder.
std::vector<std::string>& HeldFolders() {
  static std::vector<std::string> held;
  return held;
}

std::string FolderOf(std::string_view name) {
  const std::string host = pc::HostPath(DeriveFileNames(name).data);
  const size_t slash = host.rfind('/');
  // "/d/a.dat" gives "/d", "/a.dat" gives "/" and "a.dat" gives ".".
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : host.substr(0, slash);
}

}  // namespace

int16_t FolderHold::Take(std::string_view name) {
  // An earlier hold ends here, even when the new one then fails.
  Release();
  const std::string data = DeriveFileNames(name).data;
  if (const uint16_t error = pc::Dos().OpenFolder(data.c_str(), handle_)) {
    // Without a handle Release does nothing, so the destructor may follow a failed Take.
    handle_ = pc::kNoDosHandle;
    return error == pc::dos_error::kPathNotFound ? status::kPathNotFound : status::kDosError;
  }
  pc::DosLock holder = pc::DosLock::kNone;
  if (const uint16_t error = pc::Dos().Lock(handle_, pc::DosLock::kExclusive, holder)) {
    pc::Dos().Close(handle_);
    handle_ = pc::kNoDosHandle;
    if (error == pc::dos_error::kLockViolation) {
      return holder == pc::DosLock::kShared ? status::kInUseReading : status::kInUseWriting;
    }
    return error == pc::dos_error::kDriveNotReady ? status::kDriveNotReady : status::kDosError;
  }
  folder_ = FolderOf(name);
  HeldFolders().push_back(folder_);
  return status::kOk;
}

void FolderHold::Release() {
  if (handle_ == pc::kNoDosHandle) return;
  auto& held = HeldFolders();
  if (auto it = std::find(held.begin(), held.end(), folder_); it != held.end()) held.erase(it);
  pc::Dos().Close(handle_);  // the lock ends with the handle
  handle_ = pc::kNoDosHandle;
  folder_.clear();
}

bool FolderHeldHere(std::string_view name) {
  const auto& held = HeldFolders();
  return !held.empty() && std::find(held.begin(), held.end(), FolderOf(name)) != held.end();
}

}  // namespace store
