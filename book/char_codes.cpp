#include "book/char_codes.h"

#include <iterator>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/console.h"

namespace dic {
namespace {

// The widening tables and the half-width forms, written as their characters
// and turned into Shift-JIS codes the first time a conversion needs them.

// Full-width forms of the bytes 20h-7Eh, in byte order (7Fh is added below).
constexpr std::string_view kAsciiWide =
    "　！”＃＄％＆’（）＊＋，－．／"
    "０１２３４５６７８９：；＜＝＞？"
    "＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯ"
    "ＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿"
    "’ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏ"
    "ｐｑｒｓｔｕｖｗｘｙｚ｛｜｝￣";

// DEL (7Fh) widens to 85A1h, a code of the unassigned row 9 that no character
// has, so it can only be written as a code.
constexpr uint16_t kDelWide = 0x85A1;

// Full-width forms of the half-width katakana bytes A0h-DFh, in byte order.
constexpr std::string_view kKanaWide =
    "　。「」、・ヲァィゥェォャュョッ"
    "ーアイウエオカキクケコサシスセソ"
    "タチツテトナニヌネノハヒフヘホマ"
    "ミムメモヤユヨラリルレロワン゛゜";

// Hiragana of the bytes A6h-AFh and B1h-DDh; the other bytes have none.
constexpr std::string_view kHiraganaA6 = "をぁぃぅぇぉゃゅょっ";
constexpr std::string_view kHiraganaB1 =
    "あいうえおかきくけこさしすせそたちつてとなにぬねの"
    "はひふへほまみむめもやゆよらりるれろわん";

// Kana with the voiced mark and the half-width plain kana that, followed by
// ﾞ, stands for each.
constexpr std::string_view kVoiced =
    "がぎぐげござじずぜぞだぢづでどばびぶべぼ"
    "ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ";
constexpr std::string_view kVoicedPlain =
    "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ"
    "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳ";

// The hiragana ゔ has no form in our Shift-JIS (CP932); 82F2h is its code in
// Shift-JIS as JIS X 0213 extends it, right after ん (82F1h).
constexpr uint16_t kHiraganaVu = 0x82F2;

// Kana with the semi-voiced mark and their half-width plain kana (then ﾟ).
constexpr std::string_view kSemiVoiced = "ぱぴぷぺぽパピプペポ";
constexpr std::string_view kSemiVoicedPlain = "ﾊﾋﾌﾍﾎﾊﾋﾌﾍﾎ";

// Dashes that become the ASCII hyphen-minus.
constexpr std::string_view kDashes = "～―‐";

constexpr uint8_t kVoicedMark = 0xDE;      // ﾞ
constexpr uint8_t kSemiVoicedMark = 0xDF;  // ﾟ
constexpr uint16_t kFullwidthSpace = 0x8140;
constexpr int kPairMax = 64;

struct NarrowPair {
  uint16_t wide;
  uint16_t narrow;
};

// The half-width forms are looked up by the full-width code: its lead byte
// 81h-9Fh or E0h-FCh picks a row of narrow_rows, its trail byte the entry.
constexpr int kLeadRows = 60;

// Built once, at the first use in any thread (char_tables); read only after.
struct CharTables {
  uint16_t ascii_wide[0x60] = {};   // bytes 20h-7Fh
  uint16_t kana_wide[0x40] = {};    // bytes A0h-DFh
  uint16_t hiragana[0x40] = {};     // bytes A0h-DFh; 0: no entry
  NarrowPair pairs[kPairMax] = {};  // the two-byte half-width forms and dashes
  int pair_count = 0;
  // The half-width form of each full-width code that has one, 0 for the
  // others: row_of[lead] is the row (1 up) in narrow_rows, 0 when no code
  // with that lead byte has a form.
  uint8_t row_of[0x100] = {};
  uint16_t narrow_rows[kLeadRows][0x100] = {};
  int row_count = 0;
  // The same forms by the JIS code whose Shift-JIS form has one.
  JisNarrowForm jis_narrow[kPairMax + 0x60 + 0x40 + 0x40] = {};
  int jis_narrow_count = 0;
};
CharTables tables;

// Converts UTF-8 characters to Shift-JIS and stores one code per character
// (a byte, or two bytes high first) in out[0..count); entries the text does
// not reach keep `fill`. Returns the number of codes stored.
int to_codes(std::string_view utf8, uint16_t* out, int count, uint16_t fill) {
  const std::string sjis = platform::utf8_to_sjis(utf8);
  int n = 0;
  for (size_t i = 0; i < sjis.size() && n < count; ++n) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (is_sjis_lead(b) && i + 1 < sjis.size()) {
      out[n] = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[i + 1]));
      i += 2;
    } else {
      out[n] = b;
      i += 1;
    }
  }
  for (int k = n; k < count; ++k) out[k] = fill;
  return n;
}

