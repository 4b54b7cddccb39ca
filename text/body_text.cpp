// The body text decoder.
//
// Body text is a stream of big-endian 16-bit words:
//   2121h-A120h   a JIS X 0208 character
//   A121h-FFFFh   a gaiji code
//   below 2121h   a control code (1Fxxh), some followed by parameter bytes;
//                 any code kControlCodes does not list ends the text
// Numbers in parameters are packed BCD, two digits a byte, high nibble
// first; a nibble above 9 counts with its face value.
#include "text/body_text.h"

#include <array>
#include <cstdio>

#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "codec/text_scan.h"
#include "text/display.h"
#include "text/gaiji_map.h"

namespace dic {

namespace {

// Result of decoding one word that produced no unit: go on with the next.
constexpr int kContinue = -2;

constexpr int kLineBreak = 0x0A;
constexpr int kBackspace = 0x08;
constexpr int kDiamond = 0x819E;               // ◇, Shift-JIS
constexpr int kCircledZero = 0x873F;           // ① is this + 1, ⑳ this + 20
constexpr uint16_t kJisLowLine = 0x2132;       // ＿
constexpr uint16_t kJisOpenBracket = 0x215A;   // 【
constexpr uint16_t kJisCloseBracket = 0x215B;  // 】
constexpr uint16_t kJisMiddleDot = 0x2126;     // ・
constexpr int kMaxReferences = 50;

// The control codes the decoder acts on.
constexpr uint16_t kCodeHalfWidthOn = 0x1F04;
constexpr uint16_t kCodeHalfWidthOff = 0x1F05;
constexpr uint16_t kCodeIndent = 0x1F09;
constexpr uint16_t kCodeLineBreak = 0x1F0A;
constexpr uint16_t kCodeHeadingStart = 0x1F41;
constexpr uint16_t kCodeDiamond = 0x1F43;
constexpr uint16_t kCodeHeadingEnd = 0x1F61;
constexpr uint16_t kCodeReferenceEnd = 0x1F62;
// The word after a heading start that changes nothing, and the one that
// is a line break ending the entry (unless contin is on).
constexpr int kHeadingWordPass = 0x0201;
constexpr int kHeadingWordBreak = 0x0101;

// What the decoder does at a control code.
enum class ControlAction : uint8_t {
  kEnd,             // ends the text, as every code without a row does
  kSkip,            // nothing: its parameter bytes, if any, are read and dropped
  kSkipRun,         // a run of pairs (1Eh, one BCD byte) is read and dropped
  kHalfWidthOn,     // characters and gaiji from here on are half-width
  kHalfWidthOff,    // ... and full-width again
  kIndent,          // BCD n: the left indent becomes (n - 1) * 2 columns
  kLineBreak,       // a line break; moves the separation state on
  kHeadingStart,    // one word; see heading_start
  kDiamond,         // the character ◇
  kHeadingEnd,      // in entry mode one word (see heading_end), else nothing
  kReferenceStart,  // nothing, or "{" for braced references
  kReferenceEnd,    // target block (4 bytes BCD) and offset (2 bytes BCD)
  kPicture,         // a colour graphic's start; see picture_start
  kSound,           // a sound's start; see sound_start
  kMonochrome,      // a monochrome graphic's start; see monochrome_start
  kMonochromeEnd,   // its end with the bitmap's position; see monochrome_end
};

struct ControlCode {
  uint16_t code;
  uint8_t parameter_bytes;  // the bytes that follow the code (kSkipRun: a run)
  ControlAction action;
};

// Every control code the decoder knows; 0000h, 1F03h, 1F08h and every other
// word below 2121h end the text.
constexpr ControlCode kControlCodes[] = {
    {0x1F01, 0, ControlAction::kSkip},
    {0x1F02, 0, ControlAction::kSkip},
    {kCodeHalfWidthOn, 0, ControlAction::kHalfWidthOn},
    {kCodeHalfWidthOff, 0, ControlAction::kHalfWidthOff},
    {0x1F06, 0, ControlAction::kSkip},
    {0x1F07, 0, ControlAction::kSkip},
    {kCodeIndent, 2, ControlAction::kIndent},
    {kCodeLineBreak, 0, ControlAction::kLineBreak},
    {0x1F0E, 0, ControlAction::kSkip},
    {0x1F0F, 0, ControlAction::kSkip},
    {0x1F10, 0, ControlAction::kSkip},
    {0x1F11, 0, ControlAction::kSkip},
    {0x1F12, 0, ControlAction::kSkip},
    {0x1F13, 0, ControlAction::kSkip},
    {0x1F14, 0, ControlAction::kSkipRun},
    {0x1F15, 0, ControlAction::kSkip},
    {0x1F16, 0, ControlAction::kSkip},
    {0x1F17, 0, ControlAction::kSkip},
    {0x1F1A, 0, ControlAction::kSkip},
    {0x1F1B, 0, ControlAction::kSkip},
    {0x1F1C, 2, ControlAction::kSkip},
    {0x1F32, 0, ControlAction::kSkip},
    {0x1F33, 0, ControlAction::kSkip},
    {kCodeHeadingStart, 2, ControlAction::kHeadingStart},
    {0x1F42, 0, ControlAction::kReferenceStart},
    {kCodeDiamond, 0, ControlAction::kDiamond},
    {0x1F44, 2 + 4 + 4, ControlAction::kMonochrome},
    {0x1F45, 2, ControlAction::kSkip},
    {0x1F46, 0, ControlAction::kSkip},
    {0x1F47, 0, ControlAction::kSkip},
    {0x1F48, 2 + 4 + 4, ControlAction::kSkip},
    {0x1F4A, 2 + 2 + 4 + 2 + 4 + 2, ControlAction::kSound},
    {0x1F4D, 2 + 2 + 4 + 4 + 4 + 2, ControlAction::kPicture},
    {0x1F52, 6, ControlAction::kSkip},
    {0x1F53, 8, ControlAction::kSkip},
    {kCodeHeadingEnd, 2, ControlAction::kHeadingEnd},
    {kCodeReferenceEnd, 4 + 2, ControlAction::kReferenceEnd},
    {0x1F63, 4 + 2, ControlAction::kSkip},
    {0x1F64, 4 + 2, ControlAction::kMonochromeEnd},
    {0x1F65, 0, ControlAction::kSkip},
    {0x1F66, 4 + 2, ControlAction::kSkip},
    {0x1F67, 0, ControlAction::kSkipRun},
    {0x1F68, 0, ControlAction::kSkip},
    {0x1F6A, 0, ControlAction::kSkip},
    {0x1F6D, 0, ControlAction::kSkip},
    {0x1FA4, 0, ControlAction::kSkip},
    {0x1FA5, 0, ControlAction::kSkip},
    {0x1FE0, 2, ControlAction::kSkip},
    {0x1FE1, 0, ControlAction::kSkip},
    {0x1FE2, 2, ControlAction::kSkip},
    {0x1FE3, 0, ControlAction::kSkip},
    {0x1FFE, 2, ControlAction::kSkip},
    {0x1FFF, 0, ControlAction::kSkip},
};

// The rows by the low byte of their code, so that a code is found in one
// step; a code without a row gets kEnd.
constexpr std::array<ControlCode, 256> kControlByLowByte = [] {
  std::array<ControlCode, 256> rows{};
  for (ControlCode& row : rows) row = {0, 0, ControlAction::kEnd};
  for (const ControlCode& row : kControlCodes) rows[row.code & 0xFF] = row;
  return rows;
}();

// Every code of the table is 1Fxxh, and none comes twice.
constexpr bool control_codes_are_distinct_1fxx() {
  for (const ControlCode& row : kControlCodes) {
    int rows = 0;
    for (const ControlCode& other : kControlCodes) rows += other.code == row.code;
    if ((row.code >> 8) != 0x1F || rows != 1) return false;
  }
  return true;
}
static_assert(control_codes_are_distinct_1fxx());

// The Shift-JIS form of each JIS X 0208 code, by jis_code_index.
constexpr std::array<uint16_t, kJisCodeCount> kSjisOfJis = [] {
  std::array<uint16_t, kJisCodeCount> forms{};
  for (int row = 0; row < 94; ++row)
    for (int column = 0; column < 94; ++column)
      forms[row * 94 + column] =
          jis_to_sjis(static_cast<uint16_t>((row + 0x21) << 8 | (column + 0x21)));
  return forms;
}();

// The half-width units of the JIS codes by jis_code_index: their
// half-width forms where they have one, else their Shift-JIS forms; built
// at the first use, read only after.
struct HalfWidthUnits {
  std::array<uint16_t, kJisCodeCount> units;
};

const HalfWidthUnits& half_width_units() {
  static const HalfWidthUnits half = [] {
    HalfWidthUnits made{kSjisOfJis};
    int count = 0;
    const JisNarrowForm* forms = jis_narrow_forms(&count);
    for (int i = 0; i < count; ++i) made.units[forms[i].index] = forms[i].narrow;
    return made;
  }();
  return half;
}

// The units of the JIS codes in the width given.
inline const uint16_t* character_units(bool half_width) {
  return half_width ? half_width_units().units.data() : kSjisOfJis.data();
}

// The unit of the JIS code numbered index, full-width or half-width.
inline int character_unit(bool half_width, int index) { return character_units(half_width)[index]; }

void push_pending(Display& display, int unit) {
  if (display.text_decoder.pending_count <
      static_cast<int>(sizeof display.text_decoder.pending /
                       sizeof display.text_decoder.pending[0])) {
    display.text_decoder.pending[display.text_decoder.pending_count++] = unit;
  }
}

int pop_pending(Display& display) {
  int unit = display.text_decoder.pending[0];
  for (int i = 1; i < display.text_decoder.pending_count; ++i)
    display.text_decoder.pending[i - 1] = display.text_decoder.pending[i];
  display.text_decoder.pending[--display.text_decoder.pending_count] = 0;
  return unit;
}

// One byte of the text: the byte pushback first, then the block stream.
int read_byte(Display& display) {
  if (display.text_decoder.byte_pushback >= 0) {
    int b = display.text_decoder.byte_pushback;
    display.text_decoder.byte_pushback = -1;
    return b;
  }
  return stream_get_byte(display.searcher.book);
}

// A big-endian word, or -1 when either byte cannot be read.
int read_word(Display& display) {
  if (display.text_decoder.byte_pushback < 0) {
    const int word = stream_word_in_block(display.searcher.book.disc_directory);
    if (word >= 0) return word;
  }
  int high = read_byte(display);
  if (high < 0) return -1;
  int low = read_byte(display);
  if (low < 0) return -1;
  return (high << 8) | low;
}

// Reads and drops n parameter bytes; false when the input ends first.
bool skip_bytes(Display& display, int n) {
  for (int i = 0; i < n; ++i) {
    if (read_byte(display) < 0) return false;
  }
  return true;
}

// A packed BCD number of k bytes; false when the input ends first.
bool read_bcd(Display& display, int k, uint32_t& value) {
  value = 0;
  for (int i = 0; i < k; ++i) {
    int b = read_byte(display);
    if (b < 0) return false;
    value = value * 100 + static_cast<uint32_t>(b >> 4) * 10 + static_cast<uint32_t>(b & 0x0F);
  }
  return true;
}

// Skips a run of pairs (1Eh, one BCD byte); the first byte after the run goes
// back to the byte pushback. False when the input ends inside the run.
bool skip_1e_run(Display& display) {
  for (;;) {
    int b = read_byte(display);
    if (b < 0) return false;
    if (b != 0x1E) {
      display.text_decoder.byte_pushback = b;
      return true;
    }
    if (read_byte(display) < 0) return false;
  }
}

// A character read as a digit even when it is none (as the escapes require):
// anything but 0-9, A-F, a-f counts as 0.
int digit_value(unsigned char c) {
  int v = codec::hex_value(c);
  return v < 0 ? 0 : v;
}

// The next unit of the active replacement text, or -1 at its NUL (the text
// is then finished). Escapes: &XX is one byte; &XXXX, when the third
// character is a hexadecimal digit and a fourth follows, is a two-byte unit.
// An ampersand with fewer than two characters before the NUL is taken as a
// plain byte, so reading never passes the NUL.
int next_replacement_unit(Display& display) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(display.text_decoder.replacement);
  if (p[0] == 0) {
    display.text_decoder.replacement = nullptr;
    return -1;
  }
  if (p[0] == '&' && p[1] != 0 && p[2] != 0) {
    int value = digit_value(p[1]) * 16 + digit_value(p[2]);
    int used = 3;
    if (codec::hex_value(p[3]) >= 0 && p[4] != 0) {
      value = value * 256 + codec::hex_value(p[3]) * 16 + digit_value(p[4]);
      used = 5;
    }
    display.text_decoder.replacement += used;
    return value;
  }
  if (is_sjis_lead(p[0]) && is_sjis_trail(p[1])) {
    display.text_decoder.replacement += 2;
    return (p[0] << 8) | p[1];
  }
  display.text_decoder.replacement += 1;
  return p[0];
}

// The units of a heading number N: the digits of N, ")" and " ", two
// characters to a unit from the left (5 gives "5)" and " ").
int heading_number_units(Display& display, int n) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d) ", n);
  int first = -1;
  for (int i = 0; i < length; i += 2) {
    int unit = static_cast<unsigned char>(text[i]);
    if (i + 1 < length) unit = (unit << 8) | static_cast<unsigned char>(text[i + 1]);
    if (first < 0) {
      first = unit;
    } else {
      push_pending(display, unit);
    }
  }
  return first;
}

