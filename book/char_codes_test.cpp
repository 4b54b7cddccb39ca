/*
 * Checks the character conversions against written-out codes, against each other over whole code
 * ranges, and against Unicode. Expected values are numbers or UTF-8 literals; the helpers take the
 * literals to Shift-JIS and back through the platform's charset functions, so those tests also
 * depend on the platform's mapping. The round-trip tests feed the result of one conversion to its
 * inverse. The tests that write into a buffer fill it with a marker byte first, so that a missing
 * terminator or a write past the result shows. No test needs another to have run before it.
 */
#include "book/char_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"

namespace dic {
namespace {

using testing_support::concat;

// Encodes a code point up to FFFFh in one, two or three bytes. There is no four-byte form, since
// the kana and full-width forms passed in lie below that limit. U+3042 gives E3h 81h 82h.
std::string utf8_of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Shift-JIS bytes of a UTF-8 text.
std::string sjis(const std::string& utf8) { return platform::utf8_to_sjis(utf8); }

// The Shift-JIS code of one character (a byte, or two bytes high first).
uint16_t code_of(const std::string& utf8) {
  // The size of the converted text decides the form, and a size other than one or two gives 0. Two
  // single-byte characters would be joined into one code, so callers pass exactly one character.
  const std::string s = sjis(utf8);
  if (s.size() == 1) return static_cast<uint8_t>(s[0]);
  if (s.size() == 2)
    return static_cast<uint16_t>(static_cast<uint8_t>(s[0]) << 8 | static_cast<uint8_t>(s[1]));
  return 0;
}
uint16_t code_of(char32_t cp) { return code_of(utf8_of(cp)); }

// The UTF-8 form of a Shift-JIS code.
std::string text_of(uint16_t code) {
  std::string s;
  // The lead byte goes first: 82A0h becomes the bytes 82h A0h. A code up to FFh is one byte.
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return platform::sjis_to_utf8(s);
}

// Widens every byte of a Shift-JIS text on its own and gives the UTF-8 form.
std::string widen_each(const std::string& sjis_bytes) {
  std::string out;
  // Working by byte would split a double-byte character, so the texts passed in hold half-width
  // katakana, one byte each in Shift-JIS.
  for (char c : sjis_bytes) out += text_of(byte_to_fullwidth(static_cast<uint8_t>(c)));
  return out;
}

// Splits a JIS string into its codes, to compare with a list. A pair ends the walk when both its
// bytes are zero, so the buffer must have its terminator at an even offset.
std::vector<uint16_t> jis_codes(const unsigned char* jis) {
  std::vector<uint16_t> codes;
  for (int i = 0; jis[i] || jis[i + 1]; i += 2)
    codes.push_back(static_cast<uint16_t>(jis[i] << 8 | jis[i + 1]));
  return codes;
}

TEST(CharCodesTest, ShiftJisAndJisEdgeCases) {
  EXPECT_EQ(sjis_to_jis(0x82A0), 0x2422);  // あ
  // Row 24h is even: 22h + 7Dh = 9Fh, which is 7Fh or more and becomes A0h. The high byte is (3 >>
  // 1) + 81h = 82h.
  EXPECT_EQ(jis_to_sjis(0x2422), 0x82A0);
  EXPECT_EQ(sjis_to_jis(0x889F), 0x3021);  // 亜
  // The last code takes both adjustments: the low byte FBh steps over 7Fh to FCh, and the high
  // byte AFh lies above 9Fh, so 40h is added to give EFh.
  EXPECT_EQ(jis_to_sjis(0x7E7E), 0xEFFC);
  EXPECT_EQ(jis_to_sjis(0x2121), 0x8140);
  // A single byte, or a pair whose high byte is no lead byte, comes back unchanged.
  EXPECT_EQ(sjis_to_jis(0x0041), 0x0041);
  EXPECT_EQ(sjis_to_jis(0x7FFF), 0x7FFF);
  EXPECT_EQ(sjis_to_jis(code_of("漢")), 0x3441);
}

TEST(CharCodesTest, EveryJisCodeRoundTripsThroughShiftJis) {
  // All 94 * 94 = 8836 codes are tried. The ASSERT forms stop at the first bad one, so a broken
  // formula does not print thousands of failures.
  for (int hi = 0x21; hi <= 0x7E; ++hi) {
    for (int lo = 0x21; lo <= 0x7E; ++lo) {
      const auto jis = static_cast<uint16_t>(hi << 8 | lo);
      const uint16_t s = jis_to_sjis(jis);
      // The byte tests are needed beside the round trip, which would also pass if both conversions
      // agreed on a code that is not valid Shift-JIS.
      ASSERT_TRUE(is_sjis_lead(static_cast<uint8_t>(s >> 8))) << std::hex << jis;
      ASSERT_TRUE(is_sjis_trail(static_cast<uint8_t>(s & 0xFF))) << std::hex << jis;
      ASSERT_EQ(sjis_to_jis(s), jis) << std::hex << jis;
    }
  }
}

TEST(CharCodesTest, EveryShiftJisPairRoundTripsThroughJis) {
  for (int hi = 0x81; hi <= 0xFC; ++hi) {
    if (!is_sjis_lead(static_cast<uint8_t>(hi))) continue;
    for (int lo = 0x40; lo <= 0xFC; ++lo) {
      if (!is_sjis_trail(static_cast<uint8_t>(lo))) continue;
      const auto s = static_cast<uint16_t>(hi << 8 | lo);
      const uint16_t jis = sjis_to_jis(s);
      // This holds for the user-defined area too, where the JIS row runs past 7Eh:
      // jis_to_sjis(7F21h) is F040h. The range checks below therefore leave that area out.
      ASSERT_EQ(jis_to_sjis(jis), s) << std::hex << s;
      if (hi <= 0xEF) {  // F0h-FCh is the user-defined area, beyond JIS X 0208
        ASSERT_GE(jis >> 8, 0x21);
        ASSERT_LE(jis >> 8, 0x7E);
        ASSERT_GE(jis & 0xFF, 0x21);
        ASSERT_LE(jis & 0xFF, 0x7E);
      }
    }
  }
}

TEST(CharCodesTest, ConversionsAcceptAnyValue) {
  // Out-of-range codes give some code; the sanitizer build checks that the
  // arithmetic stays defined.
  unsigned sum = 0;
  // The counter is wider than the codes, as a 16-bit one would wrap to 0 and never pass FFFFh.
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    sum += sjis_to_jis(static_cast<uint16_t>(c));
    sum += jis_to_sjis(static_cast<uint16_t>(c));
    sum += fullwidth_to_narrow(static_cast<uint16_t>(c));
  }
  // The sum gives the results a use. It is unsigned, so it may wrap without undefined behaviour.
  EXPECT_NE(sum, 0u);
}

TEST(CharCodesTest, SingleBytesWidenToTheirFullWidthCodes) {
  struct Case {
    uint8_t byte;
    uint16_t wide;
  };
  // Punctuation follows no common offset, so it is listed byte by byte. Two codes appear twice:
  // 8166h for 27h and 60h, and 8140h for 20h and A0h. This is why the way back cannot restore each
  // byte.
  const Case cases[] = {
      {0x20, 0x8140}, {0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8194}, {0x24, 0x8190},
      {0x25, 0x8193}, {0x26, 0x8195}, {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A},
      {0x2A, 0x8196}, {0x2B, 0x817B}, {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144},
      {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181},
      {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5C, 0x818F},
      {0x5D, 0x816E}, {0x5E, 0x814F}, {0x5F, 0x8151}, {0x60, 0x8166}, {0x7B, 0x816F},
      {0x7C, 0x8162}, {0x7D, 0x8170}, {0x7E, 0x8150}, {0x7F, 0x85A1}, {0xA0, 0x8140},
  };
  for (const Case& c : cases)
    EXPECT_EQ(byte_to_fullwidth(c.byte), c.wide) << std::hex << int{c.byte};
  // Digits and letters do run in order, so a base and an offset are enough: '9' gives 8258h, 'Z'
  // 8279h and 'z' 829Ah.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(byte_to_fullwidth(static_cast<uint8_t>('0' + i)), 0x824F + i);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(byte_to_fullwidth(static_cast<uint8_t>('A' + i)), 0x8260 + i);
    EXPECT_EQ(byte_to_fullwidth(static_cast<uint8_t>('a' + i)), 0x8281 + i);
  }
  // Bytes of neither table give the full-width space.
  for (int b = 0; b < 0x100; ++b) {
    // The bytes left over are 00h-1Fh, 80h-9Fh and E0h-FFh. A1h-DFh are compared in the katakana
    // test.
    if ((b >= 0x20 && b <= 0x7F) || (b >= 0xA0 && b <= 0xDF)) continue;
    EXPECT_EQ(byte_to_fullwidth(static_cast<uint8_t>(b)), 0x8140) << std::hex << b;
  }
}

