// Terminal key decoding and the key to keystroke-word table.
#include "codec/key_decoder.h"

#include <cstdio>

#include "codec/text_scan.h"
#include "codec/utf8.h"

namespace codec {
namespace {

constexpr unsigned char kEsc = 0x1B;

// Longest escape sequence looked at; a longer one without its final byte is
// dropped.
constexpr size_t kMaxSequence = 32;

// One key of the US PC keyboard with its four BIOS keystroke words. Rows of
// the main keyboard's characters give the character without and with Shift;
// a word of 0 means that the combination gives no keystroke.
struct KeyRow {
  KeyName key;
  const char* name;  // named keys; characters are named by themselves
  char normal_ch;
  char shift_ch;
  uint16_t normal;
  uint16_t shift;
  uint16_t ctrl;
  uint16_t alt;
};

constexpr KeyRow letter(uint8_t scan, char c) {
  const uint16_t s = static_cast<uint16_t>(scan << 8);
  return {KeyName::kChar,
          nullptr,
          c,
          static_cast<char>(c - 0x20),
          static_cast<uint16_t>(s | static_cast<uint8_t>(c)),
          static_cast<uint16_t>(s | static_cast<uint8_t>(c - 0x20)),
          static_cast<uint16_t>(s | static_cast<uint8_t>(c - 0x60)),
          s};
}

constexpr KeyRow chars(uint8_t scan, char c, char shifted, uint16_t ctrl, uint16_t alt) {
  const uint16_t s = static_cast<uint16_t>(scan << 8);
  return {KeyName::kChar,
          nullptr,
          c,
          shifted,
          static_cast<uint16_t>(s | static_cast<uint8_t>(c)),
          static_cast<uint16_t>(s | static_cast<uint8_t>(shifted)),
          ctrl,
          alt};
}

constexpr KeyRow named(KeyName key, const char* name, uint16_t normal, uint16_t shift,
                       uint16_t ctrl, uint16_t alt) {
  return {key, name, 0, 0, normal, shift, ctrl, alt};
}

// scan code, then the keystroke words: normal, Shift, Ctrl, Alt.
// clang-format off
constexpr KeyRow kKeyTable[] = {
    letter(0x1E, 'a'), letter(0x30, 'b'), letter(0x2E, 'c'), letter(0x20, 'd'),
    letter(0x12, 'e'), letter(0x21, 'f'), letter(0x22, 'g'), letter(0x23, 'h'),
    letter(0x17, 'i'), letter(0x24, 'j'), letter(0x25, 'k'), letter(0x26, 'l'),
    letter(0x32, 'm'), letter(0x31, 'n'), letter(0x18, 'o'), letter(0x19, 'p'),
    letter(0x10, 'q'), letter(0x13, 'r'), letter(0x1F, 's'), letter(0x14, 't'),
    letter(0x16, 'u'), letter(0x2F, 'v'), letter(0x11, 'w'), letter(0x2D, 'x'),
    letter(0x15, 'y'), letter(0x2C, 'z'),
    chars(0x02, '1', '!', 0, 0x7800), chars(0x03, '2', '@', 0x0300, 0x7900),
    chars(0x04, '3', '#', 0, 0x7A00), chars(0x05, '4', '$', 0, 0x7B00),
    chars(0x06, '5', '%', 0, 0x7C00), chars(0x07, '6', '^', 0x071E, 0x7D00),
    chars(0x08, '7', '&', 0, 0x7E00), chars(0x09, '8', '*', 0, 0x7F00),
    chars(0x0A, '9', '(', 0, 0x8000), chars(0x0B, '0', ')', 0, 0x8100),
    chars(0x0C, '-', '_', 0x0C1F, 0x8200), chars(0x0D, '=', '+', 0, 0x8300),
    chars(0x1A, '[', '{', 0x1A1B, 0x1A00), chars(0x1B, ']', '}', 0x1B1D, 0x1B00),
    chars(0x27, ';', ':', 0, 0x2700), chars(0x28, '\'', '"', 0, 0x2800),
    chars(0x29, '`', '~', 0, 0x2900), chars(0x2B, '\\', '|', 0x2B1C, 0x2B00),
    chars(0x33, ',', '<', 0, 0x3300), chars(0x34, '.', '>', 0, 0x3400),
    chars(0x35, '/', '?', 0, 0x3500), chars(0x39, ' ', ' ', 0x3920, 0x3920),
    named(KeyName::kEscape, "Esc", 0x011B, 0x011B, 0x011B, 0x0100),
    named(KeyName::kBackspace, "Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00),
    named(KeyName::kTab, "Tab", 0x0F09, 0x0F00, 0x9400, 0xA500),
    named(KeyName::kEnter, "Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00),
    named(KeyName::kF1, "F1", 0x3B00, 0x5400, 0x5E00, 0x6800),
    named(KeyName::kF2, "F2", 0x3C00, 0x5500, 0x5F00, 0x6900),
    named(KeyName::kF3, "F3", 0x3D00, 0x5600, 0x6000, 0x6A00),
    named(KeyName::kF4, "F4", 0x3E00, 0x5700, 0x6100, 0x6B00),
    named(KeyName::kF5, "F5", 0x3F00, 0x5800, 0x6200, 0x6C00),
    named(KeyName::kF6, "F6", 0x4000, 0x5900, 0x6300, 0x6D00),
    named(KeyName::kF7, "F7", 0x4100, 0x5A00, 0x6400, 0x6E00),
    named(KeyName::kF8, "F8", 0x4200, 0x5B00, 0x6500, 0x6F00),
    named(KeyName::kF9, "F9", 0x4300, 0x5C00, 0x6600, 0x7000),
    named(KeyName::kF10, "F10", 0x4400, 0x5D00, 0x6700, 0x7100),
    named(KeyName::kF11, "F11", 0x8500, 0x8700, 0x8900, 0x8B00),
    named(KeyName::kF12, "F12", 0x8600, 0x8800, 0x8A00, 0x8C00),
    named(KeyName::kHome, "Home", 0x4700, 0x4700, 0x7700, 0x9700),
    named(KeyName::kUp, "Up", 0x4800, 0x4800, 0x8D00, 0x9800),
    named(KeyName::kPgUp, "PgUp", 0x4900, 0x4900, 0x8400, 0x9900),
    named(KeyName::kLeft, "Left", 0x4B00, 0x4B00, 0x7300, 0x9B00),
    named(KeyName::kRight, "Right", 0x4D00, 0x4D00, 0x7400, 0x9D00),
    named(KeyName::kEnd, "End", 0x4F00, 0x4F00, 0x7500, 0x9F00),
    named(KeyName::kDown, "Down", 0x5000, 0x5000, 0x9100, 0xA000),
    named(KeyName::kPgDn, "PgDn", 0x5100, 0x5100, 0x7600, 0xA100),
    named(KeyName::kIns, "Ins", 0x5200, 0x5200, 0x9200, 0xA200),
    named(KeyName::kDel, "Del", 0x5300, 0x5300, 0x9300, 0xA300),
};
// clang-format on

// Finds the row of a key; for characters also says whether the character is
// the shifted one of its key.
const KeyRow* find_row(const Key& key, bool* shifted) {
  *shifted = false;
  for (const KeyRow& row : kKeyTable) {
    if (row.key != key.name) continue;
    if (key.name != KeyName::kChar) return &row;
    if (row.normal_ch == key.ch) return &row;
    if (row.shift_ch == key.ch) {
      *shifted = true;
      return &row;
    }
  }
  return nullptr;
}

DecodeResult complete(Key key, size_t used) { return {DecodeStatus::kComplete, used, key}; }
DecodeResult partial() { return {DecodeStatus::kPartial, 0, {}}; }
DecodeResult invalid(size_t used) { return {DecodeStatus::kInvalid, used, {}}; }

Key named_key(KeyName name, uint8_t mods = 0) {
  Key key;
  key.name = name;
  key.mods = mods;
  return key;
}

Key char_key(char c, uint8_t mods = 0) {
  Key key;
  key.name = KeyName::kChar;
  key.ch = c;
  key.mods = mods;
  return key;
}

// The modifier parameter of xterm sequences: 1 + bits (1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta). Missing or 1 means none.
uint8_t mods_from_param(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= kModShift;
  if (bits & (2 | 8)) mods |= kModAlt;
  if (bits & 4) mods |= kModCtrl;
  return mods;
}

// The keys of the CSI n ~ sequences (VT220 numbering, as xterm, the Linux
// console, rxvt, screen and tmux send them). rxvt and the Linux console send
// 25~-34~ for Shift+F3 to Shift+F10.
bool tilde_key(int n, Key* key) {
  struct Row {
    int n;
    KeyName name;
    uint8_t mods;
  };
  // clang-format off
  static constexpr Row kRows[] = {
      {1, KeyName::kHome, 0},  {2, KeyName::kIns, 0},   {3, KeyName::kDel, 0},
      {4, KeyName::kEnd, 0},   {5, KeyName::kPgUp, 0},  {6, KeyName::kPgDn, 0},
      {7, KeyName::kHome, 0},  {8, KeyName::kEnd, 0},   {11, KeyName::kF1, 0},
      {12, KeyName::kF2, 0},   {13, KeyName::kF3, 0},   {14, KeyName::kF4, 0},
      {15, KeyName::kF5, 0},   {17, KeyName::kF6, 0},   {18, KeyName::kF7, 0},
      {19, KeyName::kF8, 0},   {20, KeyName::kF9, 0},   {21, KeyName::kF10, 0},
      {23, KeyName::kF11, 0},  {24, KeyName::kF12, 0},  {25, KeyName::kF3, kModShift},
      {26, KeyName::kF4, kModShift}, {28, KeyName::kF5, kModShift}, {29, KeyName::kF6, kModShift},
      {31, KeyName::kF7, kModShift}, {32, KeyName::kF8, kModShift}, {33, KeyName::kF9, kModShift},
      {34, KeyName::kF10, kModShift},
  };
  // clang-format on
  for (const Row& row : kRows) {
    if (row.n == n) {
      *key = named_key(row.name, row.mods);
      return true;
    }
  }
  return false;
}

// A key given by its character code (modifyOtherKeys and the CSI u form).
bool code_key(int code, uint8_t mods, Key* key) {
  switch (code) {
    case 8:
    case 127:
      *key = named_key(KeyName::kBackspace, mods);
      return true;
    case 9:
      *key = named_key(KeyName::kTab, mods);
      return true;
    case 13:
      *key = named_key(KeyName::kEnter, mods);
      return true;
    case 27:
      *key = named_key(KeyName::kEscape, mods);
      return true;
  }
  if (code < 0x20 || code > 0x7E) return false;
  char c = static_cast<char>(code);
  // Ctrl and Alt with a letter are written with the lower-case letter; Shift
  // alone keeps the capital.
  if ((mods & (kModCtrl | kModAlt)) && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  *key = char_key(c, mods);
  return true;
}

// The parts of a CSI or SS3 sequence: ESC, '[' or 'O', an optional private
// byte (one of "<=>?"), parameters (decimal numbers separated by ';', with
// sub-parameters after ':' ignored), intermediate bytes 20h-2Fh, and a final
// byte 40h-7Eh. rxvt ends some sequences with '$', which is taken as a final.
struct Sequence {
  char private_byte = 0;
  int params[4] = {-1, -1, -1, -1};  // -1: not given
  int count = 0;                     // parameters seen
  bool intermediates = false;
  char final = 0;
};

// Parses a sequence whose introducer ends at bytes[2]. Returns complete with
// used set, partial, or invalid with the bytes before the first byte that
// cannot belong to a sequence.
DecodeResult parse_sequence(std::string_view bytes, Sequence* seq) {
  size_t i = 2;
  if (i < bytes.size() &&
      (bytes[i] == '<' || bytes[i] == '=' || bytes[i] == '>' || bytes[i] == '?')) {
    seq->private_byte = bytes[i++];
  }
  bool in_sub = false;
  bool has_digits = false;
  long value = 0;
  for (; i < bytes.size(); ++i) {
    if (i >= kMaxSequence) return invalid(i);
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= '0' && b <= '9') {
      if (!in_sub && !seq->intermediates) {
        value = value * 10 + (b - '0');
        if (value > 65535) value = 65535;
        has_digits = true;
      }
      continue;
    }
    if (b == ';' || b == ':') {
      if (!in_sub) {
        if (seq->count < 4) seq->params[seq->count] = has_digits ? static_cast<int>(value) : -1;
        ++seq->count;
      }
      in_sub = (b == ':');
      has_digits = false;
      value = 0;
      continue;
    }
    if (b != '$' && b >= 0x20 && b <= 0x2F) {
      seq->intermediates = true;
      continue;
    }
    if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
      if (!in_sub && (has_digits || seq->count > 0)) {
        if (seq->count < 4) seq->params[seq->count] = has_digits ? static_cast<int>(value) : -1;
        ++seq->count;
      }
      seq->final = static_cast<char>(b);
      return complete({}, i + 1);
    }
    return invalid(i);
  }
  return partial();
}

// Interprets a complete CSI sequence; false when it names no key we know.
bool csi_key(const Sequence& seq, Key* key) {
  if (seq.private_byte != 0 || seq.intermediates) return false;
  const int p0 = seq.params[0];
  const int p1 = seq.params[1];
  switch (seq.final) {
    case '~':
    case '$':
    case '^':
    case '@': {
      if (seq.final == '~' && p0 == 27 && seq.count >= 3) {
        return code_key(seq.params[2], mods_from_param(p1), key);
      }
      if (!tilde_key(p0, key)) return false;
      if (seq.final == '~') key->mods |= mods_from_param(p1);
      if (seq.final == '$') key->mods |= kModShift;
      if (seq.final == '^') key->mods |= kModCtrl;
      if (seq.final == '@') key->mods |= kModCtrl | kModShift;
      return true;
    }
    case 'u':
      return code_key(p0, mods_from_param(p1), key);
    case 'Z':
      *key = named_key(KeyName::kTab, kModShift | mods_from_param(p1));
      return true;
  }
  // Cursor keys, Home, End and F1-F4: CSI 1;m final.
  // clang-format off
  static constexpr struct {
    char final;
    KeyName name;
  } kFinals[] = {
      {'A', KeyName::kUp},   {'B', KeyName::kDown}, {'C', KeyName::kRight}, {'D', KeyName::kLeft},
      {'H', KeyName::kHome}, {'F', KeyName::kEnd},  {'P', KeyName::kF1},    {'Q', KeyName::kF2},
      {'R', KeyName::kF3},   {'S', KeyName::kF4},
  };
  // clang-format on
  for (const auto& row : kFinals) {
    if (row.final == seq.final) {
      *key = named_key(row.name, mods_from_param(p1));
      return true;
    }
  }
  // rxvt's Shift+arrows.
  if (seq.count == 0 && seq.final >= 'a' && seq.final <= 'd') {
    static constexpr KeyName kArrows[] = {KeyName::kUp, KeyName::kDown, KeyName::kRight,
                                          KeyName::kLeft};
    *key = named_key(kArrows[seq.final - 'a'], kModShift);
    return true;
  }
  return false;
}

// Interprets a complete SS3 sequence (ESC O, an optional modifier, a final).
bool ss3_key(const Sequence& seq, Key* key) {
  if (seq.private_byte != 0 || seq.intermediates) return false;
  const uint8_t mods =
      seq.count > 0 ? mods_from_param(seq.params[seq.count > 4 ? 3 : seq.count - 1]) : 0;
  // clang-format off
  static constexpr struct {
    char final;
    KeyName name;
    uint8_t mods;
  } kNamed[] = {
      {'P', KeyName::kF1, 0},     {'Q', KeyName::kF2, 0},       {'R', KeyName::kF3, 0},
      {'S', KeyName::kF4, 0},     {'A', KeyName::kUp, 0},       {'B', KeyName::kDown, 0},
      {'C', KeyName::kRight, 0},  {'D', KeyName::kLeft, 0},     {'H', KeyName::kHome, 0},
      {'F', KeyName::kEnd, 0},    {'M', KeyName::kEnter, 0},    {'a', KeyName::kUp, kModCtrl},
      {'b', KeyName::kDown, kModCtrl}, {'c', KeyName::kRight, kModCtrl}, {'d', KeyName::kLeft, kModCtrl},
  };
  // clang-format on
  for (const auto& row : kNamed) {
    if (row.final == seq.final) {
      *key = named_key(row.name, static_cast<uint8_t>(row.mods | mods));
      return true;
    }
  }
  // The keypad in application mode.
  // clang-format off
  static constexpr struct {
    char final;
    char ch;
  } kKeypad[] = {{'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
                 {'o', '/'}, {'X', '='}};
  // clang-format on
  for (const auto& row : kKeypad) {
    if (row.final == seq.final) {
      *key = char_key(row.ch);
      return true;
    }
  }
  if (seq.final >= 'p' && seq.final <= 'y') {
    *key = char_key(static_cast<char>('0' + (seq.final - 'p')));
    return true;
  }
  return false;
}

DecodeResult decode_escape(std::string_view bytes, bool expired, bool allow_meta);

// ESC [ or ESC O and what follows.
DecodeResult decode_sequence(std::string_view bytes, bool expired) {
  const bool csi = bytes[1] == '[';
  // The Linux console's F1-F5: ESC [ [ A-E.
  if (csi && bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() == 3) return expired ? complete(named_key(KeyName::kEscape), 1) : partial();
    const char c = bytes[3];
    if (c >= 'A' && c <= 'E') {
      return complete(named_key(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + (c - 'A'))),
                      4);
    }
    return invalid(3);
  }
  Sequence seq;
  DecodeResult parsed = parse_sequence(bytes, &seq);
  if (parsed.status == DecodeStatus::kPartial) {
    return expired ? complete(named_key(KeyName::kEscape), 1) : partial();
  }
  if (parsed.status == DecodeStatus::kInvalid) return parsed;
  Key key;
  if (csi ? csi_key(seq, &key) : ss3_key(seq, &key)) return complete(key, parsed.used);
  // Well formed but unknown: consumed and dropped.
  return invalid(parsed.used);
}

// A byte string that begins with ESC.
DecodeResult decode_escape(std::string_view bytes, bool expired, bool allow_meta) {
  if (bytes.size() == 1) return expired ? complete(named_key(KeyName::kEscape), 1) : partial();
  const char b1 = bytes[1];
  if (b1 == '[' || b1 == 'O') return decode_sequence(bytes, expired);
  if ((b1 >= '0' && b1 <= '9') || b1 == '-' || b1 == '=') return complete(char_key(b1, kModAlt), 2);
  if (b1 == static_cast<char>(kEsc) && allow_meta) {
    // ESC ESC [ ... : Meta with a key that is itself a sequence.
    if (bytes.size() == 2) return expired ? complete(named_key(KeyName::kEscape), 1) : partial();
    if (bytes[2] == '[' || bytes[2] == 'O') {
      DecodeResult inner = decode_escape(bytes.substr(1), expired, false);
      if (inner.status == DecodeStatus::kPartial) return inner;
      if (inner.status == DecodeStatus::kInvalid) return invalid(inner.used + 1);
      if (inner.used == 1) return complete(named_key(KeyName::kEscape), 1);  // expired inside
      inner.key.mods |= kModAlt;
      inner.used += 1;
      return inner;
    }
  }
  return complete(named_key(KeyName::kEscape), 1);
}

// A control byte (00h-1Fh, 7Fh) other than ESC.
DecodeResult decode_control(std::string_view bytes, const DecoderOptions& options) {
  const unsigned char b = static_cast<unsigned char>(bytes[0]);
  if (b == options.erase) return complete(named_key(KeyName::kBackspace), 1);
  switch (b) {
    case 0x0D:
      // CR LF, as a pipe fed from a DOS text may send it, is one Enter.
      return complete(named_key(KeyName::kEnter), bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1);
    case 0x0A:
      return complete(named_key(KeyName::kEnter), 1);
    case 0x09:
      return complete(named_key(KeyName::kTab), 1);
    case 0x7F:
      return complete(named_key(KeyName::kBackspace, kModCtrl), 1);
    case 0x00:
      return complete(char_key('@', kModCtrl), 1);
    case 0x1C:
      return complete(char_key('\\', kModCtrl), 1);
    case 0x1D:
      return complete(char_key(']', kModCtrl), 1);
    case 0x1E:
      return complete(char_key('^', kModCtrl), 1);
    case 0x1F:
      return complete(char_key('_', kModCtrl), 1);
  }
  return complete(char_key(static_cast<char>('a' + b - 1), kModCtrl), 1);
}

// A character that is not ASCII: its length comes from the first byte in the
// input charset, and `follows` checks each later byte (read_utf8_char reads
// UTF-8). A lone byte is dropped, a broken character up to the byte that
// breaks it, so that a good byte after it is kept.
DecodeResult decode_text(std::string_view bytes, bool expired, InputCharset charset) {
  const unsigned char b0 = static_cast<unsigned char>(bytes[0]);
  size_t need = 1;
  bool (*follows)(unsigned char) = nullptr;
  switch (charset) {
    case InputCharset::kUtf8: {
      // Valid UTF-8 only: no overlong forms, no surrogates.
      const Utf8Char c = read_utf8_char(bytes);
      if (c.length == 0 && c.cut_short) return expired ? invalid(c.right) : partial();
      if (c.length == 0) return invalid(c.right > 0 ? c.right : 1);
      need = c.length;
      break;
    }
    case InputCharset::kEucJp:
      if (b0 == 0x8E) {
        need = 2;
        follows = [](unsigned char b) { return b >= 0xA1 && b <= 0xDF; };
      } else if (b0 == 0x8F) {
        need = 3;
        follows = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
      } else if (b0 >= 0xA1 && b0 <= 0xFE) {
        need = 2;
        follows = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
      } else {
        return invalid(1);
      }
      break;
    case InputCharset::kShiftJis:
      if (is_sjis_lead(b0)) {
        need = 2;
        follows = [](unsigned char b) { return is_sjis_trail(b); };
      }
      break;
    case InputCharset::kSingleByte:
      break;
  }
  for (size_t i = 1; follows && i < need; ++i) {
    if (i >= bytes.size()) return expired ? invalid(i) : partial();
    if (!follows(static_cast<unsigned char>(bytes[i]))) return invalid(i);
  }
  Key key;
  key.name = KeyName::kText;
  key.text_len = static_cast<uint8_t>(need);
  for (size_t i = 0; i < need; ++i) key.text[i] = bytes[i];
  return complete(key, need);
}

}  // namespace

DecodeResult decode_key(std::string_view bytes, bool expired, const DecoderOptions& options) {
  if (bytes.empty()) return partial();
  const unsigned char b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 == kEsc) return decode_escape(bytes, expired, true);
  if (b0 < 0x20 || b0 == 0x7F) return decode_control(bytes, options);
  if (b0 < 0x80) return complete(char_key(static_cast<char>(b0)), 1);
  return decode_text(bytes, expired, options.charset);
}

