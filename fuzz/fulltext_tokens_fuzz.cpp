// Fuzz target: the full-text tokenizer over any bytes. Every token must be
// non-empty valid UTF-8 holding no separator, lie inside the text after the
// one before it, and tokenize again as itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/fulltext_tokens.h"
#include "codec/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Walk {
  std::string_view text;
  size_t last_end = 0;
  size_t count = 0;
};

int each_token(void* context, std::string_view token, size_t start, size_t end) {
  Walk& walk = *static_cast<Walk*>(context);
  check(!token.empty() && codec::is_valid_utf8(token));
  check(start >= walk.last_end && start < end && end <= walk.text.size());
  walk.last_end = end;
  check(++walk.count <= walk.text.size());
  // A folded token is its own fold: it gives one token, itself.
  std::string again = codec::fulltext_token_string(token);
  check(again.size() == token.size() + 1 && again.compare(0, token.size(), token) == 0);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk walk;
  walk.text = std::string_view(reinterpret_cast<const char*>(data), size);
  check(codec::fulltext_tokens(walk.text, each_token, &walk) == 0);
  return 0;
}
