/*
 * Turns the answer typed at the page prompt into a signed 16-bit number, and that number into a
 * zero-based page. ask_page_number repeats the reading until read_number accepts the answer;
 * page_after then applies the page rule.
 */
#include "fonttools/page_number.h"

#include "codec/text_scan.h"
#include "fonttools/lister_console.h"

namespace fonttools {

bool read_number(const std::string& answer, int16_t* number) {
  size_t i = 0;
  while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t')) ++i;
  if (i < answer.size() && answer[i] == '&') {
    uint16_t v = 0;
    for (++i; i < answer.size(); ++i) {
      const int d = codec::hex_value(static_cast<unsigned char>(answer[i]));
      if (d < 0) break;
      // The 16-bit cast drops older digits: &12345 gives 2345h.
      v = static_cast<uint16_t>(v << 4 | d);
    }
    *number = static_cast<int16_t>(v);
    return true;
  }
  bool negative = false;
  if (i < answer.size() && (answer[i] == '-' || answer[i] == '+')) negative = answer[i++] == '-';
  uint32_t v = 0;
  for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint32_t>(answer[i] - '0');
    // Testing after each digit stops v long before 32 bits could overflow; *number stays
    // unchanged.
    if (v > 65535) return false;
  }
  uint16_t u = static_cast<uint16_t>(v);
  if (negative) u = static_cast<uint16_t>(0u - u);
  *number = static_cast<int16_t>(u);
  return true;
}

int16_t page_after(int16_t p, int16_t n) {
  // The cast wraps -32768 - 1 to 32767, which then becomes page 0, as 9 does.
  int16_t next = static_cast<int16_t>(static_cast<uint16_t>(n == 0 ? p + 1 : n - 1));
  if (next > 8) next = 0;
  return next;
}

bool ask_page_number(int16_t p, int16_t* number) {
  set_text_cursor(0, 28);
  put_string("Page number(1-9):");
  std::string shown = " ";
  shown.append(std::to_string(p + 1)).append(" ");
  put_string(shown);
  // Two steps back from the end of " 3 " put the cursor on the digit.
  put_char('\b');
  put_char('\b');
  for (;;) {
    std::string answer;
    const bool got = read_line(&answer);
    if (!got) return false;
    if (read_number(answer, number)) return true;
    report_error('I');
  }
}

}  // namespace fonttools
