#include "search/entry_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "platform/console.h"
#include "search/searcher.h"
#include "testing/memory_image.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

using V = std::vector<std::string>;

// Body text written word by word: ASCII as the full-width JIS codes books
// use, control codes as they stand.
struct TextBytes {
  std::vector<uint8_t> b;
  TextBytes& word(uint16_t w) {
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
    return *this;
  }
  TextBytes& ascii(const std::string& s) {
    for (char c : s) {
      uint16_t w = 0x2121;  // the full-width space
      if (c >= '0' && c <= '9') w = static_cast<uint16_t>(0x2330 + (c - '0'));
      if (c >= 'A' && c <= 'Z') w = static_cast<uint16_t>(0x2341 + (c - 'A'));
      if (c >= 'a' && c <= 'z') w = static_cast<uint16_t>(0x2361 + (c - 'a'));
      if (c == '(') w = 0x214A;
      if (c == ')') w = 0x214B;
      if (c == ',') w = 0x2124;
      if (c == '-') w = 0x215D;
      if (c == '.') w = 0x2125;
      word(w);
    }
    return *this;
  }
};

class EntryClasses : public testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  void TearDown() override {
    sector_cache_reset_for_test(session().book);
    platform::remove_memory_images();
  }

  // The codes of text placed at the offset of block 1 of a two-block image.
  V codes_of(const TextBytes& text, uint16_t offset = 0) {
    std::vector<uint8_t> image(4096, 0);
    for (size_t i = 0; i < text.b.size() && offset + i < image.size(); ++i)
      image[offset + i] = text.b[i];
    platform::add_memory_image("mem:text", image);
    EXPECT_EQ(open_source(session().book, false, "mem:text"), 0);
    return entry_class_codes(session().search, Hit{1, offset});
  }
};

TEST_F(EntryClasses, ComeFromTheParenthesesOfTheSenses) {
  struct Case {
    const char* what;
    TextBytes text;
    V codes;
  };
  auto entry = [](const std::string& glosses) {
    TextBytes t;
    t.word(0x1F41).word(0x0100).word(0x2431).word(0x242F).word(0x1F61).word(0x1F0A);
    t.word(0x1F04).ascii(glosses).word(0x1F05).word(0x1F0A);
    return t;
  };
  const Case cases[] = {
      {"one sense", entry("(v5k,vt) (1) to write"), {"v5k"}},
      {"senses of several classes",
       entry("(n,vs) study (adj-na) (2) diligent"),
       {"n", "vs", "adj-na"}},
      {"each code once", entry("(v1,vt) (1) to eat (v1,vt) (2) to live on"), {"v1"}},
      {"transitivity, sense numbers, tags and glosses name none",
       entry("(vt) (1) (uk) (P) (e.g. a salary) (abbr)"),
       {}},
      {"a code list broken by a space is none", entry("(v5k, vt) to write"), {}},
      {"godan families",
       entry("(v5k-s,vi) to go (v5r-i) to be (v5aru) to do"),
       {"v5k-s", "v5r-i", "v5aru"}},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(codes_of(c.text), c.codes) << c.what;
    TearDown();
  }
}

// The next entry's heading and the end of the text end the codes; an entry
// that runs across a block boundary is read on; one at the end of the file
// gives what it holds.
TEST_F(EntryClasses, StopAtTheNextEntryAndTheEndOfTheFile) {
  TextBytes two;
  two.word(0x1F41).word(0x0100).word(0x2422).word(0x1F61).ascii("(n) one");
  two.word(0x1F41).word(0x0100).word(0x2424).word(0x1F61).ascii("(v1) two");
  EXPECT_EQ(codes_of(two), V({"n"}));
  TearDown();
  SetUp();
  TextBytes ended;
  ended.ascii("(n) one").word(0x1F03).ascii("(v1) two");
  EXPECT_EQ(codes_of(ended), V({"n"}));
  TearDown();
  SetUp();
  TextBytes across;
  across.ascii("(adj-i) high");
  EXPECT_EQ(codes_of(across, 2040), V({"adj-i"}));  // ( a d j on block 1
  TearDown();
  SetUp();
  EXPECT_EQ(codes_of(across, 4090), V());  // cut by the end of the image
}

TEST(ClassCodes, NameWordClassesOnly) {
  for (const char* code : {"v5k", "v5k-s", "v5aru", "v1", "v1-s", "vs", "vs-i", "vk", "vz", "n",
                           "adj-i", "adj-na", "adj-no", "adv", "exp", "int", "v4r", "v2a-s"})
    EXPECT_TRUE(is_class_code(code)) << code;
  for (const char* code : {"vt", "vi", "v", "v5", "P", "uk", "1", "adj-", "abbr", "e.g.", ""})
    EXPECT_FALSE(is_class_code(code)) << code;
}

}  // namespace
}  // namespace dic
