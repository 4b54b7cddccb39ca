#include "authoring/edict_book.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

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
      {euc("食べる [たべる] /(v1,vt) to eat/(P)/"), true, euc("食べる"), euc("たべる"), {"(v1,vt) to eat"}, true},
      {euc("ディステンパー /(n) distemper/\r"), true, "", euc("ディステンパー"), {"(n) distemper"}, false},
      {euc("猫 [ねこ] /cat/(See 子猫)//EntL1467640X/"), true, euc("猫"), euc("ねこ"),
       {"cat", euc("(See 子猫)")}, false},
      {euc("犬 [いぬ] /dog/  "), true, euc("犬"), euc("いぬ"), {"dog"}, false},
      {euc("犬 [いぬ] /"), false, "", "", {}, false},          // no gloss
      {euc("犬 [いぬ] //(P)/"), false, "", "", {}, false},     // only a mark
      {euc("犬 [いぬ] /dog"), false, "", "", {}, false},       // no final slash
      {euc("犬 [いぬ /dog/"), false, "", "", {}, false},       // unclosed bracket
      {euc(" [いぬ] /dog/"), false, "", "", {}, false},        // no kanji before the bracket
      {euc("犬 [] /dog/"), false, "", "", {}, false},          // no kana
      {euc("犬/dog/"), false, "", "", {}, false},              // no " /"
      {"\xA4\xA2\xA4 /x/", false, "", "", {}, false},          // broken EUC-JP
      {"\xA4\xA2\x01 /x/", false, "", "", {}, false},          // control character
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

  // 犬: heading いぬ【犬】, then the gloss half-width.
  const Position inu = book.position_of("e2");
  const size_t at = (inu.block - 1) * 2048 + inu.offset;
  const std::vector<uint16_t> want = {0x1F41, 0x0100, 0x2424, 0x244C, 0x215A, 0x3824, 0x215B, 0x1F61, 0x1F0A,
                                      0x1F04, 0x214A, 0x236E, 0x214B, 0x2121, 0x2364, 0x236F, 0x2367, 0x1F05,
                                      0x1F0A, 0x1F41};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(be16(out, at + 2 * i), want[i]) << i;
  // ワン: kana alone, two glosses on two lines.
  const Position wan = book.position_of("e5");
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

TEST(EdictBook, NoEntriesFails) {
  Book book;
  EdictStats stats;
  std::string error;
  EXPECT_EQ(add_edict_to_book(euc("　？？？ /EDICT/\n") + "junk\n", book, stats, error), -1);
  EXPECT_EQ(error, "no dictionary entries");
}

}  // namespace
}  // namespace authoring
