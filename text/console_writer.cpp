// The console writer and the line ends.
#include "text/console_writer.h"

#include "platform/console.h"
#include "text/display.h"

namespace dic {

// With the text setting on, console bytes go where standard output goes
// (DOS direct console output); otherwise to the screen (video BIOS teletype).
void put_console_byte(Display& display, unsigned char c) {
  if (display.options.text != 0) {
    platform::dos_direct_output(c);
  } else {
    platform::bios_teletype(c);
  }
}

void put_console_run(Display& display, std::string_view bytes) {
  if (display.options.text != 0) {
    platform::dos_direct_output_run(bytes);
  } else {
    platform::bios_teletype_run(bytes);
  }
}

void put_cr(Display& display) { put_console_byte(display, '\r'); }
void put_lf(Display& display) { put_console_byte(display, '\n'); }

// The line goes to the console as one run (a longer one in pieces).
void console_write_line(Display& display, const char* line, bool line_feed_first) {
  if (display.console_writer.skip_flag) return;
  char run[256];
  size_t n = 0;
  if (line_feed_first) run[n++] = '\n';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0; ++p) {
    unsigned char c = *p;
    if (c < 0x08) continue;
    if (c == 0x0A) c = 0x0D;
    run[n++] = static_cast<char>(c);
    if (n == sizeof run) {
      put_console_run(display, std::string_view(run, n));
      n = 0;
    }
  }
  put_console_run(display, std::string_view(run, n));
}

}  // namespace dic
