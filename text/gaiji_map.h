// The gaiji mapping file: replacement texts for a book's external characters,
// per full-width and half-width use, kept in 16 chains by the code's low
// 4 bits.
#ifndef DIC_TEXT_GAIJI_MAP_H_
#define DIC_TEXT_GAIJI_MAP_H_

#include <cstdint>

namespace dic {

struct GaijiMapEntry {
  GaijiMapEntry* next = nullptr;
  uint16_t code = 0;  // bit 7 set for a half-width entry
  uint8_t kind = 0;   // 1 half-width, 2 full-width, 3 both
  char* text = nullptr;  // Shift-JIS, NUL-ended, escapes undecoded
};

struct GaijiMap {
  GaijiMapEntry* chains[16] = {};
};
extern GaijiMap gaiji_map;

// Empties the map and loads the file. 0, or -1 (cannot open; out of memory).
int load_gaiji_map(const char* path);
// The replacement text for the code, or nullptr.
const char* gaiji_lookup(uint16_t code);
// Frees every entry.
void free_gaiji_map();

}  // namespace dic

#endif  // DIC_TEXT_GAIJI_MAP_H_
