// The gaiji mapping file: replacement texts for a book's external characters,
// per full-width and half-width use, kept in 16 chains by the code's low
// 4 bits.
//
// A map file is text, one mapping a line:
//
//   [white space] [H|Z] hex-code [H|Z] [white space and '=' ...] text
//
// H marks a half-width mapping (bit 7 of the code is set), Z a full-width
// one; without either a code with bit 7 set is half-width and any other
// serves both widths. With a letter, exactly one character after the digits
// is passed over (the suffix letter, or the separator after a prefixed code).
// Lines without a code, with code 0 or with a code beyond FFFFh are ignored.
// The text runs to the end of the line (or to a NUL byte), trailing spaces
// included; its escapes (&41, &8140) are left for the text decoder.
//
// The file is read the way DOS reads text: CR LF ends a line and Ctrl-Z ends
// the file. A file that is valid UTF-8 throughout is converted to Shift-JIS
// first (a leading byte order mark dropped; characters Shift-JIS lacks get
// codes of the user-defined area), any other file is Shift-JIS already. Lines
// are then taken 127 bytes at most: the remainder of a longer line is read as
// a line of its own. The cut falls between characters: a double-byte
// character that byte 127 would split begins the remainder.
#ifndef DIC_TEXT_GAIJI_MAP_H_
#define DIC_TEXT_GAIJI_MAP_H_

#include <cstdint>

namespace dic {

struct GaijiMapEntry {
  GaijiMapEntry* next = nullptr;
  uint16_t code = 0;     // bit 7 set for a half-width entry
  uint8_t kind = 0;      // 1 half-width, 2 full-width, 3 both
  char* text = nullptr;  // Shift-JIS, NUL-ended, escapes undecoded
};

struct GaijiMap {
  GaijiMapEntry* chains[16] = {};  // by code & 0x0F, latest entry first
  // The last load failed with a message of its own (too large, out of
  // memory), so its caller need not say more.
  bool failure_said = false;
};

// Empties the map and loads the file. 0 when the file was read to its end;
// -1 when it cannot be opened or read (no message), or when an entry cannot
// be allocated ("Gaiji Maping Memory Alloc Error" on standard error; the
// entries added so far stay).
int load_gaiji_map(GaijiMap& gaiji_map, const char* path);
// The replacement text for the code (bit 7 set for a half-width use), or
// nullptr.
const char* gaiji_lookup(const GaijiMap& gaiji_map, uint16_t code);
// Frees every entry.
void free_gaiji_map(GaijiMap& gaiji_map);
// Empties `to` and gives it the entries of `from`, in their order. 0, or -1
// when an entry cannot be allocated (the entries copied so far stay).
int copy_gaiji_map(GaijiMap& to, const GaijiMap& from);

}  // namespace dic

#endif  // DIC_TEXT_GAIJI_MAP_H_
