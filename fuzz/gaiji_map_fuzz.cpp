// Fuzz target: the input is a gaiji mapping file. It is loaded, codes fixed
// and codes taken from the input are looked up, and a short text of the
// mapped gaiji (each in the width of its mapping) is decoded into lines, so
// that every replacement text, escapes cut short at its end included, is
// read out.
#include <cstdint>
#include <string>
#include <vector>

#include "book/sector_cache.h"
#include "control/settings.h"
#include "fuzz/fresh_state.h"
#include "fuzz/scratch.h"
#include "platform/console.h"
#include "testing/scripted_terminal.h"
#include "text/body_text.h"
#include "text/gaiji_map.h"

namespace {

const std::string& map_path() {
  static const std::string path = fuzz::scratch_path("gaiji_map_fuzz", "gaiji.map");
  return path;
}

const std::string& image_path() {
  static const std::string path = fuzz::scratch_path("gaiji_map_fuzz", "text.img");
  return path;
}

void put_word(std::vector<uint8_t>& text, uint16_t w) {
  text.push_back(static_cast<uint8_t>(w >> 8));
  text.push_back(static_cast<uint8_t>(w));
}

// One block of text: each mapped code that a book can hold (A121h or above)
// as a gaiji word, half-width ones between 1F04h and 1F05h, and one code
// that has no mapping; the zeros after it end the text.
std::vector<uint8_t> gaiji_text() {
  std::vector<uint8_t> text;
  int words = 0;
  for (const dic::GaijiMapEntry* head : fuzz::session().gaiji_map.chains) {
    for (const dic::GaijiMapEntry* e = head; e && words < 64; e = e->next, ++words) {
      if (e->code < 0xA121) continue;
      if (e->kind == 1) put_word(text, 0x1F04);
      put_word(text, static_cast<uint16_t>(e->kind == 1 ? e->code & ~0x80 : e->code));
      if (e->kind == 1) put_word(text, 0x1F05);
    }
  }
  put_word(text, 0xFEFE);
  text.resize(dic::kSectorSize, 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::write_scratch(map_path(), data, size)) return 0;
  fuzz::fresh_session();
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  dic::load_gaiji_map(fuzz::session().gaiji_map, map_path().c_str());

  for (uint16_t code : {0x0000, 0x0001, 0x0080, 0xA121, 0xA1A1, 0xA1FF, 0xFFFF, 0x7F7F, 0xFF7F})
    dic::gaiji_lookup(fuzz::session().gaiji_map, static_cast<uint16_t>(code));
  for (size_t i = 0; i + 2 <= size && i < 64; i += 2)
    dic::gaiji_lookup(fuzz::session().gaiji_map, static_cast<uint16_t>(data[i] << 8 | data[i + 1]));

  // The mapped gaiji decoded in a text, in plain and in extract mode.
  std::vector<uint8_t> text = gaiji_text();
  if (fuzz::write_scratch(image_path(), text.data(), text.size())) {
    dic::sector_cache_reset_for_test(fuzz::session().book);
    dic::sector_cache_init(fuzz::session().book);
    if (dic::open_source(fuzz::session().book, false, image_path().c_str()) == 0) {
      for (bool extract : {false, true}) {
        fuzz::session().settings = dic::Settings();
        fuzz::session().settings.extract = extract;
        fuzz::session().display.text_decoder = dic::TextDecoder();
        if (dic::begin_entry_text(fuzz::session().display, 1, 0) == 0) {
          char line[dic::kFillLineBufferSize];
          int lines = 0;
          while (dic::fill_line(fuzz::session().display, line, extract ? 20 : 79) != nullptr) {
            if (++lines > 100000) __builtin_trap();  // the decoder must reach the text's end
          }
        }
        dic::reset_text_pending(fuzz::session().display);
      }
    }
    dic::sector_cache_reset_for_test(fuzz::session().book);
  }
  platform::end_capture();
  dic::free_gaiji_map(fuzz::session().gaiji_map);
  return 0;
}
