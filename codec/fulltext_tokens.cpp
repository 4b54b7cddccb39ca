// The full-text tokenizer: classification and folding of each character.
#include "codec/fulltext_tokens.h"

#include <cstdint>

#include "codec/utf8.h"

namespace codec {
namespace {

// Half-width katakana U+FF61-U+FF9F as their full-width forms.
constexpr char16_t kHalfWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
static_assert(sizeof kHalfWidthKana / sizeof kHalfWidthKana[0] == 0xFF9F - 0xFF61 + 1);

bool is_separator(char32_t ch) {
  return ch <= 0x20 || (ch >= 0x7F && ch <= 0xA0) || ch == 0x3000 || ch == 0xFEFF ||
         (ch >= 0x2000 && ch <= 0x200B) || ch == 0x2028 || ch == 0x2029;
}

// The katakana with a voiced form one code point on (カ to ガ, ハ to バ);
// the ハ row also has a semi-voiced form two on.
bool takes_voiced_mark(char32_t kana) {
  if (kana >= 0x30AB && kana <= 0x30C2) return (kana - 0x30AB) % 2 == 0;
  if (kana >= 0x30C4 && kana <= 0x30C8) return (kana - 0x30C4) % 2 == 0;
  return kana >= 0x30CF && kana <= 0x30DD && (kana - 0x30CF) % 3 == 0;
}

// The full-width katakana of a half-width one and the voiced or semi-voiced
// mark after it (U+FF9E, U+FF9F) joined, or 0 when they do not join.
char32_t join_mark(char32_t kana, char32_t mark) {
  if (mark == 0xFF9E) {
    if (kana == 0x30A6) return 0x30F4;  // ウ and the mark: ヴ
    if (takes_voiced_mark(kana)) return kana + 1;
  } else if (mark == 0xFF9F) {
    if (kana >= 0x30CF && kana <= 0x30DD && (kana - 0x30CF) % 3 == 0) return kana + 2;
  }
  return 0;
}

char32_t katakana_to_hiragana(char32_t ch) { return ch >= 0x30A1 && ch <= 0x30F6 ? ch - 0x60 : ch; }

struct Folded {
  char32_t ch = 0;
  size_t length = 0;  // bytes of the text read; 0 for an invalid byte
};

// The character at the start of the text folded, with a half-width kana
// and a voiced mark after it read as one.
Folded read_folded(std::string_view text) {
  const Utf8Char c = read_utf8_char(text);
  if (c.length == 0) return {};
  Folded f{fulltext_fold(c.ch), c.length};
  if (c.ch >= 0xFF66 && c.ch <= 0xFF9D) {
    const Utf8Char next = read_utf8_char(text.substr(c.length));
    if (next.length != 0) {
      if (char32_t joined = join_mark(kHalfWidthKana[c.ch - 0xFF61], next.ch)) {
        f.ch = katakana_to_hiragana(joined);
        f.length += next.length;
      }
    }
  }
  return f;
}

}  // namespace

char32_t fulltext_fold(char32_t ch) {
  // One JIS character has two Unicode forms, as the charsets convert it.
  switch (ch) {
    case 0x301C:
      ch = 0xFF5E;
      break;  // wave dash, full-width tilde
    case 0x2225:
      ch = 0x2016;
      break;  // double vertical line
    case 0x2212:
      ch = 0xFF0D;
      break;  // minus sign, full-width hyphen-minus
    case 0x2015:
      ch = 0x2014;
      break;  // horizontal bar, em dash
    case 0xFFE0:
      ch = 0xA2;
      break;  // cent sign
    case 0xFFE1:
      ch = 0xA3;
      break;  // pound sign
    case 0xFFE2:
      ch = 0xAC;
      break;  // not sign
    default:
      break;
  }
  if (ch >= 0xFF01 && ch <= 0xFF5E) ch -= 0xFEE0;  // full-width ASCII
  if (ch >= 0xFF61 && ch <= 0xFF9F) ch = kHalfWidthKana[ch - 0xFF61];
  if (ch >= 'A' && ch <= 'Z') return ch + 0x20;
  if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return ch + 0x20;
  if ((ch >= 0x100 && ch <= 0x137) || (ch >= 0x14A && ch <= 0x177)) return ch | 1;
  if ((ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E)) return ch + (ch & 1);
  if (ch == 0x178) return 0xFF;
  return katakana_to_hiragana(ch);
}

bool is_fulltext_word_char(char32_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
         (ch >= 0xC0 && ch <= 0x24F && ch != 0xD7 && ch != 0xF7) || (ch >= 0x300 && ch <= 0x36F);
}

int fulltext_tokens(std::string_view text, TokenSink sink, void* context) {
  std::string token;
  size_t pos = 0;
  while (pos < text.size()) {
    const Folded f = read_folded(text.substr(pos));
    if (f.length == 0) {  // an invalid byte separates, as white space does
      ++pos;
      continue;
    }
    if (is_separator(f.ch)) {
      pos += f.length;
      continue;
    }
    const size_t start = pos;
    token.clear();
    append_utf8(f.ch, token);
    pos += f.length;
    if (is_fulltext_word_char(f.ch) && !(f.ch >= 0x300 && f.ch <= 0x36F)) {
      while (pos < text.size()) {
        const Folded next = read_folded(text.substr(pos));
        if (next.length == 0 || !is_fulltext_word_char(next.ch)) break;
        append_utf8(next.ch, token);
        pos += next.length;
      }
    }
    if (int rc = sink(context, token, start, pos)) return rc;
  }
  return 0;
}

std::string fulltext_token_string(std::string_view text) {
  std::string out;
  fulltext_tokens(
      text,
      [](void* context, std::string_view token, size_t, size_t) {
        std::string& s = *static_cast<std::string*>(context);
        s.append(token);
        s.push_back(' ');
        return 0;
      },
      &out);
  return out;
}

}  // namespace codec
