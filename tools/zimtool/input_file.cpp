#include "tools/zimtool/input_file.h"

#include <filesystem>
#include <fstream>

namespace zimtool {
namespace {

namespace fs = std::filesystem;

std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

}  // namespace

bool ReadInputFile(const std::string& path, uint64_t max_bytes, const std::string& limit_note,
                   std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    error = "cannot open \"" + path + "\"" + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (fs::is_directory(status)) {
    error = "\"" + path + "\" is a folder, not a file";
    return false;
  }
  const bool regular = fs::is_regular_file(status);
  if (regular) {
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > max_bytes) {
      error = "\"" + path + "\" has " + std::to_string(size) + " bytes, more than " + limit_note;
      return false;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open \"" + path + "\"";
    return false;
  }
  // Read in pieces up to one byte past the limit, whatever the size said: a file may grow while
  // it is read, and a device or pipe has no size at all.
  constexpr size_t kPiece = 64 * 1024;
  for (;;) {
    const size_t at = bytes.size();
    const uint64_t room = max_bytes + 1 - at;
    const size_t want = room < kPiece ? size_t(room) : kPiece;
    bytes.resize(at + want);
    in.read(reinterpret_cast<char*>(bytes.data() + at), std::streamsize(want));
    bytes.resize(at + size_t(in.gcount()));
    if (bytes.size() > max_bytes) {
      error =
          "\"" + path + "\" " +
          (regular ? "has grown to more than "
                   : "is " + KindOf(status.type()) + ", not a regular file, and gives more than ") +
          limit_note;
      bytes.clear();
      return false;
    }
    if (!in) break;
  }
  if (in.bad()) {
    error = "cannot read \"" + path + "\"";
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace zimtool
