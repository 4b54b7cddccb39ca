// The pager: display lines from the decoder, the line store, the "--- more
// ---" pager of menu and copyright texts, and the output file of the
// entry-writing command. Lines reach the console through the console writer
// (text/console_writer.h).
#ifndef DIC_TEXT_PAGER_H_
#define DIC_TEXT_PAGER_H_

#include <cstdint>

namespace dic {

struct Display;

// Room for a line that is not wrapped (-c 0, or output into a file or a
// pipe): only a line wider than kMaxLineWidth columns is cut there.
constexpr int kLineBufferSize = 4098;
// The widest line the line buffer holds: cols - 1 is clamped to 1..this;
// a cols of 0 is this width (no wrap).
constexpr int kMaxLineWidth = 4095;
// Lines page_display decodes ahead in menu mode, and the most it shows.
constexpr int kMenuLinesAhead = 30;
constexpr int kPageDisplayLineLimit = 1000;

// The page length and the line width, as the options gave them or as they
// follow the terminal's size; the program's settings are one.
struct PageSize {
  int16_t line = 24;  // -l: page length (default: the BIOS rows byte)
  int16_t cols = 80;  // -c: line width of the output formatter
  // Whether -l and -c gave them; those not given follow the terminal.
  bool line_given = false;
  bool cols_given = false;
  unsigned resize_count = 0;  // the console's resize count last followed
};

// After the terminal has changed its size: the page length (unless -l gave
// it) becomes the rows less one, the line width (unless -c gave it) the
// terminal's width when output shows on it.
void follow_screen_size(PageSize& page);

// One stored line; its text (NUL-ended, line break included) follows the
// node in the same allocation.
struct StoredLine {
  StoredLine* next = nullptr;
  StoredLine* previous = nullptr;
  int16_t index = 0;
  char* text = nullptr;
};

// The line store's state, one instance: the shared line buffer and the
// stored lines.
struct LineStore {
  char line_buffer[kLineBufferSize] = {};
  StoredLine* current = nullptr;  // the last stored or looked-up line
  int16_t next_index = 0;
  bool storing_off = true;
};

// The next display line of the current text, cols - 1 columns wide, stored
// unless storing is off; nullptr at the end of the text.
char* next_line(Display& display);
// The stored line with that index, copied into the line buffer, or nullptr.
char* stored_line(Display& display, int16_t index);
// Frees every stored line; storing is on afterwards when keep is set.
void reset_line_store(Display& display, bool keep);
// Shows the text at a position page by page. 0 when shown to its end or to
// the line limit; -1 when it cannot start, on a memory failure in menu mode,
// or when the user stops it.
int page_display(Display& display, uint32_t block, uint16_t offset);
// Replaces the output_e file by the line, without bytes below 0Ah and with
// other control bytes shown as the console shows them.
void write_output_file(Display& display, const char* line);

}  // namespace dic

#endif  // DIC_TEXT_PAGER_H_
