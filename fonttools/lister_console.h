// The font viewers' console: characters through the fast console output
// with a count of the cursor column (80-column wrap), four-digit labels and
// one-digit column digits, line input of up to 127 characters with the line
// of the previous prompt as the editor's template, the error convention, and
// the opening dialogue that asks for the font name.
#ifndef DIC_FONTTOOLS_LISTER_CONSOLE_H_
#define DIC_FONTTOOLS_LISTER_CONSOLE_H_

#include <cstdint>
#include <string>

namespace fonttools {

void put_char(unsigned char c);
void put_string(const std::string& s);
void put_digit(int d);           // one hexadecimal digit, "0" to "F"
void put_label(uint16_t label);  // four uppercase hexadecimal digits
// Places the cursor (video BIOS, page 0) and sets the column count.
void set_text_cursor(int column, int row);
int text_column();

// Reads a line; after Enter a line feed follows and the column count is 0.
// Returns false at end of input (the line then holds what was typed).
bool read_line(std::string* line);

// The letter, then " error ".
void report_error(char letter);

// The name in a font-name line: quoted with " or ' (a doubled quote stands
// for one), else up to the first comma. False for a quote never closed.
bool parse_font_name(const std::string& line, std::string* name);

// The banner and "Font name: ", again after error "$"; ends the program at
// end of input with nothing typed.
std::string ask_font_name();

// Test seam: the console starts afresh (column 0, an empty template).
void lister_console_reset();

}  // namespace fonttools

#endif  // DIC_FONTTOOLS_LISTER_CONSOLE_H_