TEST(CharCodesTest, AsciiWidensToTheUnicodeFullWidthForms) {
  // The full-width forms block is ASCII shifted to FF01h, but for the
  // characters Shift-JIS writes differently.
  for (int b = 0x20; b <= 0x7E; ++b) {
    // 'A' is 41h, so it is expected at FF01h + 20h = FF21h. The cases below replace this value
    // where the rule does not hold.
    char32_t expected = 0xFF01 + (b - 0x21);
    switch (b) {
      case 0x20:
        expected = U'　';
        break;
      case 0x22:
        expected = U'”';
        break;
      case 0x27:
      case 0x60:
        expected = U'’';
        break;
      case 0x5C:
        expected = U'￥';
        break;
      case 0x7E:
        expected = U'￣';
        break;
    }
    EXPECT_EQ(text_of(byte_to_fullwidth(static_cast<uint8_t>(b))), utf8_of(expected))
        << std::hex << b;
  }
}

TEST(CharCodesTest, HalfWidthKatakanaWidenInOrder) {
  // These 16 characters are the bytes A1h-B0h in order, and the next 47 are B1h-DFh; together they
  // cover the katakana range. The voiced marks DEh and DFh widen to characters of their own and
  // are not merged with the kana before them.
  EXPECT_EQ(widen_each(sjis("｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰ")), "。「」、・ヲァィゥェォャュョッー");
  EXPECT_EQ(widen_each(sjis("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ")),
            "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロ"
            "ワン゛゜");
  EXPECT_EQ(byte_to_fullwidth(0xA0), 0x8140);
}

