// Fuzz target: the input is the text of a JMdict priority database (its
// entries' first lines, UTF-8), each line read for its forms and codes and
// the pairs looked up again; never a crash, a hang or a read outside the
// input.
#include <cstdint>
#include <string>
#include <string_view>

#include "authoring/edict_book.h"
#include "authoring/priority_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  authoring::PriorityCodes codes;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    codes.add_forms_line(line);
    // A level looked up for the line's own text as kanji and as kana.
    const std::string euc = authoring::utf8_to_eucjp(line.substr(0, 64));
    const uint8_t level = codes.level(euc, euc);
    if (level > authoring::kUncodedLevel) __builtin_trap();
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return 0;
}
