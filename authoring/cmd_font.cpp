// dicbook font: gaiji font files from glyph patterns, and shown as text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/dicbook_commands.h"
#include "authoring/files.h"
#include "authoring/font_writer.h"
#include "platform/charset.h"
#include "platform/process.h"

namespace authoring {
namespace {

constexpr const char* kUsage =
    "usage: dicbook font [--wide | --narrow] [--start CODE] PATTERNS FONT\n"
    "       dicbook font --show [--text] FONT\n";

// Takes the whole string as a hexadecimal code, so "A121" gives 0xA121. An empty string, trailing
// characters as in "A121x" and values above FFFF are refused, and code then keeps its old value.
bool parse_start(const char* s, uint16_t& code) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 16);
  if (end == s || *end != '\0' || v > 0xFFFF) return false;
  code = static_cast<uint16_t>(v);
  return true;
}

// Compares the name with "-" and "_" dropped and a to z raised, so "utf-8", "UTF_8" and "utf8" all
// match. The letters are raised by hand, which keeps the result free of the locale.
bool user_charset_is_utf8() {
  std::string name;
  for (char c : platform::user_charset()) {
    if (c != '-' && c != '_')
      name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  }
  return name == "UTF8";
}

int show(const char* path, bool text) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) {
    std::fprintf(stderr, "dicbook font: cannot read %s\n", path);
    return 1;
  }
  GaijiFontSource font;
  std::string error;
  if (!read_gaiji_font(bytes, font, error)) {
    std::fprintf(stderr, "dicbook font: %s: %s\n", path, error.c_str());
    return 1;
  }
  // Block characters need a UTF-8 terminal; elsewhere the pattern text.
  const bool blocks = !text && user_charset_is_utf8();
  // As wide as COLUMNS says (the shell's idea of the terminal), else 80.
  const char* columns = platform::env_get("COLUMNS");
  // atoi gives 0 for text that is no number, which falls under the limit of 20 like any narrow
  // width: "19" and "abc" both lead to 80, "20" is taken as it is.
  const int width = columns != nullptr ? std::atoi(columns) : 0;
  const std::string out = show_gaiji_font(font, blocks, width >= 20 ? width : 80);
  // A failed write is said, with its reason, when dicbook ends.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// dicbook font [--wide|--narrow] [--start CODE] PATTERNS FONT, or --show FONT.
int dicbook_font(int argc, char** argv) {
  // The options fill this object first and parse_font_patterns then gets the same one, so the kind
  // and code from the command line are its starting state.
  GaijiFontSource font;
  bool show_font = false;
  bool text = false;
  std::vector<const char*> files;
  // Options and file names may come in any order; of several --wide and --narrow the last one
  // counts.
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--show")) {
      show_font = true;
    } else if (!std::strcmp(a, "--text")) {
      text = true;
    } else if (!std::strcmp(a, "--wide")) {
      font.wide = true;
    } else if (!std::strcmp(a, "--narrow")) {
      font.wide = false;
    } else if (!std::strcmp(a, "--start") && i + 1 < argc) {
      // Steps over the value, so that it is not taken for a file name in the next round. A --start
      // with nothing after it does not reach this branch and ends as an unknown option.
      if (!parse_start(argv[++i], font.start_code)) {
        std::fprintf(stderr, "dicbook font: --start needs a hexadecimal code up to FFFF\n");
        return 2;
      }
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      // Help ends the command as soon as it is met, before the file names are counted.
      std::fputs(kUsage, stdout);
      std::fputs(
          "\nPATTERNS holds the glyphs in code order, 16 dot rows each of \"#\" (inked) and \".\"\n"
          "(blank), 16 dots wide (wide font) or 8 (narrow); lines \"wide\", \"narrow\" and\n"
          "\"start A121\" before the first glyph set the kind and the first code; \";\" starts a\n"
          "comment. --show prints each code with its glyph in block characters (--text: as\n"
          "PATTERNS text, which dicbook font reads back).\n",
          stdout);
      return 0;
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "dicbook font: unknown option %s\n%s", a, kUsage);
      return 2;
    } else {
      // A lone "-" lands here too, since the option test above wants a second character.
      files.push_back(a);
    }
  }
  // show reads the font into an object of its own, so --wide, --narrow and --start have no effect
  // together with --show.
  if (show_font) {
    if (files.size() != 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return show(files[0], text);
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> source;
  if (!read_file(files[0], source)) {
    std::fprintf(stderr, "dicbook font: cannot read %s\n", files[0]);
    return 1;
  }
  std::string error;
  // A view into source, not a copy: source must stay unchanged while the patterns are parsed.
  const std::string_view view(reinterpret_cast<const char*>(source.data()), source.size());
  if (!parse_font_patterns(view, font, error)) {
    std::fprintf(stderr, "%s: %s\n", files[0], error.c_str());
    return 1;
  }
  // Reached only after the patterns parsed, so a mistake in PATTERNS leaves an existing FONT as it
  // was.
  if (!write_file(files[1], make_gaiji_font(font))) {
    std::fprintf(stderr, "dicbook font: cannot write %s: %s\n", files[1], std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace authoring
