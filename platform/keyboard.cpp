// The keyboard: the BIOS keystroke buffer, the DOS console input services and
// the DOS line editor, fed from standard input through the key decoder.
#include "platform/keyboard.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/key_decoder.h"
#include "codec/text_scan.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// The BIOS keyboard buffer holds 16 keystroke words. Bytes that do not fit
// wait undecoded, so nothing typed or pasted is lost.
constexpr size_t kRingSize = 16;
// The most keystrokes one key gives (a character of the input charset is at
// most two Shift-JIS bytes; this leaves room).
constexpr size_t kMaxWordsPerKey = 4;
// How long a call that does not wait looks for input when none is ready, so
// that a caller polling it in a loop sleeps instead of spinning.
constexpr int kIdlePollMs = 10;

constexpr unsigned char kCR = 0x0D;

struct KeyboardState {
  uint16_t ring[kRingSize] = {};
  size_t head = 0;         // index of the oldest keystroke
  size_t count = 0;        // keystrokes in the ring
  std::string pending;     // bytes read and not decoded yet
  bool ended = false;      // standard input has ended
  int extended_scan = -1;  // INT 21h: the scan code owed after a 0
};
KeyboardState keyboard;

// The terminal on standard input.
class TerminalKeyboard final : public KeyboardBackend {
 public:
  void start() override { terminal_init(); }
  void stop() override { terminal_restore(); }
  bool raw() override { return terminal_raw_active(); }
  unsigned char erase_byte() override { return terminal_erase_byte(); }
  long read(unsigned char* buf, size_t size, int timeout_ms) override {
    return terminal_read(buf, size, timeout_ms);
  }
};
TerminalKeyboard terminal_keyboard;
KeyboardBackend* backend = &terminal_keyboard;

// The font tools' emulated screen (keyboard_set_screen_hook); kept apart
// from the keyboard's own state, which the test seams start afresh.
const ScreenHook* screen_hook = nullptr;

bool screen_has_keys() { return screen_hook != nullptr && screen_hook->has_keys(); }
void screen_before_wait() {
  if (screen_hook != nullptr) screen_hook->before_wait();
}

// How the user's charset forms characters out of bytes.
codec::InputCharset input_charset() {
  if (user_charset_is_sjis()) return codec::InputCharset::kShiftJis;
  std::string name;
  for (char c : user_charset()) {
    if (c == '-' || c == '_') continue;
    name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  }
  if (name == "UTF8") return codec::InputCharset::kUtf8;
  if (name.find("EUC") != std::string::npos && name.find("JP") != std::string::npos) {
    return codec::InputCharset::kEucJp;
  }
  // Other charsets are taken as single-byte ones (ISO 8859 and the like).
  return codec::InputCharset::kSingleByte;
}

void push_word(uint16_t word) {
  keyboard.ring[(keyboard.head + keyboard.count) % kRingSize] = word;
  ++keyboard.count;
}

uint16_t pop_word() {
  const uint16_t word = keyboard.ring[keyboard.head];
  keyboard.head = (keyboard.head + 1) % kRingSize;
  --keyboard.count;
  return word;
}

// The keystrokes of one key: a keystroke word, or for a character of the
// input charset its Shift-JIS bytes, each with scan code 0.
size_t key_words(const codec::Key& key, uint16_t* words) {
  if (key.name != codec::KeyName::kText) {
    const uint16_t word = codec::keystroke_word(key);
    if (word == 0) return 0;
    words[0] = word;
    return 1;
  }
  const std::string sjis = user_to_sjis(std::string_view(key.text, key.text_len));
  const size_t n = std::min(sjis.size(), kMaxWordsPerKey);
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<unsigned char>(sjis[i]);
  return n;
}

