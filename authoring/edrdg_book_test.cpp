// The names and kanji books: their line parsers, and books written from a
// few lines of each, read back with the test reader.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "authoring/edict_book.h"
#include "authoring/enamdict_book.h"
#include "authoring/kanjidic_book.h"
#include "tests/book_reader.h"

namespace authoring {
namespace {

using testing_support::BookReader;
using Bytes = std::vector<uint8_t>;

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

// JIS bytes of a UTF-8 text, for keys.
Bytes j(const std::string& utf8) {
  Bytes b;
  for (char c : euc(utf8)) b.push_back(static_cast<uint8_t>(c) & 0x7F);
  return b;
}

// The targets of a key in the index of that type (the tree checked whole).
std::vector<Position> find(const std::vector<uint8_t>& book, uint8_t type, const Bytes& key) {
  const BookReader r{book};
  for (int k = 0; k < 20; ++k) {
    const BookReader::Entry e = r.entry(0, k);
    if (e.type != type) continue;
    const unsigned tail = type == 0x91 || type == 0x71 || type == 0x92 ? 12 : 6;
    const BookReader::Tree t = r.tree(e.start, type, tail);
    EXPECT_TRUE(t.problems.empty()) << std::hex << +type << ": " << t.problems[0];
    return r.lookup(e.start, type, tail, key);
  }
  ADD_FAILURE() << "no index of type " << std::hex << +type;
  return {};
}

// The heading's text words of the entry at p (after 1F41h and its parameter).
std::vector<uint16_t> heading(const std::vector<uint8_t>& book, Position p) {
  const BookReader r{book};
  std::vector<uint16_t> w = r.words(BookReader::at(p), 40);
  std::vector<uint16_t> out;
  for (size_t i = 2; i < w.size() && w[i] != 0x1F61; ++i) out.push_back(w[i]);
  return out;
}

std::vector<uint16_t> words_of(const std::string& utf8) {
  std::vector<uint16_t> w;
  const Bytes b = j(utf8);
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    w.push_back(static_cast<uint16_t>(b[i] << 8 | b[i + 1]));
  return w;
}

TEST(KanjidicBook, ParsesLines) {
  // Lines as Debian's kanjidic has them (some fields left out), and broken ones.
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::string> on = {}, kun = {}, nanori = {}, meanings = {};
    unsigned strokes = 0, grade = 0, frequency = 0, radical = 0;
  };
  const Case cases[] = {
      {"亜 3021 U4e9c B1 C7 G8 S7 XJ05033 F1509 J1 N43 V81 Yya4 Wa ア つ.ぐ T1 や つぎ つぐ {Asia} "
       "{rank next} {come after} {-ous} ",
       true,
       {"ア"},
       {"つ.ぐ"},
       {"や", "つぎ", "つぐ"},
       {"Asia", "rank next", "come after", "-ous"},
       7,
       8,
       1509,
       1},
      // Two stroke counts (the first is right), prefix and suffix marks,
      // radical names after T2 left out, no grade.
      {"逢 3029 U9022 B162 G9 S10 S9 S11 F2116 ホウ あ.う むか.える T1 あい おう T2 しんにょう "
       "{meeting} {tryst}",
       true,
       {"ホウ"},
       {"あ.う", "むか.える"},
       {"あい", "おう"},
       {"meeting", "tryst"},
       10,
       9,
       2116,
       162},
      {"悪 302D U60aa B1 G3 S11 アク オ わる.い わる- -にく.い {bad}",
       true,
       {"アク", "オ"},
       {"わる.い", "わる-", "-にく.い"},
       {},
       {"bad"},
       11,
       3,
       0,
       1},
      {"# KANJIDIC JIS X 0208 Kanji Information File/", false},
      {"亜 3022 U4e9c B1 ア {Asia}", false},  // the JIS code is not the kanji's
      {"亜 30G1 B1 ア {Asia}", false},        // not hexadecimal
      {"亜 U4e9c B1 ア {Asia}", false},       // no JIS code
      {"亜 3021 B1 ア {Asia", false},         // an unclosed meaning
      {"亜3021 B1 ア {Asia}", false},
      {"a 3021 B1 ア {Asia}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    KanjidicEntry e;
    ASSERT_EQ(parse_kanjidic_line(euc(c.line), e), c.ok);
    if (!c.ok) continue;
    auto eucs = [](const std::vector<std::string>& v) {
      std::vector<std::string> out;
      for (const std::string& s : v) out.push_back(euc(s));
      return out;
    };
    EXPECT_EQ(e.on, eucs(c.on));
    EXPECT_EQ(e.kun, eucs(c.kun));
    EXPECT_EQ(e.nanori, eucs(c.nanori));
    EXPECT_EQ(e.meanings, c.meanings);
    EXPECT_EQ(e.strokes, c.strokes);
    EXPECT_EQ(e.grade, c.grade);
    EXPECT_EQ(e.frequency, c.frequency);
    EXPECT_EQ(e.radical, c.radical);
  }
  EXPECT_EQ(kanjidic_reading_key(euc("-にく.い")), euc("にくい"));
}

// A kanji book of four lines (and two that are not kanji lines) in either
// encoding: each kanji found by itself, its readings and its words, in the
// order of the book's header.
TEST(KanjidicBook, FindsKanjiByReadingsAndMeanings) {
  const std::vector<std::string> lines = {
      "# KANJIDIC test/Copyright nobody/",
      "水 3F65 U6c34 B85 G1 S4 F223 スイ みず みず- T1 み {water}",
      "瑞 3F70 U745e B96 G9 S13 F1916 ズイ スイ みず- しるし T1 みず {congratulations}",
      "泉 4074 U6cc9 B85 G6 S9 F1228 セン いずみ T1 み {spring} {fountain}",
      "broken line",
      "美 487E U7f8e B123 G3 S9 F462 ビ ミ うつく.しい {beauty} {beautiful}",
  };
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "EUC-JP");
    Book book;
    KanjidicBookWriter writer(book, utf8);
    for (const std::string& l : lines) writer.add_line(utf8 ? l : euc(l));
    EdictStats stats;
    std::string error;
    ASSERT_EQ(writer.finish(stats, error), 0) << error;
    EXPECT_EQ(stats.entries, 4u);
    EXPECT_EQ(stats.skipped, 1u);
    EXPECT_EQ(stats.first_skipped_line, 5u);
    const std::vector<uint8_t> out = book.build();

