// Fuzz target: the input is a disc, read as drive E:. Its first byte picks
// the form of the rest: even, the rest is the disc from its volume table on
// (sector 113; the sectors before it read as zeros); odd, the rest is a list
// of patches (offset high, offset low, value) to a valid disc built here,
// counted from the volume table, with a catalog of three books. The catalog
// is loaded whole and for one book, the dictionaries are listed, and two are
// selected (which opens them and loads their index tables) with no keys to
// press.
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/disc.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"

namespace {

constexpr size_t kVolumeTableOffset = 113 * 2048;

constexpr char kDisc[] = "mem:catalog_fuzz.disc";

std::vector<uint8_t> small_book(const char* heading) {
  authoring::Book b;
  authoring::Text text;
  text.heading_line(heading).chars("text").line_break();
  b.add_entry("a", text);
  authoring::IndexTableRow group_entry;
  group_entry.type = 0x90;
  group_entry.start_block = 2;
  group_entry.block_count = 1;
  b.add_multi_index({{"かな", {group_entry}}});
  return b.build();
}

// A disc of a catalog, two books and a file that is no book, from the
// volume table on.
const std::vector<uint8_t>& base_disc() {
  static const std::vector<uint8_t> disc = [] {
    std::vector<authoring::DiscFile> files = {
        {"CATALOG1",
         authoring::make_catalog({{"First", 2, 0, 0}, {"Second", 3, 1, 2}, {"Third", 4, 0, 0}})},
        {"BOOK1", small_book("一")},
        {"BOOK2", small_book("二")},
        {"OTHER", std::vector<uint8_t>(100, 0x41)},
    };
    std::vector<uint8_t> whole = authoring::make_disc(files);
    return std::vector<uint8_t>(whole.begin() + kVolumeTableOffset, whole.end());
  }();
  return disc;
}

std::vector<uint8_t> disc_of(const uint8_t* data, size_t size) {
  if ((data[0] & 1) == 0) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> disc = base_disc();
  for (size_t i = 1; i + 3 <= size; i += 3)
    disc[((data[i] << 8) | data[i + 1]) % disc.size()] = data[i + 2];
  return disc;
}

// The disc in memory, at the volume table's place; the sectors before it read
// as zeros.
void add_disc(std::vector<uint8_t> bytes) {
  platform::add_memory_image(kDisc, std::move(bytes), kVolumeTableOffset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  add_disc(disc_of(data, size));
  fuzz::QuietConsole quiet;
  fuzz::fresh_book_state();
  platform::mscdex_reset((std::string("E=") + kDisc).c_str());
  platform::keyboard_script("");

  int16_t one = static_cast<int16_t>(size > 1 ? data[size - 1] % 5 : 2);
  dic::load_disc_catalog(fuzz::session().registry, fuzz::session().book, "4", -1);
  dic::load_disc_catalog(fuzz::session().registry, fuzz::session().book, "4", one);
  dic::list_dictionaries(fuzz::session().registry);
  if (dic::select_dictionary(fuzz::session(), 0, "2") == 0)
    dic::list_all_indexes(fuzz::session().search);
  if (dic::select_dictionary(fuzz::session(), 1, nullptr) == 0)
    dic::list_search_kinds(fuzz::session().search);
  dic::select_dictionary(fuzz::session(), static_cast<int16_t>(fuzz::session().registry.count),
                         nullptr);

  platform::out_flush();
  fuzz::release_book_state();
  platform::mscdex_reset("");
  platform::remove_memory_images();
  return 0;
}