// Adds the pairs (wide[i], plain[i] then mark) to the half-width forms.
void add_pairs(std::string_view wide, std::string_view plain, uint8_t mark) {
  uint16_t wide_codes[kPairMax];
  uint16_t plain_codes[kPairMax];
  const int n = to_codes(wide, wide_codes, kPairMax, 0);
  to_codes(plain, plain_codes, n, 0);
  for (int i = 0; i < n && tables.pair_count < kPairMax; ++i) {
    const uint16_t narrow =
        mark ? static_cast<uint16_t>(plain_codes[i] << 8 | mark) : plain_codes[i];
    tables.pairs[tables.pair_count++] = {wide_codes[i], narrow};
  }
}

// Enters a half-width form unless the code has one already: the tables are
// read in the order ASCII, kana, hiragana, pairs, and the first form found
// for a code is its form.
void add_narrow(uint16_t wide, uint16_t narrow) {
  if (wide < 0x100) return;  // a byte never matches
  const int lead = wide >> 8;
  if (tables.row_of[lead] == 0) {
    if (tables.row_count == kLeadRows) return;
    tables.row_of[lead] = static_cast<uint8_t>(++tables.row_count);
  }
  uint16_t& entry = tables.narrow_rows[tables.row_of[lead] - 1][wide & 0xFF];
  if (entry == 0) entry = narrow;
}

void build_narrow_lookup() {
  for (int i = 0; i < 0x60; ++i) add_narrow(tables.ascii_wide[i], static_cast<uint16_t>(0x20 + i));
  for (int i = 0; i < 0x40; ++i) add_narrow(tables.kana_wide[i], static_cast<uint16_t>(0xA0 + i));
  for (int i = 0; i < 0x40; ++i) add_narrow(tables.hiragana[i], static_cast<uint16_t>(0xA0 + i));
  for (int i = 0; i < tables.pair_count; ++i)
    add_narrow(tables.pairs[i].wide, tables.pairs[i].narrow);
  // A Shift-JIS code that some JIS code of 2121h-7E7Eh converts to is the
  // form of exactly that code, which sjis_to_jis gives back.
  for (int lead = 0; lead < 0x100; ++lead) {
    if (tables.row_of[lead] == 0) continue;
    for (int trail = 0; trail < 0x100; ++trail) {
      const uint16_t narrow = tables.narrow_rows[tables.row_of[lead] - 1][trail];
      const auto sjis = static_cast<uint16_t>(lead << 8 | trail);
      const uint16_t jis = sjis_to_jis(sjis);
      const int index = jis_code_index(jis);
      if (narrow != 0 && narrow != sjis && index >= 0 && jis_to_sjis(jis) == sjis &&
          tables.jis_narrow_count < static_cast<int>(std::size(tables.jis_narrow))) {
        tables.jis_narrow[tables.jis_narrow_count++] = {static_cast<uint16_t>(index), narrow};
      }
    }
  }
}

void build_tables() {
  to_codes(kAsciiWide, tables.ascii_wide, 0x5F, kFullwidthSpace);
  tables.ascii_wide[0x5F] = kDelWide;
  to_codes(kKanaWide, tables.kana_wide, 0x40, kFullwidthSpace);
  to_codes(kHiraganaA6, tables.hiragana + 0x06, 0x0A, 0);
  to_codes(kHiraganaB1, tables.hiragana + 0x11, 0x2D, 0);
  add_pairs(kVoiced, kVoicedPlain, kVoicedMark);
  uint16_t vu_plain = 0;
  to_codes("ｳ", &vu_plain, 1, 0);
  if (tables.pair_count < kPairMax) {
    tables.pairs[tables.pair_count++] = {kHiraganaVu,
                                         static_cast<uint16_t>(vu_plain << 8 | kVoicedMark)};
  }
  add_pairs(kSemiVoiced, kSemiVoicedPlain, kSemiVoicedMark);
  add_pairs(kDashes, "---", 0);
  build_narrow_lookup();
}