TEST(CharCodesTest, NarrowFormsInvertTheWidening) {
  for (int b = 0x20; b <= 0xDF; ++b) {
    // 80h-9Fh widen to the full-width space and would come back as 20h, so they have no inverse to
    // test.
    if (b >= 0x80 && b < 0xA0) continue;
    // ’ serves 27h and 60h, the full-width space 20h and A0h: the first wins.
    const int expected = b == 0x60 ? 0x27 : b == 0xA0 ? 0x20 : b;
    EXPECT_EQ(fullwidth_to_narrow(byte_to_fullwidth(static_cast<uint8_t>(b))), expected)
        << std::hex << b;
  }
}

TEST(CharCodesTest, NarrowFormsOfNamedCharacters) {
  struct Case {
    const char* wide;
    uint16_t narrow;
  };
  // A narrow value of 0 marks a character without a half-width form, whose code must come back
  // unchanged. A value above FFh is a kana byte followed by its mark: が is B6h and DEh.
  const Case cases[] = {
      {"ア", 0xB1},   {"あ", 0xB1},   {"が", 0xB6DE}, {"ガ", 0xB6DE}, {"べ", 0xCDDE},
      {"ベ", 0xCDDE}, {"ヴ", 0xB3DE}, {"ぱ", 0xCADF}, {"ポ", 0xCEDF}, {"’", 0x27},
      {"　", 0x20},   {"０", 0x30},   {"ｚ", 0x7A},   {"￣", 0x7E},   {"を", 0xA6},
      {"っ", 0xAF},   {"ー", 0xB0},   {"゛", 0xDE},   {"～", 0x2D},   {"―", 0x2D},
      {"‐", 0x2D},    {"ゎ", 0},      {"ヶ", 0},      {"漢", 0},      {"①", 0},
  };
  for (const Case& c : cases) {
    const uint16_t code = code_of(c.wide);
    // A character that the platform could not convert to a two-byte code would make the comparison
    // below meaningless.
    ASSERT_GT(code, 0xFF) << c.wide;
    EXPECT_EQ(fullwidth_to_narrow(code), c.narrow ? c.narrow : code) << c.wide;
  }
  EXPECT_EQ(code_of("ヴ"), 0x8394);
  // Given by number, because a UTF-8 literal of this character has no code in the platform's
  // conversion.
  EXPECT_EQ(fullwidth_to_narrow(0x82F2), 0xB3DE);  // ゔ
  EXPECT_EQ(fullwidth_to_narrow(0x8160), 0x2D);
  EXPECT_EQ(fullwidth_to_narrow(0x815C), 0x2D);
  EXPECT_EQ(fullwidth_to_narrow(0x815D), 0x2D);
  EXPECT_EQ(fullwidth_to_narrow(0x85A1), 0x7F);
  EXPECT_EQ(fullwidth_to_narrow(0x41), 0x41);
  EXPECT_EQ(fullwidth_to_narrow(0), 0);
}

