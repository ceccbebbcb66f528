/*
 * Turns script key names into DOS key codes and hands finished keys to the console's keyboard
 * queue. A name is first looked up in a fixed table; anything not found there must be a single
 * UTF-8 character that has a CP437 equivalent, otherwise the result is empty.
 */
#include "platform/frontend/key_names.h"

#include "platform/console.h"
#include "platform/render/cp437.h"

namespace pc {
namespace {

struct NamedKey {
  std::string_view name;
  DosKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", {13, 0}},       {"Esc", {27, 0}},           {"Backspace", {8, 0}},
    {"Tab", {9, 0}},          {"Space", {' ', 0}},        {"CtrlP", {16, 0}},
    {"CtrlBreak", {3, 0}},    {"F1", {0, kScanF1}},       {"F2", {0, kScanF2}},
    {"F3", {0, kScanF3}},     {"F4", {0, kScanF4}},       {"F5", {0, kScanF5}},
    {"F6", {0, kScanF6}},     {"F7", {0, kScanF7}},       {"F8", {0, kScanF8}},
    {"F9", {0, kScanF9}},     {"F10", {0, kScanF10}},     {"F11", {0, kScanF11}},
    {"F12", {0, kScanF12}},   {"Up", {0, kScanUp}},       {"Down", {0, kScanDown}},
    {"Left", {0, kScanLeft}}, {"Right", {0, kScanRight}}, {"Home", {0, kScanHome}},
    {"End", {0, kScanEnd}},   {"PgUp", {0, kScanPgUp}},   {"PgDn", {0, kScanPgDn}},
    {"Ins", {0, kScanIns}},   {"Del", {0, kScanDel}},
};

}  // namespace

std::optional<DosKey> KeyFromName(std::string_view name) {
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  size_t pos = 0;
  char32_t code_point;
  // After one decoded character pos must sit at the end of the name: "ab" leaves it at 1 of 2, so
  // a misspelt key name gives no key instead of its first letter.
  if (!NextUtf8(name, pos, code_point) || pos != name.size()) return std::nullopt;
  if (auto ch = UnicodeToCp437(code_point)) return DosKey{*ch, 0};
  return std::nullopt;
}

void PushDosKey(DosKey key) { PushKey(key.ch, key.scan); }

}  // namespace pc
