// Fuzz target: the input is a configuration file. Every "$/" in it is
// replaced by a scratch directory holding a small book ("book.img") and a
// disc of two books ("disc.img", drive E: = "4"), so "file $/book.img" names
// a book that exists and "file $/none.img" one that does not; "device 4"
// reads the disc's catalog. The file is read, the dictionaries are listed,
// and those on the disc or in the scratch directory are opened.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/disc.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "control/startup.h"
#include "fuzz/fresh_state.h"
#include "fuzz/scratch.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"

namespace {

std::vector<uint8_t> small_book(const char* heading) {
  authoring::Book b;
  authoring::Text text;
  text.heading_line(heading).chars("text").line_break();
  b.add_entry("a", text);
  authoring::Text menu;
  menu.chars("menu").line_break();
  b.set_menu(menu);
  return b.build();
}

// The scratch directory with its book and disc, made once.
const std::string& scratch() {
  static const std::string dir = [] {
    std::filesystem::path d = fuzz::scratch_path("config_fuzz", "dir");
    std::filesystem::create_directories(d);
    authoring::write_file((d / "book.img").string(), small_book("本"));
    std::vector<authoring::DiscFile> files = {
        {"CATALOG1", authoring::make_catalog({{"First", 2, 0, 0}, {"Second", 3, 0, 0}})},
        {"BOOK1", small_book("一")},
        {"BOOK2", small_book("二")},
    };
    authoring::write_file((d / "disc.img").string(), authoring::make_disc(files));
    return d.string();
  }();
  return dir;
}

const std::string& config_path() {
  static const std::string path = scratch() + "/dic.cfg";
  return path;
}

// The input with "$/" replaced by the scratch directory's path and "/".
std::string config_text(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '$' && i + 1 < size && data[i + 1] == '/') {
      text += scratch();
      continue;
    }
    text.push_back(static_cast<char>(data[i]));
  }
  return text;
}

// Whether opening the entry reads only files of ours: a drive, or a path in
// the scratch directory (any other path could be a device or a pipe).
bool safe_to_open(const dic::DictionaryEntry* e) {
  if (e->kind == dic::kKindDevice) return true;
  const std::string& dir = scratch();
  return std::strncmp(e->path, dir.c_str(), dir.size()) == 0 && e->path[dir.size()] == '/' &&
         std::strstr(e->path + dir.size(), "..") == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = config_text(data, size);
  if (!fuzz::write_scratch(config_path(), text.data(), text.size())) return 0;
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  static const std::string table = "E=" + scratch() + "/disc.img";
  fuzz::fresh_book_state();
  platform::mscdex_reset(table.c_str());
  platform::keyboard_script("");

  dic::read_config(fuzz::session(), config_path().c_str());
  dic::list_dictionaries(fuzz::session().registry);
  int k = 1;
  for (const dic::DictionaryEntry* e = fuzz::session().registry.entries; e && k <= 4;
       e = e->next, ++k) {
    if (safe_to_open(e)) dic::select_dictionary(fuzz::session(), static_cast<int16_t>(k), nullptr);
  }

  platform::out_flush();
  platform::end_capture();
  fuzz::release_book_state();
  platform::mscdex_reset("");
  return 0;
}
