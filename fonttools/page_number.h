// gaijiview's page prompt: the number reader and the page rule.
#ifndef DIC_FONTTOOLS_PAGE_NUMBER_H_
#define DIC_FONTTOOLS_PAGE_NUMBER_H_

#include <cstdint>
#include <string>

namespace fonttools {

// Takes a number from an answer: spaces and tabs skipped, then "&" and
// hexadecimal digits (the last four count; no sign), or an optional sign and
// decimal digits; what follows is ignored; no digits give 0. False (error
// "I") when the decimal digits exceed 65535; the value is read as signed
// 16-bit and negated after "-", with 16-bit wrap-around.
bool read_number(const std::string& answer, int16_t* number);

// The page after the answer n on page p: the next one for 0, else n - 1, and
// the first beyond the ninth; negative ends the viewer.
int16_t page_after(int16_t p, int16_t n);

// Prints "Page number(1-9):" at row 28 with the number of page p to be typed
// over, and reads the answer (error "I" reads it again in place). False at
// end of input.
bool ask_page_number(int16_t p, int16_t* number);

}  // namespace fonttools

#endif  // DIC_FONTTOOLS_PAGE_NUMBER_H_
