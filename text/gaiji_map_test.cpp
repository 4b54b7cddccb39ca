#include "text/gaiji_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "authoring/files.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "testing/allocation_failure.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

// Expected texts are typed as UTF-8 here and converted to the bytes an entry holds; the result
// also serves as file content where a test needs a Shift-JIS file.
std::string sjis(const std::string& utf8) { return platform::utf8_to_sjis(utf8); }

class GaijiMapTest : public testing::Test {
 protected:
  // Writes a map file of these bytes and gives its path.
  std::string write_map(const std::string& bytes, const std::string& name = "map.txt") {
    const std::string path = dir_.file(name);
    // ASSERT_TRUE would not compile in a function that returns a value, so a failed write is only
    // recorded and the path is returned all the same.
    EXPECT_TRUE(authoring::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return path;
  }

  testing_support::TestDir dir_;
};

// The replacement text of the code, or nothing.
std::optional<std::string> lookup(uint16_t code) {
  const char* text = gaiji_lookup(session().gaiji_map, code);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

int entry_count() {
  int n = 0;
  for (const GaijiMapEntry* head : session().gaiji_map.chains) {
    for (const GaijiMapEntry* e = head; e != nullptr; e = e->next) ++n;
  }
  return n;
}

struct Lookup {
  uint16_t code;
  // In the tables {} means that the code must have no mapping, while "" means a mapping with an
  // empty text.
  std::optional<std::string> text;  // Shift-JIS; nothing: not mapped
};

struct MapCase {
  const char* name;
  // A std::string can hold a NUL byte, but a literal would end at it; the NUL case therefore
  // passes its length, 16 bytes with both line breaks.
  std::string file;  // the file's bytes
  std::vector<Lookup> lookups;
};

TEST_F(GaijiMapTest, LinesMapCodesPerWidth) {
  const std::string x = "X";
  const MapCase cases[] = {
      {"both widths", "A121=X\n", {{0xA121, x}, {0xA1A1, x}}},
      {"full-width suffix", "A121Z=X\n", {{0xA121, x}, {0xA1A1, {}}}},
      {"lower-case half-width suffix, spaces", "a121h = X\n", {{0xA1A1, x}, {0xA121, {}}}},
      {"half-width prefix, blank separator", "HA121 X\n", {{0xA1A1, x}, {0xA121, {}}}},
      {"half-width suffix", "A121H=X\n", {{0xA1A1, x}, {0xA121, {}}}},
      {"bit 7 written", "A1A1=X\n", {{0xA1A1, x}, {0xA121, {}}}},
      {"full-width prefix clears bit 7", "zA1A1=X\n", {{0xA121, x}, {0xA1A1, {}}}},
      {"H wins over Z", "HA121Z=X\n", {{0xA1A1, x}, {0xA121, {}}}},
      {"last line wins", "A121=X\nA121=Y\n", {{0xA121, "Y"}, {0xA1A1, "Y"}}},
      {"later both-width line hides a half-width one",
       "A121H=H\nA121=B\n",
       {{0xA1A1, "B"}, {0xA121, "B"}}},
      {"later half-width line hides a both-width one",
       "A121=B\nA121H=H\n",
       {{0xA1A1, "H"}, {0xA121, "B"}}},
      {"same chain, different codes",
       "A121=X\nB121=Y\nA131=Z\n",
       {{0xA121, x}, {0xB121, "Y"}, {0xA131, "Z"}}},
      {"empty text", "A121=\n", {{0xA121, ""}}},
      {"no separator at all", "A121\n", {{0xA121, ""}}},
      {"trailing spaces kept", "A121=X  \n", {{0xA121, "X  "}}},
      {"leading white space, several equals signs", " \t\v A121 == =\tX\n", {{0xA121, x}}},
      {"escapes kept as written", "A121=&41&8140\n", {{0xA121, "&41&8140"}}},
      {"ignored lines",
       "0=X\n\n#A122=Y\n; A123\n= A124\n",
       {{0, {}}, {0xA122, {}}, {0xA123, {}}, {0xA124, {}}}},
      {"lone width letters", "H\nZ=\nh=X\nz \n", {{0xA121, {}}}},
      {"leading zeros", "0000A121=X\n", {{0xA121, x}}},
      {"more than 16 bits: ignored",
       "1A121=X\nFFFFFFFFFFFFFFFFFFFF=Y\n",
       {{0xA121, {}}, {0xFFFF, {}}}},
      {"prefixed code at the end of the line", "HA121", {{0xA1A1, ""}}},
      {"suffixed code at the end of the line", "A121H\n", {{0xA1A1, ""}}},
      {"prefix passes over exactly one character", "HA121XY\n", {{0xA1A1, "Y"}}},
      {"prefix passes over a double-byte character whole",
       "HA121" + sjis("漢字"),
       {{0xA1A1, sjis("字")}}},
      {"CR LF line ends", "A121=X\r\nA122=Y\r\n", {{0xA121, x}, {0xA122, "Y"}}},
      {"a lone CR stays in the text", "A121=X\rY\n", {{0xA121, "X\rY"}}},
      {"no final line break", "A121=X\nA122=Y", {{0xA121, x}, {0xA122, "Y"}}},
      {"NUL ends the text", std::string("A121=X\0Y\nA122=Z\n", 16), {{0xA121, x}, {0xA122, "Z"}}},
      {"Ctrl-Z ends the file",
       "A121=X\n\x1A"
       "A122=Y\n",
       {{0xA121, x}, {0xA122, {}}}},
      {"Shift-JIS text", sjis("A121=漢字\n"), {{0xA121, sjis("漢字")}}},
      {"UTF-8 text", "A121=漢字\n", {{0xA121, sjis("漢字")}}},
      {"UTF-8 with byte order mark",
       "\xEF\xBB\xBF"
       "A121=漢\n",
       {{0xA121, sjis("漢")}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(c.file).c_str()), 0);
    for (const Lookup& l : c.lookups) EXPECT_EQ(lookup(l.code), l.text) << std::hex << l.code;
  }
}

TEST_F(GaijiMapTest, EntriesJoinTheHeadOfTheirChain) {
  ASSERT_EQ(
      load_gaiji_map(session().gaiji_map, write_map("A121=X\nB131=Y\nHA122=Z\nA1A2Z=W\n").c_str()),
      0);
  const GaijiMapEntry* e = session().gaiji_map.chains[1];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 0xB131);
  EXPECT_EQ(e->kind, 3);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->code, 0xA121);
  EXPECT_EQ(e->next->next, nullptr);
  e = session().gaiji_map.chains[2];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 0xA122);
  EXPECT_EQ(e->kind, 2);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->code, 0xA1A2);
  EXPECT_EQ(e->next->kind, 1);
  EXPECT_EQ(entry_count(), 4);
}

