#include "text/gaiji_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/console.h"
#include "search/char_codes.h"

namespace dic {

GaijiMap gaiji_map;

namespace {

// Longest piece of a line taken at once; the rest is read as the next line.
constexpr size_t kLineLimit = 127;
constexpr char kDosEndOfFile = 0x1A;  // Ctrl-Z
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_width_letter(char c) { return c == 'H' || c == 'h' || c == 'Z' || c == 'z'; }

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the whole file into bytes. False when it cannot be read.
bool read_file(std::FILE* file, std::string& bytes) {
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  return !std::ferror(file);
}

// Reads the bytes as DOS reads a text file: Ctrl-Z ends the file and CR LF
// becomes LF. A CR that no LF follows stays.
std::string dos_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size() && bytes[i] != kDosEndOfFile; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

// Adds one entry at the head of its chain. False when it cannot be allocated.
bool add_entry(uint16_t code, uint8_t kind, std::string_view text) {
  // One allocation holds the entry and, right after it, its text.
  const size_t size = sizeof(GaijiMapEntry) + text.size() + 1;
  void* block = gaiji_map.allocate ? gaiji_map.allocate(size) : std::malloc(size);
  if (block == nullptr) return false;
  auto* entry = new (block) GaijiMapEntry;
  entry->code = code;
  entry->kind = kind;
  entry->text = reinterpret_cast<char*>(entry + 1);
  std::memcpy(entry->text, text.data(), text.size());
  entry->text[text.size()] = '\0';
  GaijiMapEntry*& head = gaiji_map.chains[code & 0x0F];
  entry->next = head;
  head = entry;
  return true;
}

// Parses one line (its line break removed) and adds its entry. False only
// when the entry cannot be allocated; a line without a code adds nothing.
bool add_line(std::string_view line) {
  // A NUL ends what the line says.
  line = line.substr(0, line.find('\0'));
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;

  char prefix = 0;
  if (i < line.size() && is_width_letter(line[i])) prefix = static_cast<char>(line[i++] & ~0x20);

  // The code is 16 bits; a longer number is a mistake, not a code, and the
  // line is ignored (leading zeros are fine).
  uint32_t value = 0;
  size_t digits = 0;
  bool too_long = false;
  for (int d; i < line.size() && (d = hex_value(line[i])) >= 0; ++i, ++digits) {
    value = value * 16 + static_cast<uint32_t>(d);
    if (value > 0xFFFF) {
      too_long = true;
      value = 0xFFFF;
    }
  }
  if (digits == 0 || value == 0 || too_long) return true;
  auto code = static_cast<uint16_t>(value);

  char suffix = 0;
  if (i < line.size() && is_width_letter(line[i])) suffix = static_cast<char>(line[i] & ~0x20);

  uint8_t kind;
  if (prefix == 'H' || suffix == 'H') {
    kind = 1;
    code |= 0x80;
  } else if (prefix == 'Z' || suffix == 'Z') {
    kind = 2;
    code &= static_cast<uint16_t>(~0x80);
  } else {
    kind = (code & 0x80) ? 1 : 3;
  }

  // With a width letter one character after the digits is passed over: the
  // suffix letter, or the separator after a prefixed code. A double-byte
  // character is passed over whole, and the end of the line is never passed.
  if (prefix || suffix) {
    if (i + 1 < line.size() && is_sjis_lead(static_cast<uint8_t>(line[i])) &&
        is_sjis_trail(static_cast<uint8_t>(line[i + 1]))) {
      i += 2;
    } else if (i < line.size()) {
      i += 1;
    }
  }

  while (i < line.size() && (is_blank(line[i]) || line[i] == '=')) ++i;
  return add_entry(code, kind, line.substr(i));
}

}  // namespace

int load_gaiji_map(const char* path) {
  free_gaiji_map();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  std::string text;
  try {
    std::string bytes;
    const bool read = read_file(file, bytes);
    std::fclose(file);
    // A directory opens but cannot be read: it is no map file.
    if (!read) return -1;
    text = dos_text(bytes);
    // A file written in UTF-8 becomes Shift-JIS before its lines are taken,
    // so that it loads as the same file written in Shift-JIS would.
    if (platform::is_valid_utf8(text)) {
      std::string_view utf8 = text;
      if (utf8.starts_with(kUtf8ByteOrderMark)) utf8.remove_prefix(kUtf8ByteOrderMark.size());
      text = platform::utf8_to_sjis(utf8, /*assign_codes=*/true);
    }
  } catch (const std::bad_alloc&) {
    platform::err_write("Gaiji Maping Memory Alloc Error\n");
    return -1;
  }

  // Each line is taken as a 128-byte line buffer takes it: up to and
  // including its line break, but 127 bytes at most.
  const std::string_view all = text;
  size_t pos = 0;
  while (pos < all.size()) {
    const std::string_view window = all.substr(pos, kLineLimit);
    const size_t newline = window.find('\n');
    const std::string_view line = window.substr(0, newline);
    pos += newline == std::string_view::npos ? window.size() : newline + 1;
    if (!add_line(line)) {
      platform::err_write("Gaiji Maping Memory Alloc Error\n");
      return -1;
    }
  }
  return 0;
}

const char* gaiji_lookup(uint16_t code) {
  for (const GaijiMapEntry* e = gaiji_map.chains[code & 0x0F]; e != nullptr; e = e->next) {
    if (e->kind == 3 ? e->code == (code & ~0x80) : e->code == code) return e->text;
  }
  return nullptr;
}

void free_gaiji_map() {
  for (GaijiMapEntry*& head : gaiji_map.chains) {
    while (head != nullptr) {
      GaijiMapEntry* next = head->next;
      head->~GaijiMapEntry();
      std::free(head);
      head = next;
    }
  }
}

}  // namespace dic
