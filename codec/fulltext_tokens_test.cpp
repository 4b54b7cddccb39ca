#include "codec/fulltext_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace codec {
namespace {

TEST(FulltextTokens, FoldsAndSplits) {
  struct Case {
    std::string text;
    std::string tokens;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\n", ""},
      {"水を飲む", "水 を 飲 む "},
      {"ミズ", "み ず "},                        // katakana as hiragana
      {"ｶﾞｯｺｳ", "が っ こ う "},                 // half-width, the voiced mark joined
      {"ﾊﾟﾝ ｳﾞ", "ぱ ん ゔ "},                   // semi-voiced; ウ and the mark
      {"ｱﾞ", "あ ゛ "},                          // a mark that does not join
      {"Drinking WATER", "drinking water "},     // case-folded words
      {"ＷＡＴＥＲ１２", "water12 "},            // full-width Latin and digits
      {"(n) water, H2O", "( n ) water , h2o "},  // each sign its own token
      {"shōchū ŌSAKA Ÿ", "shōchū ōsaka ÿ "},     // Latin letters beyond ASCII
      {"〜に関する", "~ に 関 す る "},
      {"日本\xE3\x80\x80語", "日 本 語 "},  // the ideographic space separates
      {"ab\xFF"
       "cd",
       "ab cd "},           // an invalid byte separates
      {"x\xE3\x81", "x "},  // a character cut short
      {"a\x01"
       "b",
       "a b "},
      {"[A121]", "[ a121 ] "},
      {"〜～−－", "~ ~ - - "},  // the two forms of one JIS character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fulltext_token_string(c.text), c.tokens) << testing::PrintToString(c.text);
  }
}

TEST(FulltextTokens, OffsetsCoverTheTokensText) {
  struct Token {
    std::string token;
    size_t start, end;
  };
  std::vector<Token> got;
  const std::string text = " ｶﾞ水 Water!";
  fulltext_tokens(
      text,
      [](void* context, std::string_view token, size_t start, size_t end) {
        static_cast<std::vector<Token>*>(context)->push_back({std::string(token), start, end});
        return 0;
      },
      &got);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].token, "が");
  EXPECT_EQ(text.substr(got[0].start, got[0].end - got[0].start), "ｶﾞ");
  EXPECT_EQ(text.substr(got[1].start, got[1].end - got[1].start), "水");
  EXPECT_EQ(got[2].token, "water");
  EXPECT_EQ(text.substr(got[2].start, got[2].end - got[2].start), "Water");
  EXPECT_EQ(text.substr(got[3].start, got[3].end - got[3].start), "!");
}

TEST(FulltextTokens, TheSinkStopsTheWalk) {
  int seen = 0;
  const int rc = fulltext_tokens(
      "a b c d",
      [](void* context, std::string_view, size_t, size_t) {
        return ++*static_cast<int*>(context) == 2 ? 7 : 0;
      },
      &seen);
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace codec
