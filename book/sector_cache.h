// The lowest layer of book access: 2048-byte sectors of one source at a time
// (a CD-ROM drive through the CD-ROM extension, or a disc image file, plain
// or "EDIC"-compressed), the registry that numbers source names, and the
// 16-slot most-recently-used SectorCache through which every sector read of
// the program passes.
#ifndef DIC_BOOK_SECTOR_CACHE_H_
#define DIC_BOOK_SECTOR_CACHE_H_

#include <cstdint>
#include <cstdio>

namespace dic {

constexpr int kSectorSize = 2048;
constexpr uint32_t kNoSector = 0xFFFFFFFFu;
constexpr int kCacheSlots = 16;

// Called once at start-up, before any source is opened. Returns 0.
int sector_cache_init();

// Id of a source name, registering it with the next id when it is new.
int16_t source_id_of(const char* name);

// 1 when the id is already current (nothing changes); else makes it current,
// forgets the remembered offset-table group and returns 0.
int select_source(int16_t id);

// Makes the named source (a drive number in hexadecimal, or an image path)
// the one all reads address. 0 or -1.
int open_source(bool is_device, const char* name);

// count sectors from the current source, bypassing the cache. 0 or -1.
int read_sectors(uint32_t sector, int16_t count, unsigned char* buffer);

// The same through the SectorCache; every other Part reads this way.
int read_sectors_cached(uint32_t sector, int16_t count, unsigned char* buffer);

// read_sectors_cached at the sector of an MSF address.
int read_msf(int16_t minute, int16_t second, int16_t frame, int16_t count, unsigned char* buffer);

// minute * 4500 + second * 75 + frame - 150, in 32 bits.
uint32_t msf_to_sector(int16_t minute, int16_t second, int16_t frame);

// Decodes one LZSS stream from the file's current position into output until
// length bytes exist or the file ends; returns the bytes produced.
int decompress_sector(unsigned char* output, int length, FILE* file);

// Test seam: forget every source, the cache and the reader state, as at
// program start (before sector_cache_init).
void sector_cache_reset_for_test();

}  // namespace dic

#endif  // DIC_BOOK_SECTOR_CACHE_H_
