#include "store/sharing.h"

#include <algorithm>

#include "store/engine.h"
#include "store/names.h"
#include "store/status.h"

namespace store {

int16_t StoreHold::Take(std::string_view name) {
  Release();
  const std::string path = DeriveFileNames(name).data;
  if (const int16_t s = data_.Open(path, true)) return s;
  if (const int16_t s = data_.Lock(pc::DosLock::kExclusive)) {
    data_.Close();
    return s;
  }
  path_ = path;
  g_engine.held_exclusively.push_back(path_);
  return status::kOk;
}

void StoreHold::Release() {
  if (path_.empty()) return;
  auto& held = g_engine.held_exclusively;
  if (auto it = std::find(held.begin(), held.end(), path_); it != held.end()) held.erase(it);
  // Given up before the close, so that it ends even where a close fails and leaves the handle.
  data_.Lock(pc::DosLock::kNone);
  data_.Close();
  path_.clear();
}

bool HeldHere(const std::string& data_path) { return HeldExclusivelyHere(data_path); }

int16_t LockForReading(DosFile& file) {
  if (HeldHere(file.path())) return status::kOk;
  return file.Lock(pc::DosLock::kShared);
}

}  // namespace store
