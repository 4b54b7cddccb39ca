// The console writer: display bytes and line ends to the console (DOS direct
// console output or the video BIOS teletype, as the text setting says), and
// the skip flag that holds back display lines while a list is written again
// up to the page to return to.
#ifndef DIC_TEXT_CONSOLE_WRITER_H_
#define DIC_TEXT_CONSOLE_WRITER_H_

#include <string_view>

namespace dic {

// The console writer's state, one instance.
struct ConsoleWriter {
  // Set, console_write_line writes nothing.
  bool skip_flag = false;
};
extern ConsoleWriter console_writer;

// One byte to the console: DOS direct console output when the text setting
// is on, else the video BIOS teletype.
void put_console_byte(unsigned char c);
// A run of bytes to the console, as put_console_byte() for each of them.
void put_console_run(std::string_view bytes);
// A carriage return or line feed to the console, as put_console_byte().
void put_cr();
void put_lf();

// Writes a line to the console unless the skip flag is set: bytes below 08h
// are left out, the line break is written as a carriage return.
void console_write_line(const char* line);

}  // namespace dic

#endif  // DIC_TEXT_CONSOLE_WRITER_H_
