// The shared readers of Shift-JIS text.
#include "codec/text_scan.h"

#include <cstring>

namespace codec {

long read_decimal(const char* text, long low, long high, const char** end) {
  if (end) *end = text;
  if (!text) return low > 0 ? low : high < 0 ? high : 0;
  const char* p = text;
  while (is_white(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Counted towards the bound on the number's side, and held there.
  const long limit = negative ? low : high;
  // Counted on the number's own side of zero, so LONG_MIN is reached without negating a positive
  // value.
  long value = 0;
  bool beyond = false;
  const char* const digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    // The remaining digits are still passed over, so that *end lands after all of them.
    if (beyond) continue;
    if (negative) {
      beyond = value < (limit + digit) / 10;
      if (!beyond) value = value * 10 - digit;
    } else {
      // Tested before multiplying, to avoid overflow: for 32768 held to 32767, 3276 > (32767 - 8)
      // / 10 = 3275.
      beyond = value > (limit - digit) / 10;
      if (!beyond) value = value * 10 + digit;
    }
  }
  if (end && p != digits) *end = p;
  if (beyond) return limit;
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// The fields point into text, where the byte that ends each is overwritten with '\0', so text must
// be writable and outlast them.
int split_fields(int max_count, char** fields, char* text) {
  int count = 0;
  char* p = text;
  while (count < max_count && p && *p) {
    while (is_white(*p) || *p == ',') ++p;
    // Looked for only where a field would begin, so a#b stays whole.
    if (*p == '#') break;  // the rest of the line is a comment
    if (*p == '"') {
      fields[count++] = ++p;
      char* close = std::strchr(p, '"');
      if (!close) break;
      *close = '\0';
      p = close + 1;
      continue;
    }
    if (*p == '\0') break;
    fields[count++] = p;
    while (*p && !is_white(*p) && *p != ',') ++p;
    if (*p) *p++ = '\0';
  }
  return count;
}

}  // namespace codec
