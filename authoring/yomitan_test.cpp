/*
 * Checks the builders behind the Yomitan export on literal input, with no book opened and no zip
 * written. Rules, quoting, kanji rows and the index are compared as whole strings, so a change in
 * the order or spacing of the JSON shows up here. The glossary is instead walked item by item, and
 * the picture is checked by its signature and header bytes. The kanji test feeds what kanji_row
 * read into kanji_row_json, so one expected string covers both. The cases share no state.
 */
#include "authoring/yomitan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace authoring {
namespace {

// The order of the result is fixed and not that of the text: v5r-i, v1-s and adj-i on successive
// lines give "v1 v5 adj-i". A suffix can fold into its class, as v5r-i does into v5, but vs-c
// gives nothing while vs-s and vs-i give vs. A group that never closes, "(v1", counts for nothing.
TEST(YomitanRules, EdictCodesGiveTheWordClassesOnceInOrder) {
  struct Case {
    std::vector<std::string> lines;
    const char* rules;
  };
  const Case cases[] = {
      {{"かう【買う】", "(v5u,vt) to buy"}, "v5"},
      {{"たべる【食べる】", "(v1,vt) to eat"}, "v1"},
      {{"くる【来る】", "(vk,vi) to come"}, "vk"},
      {{"べんきょう【勉強】", "(n,vs) study"}, "vs"},
      {{"かんずる【感ずる】", "(vz,vt) to feel"}, "vz"},
      {{"たかい【高い】", "(adj-i) (1) high"}, "adj-i"},
      {{"いい", "(adj-ix) good"}, "adj-i"},
      // Every v5 and v1 form; codes of several lines and groups.
      {{"ある", "(v5r-i,vi) to be", "(v1-s) to give", "(adj-i) x"}, "v1 v5 adj-i"},
      {{"x", "(vs-s) to do", "(vs-i) to do"}, "vs"},
      // Not word classes: a noun, a gloss in parentheses, a code inside a word.
      {{"みず【水】", "(n) water"}, ""},
      {{"x", "(v5 is not here) (adj) (vs-c) (v) (adj-na)"}, ""},
      {{"x", "(esp. v1)", "(v1"}, ""},
      {{}, ""},
  };
  // One case has no lines, and back() on an empty vector is undefined, so the failure message
  // tests for that first.
  for (const Case& c : cases)
    EXPECT_EQ(yomitan_rules(c.lines), c.rules) << (c.lines.empty() ? "" : c.lines.back());
}

TEST(JsonQuote, EscapesWhatJsonRequires) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"水", "\"水\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_quote(c.text), c.json) << c.text;
}

