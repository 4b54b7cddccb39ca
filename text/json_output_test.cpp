#include "text/json_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "platform/charset.h"
#include "platform/write_failure.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/program_test.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

// JSON strings are UTF-8 with the characters JSON reserves escaped, and no
// control byte left as it is.
TEST(JsonString, EscapesAndUtf8) {
  struct Case {
    std::string sjis;
    const char* json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\nbs\b", "\"tab\\tnl\\nbs\\b\""},
      {std::string("\x01\x1b[31m\x7f", 7), "\"\\u0001\\u001b[31m\\u007f\""},
      {platform::utf8_to_sjis("水①"), "\"水①\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_string(c.sjis), c.json);
  }
}

constexpr char kReadError[] = "dic: Dictionary Read Error\n";

class JsonSearchTest : public testing_support::ProgramTest {
 protected:
  JsonSearchTest() : ProgramTest("UTF-8") {}
};

// A search that could not read the whole book says so on the keyword's
// line, whether the index or an entry's text failed: a hit count of 0 is
// then no "not found". The next search starts with no failure.
TEST_F(JsonSearchTest, AFailedReadIsSaidOnTheKeywordsLine) {
  // Block 1 the index table, block 2 the entry, block 3 the tree.
  const char source[] =
      "@ascii narrow\n"
      "@tree english 40 00 01 40 variable\n"
      "@entry dog\n"
      "@key english dog\n"
      "@heading dog\n"
      "(n) hound\n";
  authoring::SourceBook parsed;
  std::string error;
  ASSERT_EQ(authoring::parse_book_source(source, "dog.txt", parsed, error), 0) << error;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(authoring::make_book(parsed, bytes, error), 0) << error;
  ASSERT_EQ(bytes.size(), 3u * 2048);
  const std::string found =
      "{\"dictionary\":1,\"title\":\"Dog\",\"keyword\":\"dog\",\"heading\":\"dog\",\"text\":["
      "\"dog\",\"(n) hound\"],\"references\":[],\"block\":2,\"offset\":0}\n";
  const std::string no_text =
      "{\"dictionary\":1,\"title\":\"Dog\",\"keyword\":\"dog\",\"heading\":\"\",\"text\":[],"
      "\"references\":[],\"block\":2,\"offset\":0}\n";
  const std::string keyword = "{\"dictionary\":1,\"title\":\"Dog\",\"keyword\":\"dog\",";
  struct Case {
    const char* name;
    platform::MemoryImageFaults faults;
    std::string lines;
    const char* err;
  };
  platform::MemoryImageFaults whole, text_lost, index_lost;
  text_lost.failing_sectors = {1};
  index_lost.end = 2 * 2048 + 100;
  const Case cases[] = {
      {"whole", whole, found + keyword + "\"hits\":1}\n", ""},
      {"the entry's text unreadable", text_lost,
       no_text + keyword + "\"hits\":1,\"read_error\":true}\n", kReadError},
      {"the index cut short", index_lost, keyword + "\"hits\":0,\"read_error\":true}\n",
       kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_session();
    platform::env_set("DICCHARSET", "UTF-8");
    platform::charset_reset();
    sector_cache_init(session().book);
    platform::add_memory_image("mem:dog", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(platform::set_memory_image_faults("mem:dog", c.faults));
    ASSERT_EQ(register_dictionary(session().registry, kKindFile, "mem:dog", "Dog", 0, 0, 0), 0);
    ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    json_search(session().display, "dog");
    EXPECT_EQ(captured.out, c.lines);
    EXPECT_EQ(captured.err, c.err);
    // The book whole again: the next search's line has no failure.
    ASSERT_TRUE(platform::set_memory_image_faults("mem:dog", whole));
    captured.out.clear();
    json_search(session().display, "dog");
    platform::end_capture();
    EXPECT_EQ(captured.out, cases[0].lines);
  }
}

}  // namespace
}  // namespace dic
