#include "authoring/edict_book.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/font_writer.h"
#include "authoring/priority_codes.h"
#include "tests/book_reader.h"

namespace authoring {
namespace {

// EUC-JP bytes of a UTF-8 text.
std::string euc(const std::string& utf8) {
  iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &in, &il, &op, &ol), static_cast<size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

using testing_support::BookReader;
using Bytes = std::vector<uint8_t>;

// JIS bytes of a UTF-8 text, for keys written out below.
Bytes j(const std::string& utf8) {
  iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  Bytes b;
  for (char c : out) b.push_back(static_cast<uint8_t>(c) & 0x7F);
  return b;
}

// The index-table entry of a type.
BookReader::Entry index_of(const BookReader& r, uint8_t type) {
  for (int k = 0; k < 20; ++k)
    if (r.entry(0, k).type == type) return r.entry(0, k);
  ADD_FAILURE() << "no index of type " << std::hex << +type;
  return BookReader::Entry{};
}

// The targets of a key in the index of that type.
// Each tree is checked whole the first time (check) it is searched.
std::vector<Position> find(const BookReader& r, uint8_t type, const Bytes& key, bool check = true) {
  const BookReader::Entry e = index_of(r, type);
  const unsigned tail = type == 0x91 || type == 0x71 || type == 0x92 ? 12 : 6;
  if (!check) return r.lookup(e.start, type, tail, key);
  const BookReader::Tree t = r.tree(e.start, type, tail);
  EXPECT_TRUE(t.problems.empty()) << std::hex << +type << ": "
                                  << (t.problems.empty() ? "" : t.problems[0]);
  EXPECT_EQ(e.count, [&t] {
    uint32_t n = 0;
    for (const auto& level : t.levels)
      for (const auto& p : level) n += p.blocks;
    return n;
  }());
  return r.lookup(e.start, type, tail, key);
}

uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) << 8 | b.at(at + 1); }
uint32_t bcd(const std::vector<uint8_t>& b, size_t at, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v * 100 + (b.at(at + i) >> 4) * 10 + (b.at(at + i) & 15);
  return v;
}