TEST(YomitanGlossary, LinksAndGlyphsInTheOrderOfTheText) {
  // Both prefixes stop after the width, the value that tells a wide glyph (1) from a narrow one
  // (0.5); attributes after it are not compared.
  const std::string img_a = "{\"tag\":\"img\",\"path\":\"a.png\",\"width\":1,";
  const std::string img_h = "{\"tag\":\"img\",\"path\":\"h.png\",\"width\":0.5,";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> links;
    // Offsets count UTF-8 bytes, not characters: in "see ①, 〓x" the text "see " takes 4, ① 3 and
    // ", " 2, which puts 〓 at 9.
    std::vector<GlossaryImage> images;
    std::vector<std::string> items;  // each item's start
  };
  const Case cases[] = {
      {"text alone", {"みず", "water"}, {}, {}, {"\"みず\"", "{\"tag\":\"br\"}", "\"water\""}},
      {"a glyph between a link and text",
       {"see ①, 〓x"},
       {"水"},
       {{0, 9, "a.png", false}},
       {"\"see \"", "{\"tag\":\"a\",\"href\":\"?query=%E6%B0%B4\"", "\", \"", img_a, "\"x\""}},
      {"a glyph before the link, a narrow one on the next line",
       {"〓①", "a〓"},
       {""},
       {{0, 0, "a.png", false}, {1, 1, "h.png", true}},
       {img_a, "\"①\"", "{\"tag\":\"br\"}", "\"a\"", img_h}},
      // Where the stand-in is not, the image is left out; the text stays.
      {"no stand-in there", {"ab〓"}, {}, {{0, 1, "a.png", false}}, {"\"ab〓\""}},
      {"an empty line", {""}, {}, {}, {"\"\""}},
  };
  for (const Case& c : cases) {
    const std::string json = yomitan_glossary(c.lines, c.links, c.images);
    const std::string head = "[{\"type\":\"structured-content\",\"content\":[";
    // Fatal on a mismatch, because the walk below starts at head.size() and means nothing unless
    // the head is there.
    ASSERT_EQ(json.rfind(head, 0), 0u) << c.name;
    size_t at = head.size();
    for (const std::string& item : c.items) {
      EXPECT_EQ(json.compare(at, item.size(), item), 0)
          << c.name << ": " << item << " at " << at << " of " << json;
      // On to the next item: past this one's closing brace or quote.
      size_t depth = 0, end = at;
      bool quoted = false;
      // Finds the end of one item, a bare string or an object with others nested in it. Braces
      // inside strings must not count, hence the quoted flag, and an escaped character is stepped
      // over so that \" does not end a string.
      for (; end < json.size(); ++end) {
        const char ch = json[end];
        if (quoted) {
          if (ch == '\\')
            ++end;
          else if (ch == '"')
            quoted = false;
        } else if (ch == '"') {
          quoted = true;
        } else if (ch == '{') {
          ++depth;
        } else if (ch == '}') {
          --depth;
        }
        // Tested after the byte has been counted, so end rests on the closing quote or brace
        // itself.
        if (!quoted && depth == 0) break;
      }
      at = end + 2;  // the item's last byte and the comma
    }
    // Proves that no item follows the expected ones. For the empty line the head takes 41 bytes
    // and the item "" ends at 42, so at is 44; the JSON is 46 bytes long, and both sides give 43.
    EXPECT_EQ(at - 1, json.size() - 3) << c.name << ": " << json;  // then "]}]"
  }
}

TEST(GaijiPng, TheGlyphsDotsOpaqueTheRestTransparent) {
  // A wide glyph is 16 rows of two bytes, a narrow one 16 rows of one. The high bit is the
  // leftmost dot.
  std::vector<uint8_t> wide(32, 0), narrow(16, 0xFF);
  wide[0] = 0x80;  // the top left dot
  std::string png;
  ASSERT_TRUE(gaiji_png(wide, false, png));
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  // IHDR: 16 x 16, 8 bits, grey and alpha.
  EXPECT_EQ(png.substr(16, 10), std::string("\0\0\0\x10\0\0\0\x10\x08\x04", 10));
  ASSERT_TRUE(gaiji_png(narrow, true, png));
  // Offset 16 skips the 8-byte signature and the chunk's length and type, 4 bytes each. The
  // explicit length 10 is needed because the literal starts with a NUL, which would otherwise end
  // the string at once.
  EXPECT_EQ(png.substr(16, 10), std::string("\0\0\0\x08\0\0\0\x10\x08\x04", 10));
  // The size has to agree with the flag: 16 bytes make a full narrow glyph but only half a wide
  // one.
  EXPECT_FALSE(gaiji_png(narrow, false, png));
  EXPECT_FALSE(gaiji_png(std::vector<uint8_t>(31), false, png));
}

