// Fuzz target: the input is a book file, held in memory. Its first byte picks the form of
// the rest: even, the rest is the book itself; odd, the rest is a list of
// patches (offset high, offset low, value) to a valid book built here with
// two multi-index tables, so that malformed tables are reached at once. The
// book's index table is loaded (with every multi-index table it names), both
// listings are printed, and every group, the standard range and a missing
// group are selected.
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "platform/console.h"
#include "search/index_table.h"
#include "testing/memory_image.h"

namespace {

using authoring::IndexTableRow;
using authoring::MultiIndexGroupRows;

constexpr char kImage[] = "mem:index_table_fuzz.book";

IndexTableRow index_entry(uint8_t type, uint32_t start, uint32_t count, uint8_t s1 = 0) {
  IndexTableRow e;
  e.type = type;
  e.style[0] = s1;
  e.start_block = start;
  e.block_count = count;
  return e;
}

// A small book: two entries, a menu, a copyright notice, two multi-index
// tables of several groups, and extra entries of named and unnamed types.
const std::vector<uint8_t>& base_book() {
  static const std::vector<uint8_t> book = [] {
    authoring::Book b;
    authoring::Text first;
    first.heading_line("いぬ").chars("dog").line_break();
    b.add_entry("inu", first);
    authoring::Text second;
    second.heading_line("ねこ").chars("cat").line_break();
    b.add_entry("neko", second);
    authoring::Text menu;
    menu.chars("目次").line_break();
    b.set_menu(menu);
    authoring::Text copyright;
    copyright.chars("(C)").line_break();
    b.set_copyright(copyright);
    b.add_multi_index({
        {"かな", {index_entry(0x90, 2, 1), index_entry(0x70, 2, 1), index_entry(0x30, 2, 1)}},
        {"英字", {index_entry(0x92, 2, 1, 0x01), index_entry(0x40, 2, 1)}},
        {"", {}},
    });
    b.add_multi_index({
        {"漢字",
         {index_entry(0x50, 2, 1), index_entry(0xA0, 2, 1), index_entry(0x81, 2, 1),
          index_entry(0x01, 3, 1)}},
    });
    for (uint8_t type : {0x91, 0x71, 0x60, 0x80, 0xB1, 0x5F, 0xC3, 0xEE})
      b.add_index_entry(index_entry(type, 2, 1));
    return b.build();
  }();
  return book;
}

// The book the input describes.
std::vector<uint8_t> book_of(const uint8_t* data, size_t size) {
  if ((data[0] & 1) == 0) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> book = base_book();
  for (size_t i = 1; i + 3 <= size; i += 3)
    book[((data[i] << 8) | data[i + 1]) % book.size()] = data[i + 2];
  return book;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::add_memory_image(kImage, book_of(data, size));
  fuzz::QuietConsole quiet;
  fuzz::fresh_book_state();
  fuzz::session().settings.serach_index = (data[0] & 2) != 0;
  if (dic::open_source(fuzz::session().book, false, kImage) == 0 &&
      dic::load_index_table(fuzz::session().search) == 0) {
    dic::list_all_indexes(fuzz::session().search);
    dic::list_search_kinds(fuzz::session().search);
    // Every group (a few past the last too), then the standard range and
    // numbers that name no group.
    int16_t groups = 0;
    while (groups < 200 &&
           dic::multi_index_group(fuzz::session().search, static_cast<int16_t>(groups + 1)))
      ++groups;
    for (int16_t n = 1; n <= groups + 2; ++n) {
      if (dic::select_multi_index(fuzz::session().search, n) == 0)
        dic::list_search_kinds(fuzz::session().search);
    }
    for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{32767}, int16_t{-32768}})
      dic::select_multi_index(fuzz::session().search, n);
    dic::list_search_kinds(fuzz::session().search);
    for (uint8_t code : dic::slot_codes) dic::slot_entry(fuzz::session().search, code);
    for (int p = 0;
         p < fuzz::session().search.index_table.next_free_entry && p < dic::kMaxIndexEntries; ++p)
      dic::index_type_name(fuzz::session().search, &fuzz::session().search.index_table.entries[p]);
    // The multi-index tables load again on a second load, the old lists
    // released.
    dic::load_index_table(fuzz::session().search);
    dic::list_all_indexes(fuzz::session().search);
  }
  platform::out_flush();
  fuzz::release_book_state();
  platform::remove_memory_images();
  return 0;
}
