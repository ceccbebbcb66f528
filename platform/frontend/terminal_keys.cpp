#include "platform/frontend/terminal_keys.h"

#include "platform/console.h"
#include "platform/render/cp437.h"

namespace pc {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer than any key sequence a terminal sends (ESC [ 24 ; 8 ~ and the like).
constexpr size_t kLongestSequence = 16;

// Final byte of "ESC [ ..." or "ESC O x" without parameters.
std::optional<DosKey> LetterKey(char c) {
  switch (c) {
    case 'A': return DosKey{0, kScanUp};
    case 'B': return DosKey{0, kScanDown};
    case 'C': return DosKey{0, kScanRight};
    case 'D': return DosKey{0, kScanLeft};
    case 'H': return DosKey{0, kScanHome};
    case 'F': return DosKey{0, kScanEnd};
    case 'P': return DosKey{0, kScanF1};
    case 'Q': return DosKey{0, kScanF2};
    case 'R': return DosKey{0, kScanF3};
    case 'S': return DosKey{0, kScanF4};
    default: return std::nullopt;
  }
}

// "ESC [ n ~" as xterm and the Linux console send them.
std::optional<DosKey> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return DosKey{0, kScanHome};
    case 2: return DosKey{0, kScanIns};
    case 3: return DosKey{0, kScanDel};
    case 4:
    case 8: return DosKey{0, kScanEnd};
    case 5: return DosKey{0, kScanPgUp};
    case 6: return DosKey{0, kScanPgDn};
    case 11: return DosKey{0, kScanF1};
    case 12: return DosKey{0, kScanF2};
    case 13: return DosKey{0, kScanF3};
    case 14: return DosKey{0, kScanF4};
    case 15: return DosKey{0, kScanF5};
    case 17: return DosKey{0, kScanF6};
    case 18: return DosKey{0, kScanF7};
    case 19: return DosKey{0, kScanF8};
    case 20: return DosKey{0, kScanF9};
    case 21: return DosKey{0, kScanF10};
    case 23: return DosKey{0, kScanF11};
    case 24: return DosKey{0, kScanF12};
    default: return std::nullopt;
  }
}

// Length of the escape sequence at the start of `s` (which starts with ESC), 0 while it is
// incomplete; `key` is set when it names a key we know.
size_t EscapeSequence(const std::string& s, std::optional<DosKey>& key) {
  key.reset();
  if (s.size() < 2) return 0;
  if (s[1] == 'O') {
    if (s.size() < 3) return 0;
    key = LetterKey(s[2]);
    return 3;
  }
  if (s[1] != '[') return 1;           // ESC then an ordinary key (Alt+x on many terminals)
  if (s.size() >= 3 && s[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (s.size() < 4) return 0;
    if (s[3] >= 'A' && s[3] <= 'E') key = DosKey{0, static_cast<uint8_t>(kScanF1 + (s[3] - 'A'))};
    return 4;
  }
  // Parameters (digits and ';'), then one final byte.
  size_t i = 2;
  int first_param = -1;
  int value = 0;
  bool in_first = true;
  while (i < s.size() && static_cast<uint8_t>(s[i]) >= 0x30 && static_cast<uint8_t>(s[i]) <= 0x3F) {
    if (s[i] >= '0' && s[i] <= '9' && in_first) {
      value = value * 10 + (s[i] - '0');
      if (value > 999) value = 999;
      first_param = value;
    } else if (s[i] == ';') {
      in_first = false;  // the rest are modifiers (Shift, Ctrl); the key stays the same
    }
    ++i;
  }
  if (i >= s.size()) return 0;
  const char final_byte = s[i];
  if (final_byte == '~') {
    if (first_param >= 0) key = TildeKey(first_param);
  } else {
    key = LetterKey(final_byte);
  }
  return i + 1;
}

}  // namespace

void TerminalKeyDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<DosKey>& out) {
  pending_.append(reinterpret_cast<const char*>(bytes), count);
  Decode(false, out);
}

void TerminalKeyDecoder::Flush(std::vector<DosKey>& out) { Decode(true, out); }

void TerminalKeyDecoder::Decode(bool final, std::vector<DosKey>& out) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const auto b = static_cast<uint8_t>(pending_[pos]);
    // Line ends, either way: CR LF counts once.
    if (b == '\n' || b == '\r') {
      if (!(b == '\n' && after_cr_)) out.push_back(DosKey{13, 0});
      after_cr_ = b == '\r';
      ++pos;
      continue;
    }
    after_cr_ = false;
    if (b == 0) {  // would read as the first half of an extended key
      ++pos;
      continue;
    }
    if (!terminal_) {
      out.push_back(DosKey{b, 0});
      ++pos;
      continue;
    }
    if (b == kEsc) {
      std::optional<DosKey> key;
      const std::string rest = pending_.substr(pos);
      size_t length = EscapeSequence(rest, key);
      if (length == 0 && rest.size() > kLongestSequence) {
        length = rest.size();  // no terminal sends this: drop it rather than wait forever
      } else if (length == 0) {
        if (!final) break;  // wait for the rest of the sequence
        length = rest.size();
        key = DosKey{27, 0};  // an incomplete sequence: the user pressed Esc
      } else if (length == 1) {
        key = DosKey{27, 0};
      }
      if (key) out.push_back(*key);
      pos += length;
      continue;
    }
    if (b == 0x7F) {
      out.push_back(DosKey{8, 0});
      ++pos;
      continue;
    }
    if (b < 0x80) {
      out.push_back(DosKey{b, 0});
      ++pos;
      continue;
    }
    // UTF-8: wait for a truncated character, drop a malformed byte or an untypable character.
    const size_t need = (b & 0xE0) == 0xC0   ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 1;
    if (pending_.size() - pos < need && !final) break;
    size_t next = pos;
    char32_t code_point;
    if (NextUtf8(pending_, next, code_point)) {
      if (auto ch = UnicodeToCp437(code_point)) out.push_back(DosKey{*ch, 0});
      pos = next;
    } else {
      ++pos;
    }
  }
  pending_.erase(0, pos);
}

}  // namespace pc
