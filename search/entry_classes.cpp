// Word classes from an entry's text.
//
// Body text is a stream of 16-bit big-endian codes: JIS X 0208 characters
// (ASCII is written with their full-width forms, within narrow runs) and
// control codes 1Fxxh, some followed by arguments. Only the characters of
// the codes' parentheses are read; a control code ends a code list, and its
// arguments, read as characters, cannot form one that names a class.
#include "search/entry_classes.h"

#include <algorithm>
#include <cstdint>

#include "book/disc_directory.h"
#include "search/searcher.h"

namespace dic {

namespace {

constexpr uint16_t kHeadingStart = 0x1F41;
constexpr uint16_t kEndOfText = 0x1F03;

// The ASCII character of a full-width JIS code that a class code list may
// hold, or 0.
char ascii_of(uint16_t c) {
  if (c >= 0x2330 && c <= 0x2339) return static_cast<char>('0' + (c - 0x2330));
  if (c >= 0x2341 && c <= 0x235A) return static_cast<char>('A' + (c - 0x2341));
  if (c >= 0x2361 && c <= 0x237A) return static_cast<char>('a' + (c - 0x2361));
  switch (c) {
    case 0x214A:
      return '(';
    case 0x214B:
      return ')';
    case 0x2124:
      return ',';
    case 0x215D:  // the minus sign and the hyphen
    case 0x213E:
      return '-';
    default:
      return 0;
  }
}

}  // namespace

bool is_class_code(const std::string& code) {
  static const char* const kCodes[] = {
      "adj", "adv", "adv-to", "aux",  "aux-adj", "aux-v", "conj",   "cop",   "cop-da",
      "ctr", "exp", "int",    "n",    "n-adv",   "n-pr",  "n-pref", "n-suf", "n-t",
      "num", "pn",  "pref",   "pron", "prt",     "suf",   "unc",    "vk",    "vn",
      "vr",  "vs",  "vs-c",   "vs-i", "vs-s",    "vz",    "v1",     "v1-s"};
  if (std::find_if(std::begin(kCodes), std::end(kCodes),
                   [&](const char* c) { return code == c; }) != std::end(kCodes))
    return true;
  // The adjectives' and the godan, nidan and yodan verbs' families.
  if (code.rfind("adj-", 0) == 0) return code.size() > 4;
  if (code.size() >= 3 && code[0] == 'v' && (code[1] == '2' || code[1] == '4' || code[1] == '5'))
    return true;
  return false;
}

std::vector<std::string> entry_class_codes(Searcher& searcher, const Hit& hit) {
  std::vector<std::string> codes;
  unsigned char text[kClassTextBytes];
  if (open_block_stream(searcher.book, hit.block, hit.offset) != 0) return codes;
  const int n = stream_read(searcher.book, text, kClassTextBytes) & ~1;
  std::string list;  // the characters since the last '('
  bool open = false;
  int headings = 0;
  for (int i = 0; i + 1 < n; i += 2) {
    const uint16_t c = static_cast<uint16_t>(text[i] << 8 | text[i + 1]);
    if (c == kEndOfText || (c == kHeadingStart && ++headings > 1)) break;
    const char a = (c >> 8) == 0x1F ? 0 : ascii_of(c);
    if (a == '(') {
      open = true;
      list.clear();
    } else if (a == ')' && open) {
      open = false;
      size_t from = 0;
      for (;;) {
        const size_t comma = list.find(',', from);
        const std::string code = list.substr(from, comma - from);
        if (is_class_code(code) && std::find(codes.begin(), codes.end(), code) == codes.end())
          codes.push_back(code);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (a == 0 || list.size() > 40) {
      open = false;
    } else if (open) {
      list += a;
    }
  }
  return codes;
}

}  // namespace dic
