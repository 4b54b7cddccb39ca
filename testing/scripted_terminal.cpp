// The scripted terminal: a screen model and a key script in place of the
// terminal.
#include "testing/scripted_terminal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "codec/text_scan.h"
#include "platform/charset.h"

namespace platform {
namespace {

// Standard output and direct output share file descriptor 1, and so the
// lead byte that waits for its trail byte.
int destination(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kStandardOutput:
    case ConsoleStream::kDirectOutput:
      return 0;
    case ConsoleStream::kStandardError:
      return 1;
    case ConsoleStream::kTeletype:
      return 2;
  }
  return 0;
}

}  // namespace

// Both sizes are clamped before the grid is allocated, so ScriptedTerminal(1, 1) gives 2 x 2
// cells. At least two columns are needed because draw() must be able to place a double-width
// character after wrapping. rows_ and cols_ must stay declared before cells_, whose size is
// computed from them.
ScriptedTerminal::ScriptedTerminal(int rows, int cols)
    : rows_(std::clamp(rows, 2, 256)),
      cols_(std::max(cols, 2)),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(cols_)) {
  console_reset();
  set_console_backend(this);
  set_keyboard_backend(this);
}

// Both back ends are cleared here, since they hold a bare pointer to this object.
ScriptedTerminal::~ScriptedTerminal() {
  console_reset();
  set_console_backend(nullptr);
  set_keyboard_backend(nullptr);
}

void ScriptedTerminal::type(std::string_view bytes) { keys_.append(bytes); }

void ScriptedTerminal::set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

void ScriptedTerminal::feed_one_at_a_time(std::vector<std::string> keys,
                                          std::function<void(size_t given)> check) {
  // The count sits behind a shared_ptr because the lambda is not mutable and std::function may
  // copy it; all copies then advance the same count. With two keys, the hook calls check(0),
  // check(1) and check(2); the third call types nothing, and read() then ends the input.
  auto given = std::make_shared<size_t>(0);
  ended_ = false;
  set_wait_hook([this, keys = std::move(keys), check = std::move(check), given] {
    check(*given);
    if (*given < keys.size()) type(keys[(*given)++]);
  });
}

void ScriptedTerminal::script_keys(std::string_view bytes) {
  keys_.assign(bytes);
  // The read position must go back to 0 together with the new bytes, since read() takes
  // keys_.size() - keys_pos_ as the count left.
  keys_pos_ = 0;
  ended_ = false;
  keyboard_reset();
}

// Returns the number of bytes copied, 0 when a timed read finds nothing yet, or -1 when input has
// ended. A negative timeout is a blocking read, and only that calls the hook. Once ended_ is set
// the hook is not called again until script_keys() or feed_one_at_a_time() clears it, but bytes
// queued by type() are still delivered.
long ScriptedTerminal::read(unsigned char* buf, size_t size, int timeout_ms) {
  if (keys_pos_ == keys_.size() && !ended_) {
    if (timeout_ms < 0) {
      // dic waits for a key: the test may give one now.
      ++waits_;
      if (wait_hook_) wait_hook_();
      // The queue is tested again because the hook may have called type().
      if (keys_pos_ == keys_.size()) ended_ = true;
    } else if (!wait_hook_) {
      ended_ = true;  // nothing more will come
    } else {
      return 0;  // the time ran out
    }
  }
  if (keys_pos_ == keys_.size()) return -1;
  const size_t n = std::min(size, keys_.size() - keys_pos_);
  std::memcpy(buf, keys_.data() + keys_pos_, n);
  keys_pos_ += n;
  // Emptying the string and the position together keeps "position equals size" as the sign of an
  // empty queue, and stops the string growing over a long script.
  if (keys_pos_ == keys_.size()) {
    keys_.clear();
    keys_pos_ = 0;
  }
  return static_cast<long>(n);
}