const CharTables& char_tables() {
  static const bool built = (build_tables(), true);
  (void)built;
  return tables;
}

// True for a JIS code that the JIS-to-Shift-JIS walks convert.
bool in_jis_range(uint16_t code) { return code >= 0x2121 && code <= 0x7F7F; }

}  // namespace

// Outside the valid ranges each byte is computed as the steps say and kept
// modulo 256, so every input gives some code and none is an error.
uint16_t sjis_to_jis(uint16_t code) {
  if (code < 0x8000) return code;
  int hi = code >> 8;
  int lo = code & 0xFF;
  hi = hi <= 0x9F ? (hi - 0x71) * 2 + 1 : (hi - 0xB1) * 2 + 1;
  if (lo > 0x7F) lo -= 1;
  if (lo >= 0x9E) {
    lo -= 0x7D;
    hi += 1;
  } else {
    lo -= 0x1F;
  }
  return static_cast<uint16_t>((hi & 0xFF) << 8 | (lo & 0xFF));
}

uint16_t byte_to_fullwidth(uint8_t byte) {
  const CharTables& t = char_tables();
  if (byte >= 0x20 && byte <= 0x7F) return t.ascii_wide[byte - 0x20];
  if (byte >= 0xA0 && byte <= 0xDF) return t.kana_wide[byte - 0xA0];
  return kFullwidthSpace;
}

const JisNarrowForm* jis_narrow_forms(int* count) {
  const CharTables& t = char_tables();
  *count = t.jis_narrow_count;
  return t.jis_narrow;
}

uint16_t fullwidth_to_narrow(uint16_t sjis_code) {
  const CharTables& t = char_tables();
  // Every table holds two-byte codes only, so a byte never matches.
  if (sjis_code < 0x100) return sjis_code;
  const int row = t.row_of[sjis_code >> 8];
  if (row == 0) return sjis_code;
  const uint16_t narrow = t.narrow_rows[row - 1][sjis_code & 0xFF];
  return narrow != 0 ? narrow : sjis_code;
}

void jis_to_sjis_string(char* destination, const unsigned char* jis, int limit) {
  int out = 0;
  for (int i = 0; i + 1 < limit; i += 2) {
    const uint16_t code = jis_at(jis, i);
    if (code == 0 || !in_jis_range(code)) break;
    const uint16_t sjis = jis_to_sjis(code);
    destination[out++] = static_cast<char>(sjis >> 8);
    destination[out++] = static_cast<char>(sjis & 0xFF);
  }
  destination[out] = '\0';
  destination[out + 1] = '\0';
}

void print_jis(const unsigned char* jis, int limit) {
  platform::out_write(jis_to_sjis_text(jis, limit));
}

std::string jis_to_sjis_text(const unsigned char* jis, int limit) {
  std::string sjis;
  for (int i = 0; i + 1 < limit; i += 2) {
    const uint16_t code = jis_at(jis, i);
    if (code == 0 || !in_jis_range(code)) break;
    const uint16_t s = jis_to_sjis(code);
    sjis.push_back(static_cast<char>(s >> 8));
    sjis.push_back(static_cast<char>(s & 0xFF));
  }
  return sjis;
}

unsigned char* line_to_jis(unsigned char* destination, const char* text) {
  int out = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (p != nullptr && *p != 0 && out < kJisStringMax) {
    uint16_t sjis;
    // A lead byte pairs with the byte after it only when that is a trail
    // byte; the NUL and any other byte leave it alone, a full-width space.
    if (is_sjis_lead(p[0]) && is_sjis_trail(p[1])) {
      sjis = static_cast<uint16_t>(p[0] << 8 | p[1]);
      p += 2;
    } else {
      sjis = byte_to_fullwidth(p[0]);
      p += 1;
    }
    const uint16_t jis = sjis_to_jis(sjis);
    destination[out++] = static_cast<unsigned char>(jis >> 8);
    destination[out++] = static_cast<unsigned char>(jis & 0xFF);
  }
  destination[out] = 0;
  destination[out + 1] = 0;
  return destination;
}

}  // namespace dic
