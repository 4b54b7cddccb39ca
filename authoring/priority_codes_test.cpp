#include "authoring/priority_codes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "authoring/edict_book.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

TEST(PriorityCodes, LevelOfCodes) {
  struct Case {
    std::vector<std::string_view> codes;
    uint8_t level;
  } cases[] = {
      {{}, 0},
      {{"news1", "nf10"}, 10},
      {{"ichi1"}, 12},
      {{"spec1"}, 12},
      {{"gai1"}, 12},
      {{"nf03"}, 3},
      {{"news2", "nf25"}, 25},
      {{"spec2"}, 36},
      {{"ichi2", "gai2"}, 36},
      // A first code keeps the word common whatever its nf.
      {{"ichi1", "news2", "nf30"}, 24},
      // The lowest nf of several.
      {{"nf12", "nf05"}, 5},
      // Unknown or malformed codes count for nothing.
      {{"nf00"}, 0},
      {{"nf49"}, 0},
      {{"nfab"}, 0},
      {{"news3"}, 0},
      {{"x1"}, 0},
      {{""}, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view s : c.codes) shown += std::string(s) + " ";
    EXPECT_EQ(priority_level(c.codes), c.level) << shown;
  }
  EXPECT_TRUE(is_common_level(1));
  EXPECT_TRUE(is_common_level(24));
  EXPECT_FALSE(is_common_level(25));
  EXPECT_FALSE(is_common_level(0));
}

// First lines of entries as the database writes them (pronunciations
// shortened).
const char* const kLines[] = {
    " [ichi1]  [news1]  [nf10]  明白 /mei/,  [ichi1]  [news1]  [nf10] めいはく /meihaku/",
    // Notes in parentheses (nested, and empty) before forms.
    " (ateji (phonetic) reading)  明白 /a/,  (ateji (phonetic) reading)  白地 /b/, あからさま /c/,"
    "  () アカラサマ /d/",
    // The written form is common, and both readings; the weaker reading's
    // level wins.
    " [ichi1]  [news1]  [nf05]  魚 /x/,  [ichi1]  [news1]  [nf02] さかな /s/,  [ichi1] うお /u/",
    // Only one reading has codes: the other is a step down.
    " [news1]  [nf01]  日本 /n/,  [news1]  [nf01] にほん /n/, にっぽん /p/",
    // A word in kana alone.
    " [spec1] ティーシャツ /t/",
    " [gai2] ゲーム /g/",
    // No codes at all.
    "打っ通し /u/, ぶっとおし /b/",
    // Broken: an unclosed bracket or parenthesis ends the line's reading.
    " [ichi1 壊れ /k/, こわれ /k/",
    " (note 壊れる /k/, こわれる /k/",
};

TEST(PriorityCodes, FormsLines) {
  PriorityCodes codes;
  for (const char* line : kLines) codes.add_forms_line(line);
  struct Case {
    const char* kanji;
    const char* kana;
    uint8_t level;
  } cases[] = {
      {"明白", "めいはく", 10},
      // Pairs held without codes.
      {"明白", "あからさま", kUncodedLevel},
      {"白地", "あからさま", kUncodedLevel},
      {"打っ通し", "ぶっとおし", kUncodedLevel},
      {"", "アカラサマ", kUncodedLevel},
      {"魚", "さかな", 5},
      {"魚", "うお", 12},
      {"日本", "にほん", 1},
      {"日本", "にっぽん", 25},
      {"", "にほん", 1},
      {"", "ティーシャツ", 12},
      {"", "ゲーム", 36},
      {"", "めいはく", 10},
      // Not held: the broken lines, a pair of forms of two entries.
      {"壊れ", "こわれ", 0},
      {"壊れる", "こわれる", 0},
      {"明白", "ゲーム", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codes.level(utf8_to_eucjp(c.kanji), utf8_to_eucjp(c.kana)), c.level)
        << c.kanji << " " << c.kana;
}

// A database as dictzip writes it (gzip) or plain, with its index: base-64
// offsets and lengths, headwords sharing entries, the database's own entries.
struct Database {
  std::string dict, index;
};

std::string base64(uint64_t v) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 64]);
    v /= 64;
  } while (v);
  return out;
}

Database database() {
  Database d;
  auto entry = [&d](const std::vector<std::string>& heads, const std::string& text) {
    const size_t at = d.dict.size();
    d.dict += text;
    for (const std::string& h : heads)
      d.index += h + "\t" + base64(at) + "\t" + base64(text.size()) + "\n";
  };
  entry({"00-database-info"}, " [ichi1] 偽 /x/, にせ /x/\nnot a word\n");
  entry({"明白", "めいはく"},
        " [ichi1]  [news1]  [nf10]  明白 /m/,  [ichi1]  [news1]  [nf10] めいはく /m/\n"
        "(adjectival nouns)\nobvious, clear\n");
  entry({"ゲーム"}, " [gai1]  [nf20] ゲーム /g/\n(noun)\ngame\n");
  return d;
}

bool write(const std::string& path, const std::string& bytes, bool gzip) {
  if (gzip) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                    static_cast<int>(bytes.size());
    return gzclose(f) == Z_OK && ok;
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

TEST(PriorityCodes, LoadsTheDatabase) {
  const testing_support::TestDir dir;
  const Database d = database();
  for (bool gzip : {true, false}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const std::string base = dir.file(gzip ? "jmdict" : "plain");
    const std::string dict = base + (gzip ? ".dict.dz" : ".dict");
    ASSERT_TRUE(write(dict, d.dict, gzip));
    ASSERT_TRUE(write(base + ".index", d.index, false));
    PriorityCodes codes;
    std::string error;
    ASSERT_TRUE(codes.load(dict, error)) << error;
    EXPECT_EQ(codes.level(utf8_to_eucjp("明白"), utf8_to_eucjp("めいはく")), 10);
    EXPECT_EQ(codes.level("", utf8_to_eucjp("ゲーム")), 20);
    // The database's own entry is not read as a word.
    EXPECT_EQ(codes.level(utf8_to_eucjp("偽"), utf8_to_eucjp("にせ")), 0);
  }
}

TEST(PriorityCodes, BadDatabases) {
  const testing_support::TestDir dir;
  const Database d = database();
  struct Case {
    const char* what;
    std::string dict, index;
    bool write_index;
    std::string error;  // its start
  } cases[] = {
      {"no index", d.dict, "", false, "cannot read "},
      {"offsets past the end", d.dict.substr(0, 10), d.index, true, "no priority codes in "},
      {"lines that are no index lines", d.dict, "ab\n\t\t\n明白\t!!\tB\n明白\tA\n", true,
       "no priority codes in "},
      {"an empty database", "", "", true, "no priority codes in "},
      {"entries without codes", "打っ通し /u/, ぶっとおし /b/\n", "打っ通し\tA\tZ\n", true,
       "no priority codes in "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir.file("bad" + std::to_string(++n));
    ASSERT_TRUE(write(base + ".dict", c.dict, false));
    if (c.write_index) {
      ASSERT_TRUE(write(base + ".index", c.index, false));
    }
    PriorityCodes codes;
    std::string error;
    EXPECT_FALSE(codes.load(base + ".dict", error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_TRUE(codes.empty());
  }
  PriorityCodes codes;
  std::string error;
  EXPECT_FALSE(codes.load(dir.file("missing.dict.dz"), error));
  EXPECT_EQ(error, "cannot read " + dir.file("missing.dict.dz"));
}

}  // namespace
}  // namespace authoring
