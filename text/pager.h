// The output side: display lines from the decoder, the line store, the
// console writer, the "--- more ---" pager of menu and copyright texts, and
// the output file of the entry-writing command.
#ifndef DIC_TEXT_PAGER_H_
#define DIC_TEXT_PAGER_H_

#include <cstdint>

namespace dic {

constexpr int kLineBufferSize = 162;

extern bool skip_flag;

void console_write_line(const char* line);
char* next_line();
char* stored_line(int16_t index);
void reset_line_store(bool keep);
int page_display(uint32_t block, uint16_t offset);
void write_output_file(const char* line);

}  // namespace dic

#endif  // DIC_TEXT_PAGER_H_
