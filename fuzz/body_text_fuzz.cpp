// Fuzz target: the input's first byte picks the decoder settings, its second
// the line width; the rest is a book's body text from block 1, offset 0,
// padded with zeros to whole sectors. The text is decoded into lines, then
// shown by the pager with no keys to press. The image is held in memory.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "book/sector_cache.h"
#include "control/settings.h"
#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "fuzz/scratch.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "text/body_text.h"
#include "text/gaiji_map.h"
#include "text/pager.h"

namespace {

constexpr char kImage[] = "mem:body_text_fuzz.img";

// A few mappings, with escapes cut short and backspaces, written once and
// loaded into each input's session.
void load_map() {
  static const std::string path = [] {
    std::string p = fuzz::scratch_path("body_text_fuzz", "gaiji.map");
    if (FILE* f = std::fopen(p.c_str(), "w")) {
      std::fputs("A121=&08&08_\nA122=&\nHA121 &4\nA1A1=&00&FFFF\nA123=&414\n", f);
      std::fclose(f);
    }
    return p;
  }();
  dic::load_gaiji_map(fuzz::session().gaiji_map, path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Whole sectors: the text, then zeros.
  std::vector<unsigned char> image(data + 2, data + size);
  image.resize(image.size() + 2048 - image.size() % 2048, 0);
  platform::add_memory_image(kImage, std::move(image));
  // Some inputs (by their length) cannot read their second sector: the text
  // ends there with the read error.
  if (size % 7 == 3) {
    platform::MemoryImageFaults faults;
    faults.failing_sectors = {1};
    platform::set_memory_image_faults(kImage, faults);
  }

  fuzz::fresh_session();
  fuzz::QuietConsole quiet;
  load_map();
  uint8_t flags = data[0];
  fuzz::session().settings.entry = flags & 1;
  fuzz::session().settings.contin = flags & 2;
  fuzz::session().settings.noseparate = flags & 4;
  fuzz::session().settings.extract = flags & 8;
  fuzz::session().settings.koujien = flags & 16;
  fuzz::session().settings.menu = flags & 32;
  fuzz::session().settings.text = 1;
  fuzz::session().settings.line = static_cast<int16_t>((flags >> 6) * 8 - 1);
  fuzz::session().settings.cols = static_cast<int16_t>(data[1]);
  fuzz::session().display.text_decoder.references.count = static_cast<int16_t>(data[1] % 64);
  dic::sector_cache_init(fuzz::session().book);
  if (dic::open_source(fuzz::session().book, false, kImage) == 0) {
    if (dic::begin_entry_text(fuzz::session().display, 1, 0) == 0) {
      char line[dic::kFillLineBufferSize];
      while (dic::fill_line(fuzz::session().display, line, data[1] - 3) != nullptr) {
      }
    }
    dic::reset_text_pending(fuzz::session().display);
    platform::keyboard_script("");
    dic::page_display(fuzz::session().display, 1, 0);
    dic::reset_line_store(fuzz::session().display, false);
  }
  fuzz::release_book_state();
  return 0;
}