void ScriptedTerminal::write_output_bytes(std::string_view bytes) {
  record_->out.append(bytes);
  transcript_.append(bytes);
}

void ScriptedTerminal::write_text(ConsoleStream stream, std::string_view sjis) {
  switch (stream) {
    case ConsoleStream::kStandardOutput:
    case ConsoleStream::kDirectOutput:
      record_->out.append(sjis);
      break;
    case ConsoleStream::kStandardError:
      record_->err.append(sjis);
      break;
    case ConsoleStream::kTeletype:
      record_->console.append(sjis);
      break;
  }
  transcript_.append(sjis);
  // Direct output shares the held lead byte of standard output but is no text stream, so a line
  // feed sent there keeps the column.
  const bool text_stream =
      stream == ConsoleStream::kStandardOutput || stream == ConsoleStream::kStandardError;
  int& held = held_[destination(stream)];
  // The held byte survives between calls: 82h in one write and A0h in the next still make one
  // character, even if another stream draws in between.
  for (char c : sjis) put_byte(held, static_cast<unsigned char>(c), text_stream);
}

void ScriptedTerminal::put_byte(int& held, unsigned char b, bool text_stream) {
  if (held >= 0) {
    const unsigned char lead = static_cast<unsigned char>(held);
    // The slot is emptied before b is looked at, because b may itself be a lead byte that has to
    // be held. A lead byte stays undrawn until the next byte of its stream arrives.
    held = -1;
    if (codec::is_sjis_trail(b)) {
      draw(lead, b, 2);
      return;
    }
    draw(lead, 0, 1);  // a lone lead byte: one unknown character
  }
  if (codec::is_sjis_lead(b)) {
    held = b;
    return;
  }
  switch (b) {
    case '\r':
      col_ = 0;
      wrap_pending_ = false;
      return;
    case '\n':
      if (text_stream) col_ = 0;
      // Dropping the pending wrap makes a line feed after an exactly full row move down one row,
      // not two.
      wrap_pending_ = false;
      line_feed();
      return;
    case '\b':
      // With a wrap pending, the cursor counts as past the last column while col_ already names
      // that column. Cancelling the wrap is therefore the whole step back.
      if (wrap_pending_) {
        wrap_pending_ = false;
      } else if (col_ > 0) {
        --col_;
      }
      return;
    case '\t':
      // Stops are multiples of 8: column 1 goes to 8, and on a 10-column screen column 8 goes to 9
      // instead of 16. The cells passed over keep their contents.
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
      wrap_pending_ = false;
      return;
  }
  if (b < 0x20) return;  // the guard lets none of these through
  draw(b, 0, 1);
}

void ScriptedTerminal::draw(unsigned char lead, unsigned char trail, int width) {
  // The wrap is carried out only now, when another character arrives, so filling the last row does
  // not scroll it.
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    line_feed();
  }
  if (width == 2 && col_ == cols_ - 1) {
    // A double-width character does not fit in the last column: it goes to
    // the next line.
    clear_cell(row_, col_);
    col_ = 0;
    line_feed();
  }
  clear_cell(row_, col_);
  // Both cells are cleared before either is written. Clearing the right one after setting its
  // continuation flag would wipe the new left half.
  if (width == 2) clear_cell(row_, col_ + 1);
  Cell& cell = at(row_, col_);
  cell.lead = lead;
  cell.trail = width == 2 ? trail : 0;
  if (width == 2) at(row_, col_ + 1).continuation = true;
  col_ += width;
  // At 10 columns, a double-width character drawn at column 8 brings col_ to 10; it is put back to
  // 9 so that it remains a valid index.
  if (col_ >= cols_) {
    col_ = cols_ - 1;
    wrap_pending_ = true;
  }
}

// Blanks a cell, and the other half of a double-width character it holds.
void ScriptedTerminal::clear_cell(int r, int c) {
  Cell& cell = at(r, c);
  // The neighbours are blanked first, while this cell's flags still tell which half it is.
  if (cell.continuation && c > 0) at(r, c - 1) = Cell();
  if (cell.trail != 0 && c + 1 < cols_) at(r, c + 1) = Cell();
  cell = Cell();
}

