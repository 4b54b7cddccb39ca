#include "authoring/yomitan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace authoring {
namespace {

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

TEST(YomitanIndex, LanguagesFromTheBookOrTheOptions) {
  struct Case {
    const char* copyright;
    YomitanOptions options;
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
