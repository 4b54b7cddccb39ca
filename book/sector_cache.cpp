// Sector reading from a CD-ROM drive or an image file (plain or "EDIC"), the
// source name registry, and the 16-slot most-recently-used sector cache.
#include "book/sector_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "book/book_directory.h"
#include "book/disc_directory.h"
#include "platform/byte_order.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace dic {

SectorReader sector_reader;

namespace {

constexpr const char kReadError[] = "dic: Dictionary Read Error\n";
constexpr int kVolumeTableTries = 3;

// True when the test seam makes this allocation fail.
bool allocation_fails() {
  SectorReader& r = sector_reader;
  return r.fail_alloc_countdown > 0 && --r.fail_alloc_countdown == 0;
}

// A registry allocation failure ends the program.
[[noreturn]] void registry_alloc_error() {
  platform::err_write("dic: Name ID struct memory alloc error\n");
  platform::dos_exit(1);
}

void close_image() { sector_reader.source.reset(); }

// The drive number of a device source name: hexadecimal digits up to the
// first other character, 0 for none.
int16_t drive_of(const char* name) {
  uint16_t value = 0;
  for (const char* p = name; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      break;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return static_cast<int16_t>(value);
}

// A plain image: sector s is the 2048 bytes at file offset s * 2048.
bool read_plain(uint32_t sector, int16_t count, unsigned char* buffer) {
  return sector_reader.source->read_sectors(sector, count, buffer);
}

// Loads the offset table of the group that holds the sector:
//   file offset 4 + 1024 * g: 256 little-endian 32-bit file offsets, entry k
//   for sector 256 * g + k (0 = not stored).
bool load_offset_table(uint32_t sector) {
  SectorReader& r = sector_reader;
  uint32_t group = sector & ~0xFFu;
  if (group == r.remembered_group) return true;
  r.remembered_group = kNoSector;
  unsigned char raw[1024];
  if (r.source->read_at(static_cast<uint64_t>(sector >> 8) * 1024 + 4, raw, sizeof raw) !=
      sizeof raw)
    return false;
  for (int k = 0; k < 256; ++k) {
    r.offset_table[k] = platform::read_le32(raw + 4 * k);
  }
  r.remembered_group = group;
  return true;
}

// An "EDIC" image, little-endian numbers:
//   bytes 0-3          magic "EDIC"
//   4 + 1024 * g       offset table of group g (sectors 256 * g on), groups
//                      one after another from group 0
//   after the tables   the sectors, each an LZSS stream that decodes to 2048
//                      bytes (decompress_sector), found through its table
//                      entry; a stream carries no length of its own
// The first sector of a read is found through its table entry, any further
// ones follow its stream directly. Each stream's bytes are read in
// one go (as many as the longest stream can take) and decoded from memory.
bool read_compressed(uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = sector_reader;
  if (!load_offset_table(sector)) return false;
  uint64_t offset = r.offset_table[sector & 0xFFu];
  if (offset == 0) return false;
  unsigned char stream[kMaxStreamBytes];
  for (int16_t i = 0; i < count; ++i) {
    long got = r.source->read_at(offset, stream, sizeof stream);
    if (got <= 0) return false;
    size_t used = 0;
    if (decompress_sector(buffer + i * kSectorSize, kSectorSize, stream, static_cast<size_t>(got),
                          &used) != kSectorSize)
      return false;
    offset += used;
  }
  return true;
}

// Moves a slot (prev is the one before it, or none) to the head of the list.
void move_to_head(CacheSlot* slot, CacheSlot* prev) {
  if (!prev) return;
  prev->next = slot->next;
  slot->next = sector_reader.cache.head;
  sector_reader.cache.head = slot;
}

}  // namespace

int sector_cache_init() {
  SectorReader& r = sector_reader;
  r.current_source = -1;
  r.remembered_group = kNoSector;
  // Slots 0 to 15, each put at the head when made; the first made is reused
  // first. A failed allocation ends the building with the slots made so far.
  for (int i = 0; i < kCacheSlots; ++i) {
    if (allocation_fails()) break;
    CacheSlot* slot = new (std::nothrow) CacheSlot;
    if (!slot) break;
    slot->data =
        static_cast<unsigned char*>(allocation_fails() ? nullptr : std::calloc(1, kSectorSize));
    if (!slot->data) {
      delete slot;
      break;
    }
    slot->next = r.cache.head;
    r.cache.head = slot;
    ++r.cache.slot_count;
  }
  return 0;
}

int16_t source_id_of(const char* name) {
  SectorReader& r = sector_reader;
  for (SourceName* n = r.names; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return n->id;
  if (allocation_fails()) registry_alloc_error();
  SourceName* record = new (std::nothrow) SourceName;
  if (!record) registry_alloc_error();
  size_t length = std::strlen(name) + 1;
  record->name = static_cast<char*>(allocation_fails() ? nullptr : std::malloc(length));
  if (!record->name) registry_alloc_error();
  std::memcpy(record->name, name, length);
  record->id = r.next_id++;
  record->next = r.names;
  r.names = record;
  return record->id;
}

int select_source(int16_t id) {
  SectorReader& r = sector_reader;
  if (id == r.current_source) return 1;
  r.current_source = id;
  r.remembered_group = kNoSector;
  return 0;
}

int open_source(bool is_device, const char* name) {
  SectorReader& r = sector_reader;
  if (select_source(source_id_of(name)) == 1) return 0;
  close_image();
  r.is_device = is_device;
  reset_current_file();
  r.compressed = false;
  r.iso9660 = false;
  if (is_device) {
    r.drive = drive_of(name);
    r.source = platform::open_cdrom_source(r.drive);
    for (int attempt = 0; attempt < kVolumeTableTries; ++attempt)
      if (read_volume_table() == 0) return 0;
    // Without the disc directory, the disc may carry an ISO 9660 file system.
    if (find_iso9660_volume()) {
      r.iso9660 = true;
      return 0;
    }
  } else {
    r.source = platform::open_image_source(name);
    if (r.source) {
      unsigned char magic[4];
      r.compressed = r.source->read_at(0, magic, 4) == 4 && std::memcmp(magic, "EDIC", 4) == 0;
      return 0;
    }
  }
  close_image();
  r.current_source = -1;
  return -1;
}

void say_why_source_failed(bool is_device, const char* name) {
  if (!is_device) {
    platform::err_path_error(name, platform::last_image_open_error());
    return;
  }
  const int drive = drive_of(name);
  const std::string path = platform::mscdex_drive_path(drive);
  if (!path.empty()) platform::err_path_error(path.c_str(), platform::mscdex_open_error(drive));
}

int read_sectors(uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = sector_reader;
  if (count <= 0) return 0;
  // The drive gets the whole 32-bit sector number, so a number past the disc
  // fails instead of wrapping onto a sector of the disc.
  if (r.is_device) return r.source && r.source->read_sectors(sector, count, buffer) ? 0 : -1;
  bool ok = r.source && (r.compressed ? read_compressed(sector, count, buffer)
                                      : read_plain(sector, count, buffer));
  if (ok) return 0;
  platform::err_write(kReadError);
  return -1;
}

int read_sectors_cached(uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = sector_reader;
  for (int16_t i = 0; i < count; ++i, ++sector, buffer += kSectorSize) {
    // Without a slot, or without an open source to key them by, read directly.
    if (!r.cache.head || r.current_source < 0) {
      if (read_sectors(sector, 1, buffer) != 0) return -1;
      continue;
    }
    CacheSlot* prev = nullptr;
    CacheSlot* slot = r.cache.head;
    for (;;) {
      if (slot->sector == sector && slot->source_id == r.current_source) break;
      if (!slot->next) break;
      prev = slot;
      slot = slot->next;
    }
    if (slot->sector == sector && slot->source_id == r.current_source) {
      move_to_head(slot, prev);
      std::memcpy(buffer, slot->data, kSectorSize);
      continue;
    }
    // A miss reads into the caller's buffer, then takes over the last slot.
    if (read_sectors(sector, 1, buffer) != 0) return -1;
    move_to_head(slot, prev);
    slot->source_id = r.current_source;
    slot->sector = sector;
    std::memcpy(slot->data, buffer, kSectorSize);
  }
  return 0;
}

int read_msf(int16_t minute, int16_t second, int16_t frame, int16_t count, unsigned char* buffer) {
  return read_sectors_cached(msf_to_sector(minute, second, frame), count, buffer);
}

uint32_t msf_to_sector(int16_t minute, int16_t second, int16_t frame) {
  int32_t frames = int32_t{minute} * 4500 + int32_t{second} * 75 + int32_t{frame} - 150;
  return static_cast<uint32_t>(frames);
}

// One sector's LZSS stream: a flag byte governs the next eight items, bit 0
// first; a 1 bit is one literal byte, a 0 bit a copy reference of two bytes
// B1 B2 that copies (B2 % 32) + 3 bytes, one at a time, from the absolute
// output position B1 * 8 + B2 / 32. Decoding stops as soon as length bytes
// exist; a reference to a position not yet produced marks a corrupt stream and
// ends the decoding there.
int decompress_sector(unsigned char* output, int length, const unsigned char* input,
                      size_t input_size, size_t* used) {
  int produced = 0;
  size_t at = 0;
  while (produced < length && at < input_size) {
    int flags = input[at++];
    for (int bit = 0; bit < 8 && produced < length; ++bit) {
      if (flags & (1 << bit)) {
        if (at >= input_size) break;
        output[produced++] = input[at++];
        continue;
      }
      if (input_size - at < 2) {
        at = input_size;
        break;
      }
      int b1 = input[at], b2 = input[at + 1];
      at += 2;
      int from = b1 * 8 + b2 / 32;
      int copy = b2 % 32 + 3;
      if (from >= produced) {
        if (used) *used = at;
        return produced;
      }
      if (copy > length - produced) copy = length - produced;
      if (from + copy <= produced) {
        // The bytes are all there already: one block copy.
        std::memcpy(output + produced, output + from, static_cast<size_t>(copy));
        produced += copy;
      } else {
        // An overlapping copy repeats the bytes it is producing.
        while (copy-- > 0) output[produced++] = output[from++];
      }
    }
  }
  if (used) *used = at;
  return produced;
}

void sector_cache_reset_for_test() {
  SectorReader& r = sector_reader;
  close_image();
  while (r.names) {
    SourceName* next = r.names->next;
    std::free(r.names->name);
    delete r.names;
    r.names = next;
  }
  while (r.cache.head) {
    CacheSlot* next = r.cache.head->next;
    std::free(r.cache.head->data);
    delete r.cache.head;
    r.cache.head = next;
  }
  r = SectorReader();
}

void sector_cache_fail_alloc_for_test(int n) { sector_reader.fail_alloc_countdown = n > 0 ? n : 0; }

}  // namespace dic