    const std::vector<Position> sui = find(out, 0x50, j("水"));
    ASSERT_EQ(sui.size(), 1u);
    std::vector<uint16_t> want = words_of("水　スイ、みず、みず");
    want.insert(want.end(), {0x1F04, 0x215D, 0x1F05});  // - half-width
    EXPECT_EQ(heading(out, sui[0]), want);
    const Position zui = find(out, 0x50, j("瑞")).at(0), izumi = find(out, 0x50, j("泉")).at(0),
                   bi = find(out, 0x50, j("美")).at(0);
    EXPECT_EQ(find(out, 0x60, j("泉")), std::vector<Position>{izumi});
    // The prefix and suffix searches of a kanji (泉*, *泉) find it.
    EXPECT_EQ(find(out, 0x91, j("泉")), std::vector<Position>{izumi});
    EXPECT_EQ(find(out, 0x71, j("泉")), std::vector<Position>{izumi});
    // On readings, typed in katakana or hiragana (the keys fold alike); the
    // commoner kanji first.
    EXPECT_EQ(find(out, 0x30, j("すい")), (std::vector<Position>{sui[0], zui}));
    // A kun reading without its marks; the name reading みず of 瑞 after it.
    EXPECT_EQ(find(out, 0x30, j("みず")), (std::vector<Position>{sui[0], zui}));
    EXPECT_EQ(find(out, 0x30, j("うつくしい")), std::vector<Position>{bi});
    // Name readings after the readings: み is a reading of 美 only.
    EXPECT_EQ(find(out, 0x30, j("み")), (std::vector<Position>{bi, sui[0], izumi}));
    EXPECT_EQ(find(out, 0x90, j("いずみ")), std::vector<Position>{izumi});
    // English words, upper case in the keys.
    EXPECT_EQ(find(out, 0x40, j("ＷＡＴＥＲ")), std::vector<Position>{sui[0]});
    EXPECT_EQ(find(out, 0x80, j("ＦＯＵＮＴＡＩＮ")), std::vector<Position>{izumi});
    // A whole meaning before a word in one.
    EXPECT_EQ(find(out, 0x40, j("ＢＥＡＵＴＹ")), std::vector<Position>{bi});
    EXPECT_TRUE(find(out, 0x30, j("しるし")).size() == 1);
  }
}