// Over every 16-bit value: only the full-width forms of the bytes (95 codes
// for 20h-7Fh, 63 more for A0h-DFh), the 55 hiragana of half-width kana and
// the 55 voiced, semi-voiced and dash codes change, each into a byte or a
// kana byte and its mark.
TEST(CharCodesTest, OnlyFullWidthFormsHaveNarrowForms) {
  int changed = 0;
  for (int code = 0; code <= 0xFFFF; ++code) {
    const uint16_t narrow = fullwidth_to_narrow(static_cast<uint16_t>(code));
    if (narrow == code) continue;
    ++changed;
    ASSERT_GT(code, 0xFF) << std::hex << code;
    // For べ, CDDEh, the high byte CDh is the kana and the low byte DEh the mark. A6h is the first
    // kana byte after the punctuation.
    const int mark = narrow & 0xFF;
    EXPECT_TRUE(narrow <= 0xFF || ((narrow >> 8) >= 0xA6 && (mark == 0xDE || mark == 0xDF)))
        << std::hex << code << " " << narrow;
  }
  // 20h-7Fh are 96 bytes with one code shared, and A0h-DFh are 64 with the space already counted.
  // The kana bytes A6h-DDh without B0h number 55. The last 55 are 20 voiced and 5 semi-voiced kana
  // in both scripts, ヴ and ゔ, and three dashes.
  EXPECT_EQ(changed, 95 + 63 + 55 + 55);
}

