/*
 * Converts text between UTF-8 and code page 437 and folds case for ASCII letters only; the
 * functions share no state.
 */
#include "tools/station/text_cp437.h"

#include "platform/render/cp437.h"

namespace station {

std::string ToCp437(std::string_view text, size_t max_chars) {
  std::string out;
  out.reserve(text.size() < max_chars ? text.size() : max_chars);
  size_t pos = 0;
  while (pos < text.size() && out.size() < max_chars) {
    char32_t code_point = 0;
    // Stepping one byte here keeps the loop moving: 0xFC is taken as U+00FC, while a stray 0x80 to
    // 0x9F falls into the control range below.
    if (!pc::NextUtf8(text, pos, code_point)) code_point = static_cast<uint8_t>(text[pos++]);
    if (code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point < 0xA0)) {
      // A run of controls adds at most one blank, so "A\r\nB" gives "A B".
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    // Leading blanks are dropped before they can use up max_chars.
    if (code_point == ' ' && out.empty()) continue;
    const auto byte = pc::UnicodeToCp437(code_point);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string FromCp437(std::string_view text) {
  std::string out;
  for (char c : text) pc::AppendUtf8(out, pc::Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    // Bytes outside a to z must match exactly, so accented letters differ by case.
    if (x != y) return false;
  }
  return true;
}

}  // namespace station
