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
  std::string name;  // ASCII, at most 47 characters
  std::vector<uint8_t> data;
};

// A disc image of 2048-byte sectors; file i of the directory is files[i-1].
std::vector<uint8_t> make_disc(const std::vector<DiscFile>& files);

struct CatalogBook {
  std::string title_utf8;  // at most 40 characters
  uint16_t file_number = 0;
  uint16_t second_number = 0;
  uint16_t third_number = 0;
};

// The contents of a "CATALOG1" / "CATALOG2" file.
std::vector<uint8_t> make_catalog(const std::vector<CatalogBook>& books);

}  // namespace authoring

#endif  // DIC_AUTHORING_DISC_H_
