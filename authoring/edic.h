// Writer of "EDIC" compressed images: per-group offset tables and one LZSS
// stream per sector.
#ifndef DIC_AUTHORING_EDIC_H_
#define DIC_AUTHORING_EDIC_H_

#include <cstdint>
#include <vector>

namespace authoring {

// The smallest LZSS stream the format allows for one 2048-byte sector (an
// optimal parse over copies from any absolute position, overlapping ones
// included).
std::vector<uint8_t> compress_sector(const uint8_t* sector);

// An "EDIC" image of a plain image; a last partial sector is padded with
// zeros, and every sector is stored. An empty plain image gives the magic
// alone. Empty when the image would not fit the 32-bit offsets.
std::vector<uint8_t> pack_edic(const std::vector<uint8_t>& plain);

}  // namespace authoring

#endif  // DIC_AUTHORING_EDIC_H_
