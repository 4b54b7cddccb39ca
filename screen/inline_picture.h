// Pictures of a book shown inline in the terminal, between the lines of the
// text, through libchafa where dic was built with it: sixel, kitty or iTerm
// graphics where the terminal has them, else character art.
#ifndef DIC_SCREEN_INLINE_PICTURE_H_
#define DIC_SCREEN_INLINE_PICTURE_H_

#include <cstdint>
#include <string>

#include "screen/presenter_parts.h"

namespace screen {

enum class InlineGraphics { kNone, kSymbols, kSixel, kKitty, kIterm };

// True when dic was built with libchafa; without it pictures keep to their
// marks.
bool inline_pictures_built();

// Asks the terminal (its controlling terminal, as the presenter does) for
// its graphics, waiting a bounded time for the answer: an empty answer when
// there is no terminal in the foreground or it does not answer.
TerminalAnswer query_terminal_graphics();

// The graphics to draw with, from the terminal's answer: kitty, iTerm's (the
// terminal names itself so in TERM_PROGRAM), sixel, else character art in a
// UTF-8 terminal that answered; kNone when it did not answer (or for
// character art in another charset).
InlineGraphics choose_inline_graphics(const TerminalAnswer& answer, const char* term_program,
                                      bool utf8);

// Draws a picture of width x height RGB pixels (top row first) in at most
// cols x rows cells, its shape kept, as the bytes that show it at the
// cursor: rows end with a carriage return and a line feed between them.
// The cells' size in pixels, when known (else 0), keeps its proportions.
// False when it cannot be drawn.
bool render_inline_picture(const uint8_t* rgb, int width, int height, int cols, int rows,
                           int cell_width, int cell_height, InlineGraphics graphics,
                           std::string& out, int& rows_used);

}  // namespace screen

#endif  // DIC_SCREEN_INLINE_PICTURE_H_
