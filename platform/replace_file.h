#pragma once
// Writing a whole file so that readers see either the old one or the new one, never a part.
//
// The bytes go to a temporary file of a fresh name in the target's folder, created exclusively
// (it must not exist; a symbolic link planted under that name is not followed), written in full
// and flushed to disk, and only then renamed over the target. On any failure the temporary file
// is removed and the target is left as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace pc {

// A failure names `path` and the cause.
Status ReplaceFile(const std::string& path, const uint8_t* data, size_t size);
inline Status ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ReplaceFile(path, bytes.data(), bytes.size());
}

}  // namespace pc
