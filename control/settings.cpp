// The program-wide settings.
#include "control/settings.h"

#include "platform/console.h"

namespace dic {

Settings settings;

void follow_screen_size() {
  const unsigned count = platform::console_resize_count();
  // Equal counts mean no resize since the last call, so line and cols stay.
  if (count == settings.resize_count) return;
  settings.resize_count = count;
  if (!settings.line_given) settings.line = static_cast<int16_t>(platform::bios_rows_minus_one());
  if (!settings.cols_given) {
    const int columns = platform::console_columns();
    // A width of 0 or less keeps the old one; 40000 would become 32767.
    if (columns > 0) settings.cols = static_cast<int16_t>(columns > 32767 ? 32767 : columns);
  }
}

}  // namespace dic
