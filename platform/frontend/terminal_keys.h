#pragma once
// Keys from standard input for the headless front end without a script.
//
// From a pipe or file every byte is a key, except that a line end (LF, CR or CR LF) is Enter
// (13), so `echo x | zimclock` types x and Enter. From a terminal (raw mode) the input is
// UTF-8, mapped to CP437; Backspace (DEL, 7Fh) is 8, and the escape sequences of the cursor
// block and the function keys become extended keys. A lone ESC is Esc.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontend/key_names.h"

namespace pc {

class TerminalKeyDecoder {
 public:
  explicit TerminalKeyDecoder(bool terminal) : terminal_(terminal) {}

  // Feeds bytes as they arrive; complete keys are appended to `out`.
  void Feed(const uint8_t* bytes, size_t count, std::vector<DosKey>& out);
  // No more bytes are coming soon (or ever): what is pending is taken as it stands (a lone ESC
  // becomes Esc, an unknown sequence its bytes).
  void Flush(std::vector<DosKey>& out);
  bool Pending() const { return !pending_.empty(); }

 private:
  void Decode(bool final, std::vector<DosKey>& out);
  bool terminal_;
  bool after_cr_ = false;
  std::string pending_;
};

}  // namespace pc
