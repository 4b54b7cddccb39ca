// The reset of the process's back ends.
#include "control/program_reset.h"

#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/iso9660.h"
#include "platform/keyboard.h"
#include "platform/line_history.h"
#include "platform/sector_source.h"

namespace dic {

// Resets each back end in turn through its own call. Besides what the header lists, sharing of
// file mappings is switched off, so that setting does not carry over either.
void reset_back_ends() {
  platform::mscdex_reset(nullptr);
  platform::iso_reset();
  platform::charset_reset();
  platform::forget_user_defined_codes();
  platform::keyboard_reset();
  platform::history_reset();
  platform::console_reset();
  platform::share_file_mappings(false);
}

}  // namespace dic
