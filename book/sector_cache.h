// The lowest layer of book access: 2048-byte sectors of one source at a time
// (a CD-ROM drive through the CD-ROM extension, or a disc image file, plain
// or "EDIC"-compressed), the registry that numbers source names, and the
// least-recently-used SectorCache through which every sector read of the
// program passes: 16 slots for a CD-ROM drive, 128 once a file is read, 512
// once an "EDIC" image is. A plain image mapped into memory (a regular file)
// needs no slot: its sectors are read in place; the slots keep the decoded
// sectors of "EDIC" images and the sectors of drives and of files read with
// pread.
#ifndef DIC_BOOK_SECTOR_CACHE_H_
#define DIC_BOOK_SECTOR_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sector_source.h"

namespace dic {

struct BookAccess;

constexpr int kSectorSize = 2048;
constexpr uint32_t kNoSector = 0xFFFFFFFFu;
// The slots made at start-up; a CD-ROM drive's session keeps to these.
constexpr int kCacheSlots = 16;
// The slots once a file source (an image, plain or "EDIC", or a book file of
// a book directory) is opened: 256 KB. The system's page cache makes a file's
// reads cheap but not free (a pread, or an LZSS decoding for "EDIC"). Random
// lookups in the whole EDICT book take 3.3 preads a search with 16 slots,
// 2.8 with 64, 2.6 with 128 and 2.4 with 256 (the index leaf and the text
// block of a random word are new to any cache): 128 slots give most of the
// gain for half the memory. Their bytes are one block, whose pages the system
// gives as the slots are first used.
constexpr int kFileCacheSlots = 128;
// The slots once an "EDIC" image is opened: 1 MB. A miss there decodes a
// whole sector (some 12,000 instructions), and random lookups in the EDIC
// image of the whole EDICT book decode 2.8 sectors a search with 128 slots,
// a fifth of them upper index pages that the text blocks had pushed out;
// 512 slots keep most of those. The bytes' pages come as the slots are used.
constexpr int kEdicCacheSlots = 512;
// Hash buckets of the slots (a power of two, twice the most slots).
constexpr int kCacheBuckets = 2 * kEdicCacheSlots;

// One record of the source name registry (newest first).
struct SourceName {
  SourceName* next = nullptr;  // the record registered before this one
  int16_t id = 0;              // 0 for the first name ever seen, then 1, 2, ...
  char* name = nullptr;        // as passed to open_source, compared byte for byte
};

// One cache slot. The slots form a list from the most recently used to the
// least, and those that hold a sector are found through the hash buckets.
struct CacheSlot {
  CacheSlot* newer = nullptr;     // towards the most recently used; none at the head
  CacheSlot* older = nullptr;     // towards the least recently used; none at the tail
  CacheSlot* chain = nullptr;     // the next slot of the same bucket
  int16_t source_id = -1;         // -1 while empty
  uint32_t sector = kNoSector;    // all bits set while empty
  unsigned char* data = nullptr;  // 2048 bytes, the slot's own or in the block
  bool in_block = false;          // one of the slots made for file sources
};

struct SectorCache {
  CacheSlot* head = nullptr;          // most recently used
  CacheSlot* tail = nullptr;          // least recently used: the slot a miss takes
  int slot_count = 0;                 // 16 (fewer without memory), then 128; none: no cache
  bool growth_failed = false;         // making more slots failed: no more are tried
  int grown_blocks = 0;               // blocks of slots made for file sources
  CacheSlot* grown_slots[2] = {};     // those slots, one block for each growth
  unsigned char* grown_data[2] = {};  // and their bytes
  CacheSlot* buckets[kCacheBuckets] = {};
  // The one holder of read_sector_view, and the bytes it is given when the
  // cache has no slot for them (no slots, a miss being read, or its slot
  // taken by another sector).
  const unsigned char** holder = nullptr;
  unsigned char held[kSectorSize] = {};
};

// Reader state, the source name registry and the cache.
struct SectorReader {
  bool is_device = false;  // the source is a CD-ROM drive
  int16_t drive = 0;       // CD-ROM drive number, 0 = A:
  std::unique_ptr<platform::SectorSource>
      source;               // the drive or the image file; none after a failed open
  bool compressed = false;  // the image begins with "EDIC"
  bool iso9660 = false;     // the CD-ROM holds an ISO 9660 file system, no disc directory
  uint32_t remembered_group = kNoSector;  // first sector of the group in offset_table
  uint32_t offset_table[256] = {};
  int16_t current_source = -1;  // id of the open source, -1 = none
  SourceName* names = nullptr;
  int16_t next_id = 0;
  SectorCache cache;
  // The EDIC files inside ISO 9660 volumes that books were found in, read
  // as files of their own by the names the registry has for them.
  platform::FileWindows windows;
  int open_error = 0;  // errno of the last image that failed to open, 0 for none
};

// Called once at start-up, before any source is opened: makes the 16 slots
// (a failed allocation ends the making with the slots made so far). The
// first file source opened makes the slots up to 128, the first "EDIC"
// image up to 512, when all 16 were made and no growth failed. Returns 0.
int sector_cache_init(BookAccess& book);

// Id of a source name, registering it with the next id when it is new; -1,
// said on standard error, when memory for it runs out.
int16_t source_id_of(BookAccess& book, const char* name);

// 1 when the id is already current (nothing changes); else makes it current,
// forgets the remembered offset-table group and returns 0.
int select_source(BookAccess& book, int16_t id);

// Makes the named source (a drive number in hexadecimal, or an image path)
// the one all reads address; the name already current changes nothing. A
// CD-ROM's volume table is read (three tries), else its ISO 9660 volume
// descriptors; an image's first four bytes tell "EDIC" from plain. 0 or -1
// (then no source is current).
int open_source(BookAccess& book, bool is_device, const char* name);

// After open_source failed: says on standard error which file could not be
// opened and why ("dic: PATH: REASON"), the image file or the path behind the
// drive; nothing when the system gave no reason (the file opened but holds
// no disc, or the drive is not in the table).
void say_why_source_failed(const BookAccess& book, bool is_device, const char* name);

// count sectors from the current source, bypassing the cache. 0 or -1; a
// failed image read prints "dic: Dictionary Read Error\n" and is noted for
// the exit status (platform::note_read_failed), a failed CD-ROM read says
// nothing.
int read_sectors(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer);

// The same through the SectorCache; every other module reads sectors this
// way. With no slot, or no source open, it reads straight into the buffer.
int read_sectors_cached(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer);

// One sector through the SectorCache without copying: *holder points at the
// cached bytes (a mapped plain image's own, in place) on success; a failure leaves it where it was
// (where that was the held bytes, they may have changed). The bytes stay as they are until the next
// call with that holder, whatever other reads come between: when the cache must reuse their slot,
// or the source they lie in is closed, it first moves them aside and sets *holder to them there.
// The cache serves one holder, which must live as long as the cache (the disc directory's block
// buffer); a call with another one makes that the holder. 0 or -1, as read_sectors_cached.
int read_sector_view(BookAccess& book, uint32_t sector, const unsigned char** holder);

// read_sectors_cached at the sector of an MSF address.
int read_msf(BookAccess& book, int16_t minute, int16_t second, int16_t frame, int16_t count,
             unsigned char* buffer);

// minute * 4500 + second * 75 + frame - 150, in 32 bits.
uint32_t msf_to_sector(int16_t minute, int16_t second, int16_t frame);

// The most bytes one sector's LZSS stream can take: 2048 items (the last may
// be a two-byte copy cut to one byte at the sector end) and 256 flag bytes.
constexpr size_t kMaxStreamBytes = kSectorSize + 1 + kSectorSize / 8;

// Decodes one LZSS stream from the input bytes into output until length
// bytes exist, the input ends, or a copy refers to a byte not yet produced (a
// corrupt stream); returns the bytes produced, and sets *used (when given) to
// the input bytes the stream took. Bytes of output past those produced may
// be written too (never past length): only a whole sector is used.
int decompress_sector(unsigned char* output, int length, const unsigned char* input,
                      size_t input_size, size_t* used = nullptr);

// Forgets every cached sector; the slots stay (for benchmarks of cold reads).
void sector_cache_forget_sectors(BookAccess& book);

// Test seam: forget every source, the cache and the reader state, as at
// program start (before sector_cache_init). Closes the source and frees
// the registry and the slots; the holder of read_sector_view is pointed at
// bytes of the reader's own.
void sector_cache_reset_for_test(BookAccess& book);

}  // namespace dic

#endif  // DIC_BOOK_SECTOR_CACHE_H_