// 1F41h w: start of a heading.
int heading_start(Display& display) {
  int w = read_word(display);
  if (w < 0) return -1;
  if (w == kHeadingWordPass) return kContinue;
  if (w == kHeadingWordBreak) {
    if (display.text_decoder.separation == 0) return kContinue;
    if (!display.options.contin) push_pending(display, kEndOfText);
    return kLineBreak;
  }
  if (display.text_decoder.separation == 0) {
    display.text_decoder.separation = 1;
  } else if (display.text_decoder.separation == 2 && !display.options.contin) {
    display.text_decoder.separation = 3;
  }
  if (entry_mode(display) && !display.text_decoder.numbering_off) {
    // The counter stops at its 16-bit maximum instead of wrapping negative.
    if (display.text_decoder.heading_counter < INT16_MAX) ++display.text_decoder.heading_counter;
    return heading_number_units(display, display.text_decoder.heading_counter);
  }
  return kContinue;
}

// 1F61h in entry mode: end of a heading; decides whether the heading list
// entry goes on.
int heading_end(Display& display) {
  int w = read_word(display);
  if (w < 0) return -1;
  if (w == kJisCloseBracket) {
    push_pending(display, kEndOfText);
    return jis_to_sjis(kJisCloseBracket);
  }
  if (w == kJisOpenBracket || w == kJisMiddleDot) {
    int next = read_word(display);
    if (next != kCodeHeadingStart) return -1;
    if (read_word(display) < 0) return -1;
    return jis_to_sjis(static_cast<uint16_t>(w));
  }
  return -1;
}

