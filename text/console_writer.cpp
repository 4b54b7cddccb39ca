// The console writer and the line ends.
#include "text/console_writer.h"

#include "control/settings.h"
#include "platform/console.h"

namespace dic {

ConsoleWriter console_writer;

// With the text setting on, console bytes go where standard output goes
// (DOS direct console output); otherwise to the screen (video BIOS teletype).
void put_console_byte(unsigned char c) {
  if (settings.text != 0) {
    platform::dos_direct_output(c);
  } else {
    platform::bios_teletype(c);
  }
}

void put_console_run(std::string_view bytes) {
  if (settings.text != 0) {
    platform::dos_direct_output_run(bytes);
  } else {
    platform::bios_teletype_run(bytes);
  }
}

void put_cr() { put_console_byte('\r'); }
void put_lf() { put_console_byte('\n'); }

// The line goes to the console as one run (a longer one in pieces).
void console_write_line(const char* line) {
  if (console_writer.skip_flag) return;
  char run[256];
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0; ++p) {
    unsigned char c = *p;
    if (c < 0x08) continue;
    if (c == 0x0A) c = 0x0D;
    run[n++] = static_cast<char>(c);
    if (n == sizeof run) {
      put_console_run(std::string_view(run, n));
      n = 0;
    }
  }
  put_console_run(std::string_view(run, n));
}

}  // namespace dic
