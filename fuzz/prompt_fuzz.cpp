// Fuzz target: the prompt and the entry display driven by any keys. The
// input is
//   byte 0        options: bit 0 entry mode, bit 1 extract mode, bit 2 keys
//                 as from a terminal (the line editor echoes), bits 4-7 the
//                 page length (0: no page ends)
//   then          the keys, as a terminal or a pipe sends them
// over a small book with headings, references (also to each other),
// gaiji, a menu, a copyright notice and search words, opened as the one
// registered dictionary. Up to 200 prompt turns run; every display,
// command, hit number and navigation key may come up. Seeds:
// fuzz/seeds/prompt.
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "book/registry.h"
#include "control/prompt.h"
#include "control/settings.h"
#include "fuzz/fresh_state.h"
#include "platform/console.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"

namespace {

const char kSource[] = R"(@ascii narrow
@tree kana   30 00 01 40 variable
@tree prefix 90 00 01 40 variable
@tree words  80 00 01 40 word-grouped

@entry inu
@key kana いぬ
@key prefix いぬ
@key words dog
@heading いぬ【犬】
(n) dog {gaiji:A121} {ref:neko|ねこ}
{indent:2}see {ref:tori|とり} and {ref:inu|いぬ}

@entry neko
@key kana ねこ
@key prefix ねこ
@key words cat
@heading ねこ【猫】
(n) cat {ref:inu|いぬ}
line 3
line 4
line 5
line 6

@entry tori
@key kana とり
@key prefix とり
@key words bird dog
@heading とり【鳥】
(n) bird {gaiji:A122}{ref:neko|ねこ}{ref:inu|いぬ}{ref:tori|とり}{ref:neko|ねこ}

@menu
menu {ref:inu|いぬ}
menu line 2

@copyright
copyright line
)";

const std::vector<uint8_t>& book_image() {
  static const std::vector<uint8_t> image = [] {
    authoring::SourceBook source;
    std::string error;
    std::vector<uint8_t> out;
    if (authoring::parse_book_source(kSource, "prompt_fuzz", source, error) != 0 ||
        authoring::make_book(source, out, error) != 0) {
      __builtin_trap();
    }
    return out;
  }();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t options = data[0];
  fuzz::fresh_book_state();
  platform::ScriptedTerminal terminal(25, 80);
  terminal.set_raw((options & 4) != 0);
  terminal.type(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  platform::add_memory_image("mem:prompt_fuzz", book_image());
  fuzz::session().settings.entry = (options & 1) != 0;
  fuzz::session().settings.extract = (options & 2) != 0;
  fuzz::session().settings.line = static_cast<int16_t>(options >> 4);
  fuzz::session().settings.line_given = true;
  if (dic::register_dictionary(fuzz::session().registry, dic::kKindFile, "mem:prompt_fuzz", "fuzz",
                               0, 0, 0) == 0 &&
      dic::select_dictionary(fuzz::session(), 1, nullptr) == 0) {
    for (int turn = 0; turn < 200; ++turn) {
      if (dic::prompt_turn(fuzz::session()) != 0) break;
    }
  }
  platform::out_flush();
  platform::remove_memory_images();
  fuzz::release_book_state();
  return 0;
}
