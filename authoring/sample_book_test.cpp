// The bundled sample dictionary, written from its source and read back with
// dic's own decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "authoring/files.h"
#include "authoring/font_writer.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"

namespace authoring {
namespace {

// Fixture that turns the sample source into a real book file and opens it in dic's global session,
// so each test compares positions known to the writer (book_) with what the decoder reads back.
// SetUp() has to run in its order: parse, add to book_, build the image, write it, open it. A
// fatal failure in any step keeps the test body from running.
class SampleBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dic::sector_cache_init(dic::session().book);
    // The sample is located from the path this file was compiled under, so the source tree must
    // still be there when the test runs.
    const std::filesystem::path source =
        std::filesystem::path(__FILE__).parent_path() / ".." / "sample" / "sample.txt";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(source.string(), bytes));
    std::string error;
    ASSERT_EQ(parse_book_source(
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  "sample.txt", source_, error),
              0)
        << error;
    ASSERT_EQ(add_source_to_book(source_, book_, error), 0) << error;
    const std::vector<uint8_t> image = book_.build();
    path_ = dir_.file("sample.book");
    ASSERT_TRUE(write_file(path_, image));
    ASSERT_EQ(dic::open_source(dic::session().book, false, path_.c_str()), 0);
  }

  // The display lines of the text at a position, in UTF-8.
  std::vector<std::string> lines(Position at, int width = 79) {
    // EXPECT rather than ASSERT, because ASSERT can return only from a void function; after a
    // failure here the loop below still runs.
    EXPECT_EQ(dic::begin_entry_text(dic::session().display, at.block, at.offset), 0);
    std::vector<std::string> out;
    char buffer[512];
    // The cap of 100 lines ends the loop even if the decoder never reports the end of the text,
    // and it also limits what callers can see of a long text.
    while (out.size() < 100 && dic::fill_line(dic::session().display, buffer, width)) {
      std::string line = platform::sjis_to_utf8(buffer);
      // Relies on every filled line ending in a newline: without one this would cut a real
      // character, and an empty string must not reach it.
      line.pop_back();  // the "\n"
      out.push_back(line);
    }
    return out;
  }

  SourceBook source_;
  Book book_;
  testing_support::TestDir dir_;
  std::string path_;
};

TEST_F(SampleBookTest, AnEntryShowsAloneWithItsReference) {
  const std::vector<std::string> want = {
      "いぬ【犬】",
      "(n) dog; hound",
      "  例: 犬を飼う to keep a dog",
      "  例: 子犬 (こいぬ) puppy",
      "→ ねこ【猫】①",
  };
  // Decoding the text is what collects the references, so this call has to come before the checks
  // on the list. Comparing the whole vector also shows that the text stops before the next entry.
  EXPECT_EQ(lines(book_.position_of("inu")), want);
  ASSERT_EQ(dic::session().display.text_decoder.references.count, 1);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].block,
            book_.position_of("neko").block);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].offset,
            book_.position_of("neko").offset);
}

TEST_F(SampleBookTest, EveryEntryHasAHeadingAndEveryReferenceLandsOnOne) {
  for (const SourceText& e : source_.entries) {
    // Start from an empty list, so that the targets checked below belong to this entry and not to
    // the one decoded before it.
    dic::session().display.text_decoder.references = dic::ReferenceList();
    const std::vector<std::string> shown = lines(book_.position_of(e.label));
    ASSERT_FALSE(shown.empty()) << e.label;
    // At least a heading and one line of body.
    ASSERT_GE(shown.size(), 2u) << e.label;
    // Each target is the start of an entry.
    for (int k = 0; k < dic::session().display.text_decoder.references.count; ++k) {
      bool found = false;
      for (const SourceText& t : source_.entries) {
        const Position p = book_.position_of(t.label);
        // Block and offset must both match the same entry; a target in the right block but inside
        // an entry's text does not count.
        found =
            found || (p.block == dic::session().display.text_decoder.references.slots[k].block &&
                      p.offset == dic::session().display.text_decoder.references.slots[k].offset);
      }
      EXPECT_TRUE(found) << e.label << " reference " << k + 1;
    }
  }
}

TEST_F(SampleBookTest, MenuRefersIntoTheEntries) {
  dic::session().settings.menu = true;
  const std::vector<std::string> shown = lines(Position{book_.menu_block(), 0});
  ASSERT_GE(shown.size(), 20u);
  EXPECT_EQ(shown[0], "サンプル和英辞典　目次");
  // A range rather than an exact count, so the menu can gain or lose a few items without a change
  // here. Only references within the lines that lines() decoded are counted.
  EXPECT_GE(dic::session().display.text_decoder.references.count, 30);
  EXPECT_LE(dic::session().display.text_decoder.references.count, 50);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].block,
            book_.position_of("inu").block);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].offset,
            book_.position_of("inu").offset);
}

