// The reading side of dicbook's exports: one session over a book that finds
// every entry its indexes lead to and gives each entry's text as dic --json
// decodes it, in UTF-8, with its headword and reading.
#ifndef DIC_AUTHORING_BOOK_EXPORT_H_
#define DIC_AUTHORING_BOOK_EXPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "authoring/font_writer.h"
#include "search/index_search.h"

namespace dic {
struct Session;
}

namespace authoring {

// A gaiji that no map names, where its kUnmappedGaiji stands in a line.
struct ExportGaiji {
  size_t line = 0;    // the line's index in ExportEntry::lines
  size_t at = 0;      // the byte offset of its kUnmappedGaiji there
  int code = 0;       // its code in the text
  bool half = false;  // a narrow (half-width) gaiji
};

// What an export needs of one entry.
struct ExportEntry {
  std::vector<std::string> lines;  // the text, UTF-8, the heading first
  std::string headword;            // the heading without its reading
  std::string reading;             // みず of "みず【水】" or "水 [みず]", or ""
  // The targets of its references, in the order of their marks in the text
  // (①, ②, ... ⑳, then (21) to (50)).
  std::vector<dic::Hit> references;
  std::vector<ExportGaiji> gaiji;  // the unmapped gaiji, in the order of the text
};

// The mark that ends reference n (from 1) in the text, UTF-8.
std::string reference_mark(int n);

// Stands for a gaiji that no map names in the exported text.
extern const char kUnmappedGaiji[];  // 〓

class BookExport {
 public:
  BookExport();
  ~BookExport();
  BookExport(const BookExport&) = delete;
  BookExport& operator=(const BookExport&) = delete;

  // Opens dictionary `subbook` (from 1) of what path names (a book file, an
  // image, a book directory or catalogs file, an ISO image), with the gaiji
  // map map_path ("" for none). "" when open, else what failed.
  std::string open(const std::string& path, const std::string& map_path, int subbook);
  // The book's title, UTF-8 (a book file's name when it has no other).
  std::string title() const;
  // The book's copyright notice, UTF-8 lines joined by line breaks; "" when
  // it has none.
  std::string copyright();
  // Every entry that an index of the book leads to, once each, in the order
  // of the body text. "" or what failed (a page that cannot be read or is
  // malformed).
  std::string find_entries(std::vector<dic::Hit>& hits);
  // The entry at a hit.
  ExportEntry entry(const dic::Hit& hit);
  // The place of the entry at hit among those that a search for key (UTF-8)
  // finds, in the order of the book's index: 0 for the entry the book lists
  // first (dicbook's EDICT books list the commoner words of a reading
  // first); -1 when the search does not find it among its first hits.
  int rank(const dic::Hit& hit, const std::string& key);
  // Adds the glyphs of a gaiji font file of 16 dots, wide or narrow (one of
  // those dicbook font writes): a book file's fonts, which no catalog names.
  // The subbook's own fonts, those its catalog names or its gaiji folder
  // holds, open() adds itself. "" or what failed.
  std::string add_font(const std::string& path);
  // The glyph of an unmapped gaiji from the fonts added (32 bytes, two a dot
  // row, for a wide one; 16, one a row, for a narrow one), the first font
  // that has it; null when none has.
  const std::vector<uint8_t>* glyph(int code, bool half) const;
  // True when a read of the book has failed since open().
  bool read_failed() const;

 private:
  // Adds the glyphs of a font file's bytes; "" or why they are none.
  std::string add_font_bytes(const std::vector<uint8_t>& bytes);

  std::unique_ptr<dic::Session> session_;
  std::vector<GaijiFontSource> fonts_;
  unsigned reads_failed_at_open_ = 0;
  std::string path_;
};

// Splits a heading into headword and reading: "READING【EXPRESSION】" (the
// EDICT books of dicbook; spaces may come before the bracket) or
// "EXPRESSION [READING]"; any other heading is the headword with no reading.
void split_heading(const std::string& heading, std::string& headword, std::string& reading);

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_EXPORT_H_
