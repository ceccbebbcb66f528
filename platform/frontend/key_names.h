#pragma once
// Keys as DOS delivers them, and their names in scripts.
//
// An ordinary key is its character (`ch` != 0); an extended key (function and cursor keys) is
// `ch` == 0 with its scan code, which the keyboard hands out as 0 and then the scan code.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

struct DosKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const DosKey&) const = default;
};

// A key by its script name: one printable character (UTF-8, mapped to CP437), or one of Enter,
// Esc, Backspace, Tab, CtrlP, CtrlBreak, F1..F12, Up, Down, Left, Right, Home, End, PgUp, PgDn,
// Ins, Del (and Space). Names are matched exactly (case matters: "a" and "A" are characters).
std::optional<DosKey> KeyFromName(std::string_view name);

// Hands a key to the program's keyboard queue.
void PushDosKey(DosKey key);

}  // namespace pc
