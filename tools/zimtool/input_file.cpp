#include "tools/zimtool/input_file.h"

#include <fstream>

namespace zimtool {

bool ReadInputFile(const std::string& path, uint64_t max_bytes, const std::string& limit_note,
                   std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open \"" + path + "\"";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  if (static_cast<uint64_t>(size) > max_bytes) {
    error = "\"" + path + "\" has " + std::to_string(size) + " bytes, more than " + limit_note;
    return false;
  }
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

}  // namespace zimtool
