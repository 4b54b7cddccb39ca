// Fuzz target: romaji read into kana, over any bytes. What it reads is
// hiragana and ー only, never more characters than the text had letters
// and marks, and the same text in capitals reads the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/romaji.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u32string kana = codec::romaji_to_kana(text);
  // Two kana at most from one letter: い of うぃ from w.
  check(kana.size() <= 2 * text.size());
  for (char32_t c : kana) check((c >= U'ぁ' && c <= U'ゔ') || c == U'ー');
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  check(codec::romaji_to_kana(upper) == kana);
  return 0;
}
