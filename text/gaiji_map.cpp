#include "text/gaiji_map.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text_scan.h"
#include "codec/utf8.h"
#include "platform/allocation.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace dic {

namespace {

// Longest piece of a line taken at once; the rest is read as the next line.
constexpr size_t kLineLimit = 127;
// Bytes of the file read at a time when no line break comes first.
constexpr size_t kPieceLimit = 64 * 1024;
constexpr char kDosEndOfFile = 0x1A;  // Ctrl-Z
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_width_letter(char c) { return c == 'H' || c == 'h' || c == 'Z' || c == 'z'; }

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
bool add_entry(GaijiMap& gaiji_map, uint16_t code, uint8_t kind, std::string_view text) {
  // One allocation holds the entry and, right after it, its text.
  const size_t size = sizeof(GaijiMapEntry) + text.size() + 1;
  void* block = platform::allocate(size);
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
bool add_line(GaijiMap& gaiji_map, std::string_view line) {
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
  for (int d; i < line.size() && (d = codec::hex_value(static_cast<unsigned char>(line[i]))) >= 0;
       ++i, ++digits) {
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
    if (i + 1 < line.size() && codec::is_sjis_lead(static_cast<uint8_t>(line[i])) &&
        codec::is_sjis_trail(static_cast<uint8_t>(line[i + 1]))) {
      i += 2;
    } else if (i < line.size()) {
      i += 1;
    }
  }

  while (i < line.size() && (is_blank(line[i]) || line[i] == '=')) ++i;
  return add_entry(gaiji_map, code, kind, line.substr(i));
}

// What split_character gives when the byte after the window would decide.
constexpr size_t kNeedMore = static_cast<size_t>(-1);

// Where a full window of Shift-JIS text is to end so that no double-byte
// character is split: its size, or one less when its last byte begins a
// character that the byte after it (next) completes; kNeedMore when that
// byte would decide and there is none (next is -1: not read yet, or the end
// of the file).
size_t split_character(std::string_view window, int next) {
  size_t i = 0;
  while (i + 1 < window.size()) {
    const bool pair = codec::is_sjis_lead(static_cast<uint8_t>(window[i])) &&
                      codec::is_sjis_trail(static_cast<uint8_t>(window[i + 1]));
    i += pair ? 2 : 1;
  }
  if (i == window.size() || !codec::is_sjis_lead(static_cast<uint8_t>(window[i])))
    return window.size();
  if (next < 0) return kNeedMore;
  return codec::is_sjis_trail(static_cast<uint8_t>(next)) ? window.size() - 1 : window.size();
}

// The bytes at the end of a piece that a later piece completes: a CR that an
// LF may follow, and (in UTF-8) a character cut short.
size_t held_back_tail(std::string_view piece, bool utf8) {
  size_t keep = piece.size();
  if (utf8) keep -= codec::utf8_cut_tail(piece);
  if (keep > 0 && piece[keep - 1] == '\r') --keep;
  return piece.size() - keep;
}

}  // namespace

int load_gaiji_map(GaijiMap& gaiji_map, const char* path) {
  free_gaiji_map(gaiji_map);
  gaiji_map.failure_said = false;
  platform::TextFileReader file;
  if (!file.open(path)) return -1;
  const bool utf8 = file.utf8();
  try {
    // The file is read in pieces; each becomes Shift-JIS text (as DOS reads
    // a text file, from UTF-8 when the file is UTF-8) that is taken line by
    // line as a 128-byte line buffer takes it: up to and including its line
    // break, but 127 bytes at most. Bytes that the next piece completes are
    // held back, so the lines are those of the whole file.
    std::string piece, held, pending;
    bool first = true, ended = false;
    while (!ended) {
      std::string raw;
      const bool more = file.read_line(raw, kPieceLimit);
      piece = more ? held + raw : held;
      held.clear();
      if (const size_t z = piece.find(kDosEndOfFile); z != std::string::npos) {
        piece.resize(z);
        ended = true;
      } else if (more && !piece.empty() && piece.back() != '\n') {
        held = piece.substr(piece.size() - held_back_tail(piece, utf8));
        piece.resize(piece.size() - held.size());
      }
      if (!more) ended = true;
      std::string text = dos_text(piece);
      if (utf8) {
        std::string_view u = text;
        if (first && u.starts_with(kUtf8ByteOrderMark)) u.remove_prefix(kUtf8ByteOrderMark.size());
        text = platform::utf8_to_sjis(u, /*assign_codes=*/true);
      }
      first = false;
      pending += text;
      size_t pos = 0;
      for (;;) {
        std::string_view window = std::string_view(pending).substr(pos, kLineLimit);
        const size_t newline = window.find('\n');
        // Without its line break a short line may go on in the next piece.
        if (newline == std::string_view::npos && window.size() < kLineLimit && !ended) break;
        if (window.empty()) break;
        if (newline == std::string_view::npos && window.size() == kLineLimit) {
          // A line cut at the limit is cut before a character that the
          // limit would split, so that the rest begins with it whole (a
          // trail byte such as 41h would read as a code).
          const size_t after = pos + window.size();
          const int next = after < pending.size() ? static_cast<uint8_t>(pending[after]) : -1;
          const size_t split = split_character(window, next);
          if (split == kNeedMore && !ended) break;
          if (split != kNeedMore) window = window.substr(0, split);
        }
        pos += newline == std::string_view::npos ? window.size() : newline + 1;
        if (!add_line(gaiji_map, window.substr(0, newline))) {
          platform::err_write("Gaiji Maping Memory Alloc Error\n");
          gaiji_map.failure_said = true;
          return -1;
        }
      }
      pending.erase(0, pos);
    }
  } catch (const std::bad_alloc&) {
    platform::err_write("Gaiji Maping Memory Alloc Error\n");
    gaiji_map.failure_said = true;
    return -1;
  }
  switch (file.end()) {
    case platform::TextFileReader::End::kTooLarge:
      platform::err_write("dic: gaiji map file too large\n");
      gaiji_map.failure_said = true;
      return -1;
    case platform::TextFileReader::End::kReadError:
      return -1;  // the file cannot be read: it is no map file
    default:
      return 0;
  }
}

const char* gaiji_lookup(const GaijiMap& gaiji_map, uint16_t code) {
  for (const GaijiMapEntry* e = gaiji_map.chains[code & 0x0F]; e != nullptr; e = e->next) {
    if (e->kind == 3 ? e->code == (code & ~0x80) : e->code == code) return e->text;
  }
  return nullptr;
}

void free_gaiji_map(GaijiMap& gaiji_map) {
  for (GaijiMapEntry*& head : gaiji_map.chains) {
    while (head != nullptr) {
      GaijiMapEntry* next = head->next;
      head->~GaijiMapEntry();
      std::free(head);
      head = next;
    }
  }
}

int copy_gaiji_map(GaijiMap& to, const GaijiMap& from) {
  free_gaiji_map(to);
  to.failure_said = false;
  for (int chain = 0; chain < 16; ++chain) {
    // Entries go to the head of their chain: copied from the last one on,
    // they keep their order (the latest first).
    std::vector<const GaijiMapEntry*> entries;
    for (const GaijiMapEntry* e = from.chains[chain]; e != nullptr; e = e->next)
      entries.push_back(e);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
      if (!add_entry(to, (*e)->code, (*e)->kind, (*e)->text)) return -1;
  }
  return 0;
}

}  // namespace dic
