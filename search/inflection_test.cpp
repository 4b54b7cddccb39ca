#include "search/inflection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/char_codes.h"
#include "platform/charset.h"
#include "platform/morphology.h"
#include "platform/process.h"

namespace dic {
namespace {

// A UTF-8 word as a JIS key.
struct Key {
  unsigned char b[kKeyBufferSize] = {};
  explicit Key(const char* utf8) { line_to_jis(b, platform::utf8_to_sjis(utf8).c_str()); }
};

std::string utf8_of(const unsigned char* jis) {
  char sjis[kKeyBufferSize];
  jis_to_sjis_string(sjis, jis, kJisStringMax);
  return platform::sjis_to_utf8(sjis);
}

std::vector<std::string> list(const DictionaryForms& f) {
  std::vector<std::string> out;
  for (int i = 0; i < f.count; ++i) out.push_back(utf8_of(f.form[i]));
  return out;
}

std::vector<std::string> rule_list(const char* word) {
  Key k(word);
  DictionaryForms f;
  ending_rule_forms(k.b, &f);
  return list(f);
}

// The place of a form among the candidates, or -1.
int place(const std::vector<std::string>& forms, const std::string& form) {
  for (size_t i = 0; i < forms.size(); ++i)
    if (forms[i] == form) return static_cast<int>(i);
  return -1;
}

// The forms the ending table must give for the common endings; where two
// readings share an ending (った: 買う, 待つ, 取る) the candidates are tried in
// turn, so only the presence matters, and for the ones named first the place.
TEST(EndingRules, GiveTheDictionaryFormOfEachCommonEnding) {
  struct Case {
    const char* word;
    const char* form;
    bool first;  // the first candidate
  };
  const Case cases[] = {
      // Godan verbs, each ending.
      {"買います", "買う", true},
      {"買わない", "買う", true},
      {"買った", "買う", true},
      {"書いた", "書く", false},
      {"書きます", "書く", true},
      {"書かない", "書く", true},
      {"書けば", "書く", true},
      {"書こう", "書く", true},
      {"泳いだ", "泳ぐ", true},
      {"泳いで", "泳ぐ", true},
      {"話した", "話す", false},
      {"話して", "話す", false},
      {"話さない", "話す", true},
      {"待った", "待つ", false},
      {"待ちます", "待つ", true},
      {"死んだ", "死ぬ", false},
      {"死なない", "死ぬ", true},
      {"遊んだ", "遊ぶ", false},
      {"読んで", "読む", true},
      {"読みました", "読む", true},
      {"帰った", "帰る", false},
      {"帰らない", "帰る", true},
      {"行きました", "行く", true},
      {"行った", "行く", true},
      {"行って", "行く", true},
      {"行きません", "行く", true},
      // Ichidan verbs, progressive forms.
      {"食べた", "食べる", false},
      {"食べない", "食べる", false},
      {"食べています", "食べる", false},
      {"食べました", "食べる", false},
      {"食べよう", "食べる", true},
      {"見ている", "見る", false},
      {"読んでいる", "読む", true},
      {"待っていた", "待つ", false},
      // する and 来る.
      {"した", "する", true},
      {"しない", "する", true},
      {"しました", "する", true},
      {"して", "する", true},
      {"来ます", "来る", false},
      {"来た", "来る", false},
      {"来ない", "来る", false},
      {"きます", "くる", true},
      {"こない", "くる", true},
      {"きた", "くる", true},
      {"勉強した", "勉強", false},
      // Adjectives.
      {"高かった", "高い", false},
      {"高くない", "高い", false},
      {"高くて", "高い", false},
      {"高ければ", "高い", false},
      {"寒くなかった", "寒い", false},
      {"高いです", "高い", false},
      {"静かな", "静か", true},
      {"静かに", "静か", true},
      {"静かだった", "静か", false},
      {"きれいな", "きれい", true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> forms = rule_list(c.word);
    const int at = place(forms, c.form);
    EXPECT_GE(at, 0) << c.word << " → " << c.form;
    if (c.first) {
      EXPECT_EQ(at, 0) << c.word << " → " << c.form;
    }
  }
}

// The table gives nothing for words without an ending it knows, never the
// word itself, never an empty form or the same form twice, and leaves a
// godan stem kana alone when it has nothing before it (した is not す).
TEST(EndingRules, GiveNoEmptyRepeatedOrUnchangedForms) {
  for (const char* word : {"水", "さくら", "テレビ", "犬猫", "あ"})
    EXPECT_EQ(rule_list(word), std::vector<std::string>()) << word;
  for (const char* word : {"食べています", "行った", "した", "な", "た"}) {
    const std::vector<std::string> forms = rule_list(word);
    for (size_t i = 0; i < forms.size(); ++i) {
      EXPECT_FALSE(forms[i].empty()) << word;
      EXPECT_NE(forms[i], word);
      for (size_t j = 0; j < i; ++j) EXPECT_NE(forms[i], forms[j]) << word;
    }
  }
  EXPECT_EQ(place(rule_list("した"), "す"), -1);
  EXPECT_EQ(rule_list("な"), std::vector<std::string>());  // a copula alone has no stem
}

// A word of the longest length still gives forms within the key buffer, and
// the list stops at its capacity.
TEST(EndingRules, StayWithinTheirBuffers) {
  std::string longest;
  for (int i = 0; i < 77; ++i) longest += "食";
  longest += "べた";
  DictionaryForms f;
  ending_rule_forms(Key(longest.c_str()).b, &f);
  ASSERT_GT(f.count, 0);
  EXPECT_LE(f.count, kMaxDictionaryForms);
  for (int i = 0; i < f.count; ++i) EXPECT_EQ(f.form[i][kJisStringMax], 0);
  DictionaryForms full;
  for (int i = 0; i < 4; ++i) ending_rule_forms(Key("食べています").b, &full);
  EXPECT_LE(full.count, kMaxDictionaryForms);
}

// Each form carries the classes its ending allows: an entry of another class
// is not a dictionary form of the word (かいた is 書く's past, not 核's; いった
// is 行く's, not a godan く verb's; した is する's, not the godan 擦る's).
TEST(EndingRules, GiveTheClassesTheirEndingsAllow) {
  using V = std::vector<std::string>;
  struct Case {
    const char* word;
    const char* form;
    V allowed;  // entries with one of these codes are kept
    V refused;  // and with only these, left out
  };
  const Case cases[] = {
      {"かいた", "かく", {"v5k"}, {"n", "v5k-s", "v1"}},
      {"いった", "いく", {"v5k-s"}, {"v5k"}},
      {"いった", "いう", {"v5u"}, {"v1"}},
      {"いった", "いる", {"v5r"}, {"v1"}},
      {"した", "する", {"vs-i"}, {"v5r"}},
      {"きた", "くる", {"vk"}, {"v5r"}},
      {"きた", "きる", {"v1"}, {"v5r"}},
      {"書きます", "書く", {"v5k", "v5k-s"}, {"v5g"}},
      {"帰らない", "帰る", {"v5r", "v5r-i", "v5aru"}, {"v1"}},
      {"食べた", "食べる", {"v1", "vk"}, {"v5r", "n"}},
      {"食べられる", "食べる", {"v1"}, {"n"}},
      {"食べられた", "食べる", {"v1"}, {"n"}},
      {"書かれた", "書く", {"v5k"}, {"v1"}},
      {"書かせる", "書く", {"v5k"}, {"v1"}},
      {"高かった", "高い", {"adj-i", "adj-ix"}, {"v1", "n"}},
      {"静かな", "静か", {"adj-na", "n"}, {"v1", "v5r"}},
      {"勉強した", "勉強", {"vs"}, {"v5s"}},
  };
  for (const Case& c : cases) {
    DictionaryForms f;
    ending_rule_forms(Key(c.word).b, &f);
    const int at = place(list(f), c.form);
    ASSERT_GE(at, 0) << c.word << " → " << c.form;
    for (const std::string& code : c.allowed)
      EXPECT_TRUE(classes_allow(f.classes[at], {code})) << c.word << " → " << c.form << " " << code;
    EXPECT_FALSE(classes_allow(f.classes[at], c.refused))
        << c.word << " → " << c.form << " (" << f.classes[at] << ")";
    // An entry that names no class may be any word's.
    EXPECT_TRUE(classes_allow(f.classes[at], {})) << c.word;
    // One class that fits among others is enough.
    V mixed = c.refused;
    mixed.push_back(c.allowed[0]);
    EXPECT_TRUE(classes_allow(f.classes[at], mixed)) << c.word;
  }
}

TEST(EndingRules, ClassListsMatchCodesAndFamilies) {
  using V = std::vector<std::string>;
  struct Case {
    const char* allowed;
    V codes;
    bool kept;
  } cases[] = {
      {"", {"n"}, true},         {"v5k", {"v5k"}, true},          {"v5k", {"v5k-s"}, false},
      {"v5k*", {"v5k-s"}, true}, {"v5r*,v5aru", {"v5aru"}, true}, {"-v", {"adj-na"}, true},
      {"-v", {"v1"}, false},     {"-v", {"v1", "n"}, true},       {"vs*", {"vs"}, true},
      {"vs-*", {"vs"}, false},   {"adj-i*", {"adj-ix"}, true},    {"v5k", {}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classes_allow(c.allowed, c.codes), c.kept) << "'" << c.allowed << "'";
}

TEST(EndingRules, JapaneseWordsAreKanaAndKanjiOnly) {
  for (const char* w : {"食べた", "たべた", "タベタ", "佐々木", "ラーメン", "こゝろ"})
    EXPECT_TRUE(is_japanese_word(Key(w).b)) << w;
  for (const char* w : {"", "Ｖサイン", "dogs", "３日", "食べ＊", "水　火"})
    EXPECT_FALSE(is_japanese_word(Key(w).b)) << w;
}

// MeCab's forms, where dic was built with it: the head's base form, with the
// words before it; the noun of a する verb; a na-adjective's stem; nothing
// when more than inflection follows the head; nothing with DICMECAB=off.
TEST(AnalysedForms, ComeFromMeCabsBaseForms) {
  if (!platform::morphology_built_in()) GTEST_SKIP() << "built without MeCab";
  auto analysed = [](const char* word) {
    DictionaryForms f;
    analysed_forms(Key(word).b, &f);
    return list(f);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(analysed("食べています"), V({"食べる"}));
  EXPECT_EQ(analysed("行きました"), V({"行く"}));
  EXPECT_EQ(analysed("高かった"), V({"高い"}));
  EXPECT_EQ(analysed("静かな"), V({"静か"}));
  EXPECT_EQ(analysed("来なかった"), V({"来る"}));
  EXPECT_EQ(analysed("勉強した"), V({"勉強する", "勉強"}));
  EXPECT_EQ(analysed("食べさせられた"), V({"食べる"}));
  EXPECT_EQ(analysed("食べる犬"), V());
  EXPECT_EQ(analysed("水"), V());
  platform::env_set("DICMECAB", "off");
  EXPECT_EQ(analysed("食べています"), V());
  // The ending table still answers.
  DictionaryForms f;
  dictionary_forms(Key("食べています").b, &f);
  EXPECT_GE(place(list(f), "食べる"), 0);
}

}  // namespace
}  // namespace dic
