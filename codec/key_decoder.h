// Terminal key decoding: bytes from a terminal or a pipe in, one key out, and
// the key turned into a BIOS keystroke word (scan code in the high byte,
// character in the low byte) with the scan codes of a US PC keyboard.
//
// The decoder never reads a file descriptor: it looks at the bytes it is
// given and says whether they begin with a complete key (and how many bytes
// it used), need more bytes (partial), or cannot begin a key (invalid: the
// number of bytes to drop). A partial result is decoded again once more bytes
// have come, or with `expired` set once the escape time has run out; with
// `expired` set no result is partial.
//
// Sequences understood: the xterm forms (CSI 1;m P-S, CSI n;m ~, CSI 1;m A-D
// H F, SS3 P-S A-D H F, CSI Z, modifyOtherKeys CSI 27;m;c ~ and CSI c;m u),
// the Linux console's CSI [ A-E, the rxvt forms (CSI n $ for Shift, CSI n ^
// for Ctrl, CSI n @ for Ctrl+Shift, 25~-34~ for Shift+F3-F10, CSI a-d and
// SS3 a-d for Shift and Ctrl arrows), and what tmux and screen send, which is
// a subset of these. The modifier parameter m is 1 + bits: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta (read as Alt).
//
// ESC rules (a choice of ours):
// - ESC alone is partial until the escape time runs out, then Escape.
// - ESC [ and ESC O begin a sequence; an incomplete one at expiry is Escape
//   and its other bytes are decoded on their own.
// - ESC followed by a digit, '-' or '=' is Alt+that key (Alt+1 is 7800h);
//   that is how terminals send Alt with the main keyboard row.
// - ESC ESC followed by a sequence is Alt+that key (rxvt's Meta).
// - ESC followed by any other byte is Escape, and that byte is decoded on its
//   own. Pipes deliver an Escape and the next key together, so a scripted
//   Escape followed by more keys stays what it was meant to be.
// - A well-formed but unknown CSI or SS3 sequence is consumed and dropped.
//
// Terminals that send the same bytes for two keys: CSI 23~ and CSI 24~ are
// always F11 and F12, although rxvt and the Linux console also send them for
// Shift+F1 and Shift+F2.
#ifndef DIC_CODEC_KEY_DECODER_H_
#define DIC_CODEC_KEY_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace codec {

// Time to wait for the rest of a key that has begun (ESC, a lead byte),
// before it is decoded as it stands. Used on terminals and pipes alike.
constexpr int kEscTimeoutMs = 25;

// Modifier bits of a Key.
constexpr uint8_t kModShift = 1;
constexpr uint8_t kModAlt = 2;
constexpr uint8_t kModCtrl = 4;

enum class KeyName : uint8_t {
  kNone,
  kChar,  // an ASCII character of the main keyboard (Key::ch)
  kText,  // one character of the input charset (Key::text), not ASCII
  kEscape,
  kEnter,
  kTab,
  kBackspace,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
};

// One key: a name, modifiers and, for characters, the character. Ctrl with a
// letter is written with the lower-case letter: Ctrl+A is {kChar, kModCtrl,
// 'a'}.
struct Key {
  KeyName name = KeyName::kNone;
  uint8_t mods = 0;
  char ch = 0;           // kChar
  uint8_t text_len = 0;  // kText: the character's bytes in the input charset
  char text[4] = {};
};

// How the bytes that are not ASCII form characters.
enum class InputCharset : uint8_t {
  kUtf8,
  kEucJp,
  kShiftJis,
  kSingleByte,  // every byte is a character of its own
};

struct DecoderOptions {
  // The byte the terminal's Backspace sends (termios VERASE): 7Fh or 08h.
  unsigned char erase = 0x7F;
  InputCharset charset = InputCharset::kUtf8;
};

enum class DecodeStatus : uint8_t {
  kComplete,  // `key` is set; `used` bytes make it
  kPartial,   // more bytes are needed; `used` is 0
  kInvalid,   // no key; drop `used` bytes (at least 1)
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kPartial;
  size_t used = 0;
  Key key;
};

// Looks up the next key at the start of bytes.
DecodeResult decode_key(std::string_view bytes, bool expired, const DecoderOptions& options);

// The BIOS keystroke word of a key that is not kText: Alt wins over Ctrl,
// Ctrl over Shift, as the BIOS does. 0 when the PC keyboard has no keystroke
// for the combination (Ctrl+1, say). Grey keys get character 00h.
uint16_t keystroke_word(const Key& key);

// Keystroke words as text, for test scripts and traces: "a", "A", "/",
// "Space", "Esc", "Enter", "Tab", "Backspace", "F1", "PgUp", with the
// prefixes "S-", "C-" and "A-" ("S-F1" is 5400h, "A-1" 7800h, "C-a" 1E01h).
// A word the table does not name is written as four hexadecimal digits and
// "h" ("0082h"). parse_keystroke_name() reads all of these back; it returns
// -1 for a name it does not know.
std::string keystroke_name(uint16_t word);
int parse_keystroke_name(std::string_view name);

}  // namespace codec

#endif  // DIC_CODEC_KEY_DECODER_H_
