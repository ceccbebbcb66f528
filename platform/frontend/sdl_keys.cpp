#include "platform/frontend/sdl_keys.h"

#include "platform/console.h"

namespace pc {

// Keys that give no text: Enter, Esc, Backspace, Tab, Ctrl+letter, Break and the extended keys.
// Printable characters arrive as text input, which follows the user's keyboard layout.
std::optional<DosKey> DosKeyForSdlKey(SDL_Keycode sym, uint16_t mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0 && (mod & (KMOD_ALT | KMOD_GUI | KMOD_MODE)) == 0;
  if (ctrl && sym >= SDLK_a && sym <= SDLK_z) {
    return DosKey{static_cast<uint8_t>(sym - SDLK_a + 1), 0};  // Ctrl-P 16, Ctrl-C 3
  }
  // The keypad without NumLock is the cursor block (with NumLock its digits come as text).
  if ((mod & KMOD_NUM) == 0) {
    switch (sym) {
      case SDLK_KP_8: return DosKey{0, kScanUp};
      case SDLK_KP_2: return DosKey{0, kScanDown};
      case SDLK_KP_4: return DosKey{0, kScanLeft};
      case SDLK_KP_6: return DosKey{0, kScanRight};
      case SDLK_KP_7: return DosKey{0, kScanHome};
      case SDLK_KP_1: return DosKey{0, kScanEnd};
      case SDLK_KP_9: return DosKey{0, kScanPgUp};
      case SDLK_KP_3: return DosKey{0, kScanPgDn};
      case SDLK_KP_0: return DosKey{0, kScanIns};
      case SDLK_KP_PERIOD: return DosKey{0, kScanDel};
      default: break;
    }
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return DosKey{13, 0};
    case SDLK_ESCAPE: return DosKey{27, 0};
    case SDLK_BACKSPACE: return DosKey{8, 0};
    case SDLK_TAB: return DosKey{9, 0};
    case SDLK_PAUSE:
    case SDLK_CANCEL: return DosKey{3, 0};  // Ctrl-Break
    case SDLK_F1: return DosKey{0, kScanF1};
    case SDLK_F2: return DosKey{0, kScanF2};
    case SDLK_F3: return DosKey{0, kScanF3};
    case SDLK_F4: return DosKey{0, kScanF4};
    case SDLK_F5: return DosKey{0, kScanF5};
    case SDLK_F6: return DosKey{0, kScanF6};
    case SDLK_F7: return DosKey{0, kScanF7};
    case SDLK_F8: return DosKey{0, kScanF8};
    case SDLK_F9: return DosKey{0, kScanF9};
    case SDLK_F10: return DosKey{0, kScanF10};
    case SDLK_F11: return DosKey{0, kScanF11};
    case SDLK_F12: return DosKey{0, kScanF12};
    case SDLK_UP: return DosKey{0, kScanUp};
    case SDLK_DOWN: return DosKey{0, kScanDown};
    case SDLK_LEFT: return DosKey{0, kScanLeft};
    case SDLK_RIGHT: return DosKey{0, kScanRight};
    case SDLK_HOME: return DosKey{0, kScanHome};
    case SDLK_END: return DosKey{0, kScanEnd};
    case SDLK_PAGEUP: return DosKey{0, kScanPgUp};
    case SDLK_PAGEDOWN: return DosKey{0, kScanPgDn};
    case SDLK_INSERT: return DosKey{0, kScanIns};
    case SDLK_DELETE: return DosKey{0, kScanDel};
    default: return std::nullopt;
  }
}

}  // namespace pc