TEST(EdictBook, ParsesLines) {
  struct Case {
    std::string line;
    bool ok;
    std::string kanji, kana;
    std::vector<std::string> glosses;
    bool popular;
  } cases[] = {
      {euc("食べる [たべる] /(v1,vt) to eat/(P)/"),
       true,
       euc("食べる"),
       euc("たべる"),
       {"(v1,vt) to eat"},
       true},
      {euc("ディステンパー /(n) distemper/\r"),
       true,
       "",
       euc("ディステンパー"),
       {"(n) distemper"},
       false},
      {euc("猫 [ねこ] /cat/(See 子猫)//EntL1467640X/"),
       true,
       euc("猫"),
       euc("ねこ"),
       {"cat", euc("(See 子猫)")},
       false},
      {euc("犬 [いぬ] /dog/  "), true, euc("犬"), euc("いぬ"), {"dog"}, false},
      {euc("犬 [いぬ] /"), false, "", "", {}, false},       // no gloss
      {euc("犬 [いぬ] //(P)/"), false, "", "", {}, false},  // only a mark
      {euc("犬 [いぬ] /dog"), false, "", "", {}, false},    // no final slash
      {euc("犬 [いぬ /dog/"), false, "", "", {}, false},    // unclosed bracket
      {euc(" [いぬ] /dog/"), false, "", "", {}, false},     // no kanji before the bracket
      {euc("犬 [] /dog/"), false, "", "", {}, false},       // no kana
      {euc("犬/dog/"), false, "", "", {}, false},           // no " /"
      {"\xA4\xA2\xA4 /x/", false, "", "", {}, false},       // broken EUC-JP
      {"\xA4\xA2\x01 /x/", false, "", "", {}, false},       // control character
      {"", false, "", "", {}, false},
  };
  for (const Case& c : cases) {
    EdictEntry e;
    ASSERT_EQ(parse_edict_line(c.line, e), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(e.kanji, c.kanji);
    EXPECT_EQ(e.kana, c.kana);
    EXPECT_EQ(e.glosses, c.glosses);
    EXPECT_EQ(e.popular, c.popular);
  }
}

TEST(EdictBook, EucJpToJis) {
  size_t substituted = 0;
  // あ, A widened, half-width ｱ widened, a JIS X 0212 character, a broken byte.
  const std::string text = euc("あ") + "A" + "\x8E\xB1" + "\x8F\xB0\xA1" + "\xA4";
  EXPECT_EQ(eucjp_to_jis(text, &substituted),
            (std::vector<uint8_t>{0x24, 0x22, 0x23, 0x41, 0x25, 0x22, 0x22, 0x2E, 0x22, 0x2E}));
  EXPECT_EQ(substituted, 2u);
}

TEST(EdictBook, BuildsEntriesMenuAndCopyright) {
  const std::string edict = euc("　？？？ /EDICT test/Copyright nobody/\n") +
                            euc("犬 [いぬ] /(n) dog/(P)/\n") +
                            "broken line\n"
                            "\n" +
                            euc("ワン /(int) woof/bow-wow/\n") + "\xA4\n";
  Book book;
  EdictStats stats;
  std::string error;
  ASSERT_EQ(add_edict_to_book(edict, book, stats, error), 0) << error;
  EXPECT_EQ(stats.entries, 2u);
  EXPECT_EQ(stats.skipped, 2u);
  EXPECT_EQ(stats.first_skipped_line, 3u);
  EXPECT_EQ(book.entry_count(), 2u);
  const std::vector<uint8_t> out = book.build();

  // 犬: heading いぬ【犬】, then the gloss half-width, then the mark of a
  // common word, (P), half-width.
  const Position inu{2, 0};
  const BookReader r{out};
  EXPECT_EQ(find(r, 0x30, j("いぬ")), std::vector<Position>{inu});
  const size_t at = (inu.block - 1) * 2048 + inu.offset;
  const std::vector<uint16_t> want = {0x1F41, 0x0100, 0x2424, 0x244C, 0x215A, 0x3824, 0x215B,
                                      0x1F61, 0x1F0A, 0x1F04, 0x214A, 0x236E, 0x214B, 0x2121,
                                      0x2364, 0x236F, 0x2367, 0x1F05, 0x1F0A, 0x1F04, 0x214A,
                                      0x2350, 0x214B, 0x1F05, 0x1F0A, 0x1F41};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(be16(out, at + 2 * i), want[i]) << i;
  // ワン: kana alone, two glosses of one sense on one line.
  const std::vector<Position> found = find(r, 0x30, j("わん"));
  ASSERT_EQ(found.size(), 1u);
  const Position wan = found[0];
  EXPECT_EQ(be16(out, (wan.block - 1) * 2048 + wan.offset + 4), 0x256Fu);
  EXPECT_EQ(be16(out, (wan.block - 1) * 2048 + wan.offset + 8), 0x1F61u);

  // The menu refers to both entries.
  size_t menu = (book.menu_block() - 1) * 2048;
  std::vector<Position> targets;
  for (size_t i = menu; i + 8 <= menu + 2048; i += 2)
    if (be16(out, i) == 0x1F62) {
      targets.push_back(Position{bcd(out, i + 2, 4), static_cast<uint16_t>(bcd(out, i + 6, 2))});
      i += 6;
    }
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], inu);
  EXPECT_EQ(targets[1], wan);
  // The copyright notice starts with the header's first gloss, half-width.
  const size_t copyright = (book.copyright_block() - 1) * 2048;
  EXPECT_EQ(be16(out, copyright), 0x1F04u);
  EXPECT_EQ(be16(out, copyright + 2), 0x2345u);
}

