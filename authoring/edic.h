// Writer of "EDIC" compressed images: per-group offset tables and one LZSS
// stream per sector.
#ifndef DIC_AUTHORING_EDIC_H_
#define DIC_AUTHORING_EDIC_H_

#include <cstdint>
#include <cstdio>
#include <functional>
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

enum class PackStatus { ok, read_failed, write_failed, too_large };

// Writes to out the same image as pack_edic() of the size bytes that in
// holds from its current position, with a few groups of 256 sectors in memory
// at a time: the offset tables go first as zeros, and each group's table is
// written in place once its streams are out, so out must be seekable (opened
// for writing, at its start). progress, when given, hears the sectors done
// and the sector count after each batch.
PackStatus pack_edic_file(std::FILE* in, uint64_t size, std::FILE* out,
                          const std::function<void(uint64_t, uint64_t)>& progress = {});

}  // namespace authoring

#endif  // DIC_AUTHORING_EDIC_H_
