#pragma once
// The window's keys as DOS delivers them.
#include <SDL.h>

#include <cstdint>
#include <optional>

#include "platform/frontend/key_names.h"

namespace pc {

// The DOS key for a key press that gives no text input: Enter, Esc, Backspace, Tab, Ctrl with a
// letter (Ctrl-P 16, Ctrl-C 3), Pause/Break (Ctrl-Break, 3), F1..F12, the cursor block and the
// keypad without NumLock. nullopt for keys whose character comes as text input instead (they
// follow the keyboard layout: a German keyboard's umlauts reach the program as CP437).
std::optional<DosKey> DosKeyForSdlKey(SDL_Keycode sym, uint16_t mod);

}  // namespace pc
