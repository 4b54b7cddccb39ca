// Command keys: the extended keys that act at the prompt and at page ends,
// the key that ended the last display, and the cursor shape. They live
// beside the entry display, which reads them at page ends and returns the key
// that ended it; the one dispatcher of control/prompt.h acts on it.
#ifndef DIC_TEXT_COMMAND_KEYS_H_
#define DIC_TEXT_COMMAND_KEYS_H_

#include <cstdint>

namespace dic {

struct Display;

// Command key codes besides 1-50 (the function-key family).
constexpr int16_t kKeyPgUp = 73;
constexpr int16_t kKeyEnd = 79;
constexpr int16_t kKeyPgDn = 81;
constexpr int16_t kKeyF12 = 134;
constexpr int16_t kKeyShiftF12 = 136;
constexpr int16_t kKeyCtrlF12 = 138;

// The command keys' state, one per display.
struct CommandKeys {
  int16_t pending_key = 0;  // the command key that ended the last display; 0 when none
};

// Maps a BIOS keystroke to its command key code, stores it as the pending key
// and returns it (0 for every key that is no command key).
int16_t map_special_key(Display& display, uint16_t keystroke);

// The normal text cursor (INT 10h AH=01h, CX=0607h).
void restore_cursor(Display& display);
// Hides the cursor (INT 10h AH=01h, CX=2000h).
void cursor_hide(Display& display);

}  // namespace dic

#endif  // DIC_TEXT_COMMAND_KEYS_H_