// Every hiragana and katakana of Shift-JIS: plain kana give their half-width
// katakana, voiced and semi-voiced kana the plain one and ﾞ or ﾟ, kana that
// half-width katakana lack stay as they are.
TEST(CharCodesTest, EveryKanaHasItsNarrowForm) {
  const std::u32string voiced_bases = U"かきくけこさしすせそたちつてとはひふへほ";
  const std::u32string semi_voiced_bases = U"はひふへほ";
  const std::u32string without_narrow = U"ゎゐゑヮヰヱヵヶ";
  // Finds the half-width byte by searching the widening table backwards, so the expected values do
  // not come from fullwidth_to_narrow itself. Hiragana is first moved to katakana, 60h higher in
  // Unicode. B0h is left out, being the long vowel mark and no kana; 0 means not found.
  const auto narrow_of_plain = [](char32_t kana) -> uint16_t {
    const char32_t katakana = kana < 0x30A0 ? kana + 0x60 : kana;
    for (int b = 0xA6; b <= 0xDD; ++b) {
      if (b != 0xB0 && byte_to_fullwidth(static_cast<uint8_t>(b)) == code_of(katakana))
        return static_cast<uint16_t>(b);
    }
    return 0;
  };
  const uint16_t geta = code_of("〓");  // what a character without a code becomes
  int checked = 0;
  for (char32_t start : {U'ぁ', U'ァ'}) {
    for (char32_t cp = start; cp <= start + 0x55; ++cp) {  // ぁ-ゔ, ァ-ヶ
      const uint16_t code = code_of(cp);
      if (code == geta) continue;  // ゔ ゕ ゖ have no code in CP932; ゔ is tested above
      // One hiragana form lets the lists of voiced and semi-voiced bases serve both scripts.
      const char32_t hira = cp < 0x30A0 ? cp : cp - 0x60;
      uint16_t expected;
      // In Unicode a voiced kana directly follows its plain one, and a semi-voiced one comes two
      // after it: は is 306Fh, ば 3070h, ぱ 3071h.
      if (voiced_bases.find(hira - 1) != std::u32string::npos) {
        expected = static_cast<uint16_t>(narrow_of_plain(hira - 1) << 8 | 0xDE);
      } else if (semi_voiced_bases.find(hira - 2) != std::u32string::npos) {
        expected = static_cast<uint16_t>(narrow_of_plain(hira - 2) << 8 | 0xDF);
      } else if (hira == U'ゔ') {
        // ゔ needs a case of its own, as it does not stand next to う. The result is B3DEh.
        expected = static_cast<uint16_t>(narrow_of_plain(U'う') << 8 | 0xDE);
      } else if (without_narrow.find(cp) != std::u32string::npos) {
        expected = code;
      } else {
        expected = narrow_of_plain(cp);
        // A kana found by no branch above must have a half-width byte; a 0 here means that the
        // lists are incomplete.
        ASSERT_NE(expected, 0) << utf8_of(cp);
      }
      EXPECT_EQ(fullwidth_to_narrow(code), expected) << utf8_of(cp);
      ++checked;
    }
  }
  // 86 code points per script, less the three hiragana skipped. The count shows that the skip did
  // not hide others.
  EXPECT_EQ(checked, 83 + 86);
}

TEST(CharCodesTest, LineToJisWidensEachCharacter) {
  struct Case {
    std::string text;  // Shift-JIS
    std::vector<uint16_t> jis;
  };
  // In "\x88 A" the space cannot be a trail byte, so 88h becomes a space alone and the real space
  // is then converted by itself. 7Fh is no trail byte either and keeps its own wide form.
  const Case cases[] = {
      {"Ab1", {0x2341, 0x2362, 0x2331}},
      {sjis("ｶﾞ"), {0x252B, 0x212B}},
      {sjis("漢字"), {0x3441, 0x3B7A}},
      {"*+@ =:", {0x2176, 0x215C, 0x2177, 0x2121, 0x2161, 0x2127}},
      {concat({"~", sjis("～")}), {0x2131, 0x2141}},
      {"", {}},
      {"\t\x80\xFD", {0x2121, 0x2121, 0x2121}},
      // A lead byte at the end or before a non-trail byte is a full-width space.
      {"A\x88", {0x2341, 0x2121}},
      {"\x88 A", {0x2121, 0x2121, 0x2341}},
      {"\x88\x7F", {0x2121, sjis_to_jis(0x85A1)}},
      {"\x88\n\x88\x9F", {0x2121, 0x2121, 0x3021}},
  };
  for (const Case& c : cases) {
    unsigned char jis[162];
    // The marker is not zero, so the terminator that jis_codes looks for must come from
    // line_to_jis.
    std::memset(jis, 0xAA, sizeof jis);
    EXPECT_EQ(line_to_jis(jis, c.text.c_str()), jis);
    EXPECT_EQ(jis_codes(jis), c.jis) << c.text;
  }
}