// 1F62h: end of a reference. Parameters: target block (4 bytes BCD), target
// offset (2 bytes BCD). Records the target and returns its mark.
int reference_end(Display& display) {
  uint32_t block = 0, offset = 0;
  if (!read_bcd(display, 4, block) || !read_bcd(display, 2, offset)) return -1;
  if (display.text_decoder.references.count < 0) display.text_decoder.references.count = 0;
  if (display.text_decoder.references.count > kMaxReferences)
    display.text_decoder.references.count = kMaxReferences;
  TextPosition& slot = display.text_decoder.references.slots[display.text_decoder.references.count];
  slot.block = block;
  slot.offset = static_cast<uint16_t>(offset);
  if (display.options.braced_references) return '}';
  if (display.text_decoder.references.count == kMaxReferences) return kDiamond;
  int n = ++display.text_decoder.references.count;
  if (n <= 20) return kCircledZero + n;
  // (21) to (50): "(" and the tens digit, then the units digit and ")".
  push_pending(display, (('0' + n % 10) << 8) | ')');
  return ('(' << 8) | ('0' + n / 10);
}

// A gaiji word: the koujien code range computed directly, else the user's
// mapping, else a placeholder.
int gaiji(Display& display, uint16_t code) {
  if (display.options.koujien && code >= 0xA421 && code <= 0xB74E) {
    int t = ((code >> 8) - 0xA4) * 94 + (code & 0x7F) - 0x21;
    int r = t % 188;
    if (r > 62) r += 1;
    return ((t / 188) * 256 + r + 0xEB40) & 0xFFFF;
  }
  display.text_decoder.gaiji_code = code;
  display.text_decoder.gaiji_half = display.text_decoder.half_width;
  if (display.text_decoder.half_width) code |= 0x0080;
  if (const char* text = gaiji_lookup(display.gaiji_map, code)) {
    display.text_decoder.replacement = text;
    return kContinue;
  }
  if (display.options.json) return kGaijiUnit;
  if (display.options.extract) {
    std::snprintf(display.text_decoder.placeholder, sizeof display.text_decoder.placeholder,
                  "[%04X]", code);
    display.text_decoder.replacement = display.text_decoder.placeholder;
    display.text_decoder.unmapped_gaiji_signal = true;
    return kContinue;
  }
  uint16_t low_line = jis_to_sjis(kJisLowLine);
  return display.text_decoder.half_width ? fullwidth_to_narrow(low_line) : low_line;
}

