// Fuzz target: the input's first byte picks the decoder settings, its second
// the line width; the rest is a book's body text from block 1, offset 0,
// padded with zeros to whole sectors. The text is decoded into lines, then
// shown by the pager with no keys to press.
#include <cstdint>
#include <cstdio>
#include <string>

#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "fuzz/scratch.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/scripted_terminal.h"
#include "text/body_text.h"
#include "text/gaiji_map.h"
#include "text/pager.h"

namespace {

const std::string& image_path() {
  static const std::string path = fuzz::scratch_path("body_text_fuzz", "text.img");
  return path;
}

// A few mappings, with escapes cut short and backspaces, loaded once.
void load_map_once() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  std::string path = fuzz::scratch_path("body_text_fuzz", "gaiji.map");
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs("A121=&08&08_\nA122=&\nHA121 &4\nA1A1=&00&FFFF\nA123=&414\n", f);
    std::fclose(f);
    dic::load_gaiji_map(path.c_str());
    std::remove(path.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  load_map_once();
  FILE* f = std::fopen(image_path().c_str(), "wb");
  if (!f) return 0;
  // Whole sectors: the text, then zeros.
  std::fwrite(data + 2, 1, size - 2, f);
  static const char zeros[2048] = {};
  std::fwrite(zeros, 1, 2048 - (size - 2) % 2048, f);
  std::fclose(f);

  dic::reset_program();
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  uint8_t flags = data[0];
  dic::settings.entry = flags & 1;
  dic::settings.contin = flags & 2;
  dic::settings.noseparate = flags & 4;
  dic::settings.extract = flags & 8;
  dic::settings.koujien = flags & 16;
  dic::settings.menu = flags & 32;
  dic::settings.text = 1;
  dic::settings.line = static_cast<int16_t>((flags >> 6) * 8 - 1);
  dic::settings.cols = static_cast<int16_t>(data[1]);
  dic::text_decoder.references.count = static_cast<int16_t>(data[1] % 64);
  dic::sector_cache_init();
  if (dic::open_source(false, image_path().c_str()) == 0) {
    if (dic::begin_entry_text(1, 0) == 0) {
      char line[dic::kFillLineBufferSize];
      while (dic::fill_line(line, data[1] - 3) != nullptr) {
      }
    }
    dic::reset_text_pending();
    platform::keyboard_script("");
    dic::page_display(1, 0);
    dic::reset_line_store(false);
  }
  platform::end_capture();
  dic::reset_program();
  return 0;
}