// Decodes the bytes read into keystrokes while the buffer has room. With
// expired set (the escape time ran out, or input ended) a key that has begun
// is decoded as it stands.
void decode_pending(bool expired) {
  if (keyboard.pending.empty()) return;
  codec::DecoderOptions options;
  options.erase = backend->erase_byte();
  options.charset = input_charset();
  const std::string_view bytes = keyboard.pending;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const codec::DecodeResult r = codec::decode_key(bytes.substr(pos), expired, options);
    if (r.status == codec::DecodeStatus::kPartial) break;
    if (r.status == codec::DecodeStatus::kComplete) {
      uint16_t words[kMaxWordsPerKey];
      const size_t n = key_words(r.key, words);
      if (keyboard.count + n > kRingSize) break;
      for (size_t i = 0; i < n; ++i) push_word(words[i]);
    }
    pos += r.used;
  }
  keyboard.pending.erase(0, pos);
}

// Reads more bytes, waiting up to timeout_ms (-1: no limit). Returns the
// count, 0 when the time ran out, -1 at end of input.
long read_more(int timeout_ms) {
  unsigned char buf[4096];
  const long n = backend->read(buf, sizeof buf, timeout_ms);
  if (n > 0) keyboard.pending.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  // Continued after Ctrl+Z: the shell has written its lines, so the line in
  // use (a prompt, the line being edited) is drawn again.
  if (terminal_take_resumed()) console_redraw_line();
  return n;
}

// Makes a keystroke ready in the buffer, waiting for input when `wait` is
// set. False when none is ready (or input has ended).
bool ensure_key(bool wait) {
  for (;;) {
    if (keyboard.count > 0) return true;
    if (!keyboard.pending.empty()) {
      decode_pending(keyboard.ended);
      if (keyboard.count > 0) return true;
      if (!keyboard.pending.empty()) {
        // A key has begun: wait the escape time for the rest of it.
        const long n = read_more(codec::kEscTimeoutMs);
        if (n < 0) keyboard.ended = true;
        if (n <= 0) decode_pending(true);
      }
      continue;
    }
    if (keyboard.ended) return false;
    const long n = read_more(wait ? -1 : kIdlePollMs);
    if (n < 0) {
      keyboard.ended = true;
    } else if (n == 0 && !wait) {
      return false;
    }
  }
}

bool input_over() { return keyboard.ended && keyboard.pending.empty() && keyboard.count == 0; }

// A keystroke as a DOS character: an extended key gives 0 and leaves its
// scan code for the next call.
int dos_char_of(uint16_t word) {
  const unsigned ch = word & 0xFF;
  const unsigned scan = word >> 8;
  if (ch == 0 || (ch == 0xE0 && scan != 0)) {
    keyboard.extended_scan = static_cast<int>(scan);
    return 0;
  }
  return static_cast<int>(ch);
}

// ---- The line editor ----

bool is_extended(uint16_t word) {
  const unsigned ch = word & 0xFF;
  return ch == 0 || (ch == 0xE0 && (word >> 8) != 0);
}

// Byte length of the character at pos of s[0..n).
size_t char_len(const unsigned char* s, size_t n, size_t pos) {
  return codec::is_sjis_lead(s[pos]) && pos + 1 < n ? 2 : 1;
}

// The start of the character that holds byte pos of s[0..n) (pos < n).
size_t char_start(const unsigned char* s, size_t n, size_t pos) {
  size_t i = 0;
  for (;;) {
    const size_t next = i + char_len(s, n, i);
    if (next > pos) return i;
    i = next;
  }
}