// 1F09h n: indent (n - 1) * 2 columns; n = 0 gives no indent, and huge
// values are held to 16 bits.
int set_indent(Display& display, int parameter_bytes) {
  uint32_t n = 0;
  if (!read_bcd(display, parameter_bytes, n)) return -1;
  long columns = (static_cast<long>(n) - 1) * 2;
  if (columns < 0) columns = 0;
  if (columns > INT16_MAX) columns = INT16_MAX;
  display.text_decoder.indent = static_cast<int16_t>(columns);
  return kContinue;
}

// Records a picture or a sound of the text and reads out its mark,
// "[picture N]" or "[sound N]", N counting that kind on the page. Past
// the last slot the item has no number and the mark is "[picture]".
int add_media(Display& display, const MediaItem& item) {
  MediaList& media = display.text_decoder.media;
  if (media.count < 0 || media.count > kMediaSlots) media = MediaList{};
  const bool picture = item.kind == MediaKind::kPicture;
  const char* name = picture ? "picture" : "sound";
  // A picture after the next entry's heading has begun belongs to that
  // entry, as a character there does.
  if (!display.options.noseparate && display.text_decoder.separation == 3) return -1;
  if (media.count == kMediaSlots) {
    std::snprintf(display.text_decoder.mark, sizeof display.text_decoder.mark, "[%s]", name);
  } else {
    media.items[media.count++] = item;
    int n = picture ? ++media.pictures : ++media.sounds;
    std::snprintf(display.text_decoder.mark, sizeof display.text_decoder.mark, "[%s %d]", name, n);
  }
  display.text_decoder.replacement = display.text_decoder.mark;
  return kContinue;
}

