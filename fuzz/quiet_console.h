// A console back end that drops what it is given, for fuzz targets that need
// no look at the output: the screen model of the scripted terminal costs more
// than the code under test when an input makes thousands of lines (a read
// error for every sector). The console's own guard of the text still runs.
#ifndef DIC_FUZZ_QUIET_CONSOLE_H_
#define DIC_FUZZ_QUIET_CONSOLE_H_

#include <string_view>

#include "platform/console.h"

namespace fuzz {

class QuietConsole final : public platform::ConsoleBackend {
 public:
  // Installs itself for its lifetime; the terminal again afterwards.
  QuietConsole() { platform::set_console_backend(this); }
  ~QuietConsole() override {
    platform::console_flush_all();
    platform::set_console_backend(nullptr);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

  void write_text(platform::ConsoleStream, std::string_view) override {}
  void set_cursor_visible(bool) override {}
  void bell() override {}
  int rows_minus_one() override { return 24; }
};

}  // namespace fuzz

#endif  // DIC_FUZZ_QUIET_CONSOLE_H_