// The DOS line editor (INT 21h AH=0Ah), with a cursor that moves inside the
// line. The template pointer moves with the line's length, so that F1 and F3
// copy what stands in the template past the characters typed; the template
// keys copy at the end of the line. Positions count bytes, which are also
// screen columns in Shift-JIS (a double-byte character is two of each).
class LineEditor {
 public:
  LineEditor(unsigned char* record, const std::vector<std::string>* history)
      : record_(record), max_chars_(record[0] - 1u), history_(history) {
    size_t tlen = record[1];
    if (tlen > max_chars_) tlen = 0;
    const unsigned char* cr = static_cast<const unsigned char*>(std::memchr(record + 2, kCR, tlen));
    if (cr != nullptr) tlen = static_cast<size_t>(cr - (record + 2));
    std::memcpy(template_, record + 2, tlen);
    template_len_ = tlen;
    first_template_.assign(reinterpret_cast<const char*>(template_), tlen);
    if (history_ != nullptr) {
      // The lines Up and Down walk through: the history, and the template
      // after it unless it is the newest history line already.
      recall_count_ = history_->size();
      if (tlen > 0 && (history_->empty() || history_->back() != first_template_)) ++recall_count_;
      recall_at_ = recall_count_;
    }
  }

  int run();

 private:
  // No wrap: the width when the terminal's is unknown (or the screen hook
  // echoes), so that the line is drawn on one row as it always was.
  static constexpr size_t kNoWrap = SIZE_MAX / 4;
  // A place on the screen: the row counted from the one the line starts on.
  struct Spot {
    size_t row = 0;
    size_t col = 0;
    bool operator<(const Spot& o) const { return row < o.row || (row == o.row && col < o.col); }
  };

  // Learns the terminal's width and the column the line starts at, so that
  // the cursor is moved over a line wider than the window.
  void learn_width() {
    if (screen_hook != nullptr || !backend->raw()) return;
    const int w = console_columns();
    if (w < 2) return;
    console_flush_all();
    const int c = console_cursor_column();
    if (c < 0) return;
    width_ = static_cast<size_t>(w);
    start_col_ = static_cast<size_t>(c) % width_;
    // A prompt that ends at the margin: the terminal waits to wrap.
    if (c > 0 && start_col_ == 0) start_col_ = width_;
    trow_ = 0;
    tcol_ = start_col_;
  }
  bool echo_on() const { return screen_hook != nullptr || backend->raw(); }
  void echo(unsigned char c) const {
    if (screen_hook != nullptr) {
      screen_hook->echo(c);
    } else if (echo_on()) {
      bios_teletype(c);
    }
  }
  void beep() const {
    if (echo_on()) console_bell();
  }
  unsigned char* line() { return record_ + 2; }

  // Takes the characters before the cursor off the screen, on its row.
  void erase_echo(size_t columns) {
    for (size_t i = 0; i < columns; ++i) {
      echo('\b');
      echo(' ');
      echo('\b');
    }
    tcol_ -= columns;
  }

  // Where the character at byte p of the line is drawn (p == len_: where the
  // next would go). A double-byte character that does not fit in the last
  // column goes to the next row, the last column left blank.
  Spot place(size_t p) {
    Spot at{0, start_col_};
    for (size_t i = 0;;) {
      const size_t w = i < len_ ? char_len(line(), len_, i) : 1;
      if (at.col + w > width_) {
        ++at.row;
        at.col = 0;
      }
      if (i >= p) return at;
      at.col += w;
      i += w;
    }
  }

  // Echoes one character (n bytes, n columns), following the terminal's
  // cursor: it wraps at the margin, and a double-byte character that does
  // not fit blanks the last column first, as place() draws it.
  void put_char(const unsigned char* c, size_t n) {
    if (tcol_ + n > width_) {
      if (tcol_ < width_) echo(' ');
      ++trow_;
      tcol_ = 0;
    }
    for (size_t k = 0; k < n; ++k) echo(c[k] == '\t' ? ' ' : c[k]);
    tcol_ += n;
  }

  // Blanks from the terminal's cursor up to the spot `end` (the old end of
  // the line), so that nothing of a longer line stays.
  void blank_to(const Spot& end) {
    static const unsigned char kBlank = ' ';
    while (Spot{trow_, tcol_} < end) put_char(&kBlank, 1);
  }

