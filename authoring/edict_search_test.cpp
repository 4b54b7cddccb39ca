// Books from dicbook edict searched through dic's own search: the round
// trip of the writer's indexes and the reader's key preparation and walk.
// The writer's pages are checked on their own in edict_book_test.cpp and
// index_tree_test.cpp; here the two sides meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/edict_book.h"
#include "book/sector_cache.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "search/key_prep.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/book_reader.h"
#include "tests/session_fixture.h"
#include "text/entry_display.h"

namespace authoring {
namespace {

using testing_support::BookReader;

class EdictSearch : public testing::Test {
 protected:
  // Each test has a session of its own (tests/fresh_program.cpp).
  void SetUp() override { dic::sector_cache_init(dic::session().book); }
  void TearDown() override {
    platform::end_capture();
    dic::sector_cache_reset_for_test(dic::session().book);
    platform::remove_memory_images();
  }

  void open(const std::string& edict) {
    Book book;
    EdictStats stats;
    std::string error;
    ASSERT_EQ(add_edict_to_book(edict, book, stats, error), 0) << error;
    bytes_ = book.build();
    platform::add_memory_image("mem:edict", bytes_);
    ASSERT_EQ(dic::open_source(dic::session().book, false, "mem:edict"), 0);
    ASSERT_EQ(dic::load_index_table(dic::session().search), 0);
  }

  // The hits of a line typed in UTF-8, with the index searched and whether
  // the search was ambiguous.
  std::vector<Position> search(const std::string& utf8, uint8_t* type = nullptr,
                               bool* ambiguous = nullptr) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const dic::SearchResult result =
        dic::search_line(dic::session().search, platform::utf8_to_sjis(utf8).c_str());
    dic::write_count_lines(result);
    const int n = result.count;
    platform::out_flush();
    platform::end_capture();
    std::vector<Position> hits;
    for (int i = 0; i < n; ++i)
      hits.push_back(Position{dic::session().search.index_search.hit_list[i].block,
                              dic::session().search.index_search.hit_list[i].offset});
    if (type)
      *type = dic::chosen_index(dic::session().search)
                  ? dic::chosen_index(dic::session().search)->type
                  : 0;
    if (ambiguous) *ambiguous = dic::session().search.index_search.ambiguous;
    return hits;
  }

  // The heading of the entry at a hit, as UTF-8.
  std::string heading(Position p) const {
    const BookReader r{bytes_};
    std::string sjis;
    for (uint16_t w : r.words(BookReader::at(p) + 4, 200)) {
      if (w == 0x1F61) break;
      if (w >> 8 == 0x1F) continue;
      const int hi = w >> 8, lo = w & 0xFF;
      sjis += static_cast<char>((hi - 0x21) / 2 + (hi <= 0x5E ? 0x81 : 0xC1));
      sjis += static_cast<char>((hi & 1) ? lo + 0x1F + (lo >= 0x60 ? 1 : 0) : lo + 0x7E);
    }
    return platform::sjis_to_utf8(sjis);
  }

  std::vector<std::string> headings(const std::vector<Position>& hits) const {
    std::vector<std::string> out;
    for (Position p : hits) out.push_back(heading(p));
    return out;
  }

