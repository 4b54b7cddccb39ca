// The line store, the pager and the output file.
#include "text/pager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/allocation.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_file.h"
#include "platform/write_failure.h"
#include "text/body_text.h"
#include "text/console_writer.h"
#include "text/display.h"

namespace dic {

namespace {

constexpr int kEscape = 27;

// Frees the whole store: back from the current node to the first, then
// forward to the end.
void free_store(Display& display) {
  StoredLine* node = display.line_store.current;
  if (node == nullptr) return;
  while (node->previous != nullptr) node = node->previous;
  while (node != nullptr) {
    StoredLine* next = node->next;
    node->~StoredLine();
    std::free(node);
    node = next;
  }
  display.line_store.current = nullptr;
}

// Stores a copy of the line buffer after the current node; false when the
// allocation fails.
bool store_line(Display& display) {
  size_t length = std::strlen(display.line_store.line_buffer);
  void* memory = platform::allocate(sizeof(StoredLine) + length + 1);
  if (memory == nullptr) return false;
  StoredLine* node = new (memory) StoredLine;
  node->text = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->text, display.line_store.line_buffer, length + 1);
  node->index = display.line_store.next_index++;
  node->previous = display.line_store.current;
  if (display.line_store.current != nullptr) {
    node->next = display.line_store.current->next;
    if (node->next != nullptr) node->next->previous = node;
    display.line_store.current->next = node;
  }
  display.line_store.current = node;
  return true;
}

// One key at a pager prompt (DOS input without echo); an extended key comes
// as 0 and then its scan code, and both are read.
int read_prompt_key() {
  int key = platform::dos_read_char_no_echo();
  if (key == 0) {
    int scan = platform::dos_read_char_no_echo();
    if (scan == platform::kEndOfInput) return scan;
  }
  return key;
}

}  // namespace

char* next_line(Display& display) {
  int width = display.page.cols == 0 ? kMaxLineWidth : display.page.cols - 1;
  if (width > kMaxLineWidth) width = kMaxLineWidth;
  if (width < 1) width = 1;
  if (fill_line(display, display.line_store.line_buffer, width, kLineBufferSize) == nullptr)
    return nullptr;
  if (!display.line_store.storing_off) {
    if (store_line(display)) {
      std::memcpy(display.line_store.line_buffer, display.line_store.current->text,
                  std::strlen(display.line_store.current->text) + 1);
    } else {
      display.line_store.storing_off = true;
      free_store(display);
    }
  }
  return display.line_store.line_buffer;
}

char* stored_line(Display& display, int16_t index) {
  StoredLine* node = display.line_store.current;
  if (node == nullptr) return nullptr;
  while (node != nullptr && index < node->index) node = node->previous;
  while (node != nullptr && node->index < index) node = node->next;
  if (node == nullptr) return nullptr;
  display.line_store.current = node;
  std::memcpy(display.line_store.line_buffer, node->text, std::strlen(node->text) + 1);
  return display.line_store.line_buffer;
}

void reset_line_store(Display& display, bool keep) {
  free_store(display);
  display.line_store.next_index = 0;
  display.line_store.storing_off = !keep;
}

int page_display(Display& display, uint32_t block, uint16_t offset) {
  reset_text_pending(display);
  display.console_writer.skip_flag = false;
  if (begin_entry_text(display, block, offset) != 0) return -1;
  reset_line_store(display, display.options.menu);

  // In menu mode the first lines are decoded ahead into the store.
  bool from_store = false;
  if (display.options.menu) {
    for (int i = 0; i < kMenuLinesAhead; ++i) {
      if (next_line(display) == nullptr) break;
    }
    if (display.line_store.storing_off) {
      platform::err_printf("Menu Memory Alloc Error\n");
      return -1;
    }
    from_store = true;
  }

  platform::out_flush();
  int lines_on_page = 0;
  for (int i = 0; i < kPageDisplayLineLimit; ++i) {
    char* line = nullptr;
    if (from_store) {
      line = stored_line(display, static_cast<int16_t>(i));
      if (line == nullptr) {
        from_store = false;
        reset_line_store(display, false);
      }
    }
    if (!from_store) line = next_line(display);
    if (line == nullptr) break;

    // A page end; a line setting of 0 or below means no page ends at all,
    // and an unattended run waits at none.
    ++lines_on_page;
    if (display.page.line > 0 && lines_on_page >= display.page.line &&
        !display.options.unattended) {
      platform::out_prompt("--- more ---");
      int key = read_prompt_key();
      follow_screen_size(display.page);
      platform::out_prompt("\r            \r");
      // The end of keyboard input stops the display as Escape does.
      if (key == kEscape || key == platform::kEndOfInput) return -1;
      lines_on_page = 0;
    }
    console_write_line(display, line);
    put_lf(display);
  }

  if (display.options.unattended) return 0;
  platform::out_prompt("Hit Return Key >");
  read_prompt_key();
  platform::out_prompt("\r                 \r");
  return 0;
}

// A line that is not written is said ("No file name", "Not opened", and for
// a named file a line on standard error with the reason) and makes the run
// end with status 1.
void write_output_file(Display& display, const char* line) {
  if (display.options.output_e == nullptr || display.options.output_e[0] == '\0') {
    platform::out_write("No file name\n");
    platform::out_flush();
    platform::note_write_lost();
    return;
  }
  // Bytes below 0Ah (overstrike backspaces, tabs, codes) are left out. What
  // else the book's text carries of control bytes shows as on the console,
  // so that a later look at the file does not drive the terminal; only the
  // line's own break stays a line feed.
  std::string kept;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0; ++p) {
    if (*p >= 0x0A) kept.push_back(static_cast<char>(*p));
  }
  const bool ends_line = !kept.empty() && kept.back() == '\n';
  if (ends_line) kept.pop_back();
  std::string text = platform::text_for_file(kept);
  if (ends_line) text.push_back('\n');
  int error = 0;
  const platform::FileWrite result =
      platform::write_whole_file(display.options.output_e, text, error);
  if (result == platform::FileWrite::kWritten) return;
  if (result == platform::FileWrite::kNotOpened) {
    platform::out_write("Not opened\n");
    platform::out_flush();
  }
  platform::report_write_failure(platform::user_to_sjis(display.options.output_e), error);
}

void follow_screen_size(PageSize& page) {
  const unsigned count = platform::console_resize_count();
  if (count == page.resize_count) return;
  page.resize_count = count;
  if (!page.line_given) page.line = static_cast<int16_t>(platform::bios_rows_minus_one());
  if (!page.cols_given) {
    const int columns = platform::console_columns();
    if (columns > 0) page.cols = static_cast<int16_t>(columns > 32767 ? 32767 : columns);
  }
}

}  // namespace dic
