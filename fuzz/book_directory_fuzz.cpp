// Fuzz target: book directories. The input's first byte picks the form of
// the rest: even, the rest is a catalogs file, parsed, and registered from a
// folder that holds it beside a subbook directory; odd, the rest is an ISO
// 9660 image (its first 16 sectors read as zeros), opened as a drive and
// through -f, and each subbook found is opened.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "book/book_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "fuzz/fresh_state.h"
#include "fuzz/scratch.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/named_file.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"

namespace {

const std::string& folder() {
  static const std::string path = [] {
    const std::string p = fuzz::scratch_path("book_directory_fuzz", "book");
    std::filesystem::create_directories(p + "/sub/data");
    std::ofstream(p + "/sub/data/honmon", std::ios::binary) << std::string(2048, '\0');
    return p;
  }();
  return path;
}

const std::string& image_path() {
  static const std::string path = fuzz::scratch_path("book_directory_fuzz", "disc.iso");
  return path;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::fresh_book_state();

  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  if (data[0] % 2 == 0) {
    dic::BookCatalog catalog;
    dic::parse_catalogs(rest, &catalog);
    for (const dic::CatalogSubbook& s : catalog.subbooks)
      platform::disc_name_matches(s.directory, "sub");
    write(folder() + "/catalogs", rest);
    dic::register_book_path(fuzz::session().registry, fuzz::session().book, folder().c_str(),
                            nullptr);
  } else {
    write(image_path(), std::string(16 * 2048, '\0') + rest);
    const std::string table = "E=" + image_path();
    platform::mscdex_reset(table.c_str());
    dic::load_disc_catalog(fuzz::session().registry, fuzz::session().book, "4", -1);
    dic::register_book_path(fuzz::session().registry, fuzz::session().book, image_path().c_str(),
                            nullptr);
    for (int n = 1; n <= fuzz::session().registry.count && n <= 4; ++n)
      dic::select_dictionary(fuzz::session(), static_cast<int16_t>(n), nullptr);
  }
  platform::end_capture();
  fuzz::release_book_state();

  return 0;
}