  std::vector<uint8_t> bytes_;
};

const char kLines[] =
    "　？？？ /EDICT test/\n"
    "犬 [いぬ] /(n) dog/(P)/\n"
    "子犬 [こいぬ] /(n) puppy/little dog/\n"
    "コーヒー /(n) coffee/\n"
    "食べる [たべる] /(v1,vt) to eat/\n"
    "ちょっと /(adv) a little/just a minute/\n"
    "都市 [とし] /(n) town/city/\n"
    "水 [みず] /(n) water/(P)/\n"
    "水着 [みずぎ] /(n) swimsuit/\n"
    "湖 [みずうみ] /(n) lake/\n"
    "ＤＮＡ鑑定 [ディーエヌエーかんてい] /(n) DNA test/\n";

TEST_F(EdictSearch, TheUsersHabitsFindTheEntries) {
  open(kLines);  // UTF-8, told apart from EUC-JP by its bytes
  using S = std::vector<std::string>;
  struct Case {
    const char* typed;
    uint8_t type;
    S found;
  } cases[] = {
      {"いぬ", 0x30, {"いぬ【犬】"}},
      {"イヌ", 0x30, {"いぬ【犬】"}},
      {"ｲﾇ", 0x30, {"いぬ【犬】"}},
      {"犬", 0x50, {"いぬ【犬】"}},
      {"子犬", 0x50, {"こいぬ【子犬】"}},
      {"コーヒー", 0x30, {"コーヒー"}},
      {"こーひー", 0x30, {"コーヒー"}},
      {"こおひい", 0x30, {"コーヒー"}},
      {"ちょっと", 0x30, {"ちょっと"}},
      {"ちよつと", 0x30, {"ちょっと"}},
      {"食べる", 0x60, {"たべる【食べる】"}},
      {"DNA鑑定", 0x60, {"ディーエヌエーかんてい【ＤＮＡ鑑定】"}},
      {"みず*", 0x90, {"みず【水】", "みずうみ【湖】", "みずぎ【水着】"}},
      {"*いぬ", 0x70, {"いぬ【犬】", "こいぬ【子犬】"}},
      {"*ヒー", 0x70, {"コーヒー"}},
      // A kanji key with a wildcard goes to the notation prefix or suffix
      // index, which lists a headword under its first and last kanji too.
      {"*犬", 0x71, {"いぬ【犬】", "こいぬ【子犬】"}},
      {"水*", 0x91, {"みず【水】", "みずぎ【水着】"}},
      {"食べ*", 0x91, {"たべる【食べる】"}},
      {"*NA鑑定", 0x71, {"ディーエヌエーかんてい【ＤＮＡ鑑定】"}},
      {"*べる", 0x70, {"たべる【食べる】"}},
      {"wat*", 0x92, {"みず【水】"}},
      {"DNA", 0x40, {"ディーエヌエーかんてい【ＤＮＡ鑑定】"}},
      {"water", 0x40, {"みず【水】"}},
      {"Water", 0x40, {"みず【水】"}},
      {"cities", 0x40, {"とし【都市】"}},
      {"dogs", 0x40, {"いぬ【犬】", "こいぬ【子犬】"}},
      {"+little", 0x80, {"こいぬ【子犬】", "ちょっと"}},
      {"+water", 0x80, {"みず【水】"}},
      {"dog little", 0x40, {"こいぬ【子犬】"}},
  };
  for (const Case& c : cases) {
    uint8_t type = 0;
    bool ambiguous = true;
    const std::vector<Position> hits = search(c.typed, &type, &ambiguous);
    std::vector<std::string> got = headings(hits);
    std::sort(got.begin(), got.end());
    S want = c.found;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.typed;
    EXPECT_EQ(type, c.type) << c.typed;
    EXPECT_FALSE(ambiguous) << c.typed;
  }
}

// Every reading and every headword of a slice of Debian's EDICT finds its
// entry by exact search.
TEST_F(EdictSearch, SliceOfTheDebianFile) {
  std::ifstream in("/usr/share/edict/edict", std::ios::binary);
  if (!in) GTEST_SKIP() << "/usr/share/edict/edict is not installed (Debian package edict)";
  std::string text, line;
  std::vector<EdictEntry> entries;
  for (int i = 0; i < 3000 && std::getline(in, line); ++i) {
    text += line + "\n";
    EdictEntry e;
    if (i > 0 && parse_edict_line(line, e)) entries.push_back(e);
  }
  open(text);
  size_t checked = 0;
  for (size_t i = 0; i < entries.size(); i += 7) {
    const EdictEntry& e = entries[i];
    // The heading that the entry shows, and the typed forms (Shift-JIS from EUC-JP).
    auto typed = [](const std::string& euc_text) {
      std::string utf8;
      // EUC-JP to UTF-8 through JIS and Shift-JIS.
      std::string sjis;
      for (size_t k = 0; k + 1 < euc_text.size(); k += 2) {
        const int hi = euc_text[k] & 0x7F, lo = euc_text[k + 1] & 0x7F;
        sjis += static_cast<char>((hi - 0x21) / 2 + (hi <= 0x5E ? 0x81 : 0xC1));
        sjis += static_cast<char>((hi & 1) ? lo + 0x1F + (lo >= 0x60 ? 1 : 0) : lo + 0x7E);
      }
      return platform::sjis_to_utf8(sjis);
    };
    bool plain = true;
    for (const std::string* s : {&e.kana, &e.kanji})
      for (char c : *s) plain = plain && static_cast<uint8_t>(c) >= 0xA1;
    if (!plain) continue;  // ASCII or half-width kana in the head
    const std::string reading = typed(e.kana), head = e.kanji.empty() ? "" : typed(e.kanji);
    const std::string shown = head.empty() ? reading : reading + "【" + head + "】";
    bool ambiguous = true;
    std::vector<std::string> got = headings(search(reading, nullptr, &ambiguous));
    EXPECT_NE(std::find(got.begin(), got.end(), shown), got.end()) << reading;
    if (!head.empty()) {
      got = headings(search(head, nullptr, &ambiguous));
      EXPECT_NE(std::find(got.begin(), got.end(), shown), got.end()) << head;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300u);
}

// A word that is a headword and also an inflected form finds both: its own
// entries first, then each dictionary form's, headed by a section, of the
// classes its ending allows and no other (かいた: the godan く verbs, never
// 核; した: する, never the godan 擦る). Through the ending table and, where
// dic has it, MeCab: the forms may come in another order, the entries not.
TEST_F(EdictSearch, InflectedFormsShowTheWordAndItsDictionaryForms) {
  open(
      "　？？？ /EDICT test/\n"
      "核 [かく] /(n) (1) nucleus/(2) core/(P)/\n"
      "書く [かく] /(v5k,vt) to write/(P)/\n"
      "描く [かく] /(v5k,vt) to draw/\n"
      "欠く [かく] /(v5k,vt) to lack/\n"
      "掻く [かく] /to scratch/\n"
      "待った [まった] /(int) wait!/\n"
      "待つ [まつ] /(v5t,vt,vi) to wait/(P)/\n"
      "舌 [した] /(n) tongue/(P)/\n"
      "為る [する] /(vs-i) to do/(P)/\n"
      "擦る [する] /(v5r,vt) to rub/\n"
      "言う [いう] /(v5u) to say/(P)/\n"
      "行く [いく] /(v5k-s,vi) to go/(P)/\n"
      "居る [いる] /(v1,vi) to be/(P)/\n"
      "食べられる [たべられる] /(v1,vi) to be able to eat/\n"
      "食べる [たべる] /(v1,vt) to eat/(P)/\n"
      "北 [きた] /(n) north/(P)/\n"
      "来る [くる] /(vk,vi) to come/(P)/\n"
      "着る [きる] /(v1,vt) to wear/(P)/\n"
      "切る [きる] /(v5r,vt) to cut/(P)/\n"
      "水 [みず] /(n) water/(P)/\n"
      "見る [みる] /(v1,vt) to see/(P)/\n");
  using S = std::vector<std::string>;
  struct Case {
    const char* typed;
    S own;    // in the book's order
    S forms;  // the dictionary forms' entries, in any order
  };
  const Case cases[] = {
      {"食べられる", {"たべられる【食べられる】"}, {"たべる【食べる】"}},
      {"待った", {"まった【待った】"}, {"まつ【待つ】"}},
      {"した", {"した【舌】"}, {"する【為る】"}},
      {"いった", {}, {"いう【言う】", "いく【行く】"}},
      {"かいた", {}, {"かく【書く】", "かく【描く】", "かく【欠く】", "かく【掻く】"}},
      // A word found as typed gets no form by a one-code ending (みず is not
      // 見る's classical negative, きた not 着る's past), nor one whose
      // entries name no class.
      {"きた", {"きた【北】"}, {"くる【来る】"}},
      {"みず", {"みず【水】"}, {}},
      {"かく", {"かく【核】", "かく【書く】", "かく【描く】", "かく【欠く】", "かく【掻く】"}, {}},
  };
  for (const char* mecab : {"on", "off"}) {
    platform::env_set("DICMECAB", mecab);
    for (const Case& c : cases) {
      platform::CapturedOutput captured;
      platform::begin_capture(&captured);
      const dic::SearchResult r =
          dic::search_line(dic::session().search, platform::utf8_to_sjis(c.typed).c_str());
      platform::end_capture();
      const std::string where = std::string(c.typed) + ", MeCab " + mecab;
      const int own = r.sections.empty() ? r.count : r.sections[0].start;
      S got_own, got_forms;
      for (int i = 0; i < r.count; ++i)
        (i < own ? got_own : got_forms)
            .push_back(heading(Position{r.hits[i].block, r.hits[i].offset}));
      S own_sorted = got_own, want_own = c.own;
      std::sort(own_sorted.begin(), own_sorted.end());
      std::sort(want_own.begin(), want_own.end());
      EXPECT_EQ(own_sorted, want_own) << where;
      std::sort(got_forms.begin(), got_forms.end());
      S want_forms = c.forms;
      std::sort(want_forms.begin(), want_forms.end());
      EXPECT_EQ(got_forms, want_forms) << where;
      EXPECT_FALSE(r.ambiguous) << where;
      // Each section begins where the one before ends, and names a form.
      for (size_t k = 0; k < r.sections.size(); ++k) {
        EXPECT_EQ(r.sections[k].source, dic::HitSource::dictionary_form) << where;
        EXPECT_NE(r.sections[k].word[0], 0) << where;
        if (k > 0) {
          EXPECT_GT(r.sections[k].start, r.sections[k - 1].start) << where;
        }
      }
    }
  }
}

// With the keyword alone (the exporter's ranks) a word that is also an
// inflected form finds its own entries only, and an English word that finds
// nothing gets no romaji reading and no suggestions.
TEST_F(EdictSearch, TheKeywordAloneFindsOnlyItsOwnEntries) {
  open(
      "　？？？ /EDICT test/\n"
      "待った [まった] /(int) wait!/\n"
      "待つ [まつ] /(v5t,vt,vi) to wait/(P)/\n"
      "猫 [ねこ] /(n) cat/(P)/\n"
      "受ける [うける] /(v1,vt) to receive/(P)/\n");
  dic::session().settings.keyword_alone = true;
  const dic::SearchResult own =
      dic::search_line(dic::session().search, platform::utf8_to_sjis("待った").c_str());
  EXPECT_EQ(own.count, 1);
  EXPECT_TRUE(own.sections.empty());
  const dic::SearchResult neko =
      dic::search_line(dic::session().search, platform::utf8_to_sjis("neko").c_str());
  EXPECT_TRUE(neko.sections.empty());
  const dic::SearchResult typo =
      dic::search_line(dic::session().search, platform::utf8_to_sjis("recieve").c_str());
  EXPECT_TRUE(typo.suggestions.empty());
  dic::session().settings.keyword_alone = false;
  const dic::SearchResult both =
      dic::search_line(dic::session().search, platform::utf8_to_sjis("待った").c_str());
  EXPECT_EQ(both.count, 2) << "the same book gives both forms otherwise";
  EXPECT_FALSE(dic::search_line(dic::session().search, platform::utf8_to_sjis("recieve").c_str())
                   .suggestions.empty());
}

// The display heads the dictionary form's entries with a line of their own
// after the word's; the hit list shown again does so too.
TEST_F(EdictSearch, TheDisplayHeadsEachDictionaryForm) {
  open(
      "　？？？ /EDICT test/\n"
      "待った [まった] /(int) wait!/\n"
      "待つ [まつ] /(v5t,vt,vi) to wait/(P)/\n");
  dic::session().settings.text = 1;
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  dic::start_new_search(dic::session().display);
  dic::report_hits(
      dic::session().display,
      dic::search_line(dic::session().search, platform::utf8_to_sjis("待った").c_str()));
  platform::out_flush();
  platform::end_capture();
  EXPECT_EQ(platform::sjis_to_utf8(captured.out),
            "< 2項目 >\nまった【待った】\r\n(int) wait!\r\n<< 辞書形: 待つ >>\nまつ【待つ】\r\n"
            "(v5t,vt,vi) to wait\r\n(P)\r\n");
}

// An ASCII keyword that finds nothing as English, or only its nearest entry,
// finds the kana it reads as in romaji under a romaji section; one that finds
// a few English entries finds the kana's own entries after them; an English
// word that is not romaji stays English.
TEST_F(EdictSearch, RomajiFindsTheKanaItReadsAs) {
  open(
      "　？？？ /EDICT test/\n"
      "猫 [ねこ] /(n) cat/(P)/\n"
      "食べる [たべる] /(v1,vt) to eat/(P)/\n"
      "水 [みず] /(n) water/(P)/\n"
      "水羊羹 [みずようかん] /(n) mizu yokan (jelly)/\n"
      "ネクトン /(n) nekton/\n"
      "東京 [とうきょう] /(n) Tokyo/(P)/\n");
  using S = std::vector<std::string>;
  struct Case {
    const char* typed;
    S english;  // the hits before the romaji section
    S kana;     // those after its line
  };
  const Case cases[] = {
      {"neko", {}, {"ねこ【猫】"}},
      {"NEKO", {}, {"ねこ【猫】"}},
      {"taberu", {}, {"たべる【食べる】"}},
      {"tabeta", {}, {"たべる【食べる】"}},  // and its dictionary form
      {"toukyou", {}, {"とうきょう【東京】"}},
      {"mizu", {"みずようかん【水羊羹】"}, {"みず【水】"}},
      {"nekton", {"ネクトン"}, {}},
      {"cat", {"ねこ【猫】"}, {}},
      {"tokyo", {"とうきょう【東京】"}, {}},
  };
  for (const Case& c : cases) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const dic::SearchResult r =
        dic::search_line(dic::session().search, platform::utf8_to_sjis(c.typed).c_str());
    platform::end_capture();
    int romaji = r.count;
    for (const dic::HitSection& section : r.sections)
      if (section.source == dic::HitSource::romaji) romaji = section.start;
    S english, kana;
    for (int i = 0; i < r.count; ++i)
      (i < romaji ? english : kana).push_back(heading(Position{r.hits[i].block, r.hits[i].offset}));
    EXPECT_EQ(english, c.english) << c.typed;
    EXPECT_EQ(kana, c.kana) << c.typed;
    EXPECT_FALSE(r.ambiguous) << c.typed;
    EXPECT_TRUE(r.suggestions.empty()) << c.typed;
  }
}

// Nothing found: the nearest entry, marked ambiguous, and the words of the
// index close to the keyword, the closest and most used first; none for a
// keyword found, too short, or with nothing close.
TEST_F(EdictSearch, NothingFoundSuggestsTheWordsCloseToIt) {
  open(
      "　？？？ /EDICT test/\n"
      "受け取る [うけとる] /(v5r,vt) to receive/\n"
      "受ける [うける] /(v1,vt) to receive/\n"
      "和らげる [やわらげる] /(v1,vt) to relieve/\n"
      "受信機 [じゅしんき] /(n) receiver/\n"
      "欺く [あざむく] /(v5k,vt) to deceive/\n"
      "料理法 [りょうりほう] /(n) recipe/\n");
  using S = std::vector<std::string>;
  struct Case {
    const char* typed;
    bool ambiguous;
    S suggested;
  } cases[] = {
      {"recieve", true, {"receive", "relieve", "receiver", "recipe"}},
      {"RECIEVE", true, {"receive", "relieve", "receiver", "recipe"}},
      {"recipee", true, {"recipe"}},
      {"zzzzzz", false, {}},  // after the last entry: nothing at all
      {"qqqxyzzy", true, {}},
      {"rec", true, {}},
      {"receive", false, {}},
  };
  for (const Case& c : cases) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const dic::SearchResult r =
        dic::search_line(dic::session().search, platform::utf8_to_sjis(c.typed).c_str());
    platform::end_capture();
    S got;
    for (const std::string& w : dic::suggestion_words(r)) got.push_back(platform::sjis_to_utf8(w));
    EXPECT_EQ(got, c.suggested) << c.typed;
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.typed;
    if (c.suggested.empty()) continue;
    // The display's line after the nearest entry.
    std::string line = "<< 候補: ";
    for (size_t k = 0; k < got.size(); ++k) line += (k ? "  " : "") + got[k];
    EXPECT_EQ(platform::sjis_to_utf8(dic::suggestion_line(r)), line + " >>") << c.typed;
  }
}

}  // namespace
}  // namespace authoring
