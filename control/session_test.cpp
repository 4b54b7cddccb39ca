#include "control/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "authoring/files.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "platform/charset.h"
#include "search/index_search.h"
#include "testing/memory_image.h"
#include "tests/concat.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"

namespace dic {
namespace {

using testing_support::concat;

constexpr char kImage[] = "mem:sessions";

// Syllables and kanji the words of the book are made of.
const char* const kSyllables[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                                  "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
const char* const kKanji[] = {"日", "本", "語", "学", "生", "先", "時", "間", "人", "大",
                              "中", "小", "山", "川", "田", "上", "下", "右", "左", "水"};
constexpr int kSyllableCount = 20;
constexpr int kWords = 3000;

// The reading, the headword and the English words of word i: three
// syllables, two kanji, and glosses that many words share ("w7", "x3") beside
// one of its own ("u123").
std::string reading(int i) {
  return std::string(kSyllables[i % kSyllableCount]) +
         kSyllables[i / kSyllableCount % kSyllableCount] +
         kSyllables[i / (kSyllableCount * kSyllableCount) % kSyllableCount];
}
std::string headword(int i) { return std::string(kKanji[i % 20]) + kKanji[i / 20 % 20]; }

// An EDICT text of kWords words (UTF-8).
std::string edict_text() {
  std::string text = "？？？ /EDICT, sessions test/\n";
  for (int i = 0; i < kWords; ++i) {
    text += headword(i) + " [" + reading(i) + "] /(n) u" + std::to_string(i) + " w" +
            std::to_string(i % 97) + "/x" + std::to_string(i % 13) + " thing/\n";
  }
  return text;
}

// The typed lines (UTF-8) of the searches: exact readings and headwords, a
// prefix, English words found once, by many and by none, two keywords, and
// misses of every kind.
std::vector<std::string> typed_lines(int n) {
  std::vector<std::string> lines;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>(seed >> 8);
  };
  for (int k = 0; k < n; ++k) {
    const int i = next() % kWords;
    switch (k % 8) {
      case 0:
        lines.push_back(reading(i));
        break;
      case 1:
        lines.push_back(headword(i));
        break;
      case 2:
        lines.push_back(reading(i).substr(0, 6) + "*");
        break;
      case 3:
        lines.push_back(concat({"u", std::to_string(i)}));
        break;
      case 4:
        lines.push_back(concat({"w", std::to_string(i % 97)}));
        break;
      case 5:
        lines.push_back(concat({"w", std::to_string(i % 97), " x", std::to_string(i % 13)}));
        break;
      case 6:
        lines.push_back(i % 2 ? "zzq" + std::to_string(i) : "ぬぬぬぬ");
        break;
      default:
        lines.push_back(headword(i) + " " + reading(i));
        break;
    }
  }
  return lines;
}

// What one search gave: the count, the flag, the hits and the text of each hit
// as the decoder gives it, line by line.
struct Outcome {
  int count = 0;
  bool ambiguous = false;
  std::vector<Hit> hits;
  std::vector<std::string> text;

  bool operator==(const Outcome& o) const {
    return count == o.count && ambiguous == o.ambiguous && hits == o.hits && text == o.text;
  }
};

// A session of its own with the book open, as a front end makes one.
void open_book_in(Session& s, const std::string& image) {
  ASSERT_EQ(sector_cache_init(s.book), 0);
  ASSERT_EQ(register_dictionary(s.registry, kKindFile, image.c_str(), "sessions", 0, 0, 0), 0);
  ASSERT_EQ(select_dictionary(s, 1, nullptr), 0);
}

Outcome search_in(Session& s, const std::string& sjis) {
  Outcome o;
  const SearchResult result = search_line(s.search, sjis.c_str());
  o.count = result.count;
  o.ambiguous = result.ambiguous;
  o.hits = result.hits;
  char line[kFillLineBufferSize];
  for (const Hit& h : result.hits) {
    if (begin_entry_text(s.display, h.block, h.offset) != 0) {
      o.text.push_back("(unread)");
      continue;
    }
    // An entry's lines, bounded as the display bounds them.
    for (int l = 0; l < 64 && fill_line(s.display, line, 79); ++l) o.text.push_back(line);
    o.text.push_back("--");
  }
  return o;
}

// Two sessions in two threads search the book of that image at once, each
// the given number of mixed searches, and each gets exactly what one session
// alone gets.
void two_threads_search_as_one(const std::string& image, int searches) {
  std::vector<std::string> sjis;
  for (const std::string& line : typed_lines(searches))
    sjis.push_back(platform::utf8_to_sjis(line));

  // Two at once, first, so that they also meet in what the process builds
  // at its first search (the character tables, the ending rules): the second
  // walks the lines from the other end, so that the two read different parts
  // of the book at the same time.
  std::vector<Outcome> got[2];
  auto run = [&sjis, &got, &image](int t) {
    Session s;
    open_book_in(s, image);
    got[t].resize(sjis.size());
    for (size_t k = 0; k < sjis.size(); ++k) {
      const size_t i = t == 0 ? k : sjis.size() - 1 - k;
      got[t][i] = search_in(s, sjis[i]);
    }
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();

  // Then one session alone.
  std::vector<Outcome> expected;
  {
    Session alone;
    open_book_in(alone, image);
    for (const std::string& line : sjis) expected.push_back(search_in(alone, line));
  }
  // The searches find something and miss, once and many times.
  int found = 0, many = 0, missed = 0, ambiguous = 0;
  size_t lines = 0;
  for (const Outcome& o : expected) {
    lines += o.text.size();
    found += o.count == 1;
    many += o.count > 1;
    missed += o.count == 0;
    ambiguous += o.ambiguous;
  }
  EXPECT_GT(found, searches / 10);
  EXPECT_GT(many, searches / 10);
  EXPECT_GT(missed + ambiguous, searches / 20);
  EXPECT_GT(lines, static_cast<size_t>(searches));

  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(got[t].size(), expected.size());
    int differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (got[t][i] == expected[i]) continue;
      if (++differ <= 3) ADD_FAILURE() << "thread " << t << " differs on search " << i;
    }
    EXPECT_EQ(differ, 0) << "thread " << t;
  }
}

// The book of kWords EDICT words, built once.
std::vector<uint8_t> edict_book_image() {
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  EXPECT_EQ(authoring::add_edict_to_book(edict_text(), book, stats, error), 0) << error;
  EXPECT_EQ(stats.entries, static_cast<size_t>(kWords));
  return book.build();
}

// 10,000 searches each, from memory.
TEST(Sessions, TwoThreadsSearchOneBookAsOneSessionAlone) {
  platform::add_memory_image(kImage, edict_book_image());
  two_threads_search_as_one(kImage, 10000);
  platform::remove_memory_images();
}

// The same from a book file, which each session reads in place through a
// mapping of its own.
TEST(Sessions, TwoThreadsSearchOneMappedBookFileAsOneSessionAlone) {
  testing_support::TestDir dir;
  const std::string path = dir.file("sessions.book");
  ASSERT_TRUE(authoring::write_file(path, edict_book_image()));
  two_threads_search_as_one(path, 3000);
}

}  // namespace
}  // namespace dic
