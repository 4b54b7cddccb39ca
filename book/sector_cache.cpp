// Sector reading from a CD-ROM drive or an image file (plain or "EDIC"), the
// source name registry, and the least-recently-used sector cache: a hash of
// (source, sector) finds a slot, a doubly linked list keeps the order of use.
#include "book/sector_cache.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "book/book_access.h"
#include "book/book_directory.h"
#include "book/disc_directory.h"
#include "codec/byte_order.h"
#include "platform/allocation.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/write_failure.h"

namespace dic {

namespace {

constexpr const char kReadError[] = "dic: Dictionary Read Error\n";
// Slots and names are made in blocks of platform::allocate and released with
// std::free, which runs no destructor.
static_assert(std::is_trivially_destructible_v<CacheSlot>);
static_assert(std::is_trivially_destructible_v<SourceName>);
constexpr int kVolumeTableTries = 3;

// A registry allocation failure is said; the name gets no id.
int16_t registry_alloc_error() {
  platform::err_write("dic: Name ID struct memory alloc error\n");
  return -1;
}

// Closes the source. Where the holder of read_sector_view points into the
// source's mapping, its bytes move to the held ones first.
void close_image(BookAccess& book) {
  SectorReader& r = book.sector_reader;
  SectorCache& c = r.cache;
  if (r.source && c.holder && *c.holder && r.source->maps(*c.holder)) {
    std::memcpy(c.held, *c.holder, kSectorSize);
    *c.holder = c.held;
  }
  r.source.reset();
}

// A sector of a plain image in place, where the image is mapped; nullptr
// where it is read by calls (a drive, an "EDIC" image, an unmapped file or a
// sector past the mapping).
const unsigned char* mapped_sector(BookAccess& book, uint32_t sector) {
  SectorReader& r = book.sector_reader;
  if (r.is_device || r.compressed || !r.source) return nullptr;
  return r.source->view_at(static_cast<uint64_t>(sector) * kSectorSize, kSectorSize);
}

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
bool read_plain(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer) {
  platform::SectorSource& source = *book.sector_reader.source;
  const size_t length = static_cast<size_t>(count) * kSectorSize;
  if (const unsigned char* bytes =
          source.view_at(static_cast<uint64_t>(sector) * kSectorSize, length)) {
    std::memcpy(buffer, bytes, length);
    return true;
  }
  return source.read_sectors(sector, count, buffer);
}

// Loads the offset table of the group that holds the sector:
//   file offset 4 + 1024 * g: 256 little-endian 32-bit file offsets, entry k
//   for sector 256 * g + k (0 = not stored).
bool load_offset_table(BookAccess& book, uint32_t sector) {
  SectorReader& r = book.sector_reader;
  uint32_t group = sector & ~0xFFu;
  if (group == r.remembered_group) return true;
  r.remembered_group = kNoSector;
  unsigned char copy[1024];
  const uint64_t at = static_cast<uint64_t>(sector >> 8) * 1024 + 4;
  const unsigned char* raw = r.source->view_at(at, sizeof copy);
  if (!raw) {
    if (r.source->read_at(at, copy, sizeof copy) != sizeof copy) return false;
    raw = copy;
  }
  for (int k = 0; k < 256; ++k) {
    r.offset_table[k] = codec::read_le32(raw + 4 * k);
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
bool read_compressed(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = book.sector_reader;
  uint64_t offset = 0;
  // A table the image maps is read in place, only the entry wanted.
  if (const unsigned char* table =
          r.source->view_at(static_cast<uint64_t>(sector >> 8) * 1024 + 4, 1024)) {
    offset = codec::read_le32(table + 4 * (sector & 0xFFu));
  } else {
    if (!load_offset_table(book, sector)) return false;
    offset = r.offset_table[sector & 0xFFu];
  }
  if (offset == 0) return false;
  unsigned char copy[kMaxStreamBytes];
  for (int16_t i = 0; i < count; ++i) {
    // A stream decodes in place where the image is mapped that far.
    const unsigned char* stream = r.source->view_at(offset, sizeof copy);
    long got = static_cast<long>(sizeof copy);
    if (!stream) {
      got = r.source->read_at(offset, copy, sizeof copy);
      stream = copy;
    }
    if (got <= 0) return false;
    size_t used = 0;
    if (decompress_sector(buffer + i * kSectorSize, kSectorSize, stream, static_cast<size_t>(got),
                          &used) != kSectorSize)
      return false;
    offset += used;
  }
  return true;
}

// The bucket of a sector of a source: the two mixed by a multiplicative hash,
// its top bits.
CacheSlot*& bucket_of(BookAccess& book, int16_t source_id, uint32_t sector) {
  static_assert((kCacheBuckets & (kCacheBuckets - 1)) == 0, "a power of two");
  constexpr int kBucketBits = __builtin_ctz(kCacheBuckets);
  const uint32_t mixed = (sector ^ static_cast<uint32_t>(source_id) << 24) * 0x9E3779B1u;
  return book.sector_reader.cache.buckets[mixed >> (32 - kBucketBits)];
}

CacheSlot* find_slot(BookAccess& book, int16_t source_id, uint32_t sector) {
  for (CacheSlot* s = bucket_of(book, source_id, sector); s; s = s->chain)
    if (s->sector == sector && s->source_id == source_id) return s;
  return nullptr;
}

void unlink_from_bucket(BookAccess& book, CacheSlot* slot) {
  for (CacheSlot** p = &bucket_of(book, slot->source_id, slot->sector); *p; p = &(*p)->chain)
    if (*p == slot) {
      *p = slot->chain;
      break;
    }
  slot->chain = nullptr;
}

// Takes a slot out of the list of use.
void unlink_from_list(BookAccess& book, CacheSlot* slot) {
  SectorCache& c = book.sector_reader.cache;
  (slot->newer ? slot->newer->older : c.head) = slot->older;
  (slot->older ? slot->older->newer : c.tail) = slot->newer;
  slot->newer = slot->older = nullptr;
}

void push_head(BookAccess& book, CacheSlot* slot) {
  SectorCache& c = book.sector_reader.cache;
  slot->older = c.head;
  (c.head ? c.head->newer : c.tail) = slot;
  c.head = slot;
}

void push_tail(BookAccess& book, CacheSlot* slot) {
  SectorCache& c = book.sector_reader.cache;
  slot->newer = c.tail;
  (c.tail ? c.tail->older : c.head) = slot;
  c.tail = slot;
}

void move_to_head(BookAccess& book, CacheSlot* slot) {
  if (slot == book.sector_reader.cache.head) return;
  unlink_from_list(book, slot);
  push_head(book, slot);
}

// Makes slots until the cache holds `slots`; new (empty) slots go to the
// tail, to be taken before any that holds a sector. A failed allocation ends
// the making with the slots made so far.
void make_slots(BookAccess& book, int slots) {
  SectorCache& c = book.sector_reader.cache;
  while (c.slot_count < slots) {
    void* record = platform::allocate(sizeof(CacheSlot));
    if (!record) return;
    CacheSlot* slot = new (record) CacheSlot;
    slot->data = static_cast<unsigned char*>(platform::allocate(kSectorSize));
    if (!slot->data) {
      std::free(slot);
      return;
    }
    push_tail(book, slot);
    ++c.slot_count;
  }
}

// Makes the slots for file sources up to the given count, in one block each
// for the records and the bytes (two allocations; a failure makes none, and
// no later source tries again). The bytes are allocated zeroed and left
// untouched, so that their pages come as the slots are used. Only a cache
// that start-up made whole grows, at most once for each count.
void grow_for_files(BookAccess& book, int count) {
  SectorCache& c = book.sector_reader.cache;
  const int extra = count - c.slot_count;
  if (c.growth_failed || c.slot_count < kCacheSlots || extra <= 0 ||
      c.grown_blocks == static_cast<int>(std::size(c.grown_slots)))
    return;
  void* records = platform::allocate(static_cast<size_t>(extra) * sizeof(CacheSlot));
  unsigned char* data = records ? static_cast<unsigned char*>(platform::allocate_zeroed(
                                      static_cast<size_t>(extra), kSectorSize))
                                : nullptr;
  if (!data) {
    std::free(records);
    c.growth_failed = true;
    return;
  }
  CacheSlot* slots = static_cast<CacheSlot*>(records);
  std::uninitialized_default_construct_n(slots, extra);
  c.grown_slots[c.grown_blocks] = slots;
  c.grown_data[c.grown_blocks] = data;
  ++c.grown_blocks;
  for (int i = 0; i < extra; ++i) {
    slots[i].data = data + static_cast<size_t>(i) * kSectorSize;
    slots[i].in_block = true;
    push_tail(book, &slots[i]);
    ++c.slot_count;
  }
}

// The miss of a sector: the least recently used slot, emptied of the sector
// it held. Where the holder's bytes are that slot's, they move aside first.
CacheSlot* take_tail_slot(BookAccess& book) {
  SectorCache& c = book.sector_reader.cache;
  CacheSlot* slot = c.tail;
  if (c.holder && *c.holder == slot->data) {
    std::memcpy(c.held, slot->data, kSectorSize);
    *c.holder = c.held;
  }
  if (slot->source_id >= 0) unlink_from_bucket(book, slot);
  slot->source_id = -1;
  slot->sector = kNoSector;
  return slot;
}

// Gives the slot a sector whose bytes it now holds, as the most recently used.
void fill_slot(BookAccess& book, CacheSlot* slot, uint32_t sector) {
  slot->source_id = book.sector_reader.current_source;
  slot->sector = sector;
  CacheSlot*& bucket = bucket_of(book, slot->source_id, sector);
  slot->chain = bucket;
  bucket = slot;
  move_to_head(book, slot);
}

}  // namespace

int sector_cache_init(BookAccess& book) {
  SectorReader& r = book.sector_reader;
  r.current_source = -1;
  r.remembered_group = kNoSector;
  make_slots(book, kCacheSlots);
  return 0;
}

int16_t source_id_of(BookAccess& book, const char* name) {
  SectorReader& r = book.sector_reader;
  for (SourceName* n = r.names; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return n->id;
  void* memory = platform::allocate(sizeof(SourceName));
  if (!memory) return registry_alloc_error();
  SourceName* record = new (memory) SourceName;
  size_t length = std::strlen(name) + 1;
  record->name = static_cast<char*>(platform::allocate(length));
  if (!record->name) {
    std::free(memory);
    return registry_alloc_error();
  }
  std::memcpy(record->name, name, length);
  record->id = r.next_id++;
  record->next = r.names;
  r.names = record;
  return record->id;
}

int select_source(BookAccess& book, int16_t id) {
  SectorReader& r = book.sector_reader;
  if (id == r.current_source) return 1;
  r.current_source = id;
  r.remembered_group = kNoSector;
  return 0;
}

int open_source(BookAccess& book, bool is_device, const char* name) {
  SectorReader& r = book.sector_reader;
  const int16_t id = source_id_of(book, name);
  if (id < 0) {
    // No memory for the name: no source is current.
    close_image(book);
    r.current_source = -1;
    return -1;
  }
  if (select_source(book, id) == 1) return 0;
  close_image(book);
  r.is_device = is_device;
  reset_current_file(book);
  r.compressed = false;
  r.iso9660 = false;
  if (is_device) {
    r.drive = drive_of(name);
    r.source = platform::open_cdrom_source(r.drive);
    for (int attempt = 0; attempt < kVolumeTableTries; ++attempt)
      if (read_volume_table(book) == 0) return 0;
    // Without the disc directory, the disc may carry an ISO 9660 file system.
    if (find_iso9660_volume(book)) {
      r.iso9660 = true;
      return 0;
    }
  } else {
    r.source = platform::open_image_source(name, &r.windows, &r.open_error);
    if (r.source) {
      unsigned char magic[4];
      r.compressed = r.source->read_at(0, magic, 4) == 4 && std::memcmp(magic, "EDIC", 4) == 0;
      // A file's reads are cheap enough to be many: more slots, and more
      // again for the sectors an "EDIC" image decodes.
      grow_for_files(book, r.compressed ? kEdicCacheSlots : kFileCacheSlots);
      return 0;
    }
  }
  close_image(book);
  r.current_source = -1;
  return -1;
}

void say_why_source_failed(const BookAccess& book, bool is_device, const char* name) {
  if (!is_device) {
    platform::err_path_error(name, book.sector_reader.open_error);
    return;
  }
  const int drive = drive_of(name);
  const std::string path = platform::mscdex_drive_path(drive);
  if (!path.empty()) platform::err_path_error(path.c_str(), platform::mscdex_open_error(drive));
}

int read_sectors(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = book.sector_reader;
  if (count <= 0) return 0;
  // The drive gets the whole 32-bit sector number, so a number past the disc
  // fails instead of wrapping onto a sector of the disc.
  if (r.is_device) return r.source && r.source->read_sectors(sector, count, buffer) ? 0 : -1;
  bool ok = r.source && (r.compressed ? read_compressed(book, sector, count, buffer)
                                      : read_plain(book, sector, count, buffer));
  if (ok) return 0;
  platform::err_write(kReadError);
  platform::note_read_failed();
  return -1;
}

int read_sectors_cached(BookAccess& book, uint32_t sector, int16_t count, unsigned char* buffer) {
  SectorReader& r = book.sector_reader;
  for (int16_t i = 0; i < count; ++i, ++sector, buffer += kSectorSize) {
    // A mapped plain image needs no slot: its sectors are in memory.
    if (const unsigned char* bytes = mapped_sector(book, sector)) {
      std::memcpy(buffer, bytes, kSectorSize);
      continue;
    }
    // Without a slot, or without an open source to key them by, read directly.
    if (!r.cache.tail || r.current_source < 0) {
      if (read_sectors(book, sector, 1, buffer) != 0) return -1;
      continue;
    }
    if (CacheSlot* slot = find_slot(book, r.current_source, sector)) {
      move_to_head(book, slot);
      std::memcpy(buffer, slot->data, kSectorSize);
      continue;
    }
    // A miss reads into the caller's buffer; only a sound read takes a slot.
    if (read_sectors(book, sector, 1, buffer) != 0) return -1;
    CacheSlot* slot = take_tail_slot(book);
    std::memcpy(slot->data, buffer, kSectorSize);
    fill_slot(book, slot, sector);
  }
  return 0;
}

int read_sector_view(BookAccess& book, uint32_t sector, const unsigned char** holder) {
  SectorReader& r = book.sector_reader;
  SectorCache& c = r.cache;
  c.holder = holder;
  // A mapped plain image gives the sector in place.
  if (const unsigned char* bytes = mapped_sector(book, sector)) {
    *holder = bytes;
    return 0;
  }
  if (c.tail && r.current_source >= 0) {
    if (CacheSlot* slot = find_slot(book, r.current_source, sector)) {
      move_to_head(book, slot);
      *holder = slot->data;
      return 0;
    }
  }
  // A miss, or no cache: the sector is read into the held bytes (which only
  // this holder can be using), then copied into the slot it takes.
  if (read_sectors(book, sector, 1, c.held) != 0) return -1;
  *holder = c.held;
  if (!c.tail || r.current_source < 0) return 0;
  CacheSlot* slot = take_tail_slot(book);
  std::memcpy(slot->data, c.held, kSectorSize);
  fill_slot(book, slot, sector);
  *holder = slot->data;
  return 0;
}

int read_msf(BookAccess& book, int16_t minute, int16_t second, int16_t frame, int16_t count,
             unsigned char* buffer) {
  return read_sectors_cached(book, msf_to_sector(minute, second, frame), count, buffer);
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
namespace {

// Copies n bytes (3 to 34) from an earlier place of the output that holds
// them all, 16 bytes at a time: the bytes past n that it writes as well are
// written again later (the caller leaves 48 bytes of room after to).
inline void copy_back(unsigned char* to, const unsigned char* from, int n) {
  unsigned char chunk[16];
  for (int done = 0; done < n; done += 16) {
    // Through a buffer: a chunk may read bytes that the one before it wrote
    // past n, never one it needs.
    std::memcpy(chunk, from + done, 16);
    std::memcpy(to + done, chunk, 16);
  }
}

}  // namespace

int decompress_sector(unsigned char* output, int length, const unsigned char* input,
                      size_t input_size, size_t* used) {
  int produced = 0;
  size_t at = 0;
  // While a whole group of eight items fits (at most 17 bytes in and the 8
  // bytes a run of literals reads at once, 8 * 34 out and the room copy_back
  // writes past), no item needs a check of its own but the reference's.
  constexpr size_t kGroupIn = 17 + 8;
  constexpr int kGroupOut = 8 * 34 + 48;
  if (input_size >= kGroupIn && length >= kGroupOut) {
    const unsigned char* in = input;
    const unsigned char* const in_last = input + (input_size - kGroupIn);
    unsigned char* out = output;
    unsigned char* const out_last = output + (length - kGroupOut);
    while (in <= in_last && out <= out_last) {
      unsigned flags = *in++;
      for (int items = 8; items > 0;) {
        // A run of literals, the low one bits of the flags, in one copy of
        // eight bytes (the bits above the items left are zeros).
        const int run = std::countr_one(flags);
        if (run > 0) {
          std::memcpy(out, in, 8);
          out += run;
          in += run;
          flags >>= run;
          items -= run;
          if (items == 0) break;
        }
        const int from = in[0] * 8 + in[1] / 32;
        const int copy = in[1] % 32 + 3;
        in += 2;
        flags >>= 1;
        --items;
        const int done = static_cast<int>(out - output);
        if (from >= done) {
          if (used) *used = static_cast<size_t>(in - input);
          return done;
        }
        if (from + copy <= done) {
          copy_back(out, output + from, copy);
        } else {
          for (int k = 0; k < copy; ++k) out[k] = output[from + k];
        }
        out += copy;
      }
    }
    at = static_cast<size_t>(in - input);
    produced = static_cast<int>(out - output);
  }
  // The rest, item by item, each checked.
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

void sector_cache_forget_sectors(BookAccess& book) {
  SectorCache& c = book.sector_reader.cache;
  for (CacheSlot* s = c.head; s; s = s->older) {
    s->source_id = -1;
    s->sector = kNoSector;
    s->chain = nullptr;
  }
  std::fill(std::begin(c.buckets), std::end(c.buckets), nullptr);
}

void sector_cache_reset_for_test(BookAccess& book) {
  SectorReader& r = book.sector_reader;
  close_image(book);
  while (r.names) {
    SourceName* next = r.names->next;
    std::free(r.names->name);
    std::free(r.names);
    r.names = next;
  }
  // The holder keeps valid bytes: the held ones, which outlive the reset.
  if (r.cache.holder) *r.cache.holder = r.cache.held;
  for (CacheSlot* s = r.cache.head; s;) {
    CacheSlot* next = s->older;
    if (!s->in_block) {
      std::free(s->data);
      std::free(s);
    }
    s = next;
  }
  for (int i = 0; i < r.cache.grown_blocks; ++i) {
    std::free(r.cache.grown_slots[i]);
    std::free(r.cache.grown_data[i]);
  }
  r = SectorReader();
}

}  // namespace dic