// A copy holds the same entries in the same order (a code given twice
// answers as in the map copied), and owns them.
TEST_F(GaijiMapTest, ACopyKeepsEveryEntryInOrder) {
  ASSERT_EQ(load_gaiji_map(session().gaiji_map,
                           write_map("A121=X\nB131=Y\nHA122=Z\nA1A2Z=W\nA121=V\n").c_str()),
            0);
  GaijiMap copy;
  ASSERT_EQ(copy_gaiji_map(copy, session().gaiji_map), 0);
  for (int chain = 0; chain < 16; ++chain) {
    const GaijiMapEntry* a = session().gaiji_map.chains[chain];
    const GaijiMapEntry* b = copy.chains[chain];
    for (; a && b; a = a->next, b = b->next) {
      EXPECT_EQ(a->code, b->code);
      EXPECT_EQ(a->kind, b->kind);
      EXPECT_STREQ(a->text, b->text);
      EXPECT_NE(a->text, b->text);
    }
    EXPECT_EQ(a, nullptr) << chain;
    EXPECT_EQ(b, nullptr) << chain;
  }
  for (uint16_t code : {0xA121, 0x2121, 0xB131, 0xA122, 0xA1A2 | 0x80})
    EXPECT_STREQ(gaiji_lookup(copy, code), gaiji_lookup(session().gaiji_map, code)) << code;
  free_gaiji_map(session().gaiji_map);
  EXPECT_STREQ(gaiji_lookup(copy, 0xA121), "V");
  free_gaiji_map(copy);
}

TEST_F(GaijiMapTest, LongLinesContinueAsLinesOfTheirOwn) {
  const std::string x122(122, 'x');  // "A121=" and these are 127 bytes
  struct Case {
    const char* name;
    std::string file;
    std::string a121;
  };
  const Case cases[] = {
      {"cut after 127 bytes", "A121=" + x122 + "A122=R\n", x122},
      {"127 bytes and the line break", "A121=" + x122 + "\nA122=R\n", x122},
      {"126 bytes and the line break", "A121=" + x122.substr(1) + "\nA122=R\n", x122.substr(1)},
      {"CR LF after 127 bytes", "A121=" + x122 + "\r\nA122=R\r\n", x122},
      {"cut twice", "A121=" + x122 + std::string(127, ' ') + "A122=R", x122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(c.file).c_str()), 0);
    EXPECT_EQ(lookup(0xA121), c.a121);
    EXPECT_EQ(lookup(0xA122), "R");
    EXPECT_EQ(entry_count(), 2);
  }
}