// A text position of 4 + 2 bytes BCD; false when the input ends first.
bool read_position(Display& display, TextPosition& position) {
  uint32_t block = 0, offset = 0;
  if (!read_bcd(display, 4, block) || !read_bcd(display, 2, offset)) return false;
  position.block = block;
  position.offset = static_cast<uint16_t>(offset);
  return true;
}

// 1F4Dh: start of a colour graphic. Parameters: the format word (0009h
// BMP, 1209h JPEG), a word, two 4-byte fields, then the data's position
// (4 + 2 bytes BCD). The data there is "data", its length (4 bytes, low
// byte first) and the picture's file bytes. The caption up to 1F6Dh is
// ordinary text.
int picture_start(Display& display) {
  MediaItem item;
  item.kind = MediaKind::kPicture;
  int format = read_word(display);
  if (format < 0 || !skip_bytes(display, 2 + 4 + 4)) return -1;
  if (!read_position(display, item.start)) return -1;
  item.format = static_cast<uint16_t>(format);
  item.end = item.start;
  return add_media(display, item);
}

// 1F4Ah: start of a sound. Parameters: a byte, the sound's type (1 WAVE,
// 2 MIDI), its format word, then the positions of its first and its last
// byte (4 + 2 bytes BCD each). The text up to 1F6Ah is ordinary text.
int sound_start(Display& display) {
  MediaItem item;
  item.kind = MediaKind::kSound;
  if (read_byte(display) < 0) return -1;
  int type = read_byte(display);
  int format = read_word(display);
  if (type < 0 || format < 0) return -1;
  if (!read_position(display, item.start) || !read_position(display, item.end)) return -1;
  item.sound_type = static_cast<uint8_t>(type);
  item.format = static_cast<uint16_t>(format);
  return add_media(display, item);
}