  // Puts the terminal's cursor on byte p of the line: back with backspaces
  // on its row, else with the console's cursor moves (a row up or down).
  void go_to(size_t p) {
    const Spot to = place(p);
    if (tcol_ >= width_) {
      // At the margin the terminal waits to wrap: at the end of the line
      // that is where the cursor belongs; else step onto the next row by
      // writing what stands at its start.
      if (p == len_ && to.row == trow_ + 1 && to.col == 0) return;
      size_t q = 0;
      while (q < len_ && place(q).row <= trow_) q = after(q);
      static const unsigned char kBlank = ' ';
      if (q < len_)
        put_char(line() + q, char_len(line(), len_, q));
      else
        put_char(&kBlank, 1);
    }
    const long rows = static_cast<long>(to.row) - static_cast<long>(trow_);
    const long cols = static_cast<long>(to.col) - static_cast<long>(tcol_);
    if (rows == 0 && cols <= 0) {
      for (long i = 0; i < -cols; ++i) echo('\b');
    } else if (echo_on()) {
      console_move_cursor(static_cast<int>(rows), static_cast<int>(cols));
    }
    trow_ = to.row;
    tcol_ = to.col;
  }

  // Keeps the template pointer on the start of a template character.
  void align_template(bool forward) {
    if (tpos_ >= template_len_) return;
    const size_t start = char_start(template_, template_len_, tpos_);
    if (start != tpos_) tpos_ = forward ? start + char_len(template_, template_len_, start) : start;
  }

  // Shows the line's bytes [from, to), the cursor moving over them.
  void echo_span(size_t from, size_t to) {
    for (size_t i = from; i < to;) {
      const size_t n = std::min(char_len(line(), len_, i), to - i);
      put_char(line() + i, n);
      i += n;
    }
  }

  // Moves the cursor to byte p of the line (the start of a character).
  void move_to(size_t p) {
    if (p > cur_) echo_span(cur_, p);
    go_to(p);
    cur_ = p;
  }

  // Puts bytes at the cursor, the rest of the line moving right; refused
  // with a beep when they do not fit. Returns whether they were put.
  bool insert_at_cursor(const unsigned char* bytes, size_t n) {
    if (len_ + n > max_chars_) {
      beep();
      return false;
    }
    std::memmove(line() + cur_ + n, line() + cur_, len_ - cur_);
    std::memcpy(line() + cur_, bytes, n);
    len_ += n;
    echo_span(cur_, len_);
    cur_ += n;
    go_to(cur_);
    return true;
  }

  // Puts bytes at the end of the line (the template keys).
  bool append(const unsigned char* bytes, size_t n) {
    move_to(len_);
    return insert_at_cursor(bytes, n);
  }

  // Takes the bytes [from, to) out of the line (from <= to, both character
  // starts); the cursor ends at from. The template pointer moves back with
  // the line's length.
  void erase_range(size_t from, size_t to) {
    if (from >= to) return;
    const size_t n = to - from;
    if (to == len_ && cur_ == len_ && tcol_ < width_ && place(from).row == trow_) {
      // At the end of the line, on the cursor's row: erased in place, as
      // Backspace always was.
      erase_echo(n);
    } else {
      const Spot old_end = place(len_);
      move_to(from);
      echo_span(to, len_);
      blank_to(old_end);
    }
    std::memmove(line() + from, line() + to, len_ - to);
    len_ -= n;
    cur_ = from;
    go_to(cur_);
    tpos_ = tpos_ >= n ? tpos_ - n : 0;
    align_template(false);
  }

  // A character typed, at the cursor: it overwrites the template character
  // under the pointer, or in insert mode leaves the template where it is.
  void type(const unsigned char* bytes, size_t n) {
    if (!insert_at_cursor(bytes, n)) return;
    if (!insert_) {
      tpos_ += n;
      align_template(true);
    }
  }

  // The start of the character before byte p of the line (p > 0), and the
  // byte after the character at p (p < len_).
  size_t before(size_t p) { return char_start(line(), len_, p - 1); }
  size_t after(size_t p) { return p + char_len(line(), len_, p); }