// The 127-byte cut falls between characters: a double-byte character that
// it would split begins the remainder whole, so that its trail byte (41h of
// ア, the letter A) never starts a line of its own and reads as a code.
TEST_F(GaijiMapTest, LongLinesAreCutBetweenCharacters) {
  const std::string x121(121, 'x');  // "A122=" and these are 126 bytes
  const std::string a = sjis("ア");  // 83h 41h
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> a122;
    std::optional<std::string> a121;
    int entries;
  };
  const Case cases[] = {
      {"a character across the limit", "A122=" + x121 + a + "121=Z\n", x121, std::nullopt, 1},
      {"the same in UTF-8", "A122=" + x121 + "ア121=Z\n", x121, std::nullopt, 1},
      // Ends at the limit: the line is whole, and the rest is a line.
      {"a character that ends at the limit", "A122=" + x121.substr(1) + a + "A121=Z\n",
       x121.substr(1) + a, "Z", 2},
      // A lead byte that nothing completes is one byte, as it stands.
      {"a lone lead byte at the limit", "A122=" + x121 + "\x83\nA121=Z\n", x121 + "\x83", "Z", 2},
      {"a lone lead byte at the end of the file", "A122=" + x121 + "\x83", x121 + "\x83",
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(c.file).c_str()), 0);
    EXPECT_EQ(lookup(0xA122), c.a122);
    EXPECT_EQ(lookup(0xA121), c.a121);
    EXPECT_EQ(entry_count(), c.entries);
  }
}

// A character split by the limit and by the end of a 64 KiB piece (a
// Shift-JIS file) is cut before as well: the cut waits for the next piece.
TEST_F(GaijiMapTest, ACharacterAcrossTheLimitAndAPieceStaysWhole) {
  // One line: 15 cuts of 127 'x', then 504 of 漢 and 124 'x' (each cut
  // before the next 漢, 126 bytes), then 漢, 124 'x' and ア across bytes
  // 65535 and 65536, where the first piece ends.
  std::string line(127 * 15, 'x');
  for (int i = 0; i < 505; ++i) line += sjis("漢") + std::string(124, 'x');
  ASSERT_EQ(line.size(), 65535u);
  line += sjis("ア") + "121=Z\nA122=Y\n";
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(line).c_str()), 0);
  EXPECT_EQ(lookup(0xA121), std::nullopt);
  EXPECT_EQ(lookup(0xA122), "Y");
  EXPECT_EQ(entry_count(), 1);
}

// The file is read in pieces of 64 KiB when no line break comes sooner; a CR
// LF and a UTF-8 character split between two pieces read as in one piece.
TEST_F(GaijiMapTest, PiecesOfALongLineJoinUp) {
  // One line: a filler of `kanji` kanji (3 bytes in UTF-8, 2 in Shift-JIS)
  // and 'x's, 65405 bytes (515 lines of 127 bytes) in Shift-JIS; then "A121=".
  // Each kanji begins a line of 127 bytes, so that no cut falls inside one.
  auto before = [](size_t kanji) {
    std::string filler;
    for (size_t i = 0; i < kanji; ++i) filler += "漢" + std::string(125, 'x');
    return filler + std::string(127 * (515 - kanji), 'x') + "A121=";
  };
  ASSERT_EQ(before(122).size() + 3, 65535u);  // 名 (3 bytes), then CR at byte 65535
  ASSERT_EQ(before(124).size(), 65534u);      // 名 at bytes 65534 to 65536
  struct Case {
    const char* name;
    std::string file;
    std::string a121;
  };
  const Case cases[] = {
      {"CR at the end of a piece, LF after it", before(122) + "名\r\nA122=Y\n", sjis("名")},
      {"a character across the pieces", before(124) + "名\nA122=Y\n", sjis("名")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(c.file).c_str()), 0);
    EXPECT_EQ(lookup(0xA121), c.a121);
    EXPECT_EQ(lookup(0xA122), "Y");
    EXPECT_EQ(entry_count(), 2);
  }
}

// A map beyond the size bound (or an endless one) ends with a message; the
// entries read before the bound stay.
TEST_F(GaijiMapTest, EndlessFileEndsWithAMessage) {
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  EXPECT_EQ(load_gaiji_map(session().gaiji_map, "/dev/zero"), -1);
  platform::end_capture();
  EXPECT_EQ(captured.err, "dic: gaiji map file too large\n");
  EXPECT_EQ(entry_count(), 0);
}

