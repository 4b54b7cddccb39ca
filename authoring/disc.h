// Writer of disc images: the volume table at MSF 00:03:38, one header record
// per file in consecutive sectors (EBCDIC names, zoned-decimal MSF of each
// file's first and last sector), the files' data, and the catalog files.
#ifndef DIC_AUTHORING_DISC_H_
#define DIC_AUTHORING_DISC_H_

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

struct DiscFile {
  std::string name;  // 1 to 47 characters A-Z and 0-9
  std::vector<uint8_t> data;
};

// A disc image of 2048-byte sectors; file i of the directory is files[i-1].
// The volume table is at sector 113, the header records follow it, then the
// files, each from a sector start and at least one sector long. Throws
// std::invalid_argument for a bad name or a disc past minute 99.
std::vector<uint8_t> make_disc(const std::vector<DiscFile>& files);

struct CatalogBook {
  std::string title_utf8;  // at most 40 characters, each with a JIS X 0208 code
  uint16_t file_number = 0;
  uint16_t second_number = 0;
  uint16_t third_number = 0;
};

// The contents of a "CATALOG1" / "CATALOG2" file. ASCII in titles is widened
// to its full-width form. Throws std::invalid_argument for a title too long
// or with a character outside JIS X 0208.
std::vector<uint8_t> make_catalog(const std::vector<CatalogBook>& books);

}  // namespace authoring

#endif  // DIC_AUTHORING_DISC_H_