  bool is_blank_at(size_t p) {
    const unsigned char* c = line() + p;
    const size_t n = char_len(line(), len_, p);
    return (n == 1 && (c[0] == ' ' || c[0] == '\t')) || (n == 2 && c[0] == 0x81 && c[1] == 0x40);
  }
  // The start of the word before the cursor, blanks before the cursor
  // included (Ctrl+W, Alt+B).
  size_t word_start() {
    size_t p = cur_;
    while (p > 0 && is_blank_at(before(p))) p = before(p);
    while (p > 0 && !is_blank_at(before(p))) p = before(p);
    return p;
  }
  // The end of the word after the cursor, blanks after the cursor included
  // (Alt+F).
  size_t word_end() {
    size_t p = cur_;
    while (p < len_ && is_blank_at(p)) p = after(p);
    while (p < len_ && !is_blank_at(p)) p = after(p);
    return p;
  }

  // F1, Right: one template character.
  bool copy_one() {
    if (tpos_ >= template_len_) return false;
    const size_t n = char_len(template_, template_len_, tpos_);
    if (!append(template_ + tpos_, n)) return false;
    tpos_ += n;
    return true;
  }

  // The template position of the next character c after the one under the
  // pointer, or template_len_ + 1 when there is none.
  size_t find_in_template(const unsigned char* c, size_t n) const {
    if (tpos_ >= template_len_) return template_len_ + 1;
    size_t p = tpos_ + char_len(template_, template_len_, tpos_);
    while (p < template_len_) {
      const size_t l = char_len(template_, template_len_, p);
      if (l == n && std::memcmp(template_ + p, c, n) == 0) return p;
      p += l;
    }
    return template_len_ + 1;
  }

  // Backspace: the character before the cursor.
  void erase_before() {
    if (cur_ > 0) erase_range(before(cur_), cur_);
  }

  // Esc (and the start of F5 and Up): the line is cleared in place. DOS
  // printed a backslash and went on on the next line; on a terminal the
  // typed characters are erased instead, so the prompt stays in view.
  void clear_line() {
    move_to(len_);
    if (tcol_ < width_ && place(0).row == trow_) {
      erase_echo(len_);
    } else {
      const Spot old_end = place(len_);
      go_to(0);
      blank_to(old_end);
      len_ = 0;
      go_to(0);
    }
    len_ = 0;
    cur_ = 0;
    tpos_ = 0;
    insert_ = false;
  }

  // Reads the character that F2 and F4 ask for (one keystroke, or two for a
  // double-byte character). Returns its length, 0 when the key is no
  // character, or -1 at end of input.
  int read_target(unsigned char* c) {
    const int word = bios_key_read();
    if (word < 0) return -1;
    if (is_extended(static_cast<uint16_t>(word))) return 0;
    c[0] = static_cast<unsigned char>(word);
    if (!codec::is_sjis_lead(c[0])) return 1;
    const int trail = bios_key_read();
    if (trail < 0) return -1;
    if (is_extended(static_cast<uint16_t>(trail)) ||
        !codec::is_sjis_trail(static_cast<unsigned char>(trail))) {
      return 0;
    }
    c[1] = static_cast<unsigned char>(trail);
    return 2;
  }

  // Ends the line with CR and stores its length.
  int finish(int result) {
    line()[len_] = kCR;
    record_[1] = static_cast<unsigned char>(len_);
    return result;
  }

  // Ctrl+W: the blanks before the cursor, then the word before them.
  void erase_word() {
    if (cur_ == len_) {
      // At the end, character by character, as the line was always erased.
      const size_t start = word_start();
      while (len_ > start) erase_before();
      return;
    }
    erase_range(word_start(), cur_);
  }

  // The line of the history walk at i: a history line, or the template the
  // editor began with.
  std::string_view recalled(size_t i) const {
    if (i < history_->size()) return (*history_)[i];
    return first_template_;
  }