// 1F44h: start of a monochrome graphic. Parameters: a word, then the
// bitmap's width and height in pixels (4 bytes BCD each). Its mark is read
// out here; the bitmap's position comes with its end code, 1F64h, after
// the caption.
int monochrome_start(Display& display) {
  MediaItem item;
  item.kind = MediaKind::kPicture;
  item.format = kFormatMonochrome;
  uint32_t width = 0, height = 0;
  if (!skip_bytes(display, 2) || !read_bcd(display, 4, width) || !read_bcd(display, 4, height))
    return -1;
  item.width = width;
  item.height = height;
  return add_media(display, item);
}

// 1F64h: end of a monochrome graphic, with the bitmap's position (4 + 2
// bytes BCD): given to the graphic of the page still without one, the last.
int monochrome_end(Display& display) {
  TextPosition at;
  if (!read_position(display, at)) return -1;
  MediaList& media = display.text_decoder.media;
  const int count = media.count < 0 ? 0 : media.count > kMediaSlots ? kMediaSlots : media.count;
  for (int i = count - 1; i >= 0; --i) {
    MediaItem& item = media.items[i];
    if (item.format != kFormatMonochrome || item.kind != MediaKind::kPicture) continue;
    if (item.start.block == 0) item.start = item.end = at;
    break;
  }
  return kContinue;
}

// Acts on a control code by its row: a unit, kContinue, or -1 for the end.
int control_code(Display& display, const ControlCode& row) {
  switch (row.action) {
    case ControlAction::kEnd:
      return -1;
    case ControlAction::kSkip:
      return skip_bytes(display, row.parameter_bytes) ? kContinue : -1;
    case ControlAction::kSkipRun:
      return skip_1e_run(display) ? kContinue : -1;
    case ControlAction::kHalfWidthOn:
      display.text_decoder.half_width = true;
      return kContinue;
    case ControlAction::kHalfWidthOff:
      display.text_decoder.half_width = false;
      return kContinue;
    case ControlAction::kIndent:
      return set_indent(display, row.parameter_bytes);
    case ControlAction::kLineBreak:
      if (display.text_decoder.separation == 0) {
        display.text_decoder.separation = 1;
      } else if (display.text_decoder.separation == 1) {
        display.text_decoder.separation = 2;
      }
      return kLineBreak;
    case ControlAction::kHeadingStart:
      return heading_start(display);
    case ControlAction::kDiamond:
      return kDiamond;
    case ControlAction::kHeadingEnd:
      return entry_mode(display) ? heading_end(display) : kContinue;
    case ControlAction::kReferenceStart:
      return display.options.braced_references ? '{' : kContinue;
    case ControlAction::kReferenceEnd:
      return reference_end(display);
    case ControlAction::kPicture:
      return picture_start(display);
    case ControlAction::kSound:
      return sound_start(display);
    case ControlAction::kMonochrome:
      return monochrome_start(display);
    case ControlAction::kMonochromeEnd:
      return monochrome_end(display);
  }
  return -1;
}

// Reads one word and acts on it: a unit, kContinue, or -1 for the end.
int decode_word(Display& display) {
  int w = read_word(display);
  if (w < 0) return -1;
  if (w < 0x2121) {
    if ((w >> 8) != 0x1F) return -1;
    return control_code(display, kControlByLowByte[w & 0xFF]);
  }
  // A character after the next entry's heading has begun belongs to that
  // entry.
  if (!display.options.noseparate && display.text_decoder.separation == 3) return -1;
  if (w < 0xA121) {
    const int index = jis_code_index(static_cast<uint16_t>(w));
    if (index >= 0) return character_unit(display.text_decoder.half_width, index);
    const uint16_t sjis = jis_to_sjis(static_cast<uint16_t>(w));
    return display.text_decoder.half_width ? fullwidth_to_narrow(sjis) : sjis;
  }
  return gaiji(display, static_cast<uint16_t>(w));
}