// A failed read is recorded but does not stop the caller, which goes on with whatever bytes came
// back.
std::string sample_file(const char* name) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path() / ".." / "sample" / name;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path.string(), bytes)) << path;
  return std::string(bytes.begin(), bytes.end());
}

// The sample's gaiji agree in its three files: every glyph of the two fonts
// is drawn at the code whose text sample.map gives (its comment names that
// character, or says it is left unmapped), and every gaiji the book uses, in
// wide or narrow text, has a glyph in the font of its width.
TEST(SampleGaiji, FontsMapAndBookAgreeAtEveryCode) {
  // Keys are four upper-case hexadecimal digits, the same form "%04X" gives below, so codes can be
  // looked up as strings.
  std::map<std::string, std::string> mapped;  // code -> text
  {
    const std::string map = sample_file("sample.map");
    const std::regex line("^([0-9A-F]{4})=(.*)$");
    size_t from = 0;
    while (from < map.size()) {
      size_t end = map.find('\n', from);
      // The last line may lack its newline.
      if (end == std::string::npos) end = map.size();
      std::smatch m;
      // A named string, since the match results point into it and are read after the match. Lines
      // of another form are skipped, and a repeated code keeps its last text.
      const std::string text = map.substr(from, end - from);
      if (std::regex_match(text, m, line)) mapped[m[1]] = m[2];
      from = end + 1;
    }
  }
  ASSERT_FALSE(mapped.empty());

  struct FontCase {
    const char* file;
    bool wide;
  };
  std::map<bool, std::set<uint16_t>> drawn;  // wide? -> codes with a glyph
  for (const FontCase& c : {FontCase{"glyphs.txt", true}, FontCase{"glyphs-narrow.txt", false}}) {
    SCOPED_TRACE(c.file);
    const std::string text = sample_file(c.file);
    GaijiFontSource font;
    std::string error;
    ASSERT_TRUE(parse_font_patterns(text, font, error)) << error;
    EXPECT_EQ(font.wide, c.wide);
    // The comments before the glyphs, in order: "; CODE: CHARACTER, words".
    const std::regex named("(^|\n); ([0-9A-F]{4}): ([^\n]*)");
    std::vector<std::pair<std::string, std::string>> comments;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
         it != std::sregex_iterator(); ++it)
      comments.emplace_back((*it)[2], (*it)[3]);
    // Comments and glyphs are paired only by their order, so the counts must agree before the loop
    // steps through the codes alongside the comments.
    ASSERT_EQ(comments.size(), font.glyphs.size());
    uint16_t code = font.start_code;
    for (const auto& [label, what] : comments) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "%04X", code);
      EXPECT_EQ(label, hex) << "a glyph's comment names another code than it is drawn at";
      const auto m = mapped.find(hex);
      if (what.find("unmapped") != std::string::npos) {
        // A glyph described as unmapped must really be absent from the map; any other must be
        // there.
        EXPECT_EQ(m, mapped.end()) << hex;
      } else {
        // Fatal, because the next check reads through the iterator.
        ASSERT_NE(m, mapped.end()) << hex << " has a glyph but no text in sample.map";
        // The character is everything before the first comma, or the whole comment when there is
        // none.
        EXPECT_EQ(what.substr(0, what.find(',')), m->second) << hex;
      }
      drawn[c.wide].insert(code);
      // The next code comes from font_next_code(), not from adding one, so the walk follows the
      // font's own numbering.
      code = font_next_code(code);
    }
  }
  // Every mapped code is drawn wide; the gaiji of the book in both widths.
  for (const auto& [code, text] : mapped)
    EXPECT_TRUE(drawn[true].count(static_cast<uint16_t>(std::stoul(code, nullptr, 16)))) << code;
  const std::string source = sample_file("sample.txt");
  // Matches width switches (group 1) and gaiji (group 2) in one pass, so they arrive in text order
  // and each gaiji is judged by the latest switch.
  const std::regex use("\\{(narrow|/narrow)\\}|\\{gaiji:([0-9A-F]{4})\\}");
  bool narrow = false;
  int uses = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), use);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      // "/narrow" compares unequal and so returns to wide. In {narrow}{gaiji:XXXX}{/narrow} the
      // code is looked up in drawn[false]; after the closing mark, in drawn[true].
      narrow = (*it)[1] == "narrow";
      continue;
    }
    ++uses;
    EXPECT_TRUE(drawn[!narrow].count(static_cast<uint16_t>(std::stoul((*it)[2], nullptr, 16))))
        << (*it)[2] << (narrow ? " (narrow)" : " (wide)") << " has no glyph";
  }
  // Without this, a pattern that matched no gaiji would let the loop pass having checked nothing.
  EXPECT_GT(uses, 0);
}

}  // namespace
}  // namespace authoring