  // Up and Down with a history: the line at i of the walk (i == recall_count_
  // is the empty line) becomes the template and is shown whole.
  void recall(size_t i) {
    recall_at_ = i;
    const std::string_view text = i < recall_count_ ? recalled(i) : std::string_view();
    size_t n = 0;
    while (n < text.size()) {
      const size_t l =
          char_len(reinterpret_cast<const unsigned char*>(text.data()), text.size(), n);
      if (n + l > max_chars_) break;
      n += l;
    }
    if (n > 0) std::memcpy(template_, text.data(), n);
    template_len_ = n;
    clear_line();
    while (copy_one()) {
    }
  }

  int edit_key(uint16_t word);
  int char_key(uint16_t word);

  unsigned char* record_;
  size_t max_chars_;
  const std::vector<std::string>* history_;
  std::string first_template_;
  size_t recall_count_ = 0;  // lines of the history walk
  size_t recall_at_ = 0;     // the line shown; recall_count_: none
  unsigned char template_[256] = {};
  size_t template_len_ = 0;
  size_t len_ = 0;
  size_t cur_ = 0;          // the cursor, a byte of the line (len_: at its end)
  size_t width_ = kNoWrap;  // the terminal's width
  size_t start_col_ = 0;    // the column the line starts at
  size_t trow_ = 0;         // the terminal's cursor: its row from the line's first
  size_t tcol_ = 0;         // and its column (width_: waiting at the margin to wrap)
  size_t tpos_ = 0;
  bool insert_ = false;
  int held_ = -1;  // a keystroke read ahead that is still to be handled
};

constexpr int kGoOn = 1;

// The editing keys, by scan code.
int LineEditor::edit_key(uint16_t word) {
  unsigned char c[2];
  switch (word >> 8) {
    case 0x4D:  // Right: over one character, or at the end F1
      if (cur_ < len_) {
        move_to(after(cur_));
        break;
      }
      copy_one();
      break;
    case 0x3B:  // F1
      copy_one();
      break;
    case 0x3C:    // F2 c: copy up to the next c
    case 0x3E: {  // F4 c: skip up to the next c
      const int n = read_target(c);
      if (n < 0) return finish(kEndOfInput);
      if (n == 0) break;
      const size_t p = find_in_template(c, static_cast<size_t>(n));
      if (p > template_len_) break;
      if ((word >> 8) == 0x3E) {
        tpos_ = p;
      } else {
        move_to(len_);
        while (tpos_ < p && copy_one()) {
        }
      }
      break;
    }
    case 0x3D:  // F3: the rest of the template
      move_to(len_);
      while (copy_one()) {
      }
      break;
    case 0x3F:  // F5: the line becomes the template
      std::memcpy(template_, line(), len_);
      template_len_ = len_;
      clear_line();
      break;
    case 0x48:  // Up: the template whole, or with a history the line before
      if (history_ != nullptr) {
        recall(recall_at_ > 0 ? recall_at_ - 1 : 0);
        break;
      }
      clear_line();
      while (copy_one()) {
      }
      break;
    case 0x50:  // Down: with a history, the line after
      if (history_ != nullptr && recall_at_ < recall_count_) recall(recall_at_ + 1);
      break;
    case 0x4B:  // Left
      if (cur_ > 0) move_to(before(cur_));
      break;
    case 0x47:  // Home
      move_to(0);
      break;
    case 0x4F:  // End
      move_to(len_);
      break;
    case 0x30:  // Alt+B: to the start of the word before
      move_to(word_start());
      break;
    case 0x21:  // Alt+F: to the end of the word after
      move_to(word_end());
      break;
    case 0x53:  // Del: the character under the cursor, or at the end skip
                // one template character
      if (cur_ < len_) {
        erase_range(cur_, after(cur_));
      } else if (tpos_ < template_len_) {
        tpos_ += char_len(template_, template_len_, tpos_);
      }
      break;
    case 0x52:  // Ins
      insert_ = !insert_;
      break;
    default:  // other extended keys do nothing here
      break;
  }
  return kGoOn;
}

