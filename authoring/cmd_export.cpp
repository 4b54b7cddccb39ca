// dicbook export: a book's entries as a dictionary of the popup and reader
// programs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/book_export.h"
#include "authoring/dicbook_commands.h"
#include "authoring/progress.h"
#include "authoring/stardict.h"
#include "authoring/yomitan.h"
#include "platform/console.h"
#include "platform/sector_source.h"

namespace authoring {

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: dicbook export --stardict [--map MAP] [--subbook N] BOOK DIR\n"
               "       dicbook export --yomitan [--map MAP] [--subbook N] [--font FONT]...\n"
               "                      [--source-language L] [--target-language L] BOOK OUT.zip\n");
  return 2;
}

// A language code as index.json takes it: two or three small letters.
bool language_code(const char* code) {
  const size_t n = std::strlen(code);
  if (n < 2 || n > 3) return false;
  for (size_t i = 0; i < n; ++i)
    if (code[i] < 'a' || code[i] > 'z') return false;
  return true;
}

// Holds what the library says on standard error while the book is read
// ("dic: Dictionary Read Error"), so that a failed export gives dicbook's
// message alone; a run that succeeds writes it out at the end (a warning of
// the gaiji map).
class HeldMessages final : public platform::ConsoleBackend {
 public:
  HeldMessages() { platform::set_console_backend(this); }
  ~HeldMessages() override { platform::set_console_backend(nullptr); }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  void write_text(platform::ConsoleStream stream, std::string_view sjis) override {
    if (stream == platform::ConsoleStream::kStandardError) held_ += sjis;
  }
  void set_cursor_visible(bool) override {}
  void bell() override {}
  int rows_minus_one() override { return 24; }
  // Writes what was held to standard error, as the library would have.
  void release() {
    platform::set_console_backend(nullptr);
    if (!held_.empty()) platform::err_write(held_);
    platform::console_flush_all();
    held_.clear();
  }

 private:
  std::string held_;
};

}  // namespace

int dicbook_export(int argc, char** argv) {
  std::string format, map, book_path, out;
  std::vector<std::string> fonts;
  YomitanOptions yomitan;
  int subbook = 1;
  int i = 0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--stardict")) {
      format = "stardict";
    } else if (!std::strcmp(argv[i], "--yomitan")) {
      format = "yomitan";
    } else if (!std::strcmp(argv[i], "--map") && i + 1 < argc) {
      map = argv[++i];
    } else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      fonts.push_back(argv[++i]);
    } else if (!std::strcmp(argv[i], "--subbook") && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > 999) return usage();
      subbook = static_cast<int>(n);
    } else if ((!std::strcmp(argv[i], "--source-language") ||
                !std::strcmp(argv[i], "--target-language")) &&
               i + 1 < argc) {
      std::string& language = argv[i][2] == 's' ? yomitan.source_language : yomitan.target_language;
      if (!language_code(argv[++i])) return usage();
      language = argv[i];
    } else {
      return usage();
    }
  }
  if (format.empty() || argc - i != 2) return usage();
  if (format != "yomitan" &&
      (!yomitan.source_language.empty() || !yomitan.target_language.empty() || !fonts.empty()))
    return usage();
  book_path = argv[i];
  out = argv[i + 1];

  if (format == "yomitan" && !yomitan_available()) {
    std::fprintf(stderr, "dicbook export: this dicbook was built without libzip: no --yomitan\n");
    return 1;
  }
  // Read through the sector cache rather than mapped: a walk over the whole
  // book would keep every page of a mapping resident.
  platform::set_file_mapping(false);
  HeldMessages held;
  BookExport book;
  std::string failed = book.open(book_path, map, subbook);
  for (size_t f = 0; f < fonts.size() && failed.empty(); ++f) failed = book.add_font(fonts[f]);
  if (failed.empty()) {
    Progress progress("dicbook export");
    failed = format == "stardict" ? export_stardict(book, out, progress)
                                  : export_yomitan(book, out, yomitan, progress);
  }
  if (!failed.empty()) {
    std::fprintf(stderr, "dicbook export: %s\n", failed.c_str());
    return 1;
  }
  held.release();
  return 0;
}

}  // namespace authoring
