// The line store, the pager and the output file.
#include "text/pager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "control/settings.h"
#include "platform/allocation.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_file.h"
#include "platform/write_failure.h"
#include "text/body_text.h"
#include "text/console_writer.h"

namespace dic {

LineStore line_store;

namespace {

constexpr int kEscape = 27;

// Frees the whole store: back from the current node to the first, then
// forward to the end.
void free_store() {
  StoredLine* node = line_store.current;
  if (node == nullptr) return;
  while (node->previous != nullptr) node = node->previous;
  while (node != nullptr) {
    StoredLine* next = node->next;
    node->~StoredLine();
    std::free(node);
    node = next;
  }
  line_store.current = nullptr;
}

// Stores a copy of the line buffer after the current node; false when the
// allocation fails.
bool store_line() {
  size_t length = std::strlen(line_store.line_buffer);
  void* memory = platform::allocate(sizeof(StoredLine) + length + 1);
  if (memory == nullptr) return false;
  StoredLine* node = new (memory) StoredLine;
  node->text = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->text, line_store.line_buffer, length + 1);
  node->index = line_store.next_index++;
  node->previous = line_store.current;
  if (line_store.current != nullptr) {
    node->next = line_store.current->next;
    if (node->next != nullptr) node->next->previous = node;
    line_store.current->next = node;
  }
  line_store.current = node;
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

char* next_line() {
  int width = settings.cols == 0 ? kMaxLineWidth : settings.cols - 1;
  if (width > kMaxLineWidth) width = kMaxLineWidth;
  if (width < 1) width = 1;
  if (fill_line(line_store.line_buffer, width, kLineBufferSize) == nullptr) return nullptr;
  if (!line_store.storing_off) {
    if (store_line()) {
      std::memcpy(line_store.line_buffer, line_store.current->text,
                  std::strlen(line_store.current->text) + 1);
    } else {
      line_store.storing_off = true;
      free_store();
    }
  }
  return line_store.line_buffer;
}

char* stored_line(int16_t index) {
  StoredLine* node = line_store.current;
  if (node == nullptr) return nullptr;
  while (node != nullptr && index < node->index) node = node->previous;
  while (node != nullptr && node->index < index) node = node->next;
  if (node == nullptr) return nullptr;
  line_store.current = node;
  std::memcpy(line_store.line_buffer, node->text, std::strlen(node->text) + 1);
  return line_store.line_buffer;
}

void reset_line_store(bool keep) {
  free_store();
  line_store.next_index = 0;
  line_store.storing_off = !keep;
}

int page_display(uint32_t block, uint16_t offset) {
  reset_text_pending();
  console_writer.skip_flag = false;
  if (begin_entry_text(block, offset) != 0) return -1;
  reset_line_store(settings.menu);

  // In menu mode the first lines are decoded ahead into the store.
  bool from_store = false;
  if (settings.menu) {
    for (int i = 0; i < kMenuLinesAhead; ++i) {
      if (next_line() == nullptr) break;
    }
    if (line_store.storing_off) {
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
      line = stored_line(static_cast<int16_t>(i));
      if (line == nullptr) {
        from_store = false;
        reset_line_store(false);
      }
    }
    if (!from_store) line = next_line();
    if (line == nullptr) break;

    // A page end; a line setting of 0 or below means no page ends at all,
    // and an unattended run waits at none.
    ++lines_on_page;
    if (settings.line > 0 && lines_on_page >= settings.line && !settings.unattended) {
      platform::out_write("--- more ---");
      platform::out_flush();
      int key = read_prompt_key();
      follow_screen_size();
      platform::out_write("\r            \r");
      platform::out_flush();
      // The end of keyboard input stops the display as Escape does.
      if (key == kEscape || key == platform::kEndOfInput) return -1;
      lines_on_page = 0;
    }
    console_write_line(line);
    put_lf();
  }

  if (settings.unattended) return 0;
  platform::out_write("Hit Return Key >");
  platform::out_flush();
  read_prompt_key();
  platform::out_write("\r                 \r");
  platform::out_flush();
  return 0;
}

// A line that is not written is said ("No file name", "Not opened", and for
// a named file a line on standard error with the reason) and makes the run
// end with status 1.
void write_output_file(const char* line) {
  if (settings.output_e == nullptr || settings.output_e[0] == '\0') {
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
  const platform::FileWrite result = platform::write_whole_file(settings.output_e, text, error);
  if (result == platform::FileWrite::kWritten) return;
  if (result == platform::FileWrite::kNotOpened) {
    platform::out_write("Not opened\n");
    platform::out_flush();
  }
  platform::report_write_failure(platform::user_to_sjis(settings.output_e), error);
}

}  // namespace dic