// The keys with a character byte.
int LineEditor::char_key(uint16_t word) {
  const unsigned char ch = static_cast<unsigned char>(word);
  switch (ch) {
    case kCR:  // the whole line, the cursor where it may be
      move_to(len_);
      echo(kCR);
      return finish(0);
    case 0x08:
    case 0x7F:
      erase_before();
      return kGoOn;
    case 0x1B:
      // Escape that came with b or f is Alt+B or Alt+F, as a terminal sends
      // Alt with a letter; alone it clears the line. Only from a terminal:
      // scripted keys in a pipe come all at once.
      if (backend->raw() && screen_hook == nullptr && keyboard.count > 0) {
        const uint16_t next = keyboard.ring[keyboard.head];
        if (next == 0x3062 || next == 0x2166) {
          pop_word();
          move_to(next == 0x3062 ? word_start() : word_end());
          return kGoOn;
        }
      }
      clear_line();
      return kGoOn;
    case 0x15:  // Ctrl+U: the line before the cursor (at the end, all of it)
      if (cur_ == len_) {
        clear_line();
      } else {
        erase_range(0, cur_);
      }
      return kGoOn;
    case 0x0B:  // Ctrl+K: the line from the cursor on
      erase_range(cur_, len_);
      return kGoOn;
    case 0x01:  // Ctrl+A: to the start
      move_to(0);
      return kGoOn;
    case 0x05:  // Ctrl+E: to the end
      move_to(len_);
      return kGoOn;
    case 0x17:  // Ctrl+W: the word before
      erase_word();
      return kGoOn;
    case 0x04:  // Ctrl+D on an empty line: end of input; else Del
      if (len_ == 0) return finish(kEndOfInput);
      if (cur_ < len_) erase_range(cur_, after(cur_));
      return kGoOn;
    case '\t':
      type(&ch, 1);
      return kGoOn;
  }
  // Other control characters are not taken into the line.
  if (ch < 0x20) return kGoOn;
  if (!codec::is_sjis_lead(ch)) {
    type(&ch, 1);
    return kGoOn;
  }
  // A double-byte character comes as two keystrokes.
  const int trail = bios_key_read();
  if (trail < 0) return finish(kEndOfInput);
  if (is_extended(static_cast<uint16_t>(trail)) ||
      !codec::is_sjis_trail(static_cast<unsigned char>(trail))) {
    held_ = trail;  // the lead byte is dropped; the key is handled on its own
    return kGoOn;
  }
  const unsigned char pair[2] = {ch, static_cast<unsigned char>(trail)};
  type(pair, 2);
  return kGoOn;
}

int LineEditor::run() {
  learn_width();
  for (;;) {
    int word = held_;
    held_ = -1;
    if (word < 0) word = bios_key_read();
    if (word < 0) return finish(kEndOfInput);
    const uint16_t w = static_cast<uint16_t>(word);
    const int r = is_extended(w) ? edit_key(w) : char_key(w);
    if (r != kGoOn) return r;
  }
}

}  // namespace

void keyboard_init() { backend->start(); }

void keyboard_restore() { backend->stop(); }

int bios_key_check() {
  if (ensure_key(false)) return keyboard.ring[keyboard.head];
  return input_over() ? kEndOfInput : 0;
}

int bios_key_wait() {
  console_flush_all();
  return ensure_key(true) ? keyboard.ring[keyboard.head] : kEndOfInput;
}

int bios_key_read() {
  console_flush_all();
  screen_before_wait();
  if (screen_has_keys()) return screen_hook->read_key(true);
  return ensure_key(true) ? pop_word() : kEndOfInput;
}

