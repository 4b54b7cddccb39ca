// The reading side of dicbook's exports: one session over a book that finds
// every entry its indexes lead to and gives each entry's text as dic --json
// decodes it, in UTF-8, with its headword and reading.
#ifndef DIC_AUTHORING_BOOK_EXPORT_H_
#define DIC_AUTHORING_BOOK_EXPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "search/index_search.h"

namespace dic {
struct Session;
}

namespace authoring {

// What an export needs of one entry.
struct ExportEntry {
  std::vector<std::string> lines;  // the text, UTF-8, the heading first
  std::string headword;            // the heading without its reading
  std::string reading;             // みず of "みず【水】" or "水 [みず]", or ""
  // The targets of its references, in the order of their marks in the text
  // (①, ②, ... ⑳, then (21) to (50)).
  std::vector<dic::Hit> references;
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
  // True when a read of the book has failed since open().
  bool read_failed() const;

 private:
  std::unique_ptr<dic::Session> session_;
  unsigned reads_failed_at_open_ = 0;
  std::string path_;
};

// Splits a heading into headword and reading: "READING【EXPRESSION】" (the
// EDICT books of dicbook) or "EXPRESSION [READING]"; any other heading is the
// headword with no reading.
void split_heading(const std::string& heading, std::string& headword, std::string& reading);

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_EXPORT_H_
