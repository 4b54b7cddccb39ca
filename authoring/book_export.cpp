// One session over a book for the exports: the walk of every index from its
// first key to its last, and the entries' text.
#include "authoring/book_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "authoring/files.h"
#include "book/book_directory.h"
#include "codec/byte_order.h"
#include "control/session.h"
#include "platform/charset.h"
#include "platform/named_file.h"
#include "platform/sector_source.h"
#include "platform/write_failure.h"
#include "search/index_walk.h"
#include "text/body_text.h"
#include "text/display.h"
#include "text/gaiji_map.h"
#include "text/json_output.h"

namespace authoring {

// The three UTF-8 bytes of U+3013. The header's extern declaration gives this const array external
// linkage; on its own a const at namespace scope is private to its translation unit.
const char kUnmappedGaiji[] = "\xE3\x80\x93";

namespace {

// The largest gaiji font read: 94 x 94 wide glyphs and the header fit.
constexpr size_t kFontBytesLimit = 2048 + 94 * 94 * 32;

// The index types whose keys lead to the entries: the exact and prefix
// indexes of each kind (a suffix index leads to the same entries again).
bool walked_type(uint8_t type) {
  // A type not listed here is neither walked by find_entries() nor counted as a way to the
  // entries.
  switch (type) {
    case dic::kTypeKanaExact:
    case dic::kTypeAlphabetExact:
    case dic::kTypeKanji:
    case dic::kTypeNotationExact:
    case dic::kTypeWord:
    case dic::kTypeKanaPrefix:
    case dic::kTypeNotationPrefix:
    case dic::kTypeAlphabetPrefix:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Both results are set first to "whole heading, no reading", so every early return below leaves a
// usable pair.
void split_heading(const std::string& heading, std::string& headword, std::string& reading) {
  headword = heading;
  reading.clear();
  // READING【EXPRESSION】
  static const std::string open_lenticular = "\xE3\x80\x90", close_lenticular = "\xE3\x80\x91";
  const size_t open = heading.find(open_lenticular);
  // Each bracket takes three bytes, so the length test demands at least one byte between them. In
  // "みず【水】", 15 bytes, open is 6 and the three bytes from 9 are the headword.
  if (open != std::string::npos && open > 0 && heading.size() > open + 6 &&
      heading.compare(heading.size() - 3, 3, close_lenticular) == 0) {
    const std::string inside = heading.substr(open + 3, heading.size() - open - 6);
    // FreePWING's books often put a space before the brackets.
    size_t reading_end = open;
    while (reading_end > 0 && heading[reading_end - 1] == ' ') --reading_end;
    // A heading that is blank before the bracket, or has a second pair inside, stays whole, since
    // it is unclear which part is the reading.
    if (reading_end > 0 && inside.find(open_lenticular) == std::string::npos &&
        inside.find(close_lenticular) == std::string::npos) {
      headword = inside;
      reading = heading.substr(0, reading_end);
    }
    // A heading that ends in 】 is not tried as the other form, even when it was left whole.
    return;
  }
  // EXPRESSION [READING]
  const size_t bracket = heading.find(" [");
  // The shortest tail is a space, two brackets and one byte, hence the 4. For "水 [みず]" bracket is
  // 3, the size 12, and the reading the 6 bytes from 5.
  if (bracket == std::string::npos || bracket == 0 || heading.size() < bracket + 4 ||
      heading.back() != ']')
    return;
  const std::string inside = heading.substr(bracket + 2, heading.size() - bracket - 3);
  if (inside.find_first_of("[]") != std::string::npos) return;
  headword = heading.substr(0, bracket);
  reading = inside;
}

// Numbers outside 1 to 20 have no circled form here and are written in parentheses, as in (21).
std::string reference_mark(int n) {
  if (n >= 1 && n <= 20) {
    // U+2460 on: E2 91 A0 to E2 91 B3.
    const char mark[] = {'\xE2', '\x91', static_cast<char>(0xA0 + n - 1), 0};
    return mark;
  }
  std::string mark = "(";
  mark.append(std::to_string(n)).append(")");
  return mark;
}

// Constructor and destructor are defined here because the header only declares dic::Session, and
// unique_ptr needs the complete type to delete it.
BookExport::BookExport() : session_(new dic::Session) {}

BookExport::~BookExport() = default;

// The settings and the gaiji map are put in place before the book is registered and its dictionary
// selected. A failure returns at once and leaves the session as far as it got.
std::string BookExport::open(const std::string& path, const std::string& map_path, int subbook) {
  dic::Session& s = *session_;
  path_ = path;
  s.settings.json = true;           // unmapped gaiji as pieces of their own
  s.settings.keyword_alone = true;  // an entry's rank among its reading's own hits
  dic::sector_cache_init(s.book);
  if (!map_path.empty() && dic::load_gaiji_map(s.gaiji_map, map_path.c_str()) != 0)
    return "cannot read the gaiji map " + map_path +
           (s.gaiji_map.failure_said ? ": too large for the memory" : "");
  // Why the book did not open, where the system says.
  const auto cannot_open = [&path, &s]() {
    struct stat st;
    // The reader's own error comes first; stat() is asked only when there is none. When both are
    // silent the message gives no reason.
    int error = s.book.sector_reader.open_error;
    if (error == 0 && ::stat(path.c_str(), &st) != 0) error = errno;
    return "cannot open " + path + " as a book" +
           (error ? ": " + std::string(std::strerror(error)) : "");
  };
  if (dic::register_book_path(s.registry, s.book, path.c_str(), nullptr) != 0) return cannot_open();
  if (subbook < 1 || subbook > s.registry.count)
    return path + ": no subbook " + std::to_string(subbook);
  // The count is taken before the dictionary is selected, so a read that fails during the
  // selection also shows in read_failed().
  reads_failed_at_open_ = platform::read_failures();
  if (dic::select_dictionary(s, static_cast<int16_t>(subbook), nullptr) != 0) return cannot_open();
  // The subbook's gaiji fonts, as dic -a lists them ("\t... font...: NAME"):
  // those of 16 dots give glyphs, the others are passed over.
  const char* fonts = s.registry.current ? s.registry.current->gaiji_fonts : nullptr;
  for (const char* line = fonts; line != nullptr && *line != 0;) {
    const char* end = std::strchr(line, '\n');
    const std::string text(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
    line = end ? end + 1 : nullptr;
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) continue;
    platform::NamedFile file;
    if (!file.open(text.substr(colon + 2))) continue;
    std::vector<uint8_t> bytes;
    char piece[8192];
    long n;
    // The size is tested after the read, so a file that goes on past the limit leaves the loop
    // with n above 0 and is passed over below.
    while ((n = file.read(piece, sizeof piece)) > 0 && bytes.size() < kFontBytesLimit)
      bytes.insert(bytes.end(), piece, piece + n);
    // The result is dropped on purpose of the listing: a font that add_font_bytes() refuses does
    // not stop the book from opening.
    if (n == 0) add_font_bytes(bytes);
  }
  return "";
}

std::string BookExport::add_font(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return "cannot read the font " + path + ": " + std::strerror(errno);
  const std::string failed = add_font_bytes(bytes);
  return failed.empty() ? "" : path + ": " + failed;
}

// All checks come before the push, so a refused font leaves fonts_ as it was and glyph() can rely
// on a valid start code.
std::string BookExport::add_font_bytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > kFontBytesLimit) return "too large for a gaiji font";
  // The count read below lies in bytes 12 and 13, so 14 bytes are the least that can be read.
  if (bytes.size() < 14) return "too short for a gaiji font header";
  GaijiFontSource font;
  std::string error;
  if (!read_gaiji_font(bytes, font, error)) return error;
  // The header's count of glyphs, where the file holds more.
  const size_t count = codec::read_be16(&bytes[12]);
  if (font.glyphs.size() > count) font.glyphs.resize(count);
  const unsigned row = font.start_code >> 8, cell = font.start_code & 0xFF;
  if (row < 0x21 || row > 0xFE || cell < 0x21 || cell > 0x7E)
    return "a start code outside the gaiji codes";
  fonts_.push_back(std::move(font));
  return "";
}

// The pointer leads into fonts_, so adding another font may invalidate it.
const std::vector<uint8_t>* BookExport::glyph(int code, bool half) const {
  const int row = code >> 8, cell = code & 0xFF;
  // The cell must be checked before the index is computed: with a font from A17D, A17F would give
  // index 2, which belongs to A221.
  if (code < 0 || code > 0xFFFF || cell < 0x21 || cell > 0x7E) return nullptr;
  for (const GaijiFontSource& font : fonts_) {
    if (font.wide == half) continue;
    // 94 codes a row, from 21h to 7Eh.
    const long index = (row - (font.start_code >> 8)) * 94L + (cell - (font.start_code & 0xFF));
    // For A221 in a font from A17D the index is 94 - 92 = 2, the third glyph. Codes before the
    // font's start give a negative index.
    if (index >= 0 && static_cast<size_t>(index) < font.glyphs.size())
      return &font.glyphs[static_cast<size_t>(index)];
  }
  return nullptr;
}

std::string BookExport::title() const {
  const dic::Registry& r = session_->registry;
  if (r.current == nullptr || r.current->title == nullptr) return "";
  std::string t = platform::sjis_to_utf8(r.current->title);
  // A book file without a catalog is titled by its path: its name then.
  if (t == path_ && t.rfind('/') != std::string::npos) t = t.substr(t.rfind('/') + 1);
  // Control characters become spaces, so the title stays on one line.
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return t;
}

std::string BookExport::copyright() {
  dic::Searcher& searcher = session_->search;
  for (int16_t i = 0; i < searcher.index_table.book_entries && i < dic::kMaxIndexEntries; ++i) {
    const dic::IndexEntry& index = searcher.index_table.entries[i];
    if (index.type != dic::kTypeCopyright) continue;
    std::string text;
    // The notice is read as an entry at the start of the index's first block. The loop binds to a
    // member of the returned entry, which keeps the whole temporary alive.
    for (const std::string& line : entry(dic::Hit{index.start_block, 0}).lines) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    return text;
  }
  return "";
}

// The walks append to hits one index after another, and compact_hits() then merges what several
// indexes found. On failure hits is not cleared and must not be taken for the full list.
std::string BookExport::find_entries(std::vector<dic::Hit>& hits) {
  dic::Searcher& searcher = session_->search;
  hits.clear();
  const int16_t count = searcher.index_table.book_entries;
  bool any = false;
  for (int16_t i = 0; i < count && i < dic::kMaxIndexEntries; ++i) {
    const dic::IndexEntry index = searcher.index_table.entries[i];
    if (!walked_type(index.type)) continue;
    any = true;
    if (!dic::walk_whole_index(searcher, index, hits))
      return "an index page cannot be read or is malformed";
  }
  // A book without a walked index is an error, to tell it from a book whose indexes are empty.
  if (!any) return "the book has no index to find its entries by";
  dic::compact_hits(hits);
  hits.shrink_to_fit();
  return "";
}

ExportEntry BookExport::entry(const dic::Hit& hit) {
  ExportEntry e;
  for (const dic::TextLine& line : dic::entry_text_lines(session_->display, hit)) {
    std::string text;
    for (const dic::TextPiece& piece : line) {
      if (piece.gaiji >= 0) {
        // Both places are taken before the mark and the line are appended: the line count is the
        // index this line will get, and the text size is the mark's first byte.
        e.gaiji.push_back(ExportGaiji{e.lines.size(), text.size(), piece.gaiji, piece.half});
        text += kUnmappedGaiji;
      } else {
        text += platform::sjis_to_utf8(piece.text);
      }
    }
    e.lines.push_back(std::move(text));
  }
  if (!e.lines.empty()) split_heading(e.lines[0], e.headword, e.reading);
  // The decoder's list belongs to the text decoded just above, so it is copied before another
  // entry is decoded.
  const dic::ReferenceList& references = session_->display.text_decoder.references;
  for (int16_t k = 0; k < references.count && k < dic::kReferenceSlots - 1; ++k)
    e.references.push_back(dic::Hit{references.slots[k].block, references.slots[k].offset});
  return e;
}

// The key goes to Shift_JIS because the search works in the book's encoding.
int BookExport::rank(const dic::Hit& hit, const std::string& key) {
  const dic::SearchResult result =
      dic::search_line(session_->search, platform::utf8_to_sjis(key).c_str());
  const auto at = std::find(result.hits.begin(), result.hits.end(), hit);
  return at == result.hits.end() ? -1 : static_cast<int>(at - result.hits.begin());
}

bool BookExport::read_failed() const { return platform::read_failures() != reads_failed_at_open_; }

}  // namespace authoring
