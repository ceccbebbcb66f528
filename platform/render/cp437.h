#pragma once
// Code page 437, the character set of the PC's text screen and keyboard, against Unicode, so
// that typed text (a script's UTF-8, a window's text input) reaches the program as the bytes a
// DOS keyboard would have produced.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The CP437 byte of a printable character: ASCII 20h..7Eh as itself, the upper half (national
// letters, box drawing, Greek, symbols) by table; nullopt for anything else.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// The Unicode character of a CP437 byte for showing it outside the emulated PC (a terminal):
// ASCII as itself, the upper half by the same table; control bytes as themselves.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 form of `code_point` to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// Decodes the UTF-8 character at `pos` and moves `pos` past it. False (and `pos` unchanged) for
// a malformed or truncated sequence, an overlong form or a surrogate.
bool NextUtf8(std::string_view text, size_t& pos, char32_t& code_point);

}  // namespace pc
