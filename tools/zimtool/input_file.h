#pragma once
// Reading a user's input file whole, with a size limit checked before anything is read.
#include <cstdint>
#include <string>
#include <vector>

namespace zimtool {

// Reads `path` into `bytes`. A file larger than `max_bytes` is refused with a message saying it
// is more than `limit_note` (for example "any picture for this screen (at most 32 MB)"). What is
// not a regular file (a pipe, a device such as /dev/zero) is read up to the limit and refused,
// naming what it is, when it gives more; a folder is refused at once.
bool ReadInputFile(const std::string& path, uint64_t max_bytes, const std::string& limit_note,
                   std::vector<uint8_t>& bytes, std::string& error);

}  // namespace zimtool