TEST(KanjidicBook, NoKanjiFails) {
  Book book;
  KanjidicBookWriter writer(book, false);
  writer.add_line("# only a comment");
  writer.add_line("not a kanji line");
  EdictStats stats;
  std::string error;
  EXPECT_EQ(writer.finish(stats, error), -1);
  EXPECT_EQ(error, "no kanji entries");
  EXPECT_EQ(stats.skipped, 1u);
}

TEST(EnamdictBook, NamesTheKinds) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"山田 [やまだ] /(p,s) Yamada/", "山田 [やまだ] /(place name, surname) Yamada/"},
      {"花子 [はなこ] /(f,s) Hanako/", "花子 [はなこ] /(female given name, surname) Hanako/"},
      {"ＡＢＣ [エービーシー] /(c) American Broadcasting Company/ABC/(o) Audit Bureau/",
       "ＡＢＣ [エービーシー] /(company) American Broadcasting Company/ABC/(organisation) Audit "
       "Bureau/"},
      {"いず /(f) Izu/", "いず /(female given name) Izu/"},
      {"新宿駅 [しんじゅくえき] /(st) Shinjuku Station/",
       "新宿駅 [しんじゅくえき] /(station) Shinjuku Station/"},
      // Codes that are not kinds, and lines that are no entries, stay.
      {"東京 [とうけい] /(p) Luoyang (China)/(x) Foo/(s,zz) Bar/",
       "東京 [とうけい] /(place name) Luoyang (China)/(x) Foo/(s,zz) Bar/"},
      {"夏目漱石 [なつめそうせき] /(h) Natsume Souseki (1867-1916)/",
       "夏目漱石 [なつめそうせき] /(full name) Natsume Souseki (1867-1916)/"},
      {"no entry", "no entry"},
      {"x /(s/", "x /(s/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enamdict_line(c.line), c.want);
    EXPECT_EQ(enamdict_line(euc(c.line)), euc(c.want));
  }
}

// A names book: an EDICT book of the lines with the kinds in words, found by
// reading, kanji and romanised name; its menu refers to the sample names
// there are, and its copyright notice comes from the header.
TEST(EnamdictBook, FindsNamesAndRefersToSamples) {
  const std::vector<std::string> lines = {
      "　？？？ /ENAMDICT test/Copyright nobody/",
      "山田 [やまた] /(p,s) Yamata/",
      "山田 [やまだ] /(p,s) Yamada/",
      "山田 やまだ (s) Yamada",
      "東京 [とうきょう] /(p,s) Tokyo/",
      "ヤマダ /(p) Yamada/",
  };
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "EUC-JP");
    Book book;
    EnamdictBookWriter writer(book, utf8);
    for (const std::string& l : lines) writer.add_line(utf8 ? l : euc(l));
    EdictStats stats;
    std::string error;
    ASSERT_EQ(writer.finish(stats, error), 0) << error;
    EXPECT_EQ(stats.entries, 4u);
    EXPECT_EQ(stats.skipped, 1u);
    EXPECT_EQ(stats.first_skipped_line, 4u);
    const std::vector<uint8_t> out = book.build();

    const std::vector<Position> yamada = find(out, 0x30, j("やまだ"));
    ASSERT_EQ(yamada.size(), 2u);  // 山田 and ヤマダ
    EXPECT_EQ(find(out, 0x60, j("山田")).size(), 2u);
    const std::vector<Position> tokyo = find(out, 0x50, j("東京"));
    ASSERT_EQ(tokyo.size(), 1u);
    EXPECT_EQ(find(out, 0x40, j("ＹＡＭＡＤＡ")).size(), 2u);
    // The kinds in words are not keys.
    EXPECT_TRUE(find(out, 0x80, j("ＳＵＲＮＡＭＥ")).empty());
    EXPECT_TRUE(find(out, 0x40, j("ＳＵＲＮＡＭＥ")).empty());

    // The menu's references: the samples there are, 山田 read やまだ and 東京.
    const BookReader r{out};
    const size_t menu = (book.menu_block() - 1) * 2048;
    std::vector<Position> targets;
    for (size_t i = menu; i + 8 <= menu + 2048; i += 2)
      if (r.be16(i) == 0x1F62) {
        targets.push_back(Position{r.bcd(i + 2, 4), static_cast<uint16_t>(r.bcd(i + 6, 2))});
        i += 6;
      }
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(heading(out, targets[0]), words_of("やまだ【山田】"));
    EXPECT_EQ(targets[1], tokyo[0]);
    // The copyright notice starts with the header's first field, half-width.
    const size_t copyright = (book.copyright_block() - 1) * 2048;
    EXPECT_EQ(r.be16(copyright), 0x1F04u);
    EXPECT_EQ(r.be16(copyright + 2), 0x2345u);  // Ｅ
  }
}