// The 127-byte limit counts the Shift-JIS bytes, so a UTF-8 file (kanji of
// three bytes) loads as its Shift-JIS twin (kanji of two bytes) does.
TEST_F(GaijiMapTest, LineLimitCountsShiftJisBytes) {
  std::string kanji;
  for (int i = 0; i < 70; ++i) kanji += "漢";  // 210 bytes in UTF-8, 140 in Shift-JIS
  const std::string line = "A121=" + kanji + "\n";
  std::string sjis_text = sjis(kanji).substr(0, 122);
  for (const std::string& file : {line, sjis(line)}) {
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(file).c_str()), 0);
    EXPECT_EQ(lookup(0xA121), sjis_text);
    // The remaining 9 kanji (18 bytes) make a line without a code.
    EXPECT_EQ(entry_count(), 1);
  }
}

TEST_F(GaijiMapTest, CharactersWithoutShiftJisGetUserDefinedCodes) {
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A121=ゔ𠮟ゔ&41\nA122=𠮟\n").c_str()), 0);
  const std::optional<std::string> text = lookup(0xA121);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 9u);
  for (int i = 0; i < 6; i += 2) {
    const int code = static_cast<uint8_t>((*text)[i]) << 8 | static_cast<uint8_t>((*text)[i + 1]);
    EXPECT_GE(code, 0xF040);
    EXPECT_LE(code, 0xF9FC);
  }
  EXPECT_EQ(text->substr(0, 2), text->substr(4, 2));
  EXPECT_NE(text->substr(0, 2), text->substr(2, 2));
  EXPECT_EQ(lookup(0xA122), text->substr(2, 2));
  EXPECT_EQ(platform::sjis_to_utf8(*text), "ゔ𠮟ゔ&41");
}

TEST_F(GaijiMapTest, AFileThatIsNotUtf8IsShiftJis) {
  // Half-width katakana and a kanji in Shift-JIS: invalid as UTF-8.
  const std::string text = sjis("ｶﾞ漢") + "\xE9";
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A121=" + text + "\n").c_str()), 0);
  EXPECT_EQ(lookup(0xA121), text);
}

TEST_F(GaijiMapTest, EachLoadFreesThePreviousMap) {
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A121=X\n", "first.txt").c_str()), 0);
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A122=Y\n", "second.txt").c_str()), 0);
  EXPECT_EQ(lookup(0xA121), std::nullopt);
  EXPECT_EQ(lookup(0xA122), "Y");
  EXPECT_EQ(entry_count(), 1);
}

TEST_F(GaijiMapTest, MissingOrUnreadableFileFailsSilentlyWithAnEmptyMap) {
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A121=X\n").c_str()), 0);
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  EXPECT_EQ(load_gaiji_map(session().gaiji_map, dir_.file("missing.txt").c_str()), -1);
  EXPECT_EQ(entry_count(), 0);
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map("A121=X\n").c_str()), 0);
  EXPECT_EQ(load_gaiji_map(session().gaiji_map, dir_.path().c_str()), -1);  // a directory
  EXPECT_EQ(entry_count(), 0);
  platform::out_flush();
  platform::end_capture();
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

TEST_F(GaijiMapTest, EmptyFileGivesAnEmptyMap) {
  EXPECT_EQ(load_gaiji_map(session().gaiji_map, write_map("").c_str()), 0);
  EXPECT_EQ(entry_count(), 0);
  EXPECT_EQ(lookup(0xA121), std::nullopt);
}

TEST_F(GaijiMapTest, AllocationFailureKeepsTheEntriesAddedSoFar) {
  platform::fail_allocations(2);
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  EXPECT_EQ(
      load_gaiji_map(session().gaiji_map, write_map("A121=X\nA122=Y\nA123=Z\nA124=W\n").c_str()),
      -1);
  platform::end_capture();
  EXPECT_EQ(captured.err, "Gaiji Maping Memory Alloc Error\n");
  EXPECT_EQ(lookup(0xA121), "X");
  EXPECT_EQ(lookup(0xA122), "Y");
  EXPECT_EQ(lookup(0xA123), std::nullopt);
  EXPECT_EQ(lookup(0xA124), std::nullopt);
}

// Random bytes, with long lines and the letters and digits that matter, load
// without reading or writing out of bounds (checked by the sanitizer build).
TEST_F(GaijiMapTest, ArbitraryBytesLoad) {
  std::mt19937 random(12345);
  const std::string alphabet = "0123456789AaFfHhZz= \t\r\n\x1A\x81\x82\xA1\xE0\xFC&";
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 600, '\0');
    for (char& b : bytes) {
      b = (random() % 4) ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    }
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, write_map(bytes).c_str()), 0);
    for (uint16_t code : {0xA121, 0xA1A1, 0x0001, 0xFFFF}) {
      if (const char* text = gaiji_lookup(session().gaiji_map, code)) {
        EXPECT_LE(std::string(text).size(), 127u);
      }
    }
  }
}

}  // namespace
}  // namespace dic