int dos_read_char_no_echo() {
  if (keyboard.extended_scan >= 0) {
    const int scan = keyboard.extended_scan;
    keyboard.extended_scan = -1;
    return scan;
  }
  const int word = bios_key_read();
  if (word < 0) return kEndOfInput;
  return dos_char_of(static_cast<uint16_t>(word));
}

int dos_direct_input() {
  if (keyboard.extended_scan >= 0) {
    const int scan = keyboard.extended_scan;
    keyboard.extended_scan = -1;
    return scan;
  }
  console_flush_all();
  screen_before_wait();
  if (screen_has_keys()) {
    const int word = screen_hook->read_key(false);
    return word <= 0 ? word : dos_char_of(static_cast<uint16_t>(word));
  }
  if (!ensure_key(false)) return input_over() ? kEndOfInput : 0;
  return dos_char_of(pop_word());
}

int dos_buffered_input(unsigned char* record, const std::vector<std::string>* history) {
  keyboard.extended_scan = -1;
  if (record[0] == 0) {
    record[1] = 0;
    return 0;
  }
  console_flush_all();
  LineEditor editor(record, history);
  return editor.run();
}

int read_input_line(char* buf, size_t size) {
  if (size == 0) return kEndOfInput;
  const bool editor = backend->raw();
  if (editor) {
    // On a terminal: the line editor, with an empty template.
    unsigned char record[2 + 256];
    record[0] = static_cast<unsigned char>(std::min<size_t>(size, 255));
    record[1] = 0;
    const int rc = dos_buffered_input(record);
    const size_t n = record[1];
    if (rc == kEndOfInput && n == 0) return kEndOfInput;
    std::memcpy(buf, record + 2, n);
    buf[n] = '\0';
    // The editor echoed the carriage return; the line feed follows.
    if (rc == 0) bios_teletype('\n');
    return static_cast<int>(n);
  }

  // Without a terminal: keystrokes already in the buffer (a key that was
  // looked at) come first, then the bytes up to the line end.
  console_flush_all();
  std::string sjis;
  bool got = false;
  bool line_ended = false;
  while (keyboard.count > 0 && !line_ended) {
    const uint16_t word = pop_word();
    got = true;
    if ((word & 0xFF) == kCR) {
      line_ended = true;
    } else if (!is_extended(word)) {
      sjis.push_back(static_cast<char>(word & 0xFF));
    }
  }
  // Bytes beyond what can be kept are read and dropped up to the line end.
  const size_t keep = size * 4 + 8;
  std::string raw;
  while (!line_ended) {
    const size_t nl = keyboard.pending.find('\n');
    const size_t take = nl == std::string::npos ? keyboard.pending.size() : nl;
    if (take > 0 || nl != std::string::npos) got = true;
    raw.append(keyboard.pending, 0, std::min(take, keep > raw.size() ? keep - raw.size() : 0));
    keyboard.pending.erase(0, nl == std::string::npos ? take : nl + 1);
    if (nl != std::string::npos || keyboard.ended) {
      line_ended = true;
    } else if (read_more(-1) < 0) {
      keyboard.ended = true;
    }
  }
  if (!got) return kEndOfInput;
  while (!raw.empty() && raw.back() == '\r') raw.pop_back();
  sjis += user_to_sjis(raw);
  // Cut to size - 1 bytes, on a character boundary.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(sjis.data());
  size_t n = 0;
  while (n < sjis.size()) {
    const size_t l = char_len(s, sjis.size(), n);
    if (n + l > size - 1) break;
    n += l;
  }
  std::memcpy(buf, sjis.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

bool keyboard_edits_lines() { return backend->raw(); }

void keyboard_reset() { keyboard = KeyboardState{}; }

void set_keyboard_backend(KeyboardBackend* chosen) {
  backend = chosen != nullptr ? chosen : &terminal_keyboard;
  keyboard_reset();
}

void keyboard_set_screen_hook(const ScreenHook* hook) { screen_hook = hook; }

}  // namespace platform
