// Build-time tool: writes the Unicode form of every Shift-JIS pair as iconv's
// CP932 converter gives it, one char16_t initializer per pair in the order
// of the pair table in charset.cpp (lead bytes 81h-9Fh then E0h-FCh, trail
// bytes 40h-FCh), 0 where the pair has no form. The program then starts with
// the table in its read-only data instead of building it through iconv.
//
//   sjis_table OUTPUT
#include <iconv.h>

#include <cstdio>
#include <string>

#include "codec/text_scan.h"
#include "codec/utf8.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sjis_table OUTPUT\n");
    return 2;
  }
  std::string text;
  // Without a CP932 converter every pair is left without a form, as the
  // program would leave it.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  const bool have = cd != reinterpret_cast<iconv_t>(-1);
  int in_line = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      char32_t ch = 0;
      if (have && codec::is_sjis_lead(static_cast<unsigned char>(lead)) &&
          codec::is_sjis_trail(static_cast<unsigned char>(trail))) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char utf8[8];
        char* src = in;
        size_t src_left = 2;
        char* dst = utf8;
        size_t dst_left = sizeof utf8;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) &&
            src_left == 0) {
          const size_t len = static_cast<size_t>(dst - utf8);
          if (codec::decode_utf8(std::string_view(utf8, len), ch) != len) ch = 0;
        }
      }
      if (ch > 0xFFFF) {
        std::fprintf(stderr, "sjis_table: %02X%02X maps outside the BMP\n", lead, trail);
        return 1;
      }
      char item[16];
      std::snprintf(item, sizeof item, "0x%04X,", static_cast<unsigned>(ch));
      text += item;
      text += ++in_line == 12 ? '\n' : ' ';
      if (in_line == 12) in_line = 0;
    }
  }
  if (have) iconv_close(cd);
  text += '\n';
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
