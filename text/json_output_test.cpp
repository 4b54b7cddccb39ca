#include "text/json_output.h"

#include <gtest/gtest.h>

#include "platform/charset.h"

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

}  // namespace
}  // namespace dic
