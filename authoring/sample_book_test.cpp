// The bundled sample dictionary, written from its source and read back with
// dic's own decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "authoring/files.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"

namespace authoring {
namespace {

class SampleBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dic::sector_cache_init(dic::session().book);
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
    EXPECT_EQ(dic::begin_entry_text(dic::session().display, at.block, at.offset), 0);
    std::vector<std::string> out;
    char buffer[512];
    while (out.size() < 100 && dic::fill_line(dic::session().display, buffer, width)) {
      std::string line = platform::sjis_to_utf8(buffer);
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
  EXPECT_EQ(lines(book_.position_of("inu")), want);
  ASSERT_EQ(dic::session().display.text_decoder.references.count, 1);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].block,
            book_.position_of("neko").block);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].offset,
            book_.position_of("neko").offset);
}

TEST_F(SampleBookTest, EveryEntryHasAHeadingAndEveryReferenceLandsOnOne) {
  for (const SourceText& e : source_.entries) {
    dic::session().display.text_decoder.references = dic::ReferenceList();
    const std::vector<std::string> shown = lines(book_.position_of(e.label));
    ASSERT_FALSE(shown.empty()) << e.label;
    ASSERT_GE(shown.size(), 2u) << e.label;
    // Each target is the start of an entry.
    for (int k = 0; k < dic::session().display.text_decoder.references.count; ++k) {
      bool found = false;
      for (const SourceText& t : source_.entries) {
        const Position p = book_.position_of(t.label);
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
  EXPECT_GE(dic::session().display.text_decoder.references.count, 30);
  EXPECT_LE(dic::session().display.text_decoder.references.count, 50);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].block,
            book_.position_of("inu").block);
  EXPECT_EQ(dic::session().display.text_decoder.references.slots[0].offset,
            book_.position_of("inu").offset);
}

}  // namespace
}  // namespace authoring