// Whether the next units come straight from the words of the stream: no
// pushback, pending unit or replacement text waits, and the text has not
// ended nor passed into the next entry. Only a control code or a gaiji
// changes that.
inline bool plain_text_ahead(const Display& display) {
  const TextDecoder& decoder = display.text_decoder;
  return !decoder.ended && decoder.carry_next >= decoder.carry.size() &&
         decoder.unit_pushback < 0 && decoder.pending_count == 0 &&
         decoder.replacement == nullptr && decoder.byte_pushback < 0 &&
         (display.options.noseparate || decoder.separation != 3);
}

// A byte of a Latin word: printable ASCII but the space.
inline bool latin_word_byte(int c) { return c > 0x20 && c < 0x7F; }

// When a line cut at the width splits a Latin word (the unit given back and
// the line's last byte are both of it), moves the word's start from the
// line, after its last space, into the carry, followed by the unit; the
// line's new length. A word that begins the line, or follows anything but a
// space, stays cut: it has nowhere better to go.
int carry_word(TextDecoder& decoder, const char* buffer, int length) {
  if (decoder.unit_pushback < 0 || !latin_word_byte(decoder.unit_pushback) || length == 0 ||
      !latin_word_byte(static_cast<unsigned char>(buffer[length - 1])))
    return length;
  int start = length;
  while (start > 0 && latin_word_byte(static_cast<unsigned char>(buffer[start - 1]))) --start;
  if (start == 0 || buffer[start - 1] != ' ') return length;
  // Only the indent before the space: the line would show nothing.
  int before = start - 1;
  while (before > 0 && buffer[before - 1] == ' ') --before;
  if (before == 0) return length;
  decoder.carry.assign(buffer + start, static_cast<size_t>(length - start));
  decoder.carry.push_back(static_cast<char>(decoder.unit_pushback));
  decoder.carry_next = 0;
  decoder.unit_pushback = -1;
  return start;
}

}  // namespace

int begin_entry_text(Display& display, uint32_t block, uint16_t offset) {
  display.text_decoder.separation = 0;
  display.text_decoder.half_width = false;
  display.text_decoder.indent = 0;
  display.text_decoder.ended = false;
  display.text_decoder.byte_pushback = -1;
  display.text_decoder.unit_pushback = -1;
  display.text_decoder.carry.clear();
  display.text_decoder.carry_next = 0;
  display.text_decoder.unmapped_gaiji_signal = false;
  int result = open_block_stream(display.searcher.book, block, offset);
  // A text whose first block cannot be read is empty.
  if (result != 0) display.text_decoder.ended = true;
  return result;
}

int next_text_char(Display& display) {
  TextDecoder& decoder = display.text_decoder;
  if (decoder.carry_next < decoder.carry.size())
    return static_cast<unsigned char>(decoder.carry[decoder.carry_next++]);
  if (display.text_decoder.ended) return kEndOfText;
  if (display.text_decoder.unit_pushback >= 0) {
    int unit = display.text_decoder.unit_pushback;
    display.text_decoder.unit_pushback = -1;
    return unit;
  }
  if (display.text_decoder.pending_count > 0) {
    int unit = pop_pending(display);
    if (unit == kEndOfText) display.text_decoder.ended = true;
    return unit;
  }
  for (;;) {
    if (display.text_decoder.replacement != nullptr) {
      int unit = next_replacement_unit(display);
      if (unit >= 0) return unit;
    }
    int unit = decode_word(display);
    if (unit == kContinue) continue;
    if (unit == kGaijiUnit) return unit;
    if (unit < 0) {
      display.text_decoder.ended = true;
      return kEndOfText;
    }
    return unit;
  }
}

char* fill_line(Display& display, char* buffer, int width) {
  return fill_line(display, buffer, width, kFillLineBufferSize);
}

