// Fuzz target: the index tree walk over a book image in memory. The input is
//   byte 0        options: bits 0-1 the block count of every index (the
//                 number of pages, 0, 1 or 255), bits 2-3 its style bytes
//                 (all zero, all set, as FreePWING writes them, or bytes 1-3
//                 of the input), bit 4 a failing read (the block that byte 1
//                 names, from 2 on)
//   bytes 1-3     style bytes for option 3
//   then          a typed line (Shift-JIS) up to a zero byte, at most 80 bytes
//   then          the index pages, 2048 bytes each (the last one padded),
//                 blocks 2 on; at most 32
// Every search index type of the slot map starts at block 2, so each page
// form is read the way each type reads it. The typed line is searched, then
// a fixed set of keywords with every marker and wildcard, two keywords and
// stems. Seeds: pages of FreePWING books and hand-made pages of every form
// (fuzz/make_index_seeds.py).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "platform/console.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "search/key_prep.h"
#include "testing/memory_image.h"

namespace {

constexpr size_t kBlock = 2048;
constexpr size_t kMaxPages = 32;
constexpr uint8_t kTypes[] = {0x30, 0x40, 0x50, 0x60, 0x70, 0x71, 0x72,
                              0x80, 0x81, 0x90, 0x91, 0x92, 0xA0};

std::vector<unsigned char> image_of(const uint8_t* data, size_t size, std::string* line) {
  const uint8_t options = data[0];
  size_t at = 4;
  while (at < size && data[at] != 0 && line->size() < 80)
    line->push_back(static_cast<char>(data[at++]));
  while (at < size && data[at] != 0) ++at;
  if (at < size) ++at;
  const size_t page_bytes = size - at;
  size_t pages = (page_bytes + kBlock - 1) / kBlock;
  if (pages > kMaxPages) pages = kMaxPages;
  if (pages == 0) pages = 1;

  std::vector<unsigned char> image((1 + pages) * kBlock, 0);
  for (size_t i = 0; i < page_bytes && i < pages * kBlock; ++i) image[kBlock + i] = data[at + i];

  static const uint32_t counts[] = {0, 0, 1, 255};
  const uint32_t count = (options & 3) == 0 ? static_cast<uint32_t>(pages) : counts[options & 3];
  uint8_t style[3];
  switch ((options >> 2) & 3) {
    case 0:
      style[0] = style[1] = style[2] = 0x00;
      break;
    case 1:
      style[0] = style[1] = style[2] = 0xFF;
      break;
    case 2:
      style[0] = 0x41, style[1] = 0x55, style[2] = 0x54;
      break;
    default:
      style[0] = data[1], style[1] = data[2], style[2] = data[3];
  }
  const int n = sizeof kTypes;
  image[0] = 0;
  image[1] = static_cast<unsigned char>(n);
  for (int k = 0; k < n; ++k) {
    unsigned char* e = &image[16 + 16 * k];
    e[0] = kTypes[k];
    e[5] = 2;  // start block 2
    for (int i = 0; i < 4; ++i) e[6 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
    e[11] = style[0];
    e[12] = style[1];
    e[13] = style[2];
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::string line;
  std::vector<unsigned char> image = image_of(data, size, &line);
  fuzz::QuietConsole quiet;
  fuzz::fresh_book_state();
  const size_t blocks = image.size() / kBlock;
  platform::add_memory_image("mem:index_search_fuzz", std::move(image));
  if (data[0] & 0x10) {
    platform::MemoryImageFaults faults;
    faults.failing_sectors = {1 + data[1] % (blocks - 1)};
    platform::set_memory_image_faults("mem:index_search_fuzz", faults);
  }
  if (dic::open_source(fuzz::session().book, false, "mem:index_search_fuzz") == 0 &&
      dic::load_index_table(fuzz::session().search) == 0) {
    static const char* const kLines[] = {
        "a",
        "*",
        "+a",
        "@a",
        "a*",
        "*a",
        "\x82\xa0",  // あ
        "\x82\xa0*",
        "*\x82\xa0",
        "\x8a\xbf",  // 漢
        "12",
        "cities",
        "a b",
        "+a a*",
        "z",
        "0:a",
        "   ",
        "\x82\xa0\x81\x5b",  // あー
    };
    dic::search_line(fuzz::session().search, line.c_str());
    for (const char* l : kLines) {
      const int n = dic::search_line(fuzz::session().search, l).count;
      // Every hit stays within the list.
      if (n < 0 || n > dic::kMaxHits) __builtin_trap();
    }
  }
  platform::out_flush();
  fuzz::release_book_state();
  platform::remove_memory_images();
  return 0;
}