TEST(CharCodesTest, LineToJisCutsLongInputAt160Bytes) {
  // The second text puts the two-byte character in place 80, at bytes 79 and 80: the cut counts
  // characters, so it is kept whole. The third is one character too long.
  const std::string kanji = sjis("漢");
  std::string texts[] = {std::string(200, 'a'), std::string(79, 'a') + kanji + "bc",
                         std::string(81, 'a')};
  for (std::string& text : texts) {
    unsigned char jis[170];
    std::memset(jis, 0xAA, sizeof jis);
    line_to_jis(jis, text.c_str());
    const std::vector<uint16_t> codes = jis_codes(jis);
    ASSERT_EQ(codes.size(), 80u);
    EXPECT_EQ(codes.back(), text[79] == 'a' ? 0x2361 : 0x3441);
    EXPECT_EQ(jis[160], 0);
    EXPECT_EQ(jis[161], 0);
    // The eight bytes past the 162 of a JIS string must keep the marker.
    for (size_t i = 162; i < sizeof jis; ++i) EXPECT_EQ(jis[i], 0xAA);
  }
}

TEST(CharCodesTest, JisToSjisStringStopsAtEndAndOutOfRangeCodes) {
  struct Case {
    std::vector<uint8_t> jis;
    int limit;
    std::string expected;  // UTF-8
  };
  // A limit of 3 leaves no room for a second pair, and a zero or negative limit gives an empty
  // string. The codes 2120h, 8021h, A121h and 0041h each stop the walk, and the valid code after
  // them is not converted.
  const Case cases[] = {
      {{0x24, 0x22, 0x34, 0x41, 0, 0}, 160, "あ漢"},
      {{0x24, 0x22, 0x34, 0x41, 0x24, 0x22}, 4, "あ漢"},
      {{0x24, 0x22, 0x34, 0x41, 0x24, 0x22}, 3, "あ"},
      {{0x24, 0x22}, 0, ""},
      {{0x24, 0x22}, -5, ""},
      {{0x24, 0x22, 0x21, 0x20, 0x24, 0x22}, 6, "あ"},
      {{0x24, 0x22, 0x80, 0x21, 0x24, 0x22}, 6, "あ"},
      {{0x24, 0x22, 0xA1, 0x21, 0x24, 0x22}, 6, "あ"},
      {{0x00, 0x41, 0x24, 0x22}, 4, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 0x55, sizeof out);
    jis_to_sjis_string(out, c.jis.data(), c.limit);
    EXPECT_EQ(platform::sjis_to_utf8(out), c.expected);
    const size_t len = std::strlen(out);
    // strlen finds the first zero byte; the second one must follow it.
    EXPECT_EQ(out[len + 1], 0);
    // Never more than limit + 2 bytes.
    for (size_t i = static_cast<size_t>(std::max(c.limit, 0)) + 2; i < sizeof out; ++i)
      EXPECT_EQ(out[i], 0x55);
  }
}

TEST(CharCodesTest, JisToSjisStringWritesAtMostLimitPlusTwoBytes) {
  unsigned char jis[200];
  // All 100 codes are valid and there is no terminator, so the limit alone can end the walk.
  for (int i = 0; i < 200; i += 2) {
    jis[i] = 0x30;
    jis[i + 1] = 0x21;
  }
  for (int limit : {30, 31, 160, 161}) {
    char out[200];
    std::memset(out, 0x55, sizeof out);
    jis_to_sjis_string(out, jis, limit);
    // An odd limit is rounded down to whole characters: 31 gives 30 bytes of text, and the
    // terminator ends at byte 32.
    const int written = limit / 2 * 2;
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(written));
    EXPECT_EQ(out[written + 1], 0);
    for (int i = written + 2; i < 200; ++i) ASSERT_EQ(out[i], 0x55) << limit;
  }
}

TEST(CharCodesTest, PrintJisWritesTheShiftJisBytesOnly) {
  // The third code, 2120h, is out of range, so a limit of 160 still prints two characters. The
  // call with limit 2 adds one and the call with 0 none; no newline comes between them.
  const unsigned char jis[] = {0x24, 0x22, 0x34, 0x41, 0x21, 0x20, 0x24, 0x22, 0, 0};
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  print_jis(jis, 160);
  print_jis(jis, 2);
  print_jis(jis, 0);
  platform::out_flush();
  platform::end_capture();
  EXPECT_EQ(captured.out, sjis("あ漢あ"));
}

}  // namespace
}  // namespace dic