char* fill_line(Display& display, char* buffer, int width, int size) {
  // Room for the line's bytes; "\n" and the NUL follow them.
  const int max_bytes = size - 2;
  if (width > max_bytes - 1) width = max_bytes - 1;
  if (width < 1) width = 1;
  // An indent leaves at least two columns, so that every unit fits a line.
  // The indent may change with any unit read, so it is taken afresh.
  auto indent = [&] {
    int columns = display.text_decoder.indent;
    if (columns > width - 2) columns = width - 2;
    return columns < 0 ? 0 : columns;
  };

  int column = 0;
  int index = 0;
  bool stored_unit = false;
  auto store = [&](int unit) {
    // A zero byte would cut the line; only a replacement text can give one.
    if (unit >= 0x100 && index < max_bytes && (unit >> 8) != 0)
      buffer[index++] = static_cast<char>(unit >> 8);
    if (index < max_bytes && (unit & 0xFF) != 0) buffer[index++] = static_cast<char>(unit & 0xFF);
  };

  bool line_break = false;
  while (column < width) {
    // A run of characters in the block read last is copied in one loop:
    // nothing in it can change the decoder's state. The unit that ends it
    // is left in the stream for the steps below.
    if (plain_text_ahead(display)) {
      DiscDirectory& directory = display.searcher.book.disc_directory;
      const unsigned char* const block = directory.block_buffer;
      unsigned position = directory.stream.position;
      const uint16_t* const units = character_units(display.text_decoder.half_width);
      const int left = indent();
      while (column < width && position <= 2048 - 2) {
        const int index_of_code =
            jis_code_index(static_cast<uint16_t>(block[position] << 8 | block[position + 1]));
        if (index_of_code < 0) break;
        const int unit = units[index_of_code];
        while (column < left && index < max_bytes) {
          buffer[index++] = ' ';
          ++column;
        }
        const int bytes = unit >= 0x100 ? 2 : 1;
        if (index + bytes > max_bytes || (column + bytes > width && stored_unit)) break;
        if (bytes == 2) buffer[index++] = static_cast<char>(unit >> 8);
        buffer[index++] = static_cast<char>(unit & 0xFF);
        stored_unit = true;
        column += bytes;
        position += 2;
      }
      directory.stream.position = static_cast<uint16_t>(position);
      if (column >= width) break;
    }
    int unit = next_text_char(display);
    if (unit == kEndOfText) {
      if (index == 0) return nullptr;
      line_break = true;
      break;
    }
    if (unit == kLineBreak) {
      line_break = true;
      break;
    }
    // A zero unit (only a replacement text can give one) shows nothing.
    if (unit == 0) continue;
    while (column < indent() && index < max_bytes) {
      buffer[index++] = ' ';
      ++column;
    }
    int bytes = unit >= 0x100 ? 2 : 1;
    if (index + bytes > max_bytes) {
      display.text_decoder.unit_pushback = unit;
      break;
    }
    if (unit == kBackspace) {
      store(unit);
      --column;
      continue;
    }
    int columns = bytes;
    // A unit wider than the whole line (two columns at width 1) is stored
    // anyway, so that it cannot come back to every following line.
    if (column + columns > width && stored_unit) {
      display.text_decoder.unit_pushback = unit;
      break;
    }
    store(unit);
    stored_unit = true;
    column += columns;
  }

  // At the exact width a following backspace and the unit after it stay on
  // this line, so that an overstrike at the line end is kept together. A
  // line break of the text right there ends this line: it was taken for an
  // empty line of its own, which is in no text.
  if (!line_break && column == width && index + 3 <= max_bytes) {
    int unit = next_text_char(display);
    if (unit == kBackspace) {
      store(unit);
      int after = next_text_char(display);
      if (after != kEndOfText && after != kLineBreak) store(after);
    } else if (unit != kEndOfText && unit != kLineBreak) {
      display.text_decoder.unit_pushback = unit;
    }
  }

  if (!line_break && display.options.wrap_words)
    index = carry_word(display.text_decoder, buffer, index);
  display.text_decoder.line_ended = line_break;
  buffer[index++] = '\n';
  buffer[index] = '\0';
  return buffer;
}

void reset_text_pending(Display& display) {
  display.text_decoder.pending_count = 0;
  for (int& unit : display.text_decoder.pending) unit = 0;
  display.text_decoder.replacement = nullptr;
  display.text_decoder.byte_pushback = -1;
  display.text_decoder.unit_pushback = -1;
  display.text_decoder.carry.clear();
  display.text_decoder.carry_next = 0;
}

}  // namespace dic