// The names of one reading in order of the IPA dictionary's costs (鈴木
// before the rarer 鐸木 and 高木, whose reading it lacks); the compounds of a
// name under its first and last characters, the name itself first, then by
// cost (東駅 before 新宿駅, which has none).
TEST(EnamdictBook, CommonNamesAndCompoundsFirst) {
  const std::vector<std::string> lines = {
      "高木 [すずき] /(s) Suzuki/",
      "鐸木 [すずき] /(s) Suzuki/",
      "鈴木 [すずき] /(s) Suzuki/",
      "新宿 [しんじゅく] /(p) Shinjuku/",
      "新宿駅 [しんじゅくえき] /(st) Shinjuku Station/",
      "駅 [えき] /(p) Eki/",
      "東駅 [ひがしえき] /(st) Higashi Station/",
  };
  WordCosts costs;
  costs.add_line(euc("鈴木,1290,1290,5987,名詞,固有名詞,人名,姓,*,*,鈴木,スズキ,スズキ"));
  costs.add_line(euc("鐸木,1290,1290,7653,名詞,固有名詞,人名,姓,*,*,鐸木,スズキ,スズキ"));
  costs.add_line(euc("高木,1290,1290,3786,名詞,固有名詞,人名,姓,*,*,高木,タカギ,タカギ"));
  costs.add_line(euc("新宿,1293,1293,3000,名詞,固有名詞,地域,一般,*,*,新宿,シンジュク,シンジュク"));
  costs.add_line(euc("東駅,1293,1293,3000,名詞,固有名詞,地域,一般,*,*,東駅,ヒガシエキ,ヒガシエキ"));
  Book book;
  EnamdictBookWriter writer(book, false, &costs);
  for (const std::string& l : lines) writer.add_line(euc(l));
  EdictStats stats;
  std::string error;
  ASSERT_EQ(writer.finish(stats, error), 0) << error;
  const std::vector<uint8_t> out = book.build();
  auto headings = [&out](const std::vector<Position>& at) {
    std::vector<std::vector<uint16_t>> h;
    for (Position p : at) h.push_back(heading(out, p));
    return h;
  };
  using Headings = std::vector<std::vector<uint16_t>>;
  EXPECT_EQ(headings(find(out, 0x30, j("すずき"))),
            (Headings{words_of("すずき【鈴木】"), words_of("すずき【鐸木】"),
                      words_of("すずき【高木】")}));
  EXPECT_EQ(headings(find(out, 0x91, j("新"))),
            (Headings{words_of("しんじゅく【新宿】"), words_of("しんじゅくえき【新宿駅】")}));
  EXPECT_EQ(headings(find(out, 0x91, j("新宿"))),
            (Headings{words_of("しんじゅく【新宿】"), words_of("しんじゅくえき【新宿駅】")}));
  // Suffix keys are reversed.
  EXPECT_EQ(headings(find(out, 0x71, j("駅"))),
            (Headings{words_of("えき【駅】"), words_of("ひがしえき【東駅】"),
                      words_of("しんじゅくえき【新宿駅】")}));
  EXPECT_EQ(headings(find(out, 0x71, j("駅宿"))), Headings{words_of("しんじゅくえき【新宿駅】")});
  // The exact headword index keeps whole headwords only.
  EXPECT_EQ(headings(find(out, 0x60, j("駅"))), Headings{words_of("えき【駅】")});
}

}  // namespace
}  // namespace authoring
