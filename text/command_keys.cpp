// Command keys and the cursor shape.
#include "text/command_keys.h"

#include "platform/console.h"
#include "text/display.h"

namespace dic {

// A keystroke is an extended key when its character byte is 00h, or E0h for
// the grey keys of an enhanced keyboard; only those can be command keys. The
// function-key family is numbered from the scan codes: F1-F10 (3Bh-44h) are
// 1-10, Shift, Ctrl and Alt with F1-F10 (54h-71h) are 11-40, Alt with the
// main-row digits 1-9, 0 (78h-81h) are 41-50. PgUp, End, PgDn and the F12
// family keep their scan code as code.
int16_t map_special_key(Display& display, uint16_t keystroke) {
  const unsigned scan = keystroke >> 8;
  const unsigned ch = keystroke & 0xFF;
  int16_t code = 0;
  if (ch == 0x00 || ch == 0xE0) {
    if (scan >= 0x3B && scan <= 0x44) {
      code = static_cast<int16_t>(scan - 0x3A);
    } else if (scan >= 0x54 && scan <= 0x71) {
      code = static_cast<int16_t>(scan - 0x49);
    } else if (scan >= 0x78 && scan <= 0x81) {
      code = static_cast<int16_t>(scan - 0x4F);
    } else if (scan == 0x49 || scan == 0x4F || scan == 0x51 || scan == 0x86 || scan == 0x88 ||
               scan == 0x8A) {
      code = static_cast<int16_t>(scan);
    }
  }
  display.command_keys.pending_key = code;
  return code;
}

// An unattended run leaves the terminal's cursor to the program that reads
// its output.
void restore_cursor(Display& display) {
  if (!display.options.unattended) platform::bios_set_cursor_shape(0x0607);
}
void cursor_hide(Display& display) {
  if (!display.options.unattended) platform::bios_set_cursor_shape(0x2000);
}

}  // namespace dic