// An entry's body has one line a sense: the glosses of a sense joined by
// "; ", a numbered sense on a line of its own, its tags as EDICT gives them,
// and the mark of a common word on a last line.
TEST(EdictBook, OneLineASense) {
  struct Case {
    const char* line;
    const char* reading;
    size_t lines;       // the body's lines
    size_t semicolons;  // the "; " that join glosses
  };
  const Case cases[] = {
      {"ワン /(int) woof/bow-wow/", "わん", 1, 1},
      {"犬 [いぬ] /(n) dog/(P)/", "いぬ", 2, 0},
      {"高い [たかい] /(adj-i) (1) high/tall/(adj-i) (2) expensive/high-priced/loud/", "たかい", 2,
       3},
      {"静か [しずか] /(adj-na) (1) quiet/(2) slow/(3) calm/peaceful/(P)/", "しずか", 4, 1},
      {"読む [よむ] /(v5m,vt) to read/", "よむ", 1, 0},
  };
  std::string edict;
  for (const Case& c : cases) edict += euc(std::string(c.line) + "\n");
  Book book;
  EdictStats stats;
  std::string error;
  ASSERT_EQ(add_edict_to_book(edict, book, stats, error), 0) << error;
  const std::vector<uint8_t> out = book.build();
  const BookReader r{out};
  for (const Case& c : cases) {
    const std::vector<Position> found = find(r, 0x30, j(c.reading));
    ASSERT_EQ(found.size(), 1u) << c.line;
    size_t at = (found[0].block - 1) * 2048 + found[0].offset;
    while (be16(out, at) != 0x1F61) at += 2;  // the end of the heading
    size_t breaks = 0, semicolons = 0;
    // The body ends where the next entry's heading starts or the text ends.
    auto end = [&](size_t i) {
      const uint32_t w = be16(out, i);
      return w == 0x1F41 || w == 0x1F03 || w == 0x1F02 || w == 0;
    };
    for (at += 2; at + 2 <= out.size() && !end(at); at += 2) {
      breaks += be16(out, at) == 0x1F0A;
      semicolons += be16(out, at) == 0x2128;
    }
    EXPECT_EQ(breaks, c.lines + 1) << c.line;  // with the break after the heading
    EXPECT_EQ(semicolons, c.semicolons) << c.line;
  }
}

