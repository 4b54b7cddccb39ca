/*
 * Sends console characters while counting the cursor column, and builds the labels, line input and
 * font-name dialogue on that. Text goes out through put_char, which updates the count;
 * set_text_cursor and read_line set it directly. One shared record serves each prompt, so an
 * answer is the editor's template for the next.
 */
#include "fonttools/lister_console.h"

#include "platform/charset.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "screen/screen.h"

namespace fonttools {
namespace {

constexpr int kColumns = 80;
// DOS buffered input: 127 characters and the closing CR.
constexpr unsigned char kLineRoom = 128;

struct ListerConsole {
  int column = 0;
  // The buffered-input record; its text stays as the next line's template.
  unsigned char record[2 + 256] = {kLineRoom, 0};
};
ListerConsole console;

}  // namespace

void put_char(unsigned char c) {
  screen::dos_fast_output(c);
  if (c == '\r') {
    console.column = 0;
  } else if (c == '\b') {
    if (console.column > 0) --console.column;
  } else if (c >= 0x20) {
    // A character in column 79 brings the count to 80; the nested CR resets it to 0 and the LF
    // leaves it there.
    if (++console.column == kColumns) {
      put_char('\r');
      put_char('\n');
    }
  }
}

void put_string(const std::string& s) {
  for (char c : s) put_char(static_cast<unsigned char>(c));
}

void put_digit(int d) { put_char(static_cast<unsigned char>("0123456789ABCDEF"[d & 15])); }

void put_label(uint16_t label) {
  // The shift needs no mask because put_digit keeps the low four bits: A1F0h >> 8 is A1h, shown as
  // 1.
  for (int shift = 12; shift >= 0; shift -= 4) put_digit(label >> shift);
}

void set_text_cursor(int column, int row) {
  screen::video_set_cursor_position(column, row);
  console.column = column;
}

int text_column() { return console.column; }

bool read_line(std::string* line) {
  console.record[0] = kLineRoom;
  const int rc = platform::dos_buffered_input(console.record);
  const size_t n = console.record[1];
  line->assign(reinterpret_cast<const char*>(console.record + 2), n);
  if (rc == platform::kEndOfInput) return false;
  // The editor has echoed the carriage return; the line feed follows.
  put_char('\n');
  // The editor echoed the CR without put_char, so the count still stands at the prompt's end until
  // cleared here.
  console.column = 0;
  return true;
}

void report_error(char letter) {
  put_char(static_cast<unsigned char>(letter));
  put_string(" error ");
}

bool parse_font_name(const std::string& line, std::string* name) {
  name->clear();
  if (!line.empty() && (line[0] == '"' || line[0] == '\'')) {
    const char quote = line[0];
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] != quote) {
        name->push_back(line[i]);
      } else if (i + 1 < line.size() && line[i + 1] == quote) {
        // A doubled quote gives one and the scan goes on: "a""b" yields a"b.
        name->push_back(quote);
        ++i;
      } else {
        return true;  // what follows the closing quote is ignored
      }
    }
    return false;
  }
  *name = line.substr(0, line.find(','));
  return true;
}

std::string ask_font_name() {
  put_string(platform::utf8_to_sjis("***** 辞典(EPwing)用外字フォント一覧  by Tavrin *****"));
  put_char('\r');
  put_char('\n');
  for (;;) {
    put_string("Font name: ");
    std::string line;
    const bool got = read_line(&line);
    // Text typed before the end of input is still tried as a name; only an empty line ends here.
    if (!got && line.empty()) platform::dos_exit(0);
    std::string name;
    if (parse_font_name(line, &name)) return name;
    report_error('$');
    if (!got) platform::dos_exit(0);
  }
}

void lister_console_reset() { console = ListerConsole{}; }

}  // namespace fonttools