uint16_t keystroke_word(const Key& key) {
  bool shifted = false;
  const KeyRow* row = find_row(key, &shifted);
  if (row == nullptr) return 0;
  if (key.mods & kModAlt) return row->alt;
  if (key.mods & kModCtrl) return row->ctrl;
  if (shifted || (key.mods & kModShift)) return row->shift;
  return row->normal;
}

std::string keystroke_name(uint16_t word) {
  for (const KeyRow& row : kKeyTable) {
    const uint16_t words[4] = {row.normal, row.shift, row.ctrl, row.alt};
    for (int i = 0; i < 4; ++i) {
      // A zero in the table means the combination has no keystroke, so it
      // names nothing.
      if (words[i] != word || words[i] == 0) continue;
      if (row.key != KeyName::kChar) {
        static const char* const kPrefix[4] = {"", "S-", "C-", "A-"};
        return std::string(kPrefix[i]) + row.name;
      }
      const char c = i == 1 ? row.shift_ch : row.normal_ch;
      std::string base = c == ' ' ? "Space" : std::string(1, c);
      if (i == 2) return "C-" + base;
      if (i == 3) return "A-" + base;
      return base;
    }
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04Xh", word);
  return hex;
}

int parse_keystroke_name(std::string_view name) {
  // Four hexadecimal digits and "h": the word itself.
  if (name.size() == 5 && name[4] == 'h') {
    int word = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(static_cast<unsigned char>(name[static_cast<size_t>(i)]));
      if (digit < 0) return -1;
      word = word * 16 + digit;
    }
    return word;
  }
  uint8_t mods = 0;
  while (name.size() > 2 && name[1] == '-') {
    if (name[0] == 'S')
      mods |= kModShift;
    else if (name[0] == 'C')
      mods |= kModCtrl;
    else if (name[0] == 'A')
      mods |= kModAlt;
    else
      return -1;
    name.remove_prefix(2);
  }
  Key key;
  if (name == "Space") {
    key = char_key(' ', mods);
  } else if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
    key = char_key(name[0], mods);
  } else {
    for (const KeyRow& row : kKeyTable) {
      if (row.name != nullptr && name == row.name) key = named_key(row.key, mods);
    }
  }
  if (key.name == KeyName::kNone) return -1;
  const uint16_t word = keystroke_word(key);
  return word == 0 ? -1 : word;
}

}  // namespace codec