TEST(EdictBook, TellsUtf8FromEucJp) {
  struct Case {
    std::string sample;
    bool utf8;
  } cases[] = {
      {"", false},
      {"cat /cat/\n", false},  // ASCII alone: either; read as EUC-JP
      {euc("猫 [ねこ] /cat/\n"), false},
      {"猫 [ねこ] /cat/\n", true},
      {"\xEF\xBB\xBF"
       "cat /cat/\n",
       true},
      {std::string("猫 [ねこ] /cat/\n").substr(0, 5), true},  // a character cut by the sample's end
      {"\xC3\x28", false},
      // Not UTF-8 either: an overlong form, a surrogate, a code point beyond
      // U+10FFFF, and the start of an overlong form at the sample's end.
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"a\xE0\x80", false},
      {euc("ｱ") + " /a/\n", false},  // half-width katakana in EUC-JP: 8Eh B1h
      {euc("ー /long/"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(edict_is_utf8(c.sample), c.utf8) << c.sample;
  size_t substituted = 0;
  // é is kept in its JIS X 0212 form (8Fh ABh B1h), which the book writes
  // as a gaiji; a character of neither set becomes 〓.
  EXPECT_EQ(utf8_to_eucjp("猫 a ｱ é 😀", &substituted),
            euc("猫 a ア ") + "\x8F\xAB\xB1 " + euc("〓"));
  EXPECT_EQ(substituted, 1u);
}

TEST(EdictBook, UTF8AfterALongAsciiStart) {
  // 100 KiB of ASCII entries before the first Japanese line: still UTF-8.
  std::string text;
  while (text.size() < 100 * 1024) text += "cat /cat/\n";
  text += "猫 [ねこ] /cat/\n";
  Book book;
  EdictStats stats;
  std::string error;
  ASSERT_EQ(add_edict_to_book(text, book, stats, error), 0) << error;
  EXPECT_TRUE(stats.utf8);
  EXPECT_EQ(stats.substituted, 0u);
}

TEST(EdictBook, GlossWords) {
  struct Case {
    const char* gloss;
    std::vector<std::string> words;
  } cases[] = {
      {"(n) dog", {"dog"}},
      {"(v5r,vi) {comp} to log in", {"to", "log", "in"}},
      {"(n) (1) ice-cream (esp. soft-serve)", {"ice", "cream", "esp", "soft", "serve"}},
      {"don't 'quoted' 4WD", {"don't", "quoted", "4WD"}},
      {"(unclosed dog", {"unclosed", "dog"}},
      {"(n)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(gloss_words(c.gloss), c.words) << c.gloss;
}

// A slice of dictionary lines: every index holds the keys the source
// implies, folded as the style bytes say, against JIS written out here.
TEST(EdictBook, SearchIndexes) {
  const std::string utf8 =
      "　？？？ /EDICT test/\n"
      "犬 [いぬ] /(n) dog/(P)/\n"
      "子犬 [こいぬ] /(n) puppy/little dog/\n"
      "コーヒー /(n) coffee/\n"
      "食べる [たべる] /(v1,vt) to eat/\n"
      "ちょっと /(adv) a little/just a minute/\n"
      "都市 [とし] /(n) town/city/\n"
      "水 [みず] /(n) water/(P)/\n"
      "ＤＮＡ鑑定 [ディーエヌエーかんてい] /(n) DNA test/\n"
      "ＤＶＤ−ＲＯＭ [ディーブイディーロム] /(n) DVD-ROM/\n";
  for (const bool as_utf8 : {false, true}) {
    Book book;
    EdictStats stats;
    std::string error;
    ASSERT_EQ(add_edict_to_book(as_utf8 ? utf8 : euc(utf8), book, stats, error), 0) << error;
    EXPECT_EQ(stats.utf8, as_utf8);
    EXPECT_EQ(stats.entries, 9u);
    const std::vector<uint8_t> out = book.build();
    const BookReader r{out};
    // Where each entry begins, from the exact kana index.
    auto at = [&r](const char* reading) {
      const std::vector<Position> p = find(r, 0x30, j(reading));
      EXPECT_EQ(p.size(), 1u) << reading;
      return p.empty() ? Position{} : p[0];
    };
    const Position inu = at("いぬ"), koinu = at("こいぬ"), coffee = at("こおひい"),
                   taberu = at("たべる"), chotto = at("ちよつと"), toshi = at("とし"),
                   mizu = at("みず"), dna = at("でいいえぬええかんてい");
    EXPECT_EQ(inu, (Position{2, 0}));
    // Each entry's text starts with its heading.
    for (Position p : {inu, koinu, coffee, taberu, chotto, toshi, mizu, dna})
      EXPECT_EQ(r.be16(BookReader::at(p)), 0x1F41u);
    using P = std::vector<Position>;
    EXPECT_EQ(find(r, 0x90, j("こおひい")), P{coffee});
    // Suffix kana: reversed, ー kept.
    EXPECT_EQ(find(r, 0x70, j("ーひーこ")), P{coffee});
    EXPECT_EQ(find(r, 0x70, j("ぬい")), P{inu});
    // Notation: the kanji form, or the kana of a kana word.
    EXPECT_EQ(find(r, 0x60, j("子犬")), P{koinu});
    EXPECT_EQ(find(r, 0x60, j("こおひい")), P{coffee});
    EXPECT_EQ(find(r, 0x60, j("食べる")), P{taberu});
    EXPECT_EQ(find(r, 0x60, j("ＤＮＡ鑑定")), P{dna});
    EXPECT_EQ(find(r, 0x91, j("都市")), P{toshi});
    EXPECT_EQ(find(r, 0x71, j("るべ食")), P{taberu});
    // Kanji: only headwords written in kanji alone.
    EXPECT_EQ(find(r, 0x50, j("都市")), P{toshi});
    EXPECT_EQ(find(r, 0x50, j("食べる")), P{});
    EXPECT_EQ(find(r, 0x50, j("ＤＮＡ鑑定")), P{});
    // English words, upper case; the tags left out.
    EXPECT_EQ(find(r, 0x40, j("ＷＡＴＥＲ")), P{mizu});
    EXPECT_EQ(find(r, 0x40, j("ＣＩＴＹ")), P{toshi});
    EXPECT_EQ(find(r, 0x40, j("ＤＯＧ")), (P{inu, koinu}));
    EXPECT_EQ(find(r, 0x40, j("Ｎ")), P{});
    EXPECT_EQ(find(r, 0x40, j("ＤＮＡ")), P{dna});
    // A headword in letters alone is an alphabet key as well, marks dropped.
    const Position dvd = at("でいいぶいでいいろむ");
    EXPECT_EQ(find(r, 0x40, j("ＤＶＤＲＯＭ")), P{dvd});  // the headword
    EXPECT_EQ(find(r, 0x40, j("ＤＶＤ")), P{dvd});        // a word of the gloss
    EXPECT_EQ(find(r, 0x92, j("ＷＡＴＥＲ")), P{mizu});
    // The word index groups the entries of a word.
    // "a little" is the whole gloss "little" once its article is set aside.
    EXPECT_EQ(find(r, 0x80, j("ＬＩＴＴＬＥ")), (P{chotto, koinu}));
    EXPECT_EQ(find(r, 0x80, j("ＥＡＴ")), P{taberu});
    const BookReader::Entry words = index_of(r, 0x80);
    EXPECT_EQ(r.b[(words.start - 1) * 2048], 0xF0);  // leaf, grouped, first, last
    // Style bytes: ー kept only in the suffix indexes.
    for (uint8_t type : {0x30, 0x90, 0x60, 0x91, 0x50, 0x40, 0x92, 0x80}) {
      const BookReader::Entry e = index_of(r, type);
      EXPECT_EQ(e.s1, 0x00);
      EXPECT_EQ(e.s2, 0x01);
      EXPECT_EQ(e.s3, 0x40);
    }
    for (uint8_t type : {0x70, 0x71}) EXPECT_EQ(index_of(r, type).s1, 0x01);
  }
}

// The entries of one key are listed whole gloss first, then (P) entries,
// then in the order of the file, so that the likeliest come first within a
// search's 300 hits; for an English word a common entry's later gloss goes
// before the first gloss of one that is not common.
TEST(EdictBook, EntriesOfAKeyByRank) {
  const std::string utf8 =
      "水分 [すいぶん] /(n) moisture/water content/(P)/\n"  // a word of the first sense
      "お冷 [おひや] /(n) water/\n"                         // a whole first gloss
      "ミズ /(n) Ms/(P)/\n"                                 // katakana, only folds to みず
      "みず /(n) water (archaic)/\n"                        // a whole gloss, its note aside
      "お水 [おみず] /(n) (pol) water/(P)/\n"               // a whole gloss of a polite word
      "湯 [ゆ] /(n) hot water/(P)/\n"                       // a word of the first sense, shorter
      "水 [みず] /(n) (1) water (esp. cool, fresh water)/(n) (2) fluid/(P)/\n"
      "喰う [くう] /(v5u,vt) (1) (vulg) to eat/(P)/\n"
      "食べる [たべる] /(v1,vt) (1) to eat/(v1,vt) (2) to live on/(P)/\n"
      "飼う [かう] /(v5u,vt) to keep (a pet)/(P)/\n"
      "買う [かう] /(v5u,vt) to buy/(P)/\n"
      "物申す [ものもうす] /(v5s,vi) to speak/to object/\n"              // the first gloss
      "話す [はなす] /(v5s,vt) (1) to talk/to speak/(P)/\n"              // the second, common
      "講ずる [こうずる] /(vs-z,vt) (1) to lecture/(2) to speak/(P)/\n"  // a later sense
      "仰る [おっしゃる] /(v5aru,vt) (hon) to speak/(P)/\n";             // common, but honorific
  Book book;
  EdictStats stats;
  std::string error;
  ASSERT_EQ(add_edict_to_book(utf8, book, stats, error), 0) << error;
  const std::vector<uint8_t> out = book.build();
  const BookReader r{out};
  auto at = [&r](const char* headword) { return find(r, 0x60, j(headword)).at(0); };
  // The two kana words share their folded headword: found by their glosses.
  const Position kana_mizu = find(r, 0x80, j("ＡＲＣＨＡＩＣ")).at(0),
                 katakana_mizu = find(r, 0x80, j("ＭＳ")).at(0);
  const Position mizu = at("水"), omizu = at("お水"), ohiya = at("お冷"), yu = at("湯"),
                 suibun = at("水分");
  const std::vector<Position> water = {mizu, omizu, ohiya, kana_mizu, yu, suibun};
  EXPECT_EQ(find(r, 0x40, j("ＷＡＴＥＲ")), water);
  EXPECT_EQ(find(r, 0x80, j("ＷＡＴＥＲ")), water);
  EXPECT_EQ(find(r, 0x40, j("ＥＡＴ")), (std::vector<Position>{at("食べる"), at("喰う")}));
  EXPECT_EQ(find(r, 0x80, j("ＳＰＥＡＫ")),
            (std::vector<Position>{at("話す"), at("講ずる"), at("仰る"), at("物申す")}));
  // The reading: hiragana before the katakana word, (P) before the rest.
  EXPECT_EQ(find(r, 0x30, j("みず")), (std::vector<Position>{mizu, kana_mizu, katakana_mizu}));
  // Without word costs the file's order stands; with them the more frequent
  // word comes first.
  EXPECT_EQ(find(r, 0x30, j("かう")), (std::vector<Position>{at("飼う"), at("買う")}));
  WordCosts costs;
  costs.add_line(euc("飼う,817,817,7176,動詞,自立,*,*,五段・ワ行促音便,基本形,飼う,カウ,カウ"));
  costs.add_line(euc("買う,817,817,5962,動詞,自立,*,*,五段・ワ行促音便,基本形,買う,カウ,カウ"));
  costs.add_line(euc("broken,line"));
  EXPECT_EQ(costs.cost(euc("買う"), euc("かう")), 5962);
  EXPECT_EQ(costs.cost(euc("買う"), euc("ばう")), INT32_MAX);
  Book ranked;
  {
    EdictBookWriter writer(ranked, true, &costs);
    for (const char* line :
         {"飼う [かう] /(v5u,vt) to keep (a pet)/(P)/", "買う [かう] /(v5u,vt) to buy/(P)/"})
      writer.add_line(line);
    ASSERT_EQ(writer.finish(stats, error), 0) << error;
  }
  const std::vector<uint8_t> ranked_out = ranked.build();
  const BookReader rr{ranked_out};
  const std::vector<Position> kau = find(rr, 0x30, j("かう"));
  ASSERT_EQ(kau.size(), 2u);
  EXPECT_LT(kau[1], kau[0]);  // 買う, the second line, first
}

// JMdict's priority codes: a common word first and marked (P) though its
// line has no (P); a word with only the second codes before one without any.
// The prefix and suffix indexes list a headword with kanji under its first
// and last characters too (those with a kanji), after the headwords that are
// the key, commonest first.
TEST(EdictBook, PriorityCodesAndCompounds) {
  const std::string utf8 =
      "核 [かく] /(n) nucleus/\n"
      "描く [かく] /(v5k,vt) to draw/\n"
      "書く [かく] /(v5k,vt) to write/\n"
      "日本刀 [にほんとう] /(n) Japanese sword/\n"
      "日本語 [にほんご] /(n) Japanese (language)/\n"
      "日本 [にほん] /(n) Japan/(P)/\n"
      "大日本 [だいにほん] /(n) Great Japan/\n"
      "お茶 [おちゃ] /(n) tea/\n"
      "ワン /(int) woof/\n";
  PriorityCodes codes;
  codes.add_forms_line(" [ichi1]  [news1]  [nf02]  書く /k/,  [ichi1]  [news1]  [nf02] かく /k/");
  codes.add_forms_line(" [news2]  [nf30]  描く /e/,  [news2]  [nf30] かく /e/");
  codes.add_forms_line(" [ichi1]  日本語 /n/,  [ichi1] にほんご /n/");
  Book book;
  EdictStats stats;
  std::string error;
  {
    EdictBookWriter writer(book, true, nullptr, &codes);
    for (size_t from = 0; from < utf8.size();) {
      const size_t nl = utf8.find('\n', from);
      writer.add_line(std::string_view(utf8).substr(from, nl - from));
      from = nl + 1;
    }
    ASSERT_EQ(writer.finish(stats, error), 0) << error;
  }
  const std::vector<uint8_t> out = book.build();
  const BookReader r{out};
  auto at = [&r](const char* headword) { return find(r, 0x60, j(headword)).at(0); };
  using P = std::vector<Position>;
  const Position kaku_write = at("書く"), kaku_draw = at("描く"), kaku = at("核"),
                 nihon = at("日本"), nihongo = at("日本語"), nihontou = at("日本刀"),
                 dainihon = at("大日本"), ocha = at("お茶");
  EXPECT_EQ(find(r, 0x30, j("かく")), (P{kaku_write, kaku_draw, kaku}));
  // The mark, (P) half-width on a line of its own after the glosses: for the
  // common words only.
  auto marked = [&r](Position p) {
    const std::vector<uint16_t> w = r.words(BookReader::at(p), 64);
    const std::vector<uint16_t> mark = {0x1F0A, 0x1F04, 0x214A, 0x2350, 0x214B, 0x1F05, 0x1F0A};
    return std::search(w.begin(), w.end(), mark.begin(), mark.end()) != w.end();
  };
  EXPECT_TRUE(marked(kaku_write));
  EXPECT_TRUE(marked(nihon));
  EXPECT_TRUE(marked(nihongo));
  EXPECT_FALSE(marked(kaku_draw));
  EXPECT_FALSE(marked(kaku));
  // 日本* and *日本: the word itself, then the common compound.
  EXPECT_EQ(find(r, 0x91, j("日本")), (P{nihon, nihongo, nihontou}));
  EXPECT_EQ(find(r, 0x91, j("日本語")), P{nihongo});
  EXPECT_EQ(find(r, 0x71, j("本日")), (P{nihon, dainihon}));
  EXPECT_EQ(find(r, 0x71, j("語本日")), P{nihongo});
  // Beginnings and ends without a kanji are no keys (お of お茶; a kana
  // search goes to the kana indexes); a word in kana alone is under itself.
  EXPECT_EQ(find(r, 0x91, j("お")), P{});
  EXPECT_EQ(find(r, 0x91, j("お茶")), P{ocha});
  EXPECT_EQ(find(r, 0x71, j("茶")), P{ocha});
  EXPECT_EQ(find(r, 0x91, j("わ")), P{});
  EXPECT_EQ(find(r, 0x91, j("わん")).size(), 1u);
  // The exact index keeps whole headwords.
  EXPECT_EQ(find(r, 0x60, j("日本")), P{nihon});
}

// A slice of Debian's EDICT: every reading and headword is found where the
// entry is.
TEST(EdictBook, SliceOfTheDebianFile) {
  std::ifstream in("/usr/share/edict/edict", std::ios::binary);
  if (!in) GTEST_SKIP() << "/usr/share/edict/edict is not installed (Debian package edict)";
  std::string text, line;
  for (int i = 0; i < 4000 && std::getline(in, line); ++i) text += line + "\n";
  Book book;
  EdictStats stats;
  std::string error;
  ASSERT_EQ(add_edict_to_book(text, book, stats, error), 0) << error;
  EXPECT_GT(stats.entries, 3900u);
  const std::vector<uint8_t> out = book.build();
  const BookReader r{out};
  const uint8_t style[3] = {0x00, 0x01, 0x40};
  size_t n = 0, lines = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::string_view l = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(l.size() + 1);
    EdictEntry e;
    if (++lines == 1 || !parse_edict_line(l, e) || n++ % 37) continue;
    // Every 37th entry: its reading and its headword lead to a position whose
    // heading shows the reading.
    const std::vector<Position> by_reading =
        find(r, 0x30, fold_jis(eucjp_to_jis(e.kana), style), n == 1);
    ASSERT_FALSE(by_reading.empty()) << l;
    const std::vector<uint8_t> head = eucjp_to_jis(e.kanji.empty() ? e.kana : e.kanji);
    const std::vector<Position> by_head = find(r, 0x60, fold_jis(head, style), n == 1);
    ASSERT_FALSE(by_head.empty()) << l;
    bool same = false;
    for (Position a : by_reading)
      for (Position b : by_head) same = same || a == b;
    EXPECT_TRUE(same) << l;
  }
  EXPECT_GT(n, 3900u);
}

// Characters outside JIS X 0208, from UTF-8 and from EUC-JP alike: Latin
// letters with marks narrow gaiji within the Latin text, kanji wide ones;
// the map names each, the fonts draw each.
TEST(EdictBook, CharactersOutsideJisX0208AsGaiji) {
  const std::string utf8 = "丂 [こう] /(n) shōchū/ō again/\n";
  // The same line in EUC-JP, its JIS X 0212 characters as 8Fh and two bytes.
  const std::string eucjp = "\x8F\xB0\xA1 " + euc("[こう] /(n) sh") + "\x8F\xAB\xD7" + "ch" +
                            "\x8F\xAB\xE9" + "/" + "\x8F\xAB\xD7" + " again/\n";
  for (const std::string& text : {utf8, eucjp}) {
    Book book;
    EdictStats stats;
    EdictGaiji gaiji;
    std::string error;
    ASSERT_EQ(add_edict_to_book(text, book, stats, error, &gaiji), 0) << error;
    EXPECT_EQ(stats.substituted, 0u);
    EXPECT_EQ(stats.gaiji, 4u);  // the kanji, ō twice, ū
    EXPECT_EQ(edict_gaiji_map(gaiji),
              "# Gaiji of the EDICT book: CODE=CHARACTER, one a line.\nA221=ō\nA222=ū\nB021=丂\n");
    const std::vector<uint8_t> out = book.build();
    const std::vector<uint8_t> body(out.begin() + kBookBlockSize, out.begin() + 2 * kBookBlockSize);
    auto holds = [&body](std::vector<uint8_t> w) {
      return std::search(body.begin(), body.end(), w.begin(), w.end()) != body.end();
    };
    // The heading: the wide gaiji between 【 and 】.
    EXPECT_TRUE(holds({0x21, 0x5A, 0xB0, 0x21, 0x21, 0x5B}));
    // The gloss: "h" ō "c" in one half-width run.
    EXPECT_TRUE(holds({0x23, 0x68, 0xA2, 0x21, 0x23, 0x63}));

    GaijiFontSource narrow, wide;
    const std::string psf = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
    ASSERT_TRUE(read_gaiji_font(edict_gaiji_font(gaiji, false, psf), narrow, error)) << error;
    ASSERT_TRUE(read_gaiji_font(edict_gaiji_font(gaiji, true, psf), wide, error)) << error;
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(narrow.start_code, 0xA221);
    ASSERT_EQ(narrow.glyphs.size(), 2u);
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.start_code, 0xB021);
    ASSERT_EQ(wide.glyphs.size(), 1u);
    // No console font has the kanji: a frame with 4E02 in it.
    EXPECT_EQ(wide.glyphs[0][0], 0xFF);
    EXPECT_EQ(wide.glyphs[0][2], 0x80);
    EXPECT_NE(wide.glyphs[0][4], 0x00);
    // Without the console font, a narrow frame; with it, ō's own dots.
    GaijiFontSource framed;
    ASSERT_TRUE(read_gaiji_font(edict_gaiji_font(gaiji, false, "/nonexistent"), framed, error));
    EXPECT_EQ(framed.glyphs[0],
              std::vector<uint8_t>({0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                                    0x81, 0x81, 0x81, 0x81, 0x81, 0xFF}));
    if (std::ifstream(psf)) {
      EXPECT_NE(narrow.glyphs[0], framed.glyphs[0]);
    }
  }
  // No such characters: no font.
  EXPECT_TRUE(edict_gaiji_font(EdictGaiji{}, false, "").empty());
}

TEST(EdictBook, NoEntriesFails) {
  Book book;
  EdictStats stats;
  std::string error;
  EXPECT_EQ(add_edict_to_book(euc("　？？？ /EDICT/\n") + "junk\n", book, stats, error), -1);
  EXPECT_EQ(error, "no dictionary entries");
}

}  // namespace
}  // namespace authoring
