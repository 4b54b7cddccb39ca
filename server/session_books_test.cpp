/*
 * Tests how a session's dictionaries appear as DICT databases: their names, and what define, match
 * and info answer. open_books builds an EDICT book in memory and registers it twice in a new
 * session; SessionBooks then lists both, and each test asks it by database number. Results are
 * sorted before they are compared, so the tables fix which entries are found and not their order.
 */
#include "server/session_books.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "testing/memory_image.h"

namespace dic {
namespace {

// Every test adds its image under this one name, which replaces the bytes of the test before.
constexpr char kImage[] = "mem:dictbooks";

// The words are chosen to overlap: みず begins みずぎ and ends ゆみず, "water" is in the glosses of two
// entries, and 待った is an entry of its own as well as the past form of 待つ.
const char kEdict[] =
    "？？？ /EDICT, server test/\n"
    "水 [みず] /(n) water/\n"
    "水着 [みずぎ] /(n) swimsuit/\n"
    "湯水 [ゆみず] /(n) hot and cold water/\n"
    "犬 [いぬ] /(n) dog/\n"
    "食べる [たべる] /(v1,vt) to eat/\n"
    "待った [まった] /(int) wait!/\n"
    "待つ [まつ] /(v5t,vt,vi) to wait/\n";

// Returns void because the fatal assertions need it. A failure here ends only this function, and
// the calling test goes on.
void open_books(Session& s) {
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  ASSERT_EQ(authoring::add_edict_to_book(kEdict, book, stats, error), 0) << error;
  platform::add_memory_image(kImage, book.build());
  ASSERT_EQ(sector_cache_init(s.book), 0);
  // The same image is registered twice under one title, to get two databases whose names collide.
  ASSERT_EQ(register_dictionary(s.registry, kKindFile, kImage, "EDICT", 0, 0, 0), 0);
  ASSERT_EQ(register_dictionary(s.registry, kKindFile, kImage, "EDICT", 0, 0, 0), 0);
}

TEST(SessionBooks, DatabasesNamedByTitle) {
  Session s;
  open_books(s);
  // Made after open_books, since the constructor lists the dictionaries registered at that moment.
  SessionBooks books(s);
  ASSERT_EQ(books.databases().size(), 2u);
  EXPECT_EQ(books.databases()[0].name, "edict");
  EXPECT_EQ(books.databases()[0].title, "EDICT");
  EXPECT_EQ(books.databases()[1].name, "edict2");

  struct NameCase {
    const char* title;
    const char* name;
  };
  // The first name is cut at 16 letters: kenkyusha, new and japa are 9 + 3 + 4. A title without
  // ASCII letters or digits falls back to book.
  const NameCase cases[] = {
      {"Kenkyusha New Japanese-English 5th", "kenkyushanewjapa"},
      {"広辞苑", "book"},
      {"/media/books/sample.book", "sample"},
      {"dir/.hidden", "hidden"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(database_name(c.title, {}), c.name) << c.title;
  // With book and book2 both taken, the count goes on to 3.
  EXPECT_EQ(database_name("広辞苑", {{"book", ""}, {"book2", ""}}), "book3");
}

TEST(SessionBooks, HeadwordOfAHeading) {
  EXPECT_EQ(match_headword("水 [みず]"), "水");
  EXPECT_EQ(match_headword("みず【水】"), "みず");
  EXPECT_EQ(match_headword("いぬ【犬】"), "いぬ");
  EXPECT_EQ(match_headword("water"), "water");
  // The cut at a space also shortens an English heading of several words.
  EXPECT_EQ(match_headword("ice cream"), "ice");
}

std::vector<std::string> first_lines(const std::vector<DictDefinition>& defs) {
  std::vector<std::string> out;
  // A definition without lines gives an empty string, so it shows up as a mismatch.
  for (const DictDefinition& d : defs) out.push_back(d.lines.empty() ? "" : d.lines[0]);
  return out;
}

TEST(SessionBooks, DefinesByHeadwordReadingEnglishAndInflectedForm) {
  Session s;
  open_books(s);
  SessionBooks books(s);
  struct DefineCase {
    const char* word;
    std::vector<std::string> heads;
  };
  // The inflected forms 食べた and たべない must both lead to the entry of 食べる. Words without an entry
  // give an empty list.
  const DefineCase cases[] = {
      {"水", {"みず【水】"}},
      {"みず", {"みず【水】"}},
      {"water", {"みず【水】", "ゆみず【湯水】"}},
      {"食べた", {"たべる【食べる】"}},
      {"たべない", {"たべる【食べる】"}},
      {"ねこ", {}},
      {"zzz", {}},
  };
  for (const DefineCase& c : cases) {
    // Asks database 1 here and database 0 after the loop, so the switch from one open dictionary
    // to the other is tested too.
    std::vector<DictDefinition> defs = books.define(1, c.word, 100);
    std::vector<std::string> heads = first_lines(defs);
    std::sort(heads.begin(), heads.end());
    std::vector<std::string> expected = c.heads;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heads, expected) << c.word;
    for (const DictDefinition& d : defs) EXPECT_EQ(d.headword, c.word);
  }
  std::vector<DictDefinition> water = books.define(0, "水", 100);
  ASSERT_EQ(water.size(), 1u);
  EXPECT_EQ(water[0].lines, (std::vector<std::string>{"みず【水】", "(n) water"}));
  // Two entries match water, so a single result shows that the cap holds.
  EXPECT_EQ(books.define(0, "water", 1).size(), 1u);
}

TEST(SessionBooks, MatchesByEveryStrategy) {
  Session s;
  open_books(s);
  SessionBooks books(s);
  struct MatchCase {
    DictStrategy strategy;
    const char* word;
    std::vector<std::string> heads;
  };
  // A match gives readings, because an entry's first line begins with its reading: "みず【水】" is
  // answered as みず. The inflected 食べた is found by deinflect but not by exact.
  const MatchCase cases[] = {
      {DictStrategy::exact, "みず", {"みず"}},
      {DictStrategy::exact, "食べた", {}},
      {DictStrategy::exact, "みz", {}},
      {DictStrategy::prefix, "みず", {"みず", "みずぎ"}},
      {DictStrategy::suffix, "みず", {"みず", "ゆみず"}},
      {DictStrategy::word, "water", {"みず", "ゆみず"}},
      {DictStrategy::word, "swimsuit", {"みずぎ"}},
      {DictStrategy::deinflect, "食べた", {"たべる"}},
      {DictStrategy::deinflect, "たべる", {"たべる"}},
      // A word that is also an inflected form: exact, the word alone;
      // deinflected, the word and its dictionary form.
      {DictStrategy::exact, "待った", {"まった"}},
      {DictStrategy::deinflect, "待った", {"まった", "まつ"}},
      {DictStrategy::prefix, "ん", {}},
  };
  for (const MatchCase& c : cases) {
    std::vector<std::string> heads = books.match(0, c.strategy, c.word, 100);
    std::sort(heads.begin(), heads.end());
    std::vector<std::string> expected = c.heads;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heads, expected) << c.word << " " << static_cast<int>(c.strategy);
  }
  EXPECT_EQ(books.match(0, DictStrategy::prefix, "みず", 1).size(), 1u);
  // Only databases 0 and 1 exist; a number beyond them gives an empty list.
  EXPECT_TRUE(books.match(7, DictStrategy::prefix, "みず", 10).empty());
}

TEST(SessionBooks, InfoHasTheTitle) {
  Session s;
  open_books(s);
  SessionBooks books(s);
  std::vector<std::string> info = books.info(0);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0], "EDICT");
}

}  // namespace
}  // namespace dic
