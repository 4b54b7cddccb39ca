// The body text decoder: turns a book's text (JIS X 0208 words, gaiji codes
// and 1Fxxh control codes) read from a text position into Shift-JIS
// character units and display lines; finds where an entry ends, numbers
// headings and references, and replaces gaiji.
//
// A character unit is one byte (below 256: ASCII, half-width kana, 0Ah line
// break, 08h backspace) or two bytes, high byte first, taking two columns;
// kEndOfText ends a text.
#ifndef DIC_TEXT_BODY_TEXT_H_
#define DIC_TEXT_BODY_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace dic {

struct Display;

constexpr int kEndOfText = -1;
// With --json, an unmapped gaiji comes as this unit, its code in
// TextDecoder::gaiji_code, instead of its stand-in.
constexpr int kGaijiUnit = -3;
constexpr int kReferenceSlots = 51;

struct TextPosition {
  uint32_t block = 0;
  uint16_t offset = 0;
};

struct ReferenceList {
  TextPosition slots[kReferenceSlots];
  int16_t count = 0;
};

// A picture or a sound the text refers to, in the order the marks
// "[picture N]" and "[sound N]" number them. A colour graphic's data starts
// at its position; a sound runs from start to end (its last byte).
enum class MediaKind : uint8_t { kPicture, kSound };
constexpr int kMediaSlots = 50;

// The format of a monochrome graphic (1F44h ... 1F64h): a bitmap of its
// width and height, one bit a pixel, the position given by its end code.
constexpr uint16_t kFormatMonochrome = 0xFFFF;

struct MediaItem {
  MediaKind kind = MediaKind::kPicture;
  // picture: 0009h BMP, 1209h JPEG, kFormatMonochrome; sound: its format word
  uint16_t format = 0;
  uint32_t width = 0;  // a monochrome graphic's size in pixels
  uint32_t height = 0;
  uint8_t sound_type = 0;  // sound: 1 WAVE, 2 MIDI
  TextPosition start;
  TextPosition end;
};

struct MediaList {
  MediaItem items[kMediaSlots];
  int16_t count = 0;  // pictures and sounds together
  int16_t pictures = 0;
  int16_t sounds = 0;
};

// The decoder's state, one instance. begin_entry_text resets the reading of
// a text but the pending units and the replacement text, which only
// reset_text_pending drops; the references, the heading counter and the two
// flags live across texts.
// The settings the body text decoder reads; the program's settings are one.
struct DecoderOptions {
  bool koujien = false;     // -k: wide gaiji A421h-B74Eh as codes EB40h-F4CCh
  bool contin = false;      // -N: continue mode
  bool entry = false;       // -e: entry mode (headings numbered)
  bool extract = false;     // -E: extract mode (unmapped gaiji as "[XXXX]")
  bool noseparate = false;  // -S: an entry's text runs on into the next entry
  bool json = false;        // --json: gaiji as units of their own
  // A reference's text in braces, "{text}", instead of its number after it:
  // DICT clients make a link of it (the server's definitions).
  bool braced_references = false;
  // A Latin word that would be cut at the line's width goes whole to the
  // next line, after the last space (on a terminal only).
  bool wrap_words = false;
};

struct TextDecoder {
  int16_t separation =
      0;  // 0 nothing seen, 1 first heading or break, 2 a further break, 3 next entry
  bool half_width = false;  // 1F04h on, 1F05h off
  int16_t indent = 0;       // left indent in columns, never negative
  bool ended = false;       // every request returns kEndOfText until the next text
  int byte_pushback = -1;   // one byte given back to the byte reader, -1 empty
  int unit_pushback = -1;   // one unit given back by fill_line, -1 empty
  int pending[4] = {};      // units waiting to be returned, first first (kEndOfText allowed)
  int pending_count = 0;
  const char* replacement = nullptr;  // gaiji replacement text being read out, or none
  char placeholder[8] = {};           // "[XXXX]" of an unmapped gaiji in extract mode
  ReferenceList references;           // the numbered references of the entries shown
  MediaList media;                    // the pictures and sounds of the entries shown
  char mark[24] = {};                 // "[picture N]" or "[sound N]" being read out
  int16_t heading_counter = 0;
  bool numbering_off = false;  // set while a hit is written to the output file
  bool listing_hits = false;   // set while the hits are listed from one of them (no entry mode)
  bool unmapped_gaiji_signal = false;  // set when an unmapped gaiji is shown in extract mode
  uint16_t gaiji_code = 0;             // the code of the last gaiji, as the book has it
  bool gaiji_half = false;             // ... and whether it was read in half-width mode
  // The Latin word fill_line moved off the end of a line, read out first
  // into the next one (with wrap_words).
  std::string carry;
  size_t carry_next = 0;
  // The last line fill_line gave ended at a line break of the text or at
  // its end, not at the width.
  bool line_ended = false;
};

// Starts a text at a position (block number, byte offset): resets the
// decoder, clears the unmapped-gaiji signal and opens the byte stream.
// 0, or -1 when the first block cannot be read (the text is then empty).
int begin_entry_text(Display& display, uint32_t block, uint16_t offset);

// The next character unit of the text, or kEndOfText.
int next_text_char(Display& display);

// Fills buffer with the next display line of at most width columns, then
// "\n" and a NUL; returns buffer, or nullptr when the text has ended and
// nothing is left for a line. buffer holds kFillLineBufferSize bytes.
constexpr int kFillLineBufferSize = 162;
char* fill_line(Display& display, char* buffer, int width);
// The same for a buffer of size bytes (at least 4). The width is clamped to
// 1..size - 3 columns and the bytes of the line to size - 2, so backspaces,
// which add bytes without columns, cannot overflow the buffer.
char* fill_line(Display& display, char* buffer, int width, int size);

// Drops what an abandoned text left over: pending units, the replacement
// text being read, and both pushbacks.
void reset_text_pending(Display& display);

}  // namespace dic

#endif  // DIC_TEXT_BODY_TEXT_H_