// Readings come from the labelled lines, rejoined with spaces, while nanori keeps its 、. The grade
// sets the tags: 小学６年 gives "6" with "jouyou kyouiku", 中学以上（常用漢字） gives "8" with jouyou alone. An
// entry without a four-digit JIS code is refused.
TEST(KanjiRow, TheEntriesOfKanjidicBooksAndNoOthers) {
  struct Case {
    std::vector<std::string> lines;
    const char* json;  // "" for no kanji entry
  };
  const Case cases[] = {
      {{"亜　ア、つ.ぐ", "音読み：ア", "訓読み：つ.ぐ", "名乗り：や、つぎ、つぐ",
        "意味：Asia; rank next; come after; -ous",
        "画数：7　学年：中学以上（常用漢字）　頻度：1509位", "部首：1　JIS 3021　Unicode U+4E9C"},
       "[\"亜\",\"ア\",\"つ.ぐ\",\"jouyou\",[\"Asia\",\"rank next\",\"come after\",\"-ous\"],"
       "{\"nanori\":\"や、つぎ、つぐ\",\"strokes\":\"7\",\"grade\":\"8\",\"freq\":\"1509\","
       "\"radical\":\"1\",\"jis208\":\"3021\",\"ucs\":\"4E9C\"}]"},
      // Without readings, meanings or figures but the code; several readings.
      {{"咳", "JIS 3331"}, "[\"咳\",\"\",\"\",\"\",[],{\"jis208\":\"3331\"}]"},
      {{"宇　ウ", "音読み：ウ、ユ", "画数：6　学年：小学６年", "JIS 3127"},
       "[\"宇\",\"ウ ユ\",\"\",\"jouyou kyouiku\",[],{\"strokes\":\"6\",\"grade\":\"6\","
       "\"jis208\":\"3127\"}]"},
      // Not kanji entries: EDICT's, no code, an unknown line or grade, a
      // heading of two characters or one unmapped gaiji.
      {{"みず【水】", "(n) water"}, ""},
      {{"水　スイ", "音読み：スイ"}, ""},
      {{"水　スイ", "音読み：スイ", "JIS 3F65", "(n) water"}, ""},
      {{"水　スイ", "学年：大学", "JIS 3F65"}, ""},
      {{"水水", "JIS 3F65"}, ""},
      {{"〓　スイ", "JIS 3F65"}, ""},
      {{"a", "JIS 3F65"}, ""},
      {{"水", "JIS 3F6"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    KanjiRow row;
    const bool is_kanji = kanji_row(c.lines, row);
    EXPECT_EQ(is_kanji, c.json[0] != 0) << (c.lines.empty() ? "" : c.lines[0]);
    // The row is compared only after a true result; what a refused entry leaves in it is not part
    // of the test.
    if (is_kanji) {
      EXPECT_EQ(kanji_row_json(row), c.json);
    }
  }
}

// An option overrides one language and leaves the other to the book: "de" with an EDRDG notice
// still gets "ja" as its source. With any other notice and no options, neither key is written.
TEST(YomitanIndex, LanguagesFromTheBookOrTheOptions) {
  struct Case {
    const char* copyright;
    YomitanOptions options;
    // Begins with its own comma, or is just the closing brace, since it is appended directly to
    // the fixed head.
    const char* tail;  // what follows "sequenced":true
  };
  const Case cases[] = {
      {"", {}, "}"},
      {"Copyright Electronic Dictionary Research & Development Group - 2021",
       {},
       ",\"attribution\":\"Copyright Electronic Dictionary Research & Development Group - "
       "2021\",\"sourceLanguage\":\"ja\",\"targetLanguage\":\"en\"}"},
      {"(C) EDRDG",
       {"", "de"},
       ",\"attribution\":\"(C) EDRDG\",\"sourceLanguage\":\"ja\",\"targetLanguage\":\"de\"}"},
      {"Copyright (C) 2024 the dic developers.",
       {},
       ",\"attribution\":\"Copyright (C) 2024 the dic developers.\"}"},
      {"", {"ja", ""}, ",\"sourceLanguage\":\"ja\"}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        yomitan_index("T", c.copyright, c.options),
        std::string("{\"title\":\"T\",\"revision\":\"1\",\"format\":3,\"sequenced\":true") + c.tail)
        << c.copyright;
  // Yomitan needs a title.
  EXPECT_EQ(yomitan_index("", "", {}).rfind("{\"title\":\"dicbook export\",", 0), 0u);
}

}  // namespace
}  // namespace authoring
