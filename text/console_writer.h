// The console writer: display bytes and line ends to the console (DOS direct
// console output or the video BIOS teletype, as the text setting says), and
// the skip flag that holds back display lines while a list is written again
// up to the page to return to.
#ifndef DIC_TEXT_CONSOLE_WRITER_H_
#define DIC_TEXT_CONSOLE_WRITER_H_

#include <string>
#include <string_view>

namespace dic {

struct Display;

// The console writer's state, one instance.
struct ConsoleWriter {
  // Set, console_write_line writes nothing.
  bool skip_flag = false;
};

// One byte to the console: DOS direct console output when the text setting
// is on, else the video BIOS teletype.
void put_console_byte(Display& display, unsigned char c);
// A run of bytes to the console, as put_console_byte() for each of them.
void put_console_run(Display& display, std::string_view bytes);
// A carriage return or line feed to the console, as put_console_byte().
void put_cr(Display& display);
void put_lf(Display& display);

// Writes a line to the console unless the skip flag is set: bytes below 08h
// are left out, the line break is written as a carriage return. With
// line_feed_first a line feed comes before it, in the same run (the bytes of
// put_lf() and then the line's, at the cost of one write).
//
// With the display's styled option the line carries SGR escape sequences,
// which take no column: the whole line in bold when it is part of an entry's
// heading, the reference marks (circled numbers, "(21)" to "(50)", the
// diamond) and the commonness mark "(P)" in colour, and a reset before the
// line break of a line that has any of them, so that nothing set leaks past
// the line (a page end, the prompt).
void console_write_line(Display& display, const char* line, bool line_feed_first = false,
                        bool heading = false);

// The bytes console_write_line() writes for a styled line, without the
// leading line feed (the line break still its 0Ah).
std::string styled_line(const char* line, bool heading);

}  // namespace dic

#endif  // DIC_TEXT_CONSOLE_WRITER_H_
