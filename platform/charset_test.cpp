#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/utf8.h"
#include "platform/process.h"
#include "tests/concat.h"

namespace platform {
namespace {

using testing_support::concat;

// Chooses the user's charset for one test.
void use_charset(const char* name) {
  env_set("DICCHARSET", name);
  charset_reset();
}

std::string pair(uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

const std::string kGetaUtf8 = "〓";

TEST(CharsetChoice, FollowsDiccharsetThenLocale) {
  struct Case {
    const char* diccharset;
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* expected;
    bool sjis;
  } cases[] = {
      {"CP932", nullptr, nullptr, "ja_JP.UTF-8", "CP932", true},
      {"SHIFT_JIS", nullptr, nullptr, nullptr, "CP932", true},
      {"sjis", nullptr, nullptr, nullptr, "CP932", true},
      {"MS_KANJI", nullptr, nullptr, nullptr, "CP932", true},
      {"Windows-31J", nullptr, nullptr, nullptr, "CP932", true},
      {"euc-jp", "C.UTF-8", nullptr, nullptr, "EUC-JP-MS", false},
      {"EUC-JP-MS", nullptr, nullptr, nullptr, "EUC-JP-MS", false},
      {"utf8", nullptr, nullptr, nullptr, "UTF-8", false},
      {"", "ja_JP.eucJP", nullptr, nullptr, "EUC-JP-MS", false},
      {nullptr, "ja_JP.eucJP@modifier", nullptr, nullptr, "EUC-JP-MS", false},
      {nullptr, nullptr, "ja_JP.SJIS", "en_US.UTF-8", "CP932", true},
      {nullptr, "", "", "ja_JP.eucJP", "EUC-JP-MS", false},
      {nullptr, "en_US.UTF-8", "ja_JP.SJIS", nullptr, "UTF-8", false},
      {nullptr, "C", nullptr, "ja_JP.eucJP", "UTF-8", false},
      {nullptr, "POSIX", nullptr, nullptr, "UTF-8", false},
      {nullptr, nullptr, nullptr, nullptr, "UTF-8", false},
      // A charset iconv lacks: UTF-8, not the locale's (the user named one).
      {"no-such-charset", nullptr, nullptr, "ja_JP.eucJP", "UTF-8", false},
      {nullptr, "xx_YY.no-such-charset", nullptr, nullptr, "UTF-8", false},
  };
  for (const Case& c : cases) {
    env_set("DICCHARSET", c.diccharset);
    env_set("LC_ALL", c.lc_all);
    env_set("LC_CTYPE", c.lc_ctype);
    env_set("LANG", c.lang);
    charset_reset();
    SCOPED_TRACE(std::string(c.diccharset ? c.diccharset : "-") + " " +
                 (c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") + " " +
                 (c.lang ? c.lang : "-"));
    EXPECT_EQ(user_charset(), c.expected);
    EXPECT_EQ(user_charset_is_sjis(), c.sjis);
  }
}

TEST(CharsetSjis, BytesPassUnchanged) {
  use_charset("CP932");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  all += "\x82\xA0\xEB\x40\xF0\x40\x81";  // a character, book gaiji, user area, lone lead
  EXPECT_EQ(sjis_to_user(all), all);
  EXPECT_EQ(user_to_sjis(all), all);
  SjisStreamEncoder encoder;
  std::string out;
  for (char c : all) encoder.put(std::string_view(&c, 1), out);
  encoder.finish(out);
  EXPECT_EQ(out, all);
}

// Every code of the JIS X 0208 rows (1-8 and 16-84) converts to Unicode and
// back to itself; NEC row 13 and the IBM extensions convert back to a code
// with the same character.
TEST(CharsetRoundTrip, WholeJisRows) {
  int defined = 0;
  auto for_each_pair = [](uint16_t first, uint16_t last, auto&& f) {
    for (unsigned code = first; code <= last; ++code) {
      unsigned trail = code & 0xFF;
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
      f(static_cast<uint16_t>(code));
    }
  };
  auto check_identity = [&](uint16_t code) {
    std::string utf8 = sjis_to_utf8(pair(code));
    if (utf8 == kGetaUtf8 && code != 0x81AC) return;  // an unassigned position
    ++defined;
    EXPECT_TRUE(codec::is_valid_utf8(utf8));
    EXPECT_EQ(utf8_to_sjis(utf8), pair(code)) << std::hex << code;
  };
  for_each_pair(0x8140, 0x84BE, check_identity);  // rows 1-8
  for_each_pair(0x889F, 0x9FFC, check_identity);  // rows 16-62
  for_each_pair(0xE040, 0xEAA4, check_identity);  // rows 63-84
  EXPECT_EQ(defined, 6879);                       // every character of JIS X 0208

  int extensions = 0;
  auto check_character = [&](uint16_t code) {
    std::string utf8 = sjis_to_utf8(pair(code));
    if (utf8 == kGetaUtf8) return;
    ++extensions;
    EXPECT_EQ(sjis_to_utf8(utf8_to_sjis(utf8)), utf8) << std::hex << code;
  };
  for_each_pair(0x8740, 0x879C, check_character);  // NEC row 13
  for_each_pair(0xFA40, 0xFC4B, check_character);  // IBM extensions
  EXPECT_EQ(extensions, 83 + 388);
  EXPECT_EQ(utf8_to_sjis("①"), pair(0x8740));
  EXPECT_EQ(utf8_to_sjis("∵"), pair(0x81E6));  // also 8799h and FA5Bh
}

TEST(CharsetRoundTrip, SingleBytes) {
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_EQ(sjis_to_utf8(ascii), ascii);
  EXPECT_EQ(utf8_to_sjis(ascii), ascii);
  EXPECT_EQ(sjis_to_utf8("\xB1\xDF\xA1"), "ｱﾟ｡");
  EXPECT_EQ(utf8_to_sjis("ｱﾟ｡"), "\xB1\xDF\xA1");
}

TEST(CharsetGeta, CodesWithoutCharacters) {
  struct Case {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {pair(0xEB40), kGetaUtf8},          // first book-gaiji code
      {pair(0xF4CC), kGetaUtf8},          // last book-gaiji code
      {pair(0xED40), kGetaUtf8},          // a CP932 character inside that range
      {pair(0xF040), kGetaUtf8},          // user-defined area, nothing assigned
      {pair(0xF9FC), kGetaUtf8},          // user-defined area, nothing assigned
      {pair(0x8540), kGetaUtf8},          // unassigned row 9
      {pair(0xEAA5), kGetaUtf8},          // beyond row 84
      {"a\x82", "a"},                     // lone lead byte at the end is dropped
      {"\x82 a", kGetaUtf8 + " a"},       // lead byte without a trail byte
      {"\x82\x7F", kGetaUtf8 + "\x7F"},   // 7Fh is never a trail byte
      {"\x80\xA0\xFD\xFE\xFF", "?????"},  // bytes with no character
      {pair(0xF4CD), kGetaUtf8},          // user-defined area just past the book gaiji
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sjis_to_utf8(c.sjis), c.utf8) << testing::PrintToString(c.sjis);
  }
  use_charset("UTF-8");
  EXPECT_EQ(sjis_to_user(pair(0xEB40)), kGetaUtf8);
  // Characters that Shift-JIS lacks, and bytes that are not UTF-8, become 〓.
  EXPECT_EQ(utf8_to_sjis("a😀b"), concat({"a", pair(0x81AC), "b"}));
  EXPECT_EQ(utf8_to_sjis("\xE3\x81"), pair(0x81AC) + pair(0x81AC));
  EXPECT_EQ(utf8_to_sjis("\xEE\x80\x80"),
            pair(0x81AC));  // private use never lands in the user area
  EXPECT_EQ(user_to_sjis("漢字\xFF"), "\x8A\xBF\x8E\x9A" + pair(0x81AC));
}

TEST(CharsetEucJp, OutputAndInput) {
  use_charset("EUC-JP");
  // EUC-JP is read and written as its Microsoft variant, which has NEC row 13.
  ASSERT_EQ(user_charset(), "EUC-JP-MS");
  // 漢 (8ABFh), ア, half-width ｱ, ①, book gaiji.
  std::string sjis = "\x8A\xBF\x83\x41\xB1" + pair(0x8740) + pair(0xEB40) + "x";
  EXPECT_EQ(sjis_to_user(sjis),
            "\xB4\xC1\xA5\xA2\x8E\xB1\xAD\xA1\xA2\xAE"
            "x");
  // The reference marks ① to ⑳ (8740h-8753h) all show, as ADA1h-ADB4h.
  for (int k = 0; k < 20; ++k) {
    const std::string euc = {'\xAD', static_cast<char>(0xA1 + k)};
    EXPECT_EQ(sjis_to_user(pair(static_cast<uint16_t>(0x8740 + k))), euc) << k;
    EXPECT_EQ(user_to_sjis(euc), pair(static_cast<uint16_t>(0x8740 + k))) << k;
  }
  // The wave dash that CP932 reads as U+FF5E (8160h) survives too.
  EXPECT_EQ(sjis_to_user(pair(0x8160)), "\xA1\xC1");
  EXPECT_EQ(user_to_sjis("\xB4\xC1\xA5\xA2\x8E\xB1x"), "\x8A\xBF\x83\x41\xB1x");
  // A byte that is not EUC-JP becomes 〓.
  EXPECT_EQ(user_to_sjis("a\xFF"
                         "b"),
            concat({"a", pair(0x81AC), "b"}));
}

TEST(CharsetUserDefined, CodesAreGivenOnceAndShowAsTheCharacter) {
  uint16_t first = assign_user_defined_code(U'𠮟');
  EXPECT_EQ(first, 0xF540);
  EXPECT_EQ(assign_user_defined_code(U'𠮟'), 0xF540);
  EXPECT_EQ(assign_user_defined_code(U'😀'), 0xF541);
  EXPECT_EQ(assign_user_defined_code(U'あ'), 0x82A0);  // has a form already
  EXPECT_EQ(assign_user_defined_code(U'A'), 0);
  EXPECT_EQ(assign_user_defined_code(0xD800), 0);
  // A C1 control (CSI, NEL) would turn back into one on the way out, where
  // EUC-JP writes it as a single byte that the terminal acts on.
  for (char32_t c1 : {0x80, 0x85, 0x9B, 0x9F}) EXPECT_EQ(assign_user_defined_code(c1), 0);
  EXPECT_EQ(utf8_to_sjis("\xC2\x9B"
                         "2J",
                         true),
            pair(0x81AC) + "2J");

  EXPECT_EQ(sjis_to_utf8(pair(0xF540) + pair(0xF541)), "𠮟😀");
  EXPECT_EQ(utf8_to_sjis("𠮟x", true), pair(0xF540) + "x");
  EXPECT_EQ(utf8_to_sjis("𠮟x"), pair(0x81AC) + "x");
  EXPECT_EQ(utf8_to_sjis("🍣", true), pair(0xF542));
  use_charset("UTF-8");
  EXPECT_EQ(sjis_to_user(pair(0xF542)), "🍣");
  use_charset("EUC-JP");
  EXPECT_EQ(sjis_to_user(pair(0xF540) + "a"),
            "\xA2\xAE"
            "a");  // EUC-JP lacks it
  // A Shift-JIS user keeps every byte, except the codes given out here,
  // which stand for characters Shift-JIS lacks.
  use_charset("CP932");
  EXPECT_EQ(sjis_to_user(pair(0xF540) + pair(0xF640) + "a"), pair(0x81AC) + pair(0xF640) + "a");
  SjisStreamEncoder encoder;
  std::string out;
  encoder.put("\xF5", out);
  encoder.put(
      "\x40"
      "b",
      out);
  EXPECT_EQ(out, pair(0x81AC) + "b");
}

TEST(CharsetUserDefined, AreaRunsFromF540ToF9FC) {
  std::vector<uint16_t> codes;
  for (char32_t ch = 0x1F000;; ++ch) {
    uint16_t code = assign_user_defined_code(ch);
    if (code == 0) break;
    codes.push_back(code);
  }
  // In a fresh process (as ctest runs each test) the whole area is free.
  ASSERT_EQ(codes.size(), 5u * 188u);
  EXPECT_EQ(codes.front(), 0xF540);
  EXPECT_EQ(codes.back(), 0xF9FC);
  for (size_t i = 1; i < codes.size(); ++i) {
    unsigned trail = codes[i] & 0xFF;
    EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F);
    EXPECT_GT(codes[i], codes[i - 1]);
  }
  // A character already given a code still gets it when the area is full.
  EXPECT_EQ(assign_user_defined_code(0x1F000), 0xF540);
  EXPECT_EQ(sjis_to_utf8(pair(0xF9FC)), "\xF0\x9F\x8E\xAB");  // U+1F3AB, the 940th
}

TEST(CharsetStream, PairsSplitAcrossCalls) {
  use_charset("UTF-8");
  const std::string sjis =
      "A\x82\xA0\x8A\xBF"
      "b\xB1\x82";  // A あ 漢 b ｱ, then a lone lead
  // Every way of cutting the bytes in two gives the same text.
  for (size_t cut = 0; cut <= sjis.size(); ++cut) {
    SjisStreamEncoder encoder;
    std::string out;
    encoder.put(std::string_view(sjis).substr(0, cut), out);
    encoder.put(std::string_view(sjis).substr(cut), out);
    EXPECT_EQ(out, "Aあ漢bｱ") << cut;
    encoder.finish(out);
    EXPECT_EQ(out, "Aあ漢bｱ" + kGetaUtf8) << cut;
  }
  // One byte at a time: a complete character comes out at once, a lead byte
  // waits for its trail byte.
  SjisStreamEncoder encoder;
  std::string out;
  encoder.put("\x82", out);
  EXPECT_EQ(out, "");
  encoder.put("\xA0", out);
  EXPECT_EQ(out, "あ");
  encoder.put("\x82", out);
  encoder.put("\n", out);  // not a trail byte: the lead shows as 〓
  EXPECT_EQ(out, "あ〓\n");
  encoder.finish(out);
  EXPECT_EQ(out, "あ〓\n");
}

}  // namespace
}  // namespace platform