void ScriptedTerminal::move_cursor(int rows, int columns) {
  // Moves stop at the edges and do not scroll.
  row_ = std::clamp(row_ + rows, 0, rows_ - 1);
  col_ = std::clamp(col_ + columns, 0, cols_ - 1);
  wrap_pending_ = false;
}

void ScriptedTerminal::line_feed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // Every row moves up by one and the last is blanked, while row_ stays. The ranges overlap, which
  // std::move permits because the destination starts before the source.
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), Cell());
}

void ScriptedTerminal::clear_screen() {
  std::fill(cells_.begin(), cells_.end(), Cell());
  row_ = col_ = 0;
  wrap_pending_ = false;
}

std::string ScriptedTerminal::row(int r) const {
  if (r < 0 || r >= rows_) return {};
  std::string sjis;
  for (int c = 0; c < cols_; ++c) {
    const Cell& cell = at(r, c);
    if (cell.continuation) continue;
    if (cell.trail != 0) {
      sjis.push_back(static_cast<char>(cell.lead));
      sjis.push_back(static_cast<char>(cell.trail));
    } else if (codec::is_sjis_lead(cell.lead)) {
      sjis += "\x81\xAC";  // a lone lead byte shows as the geta mark
    } else {
      sjis.push_back(static_cast<char>(cell.lead));
    }
  }
  while (!sjis.empty() && sjis.back() == ' ') sjis.pop_back();
  return sjis_to_utf8(sjis);
}

std::vector<std::string> ScriptedTerminal::screen() const {
  std::vector<std::string> rows;
  rows.reserve(static_cast<size_t>(rows_));
  for (int r = 0; r < rows_; ++r) rows.push_back(row(r));
  return rows;
}

std::string ScriptedTerminal::text() const {
  // Blank rows above the last non-blank one are kept as empty lines; a blank screen gives an empty
  // string.
  const std::vector<std::string> rows = screen();
  size_t last = rows.size();
  while (last > 0 && rows[last - 1].empty()) --last;
  std::string all;
  for (size_t r = 0; r < last; ++r) all += rows[r] + "\n";
  return all;
}

namespace {

// The terminal of the shorthands, never destroyed, so that it outlives every
// test that may still write at exit.
ScriptedTerminal& shared_terminal() {
  static ScriptedTerminal* terminal = [] {
    ScriptedTerminal* t = new ScriptedTerminal(25, 80);
    // The constructor installed the object as both back ends. Undoing that lets begin_capture()
    // and keyboard_script() each install just their own half.
    set_console_backend(nullptr);
    set_keyboard_backend(nullptr);
    return t;
  }();
  return *terminal;
}

}  // namespace

void begin_capture(CapturedOutput* capture) {
  ScriptedTerminal& terminal = shared_terminal();
  // Only the pointer is kept, so *capture must live until end_capture(). It is not emptied here:
  // new bytes are appended to what it holds.
  terminal.record_into(capture);
  terminal.clear_transcript();
  terminal.clear_screen();
  terminal.set_cursor_visible(true);
  set_console_backend(&terminal);
}

void end_capture() {
  set_console_backend(nullptr);
  shared_terminal().record_into(nullptr);
}

void keyboard_script(std::string_view bytes) {
  ScriptedTerminal& terminal = shared_terminal();
  // Raw mode is switched off on each call, so keyboard_script_echo(true) has to come after this.
  // Removing the hook makes input end with the script.
  terminal.set_raw(false);
  terminal.set_wait_hook(nullptr);
  set_keyboard_backend(&terminal);
  terminal.script_keys(bytes);
}

void keyboard_script_echo(bool on) { shared_terminal().set_raw(on); }

}  // namespace platform
