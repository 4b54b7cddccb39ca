// Fuzz target: bytes read from the terminal after the graphics queries go
// through the answer reader, and bytes handed over as typed text go through
// the window's text-to-keystroke conversion. Neither may read out of bounds
// or give impossible results.
#include <cstdint>
#include <string_view>

#include "screen/presenter_parts.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const screen::TerminalAnswer answer = screen::parse_terminal_answer(bytes);
  check(answer.pixel_width >= 0 && answer.pixel_height >= 0);
  check((answer.pixel_width == 0) == (answer.pixel_height == 0));
  check(answer.sixel_max_width >= 0 && answer.sixel_max_height >= 0);
  // Each byte of text gives at most two keystroke words (a character of up
  // to four bytes gives at most two Shift-JIS bytes).
  check(screen::window_text_words(bytes).size() <= 2 * size);
  return 0;
}
