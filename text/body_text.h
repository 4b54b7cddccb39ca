// The body text decoder: turns a book's text (JIS X 0208 words, gaiji codes
// and 1Fxxh control codes) read from a text position into Shift-JIS
// character units and display lines; finds where an entry ends, numbers
// headings and references, and replaces gaiji.
#ifndef DIC_TEXT_BODY_TEXT_H_
#define DIC_TEXT_BODY_TEXT_H_

#include <cstdint>

namespace dic {

constexpr int kEndOfText = -1;
constexpr int kReferenceSlots = 51;

struct TextPosition {
  uint32_t block = 0;
  uint16_t offset = 0;
};

struct ReferenceList {
  TextPosition slots[kReferenceSlots];
  int16_t count = 0;
};
extern ReferenceList references;

extern int16_t heading_counter;
extern bool numbering_off;          // set while a hit is written to the output file
extern bool unmapped_gaiji_signal;  // set when an unmapped gaiji is shown in extract mode

int begin_entry_text(uint32_t block, uint16_t offset);
int next_text_char();
char* fill_line(char* buffer, int width);
void reset_text_pending();

}  // namespace dic

#endif  // DIC_TEXT_BODY_TEXT_H_
