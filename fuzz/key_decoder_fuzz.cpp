// Fuzz target: the input's first byte picks the decoder's options (erase
// byte, input charset, echo); the next three shape the line editor's first
// record (its maximum, template length and a template byte); the rest are
// the bytes typed. They go through the key decoder with its promises
// checked, then as standard input through the DOS line editor (a small
// record, then 162-byte ones), the BIOS keystroke reads, the DOS character
// reads and the line reader. Every loop must end once input has ended.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "codec/key_decoder.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "testing/scripted_terminal.h"

namespace {

// A broken promise of the decoder or the keyboard: a crash the fuzzer reports.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Decodes all of the bytes, as the keyboard does once input has ended, and
// checks what each result promises.
void decode_all(std::string_view bytes, const codec::DecoderOptions& options) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::string_view rest = bytes.substr(pos);
    codec::DecodeResult r = codec::decode_key(rest, false, options);
    if (r.status == codec::DecodeStatus::kPartial) {
      check(r.used == 0);
      r = codec::decode_key(rest, true, options);
      check(r.status != codec::DecodeStatus::kPartial);
    }
    check(r.used >= 1 && r.used <= rest.size());
    if (r.status == codec::DecodeStatus::kComplete) {
      if (r.key.name == codec::KeyName::kText) {
        check(r.key.text_len >= 1 && r.key.text_len <= sizeof r.key.text);
      } else if (uint16_t word = codec::keystroke_word(r.key); word != 0) {
        // Every keystroke's name reads back as that keystroke.
        check(codec::parse_keystroke_name(codec::keystroke_name(word)) == word);
      }
    }
    pos += r.used;
  }
}

// A buffered-input record of exactly the size its maximum asks for, so that
// a write past its end is caught.
std::unique_ptr<unsigned char[]> make_record(unsigned char max, unsigned char template_length,
                                             unsigned char fill) {
  std::unique_ptr<unsigned char[]> record(new unsigned char[2 + max]);
  record[0] = max;
  record[1] = template_length;
  std::memset(record.get() + 2, fill, max);
  if (max > 0 && template_length < max) record[2 + template_length] = 0x0D;
  return record;
}

constexpr const char* kCharsets[4] = {"UTF-8", "EUC-JP", "CP932", "ISO-8859-1"};
constexpr codec::InputCharset kInputCharsets[4] = {
    codec::InputCharset::kUtf8, codec::InputCharset::kEucJp, codec::InputCharset::kShiftJis,
    codec::InputCharset::kSingleByte};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const std::string_view typed(reinterpret_cast<const char*>(data + 4), size - 4);
  // Each call reads a keystroke or more, so no loop may take more calls
  // than there are bytes, and a few to see the end.
  const size_t limit = 4 * typed.size() + 16;

  codec::DecoderOptions options;
  options.erase = (flags & 1) ? 0x08 : 0x7F;
  options.charset = kInputCharsets[(flags >> 1) & 3];
  decode_all(typed, options);
  // Any keystroke word's name, a table name or four digits and "h", reads
  // back as that word.
  for (size_t i = 0; i + 2 <= typed.size() && i < 16; i += 2) {
    const uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(typed[i]) << 8 |
                                                static_cast<uint8_t>(typed[i + 1]));
    check(codec::parse_keystroke_name(codec::keystroke_name(word)) == word);
  }

  // The keyboard reads the user's charset; setting it costs an iconv open,
  // so it changes only when the input asks for another.
  static int charset = -1;
  if (charset != ((flags >> 1) & 3)) {
    charset = (flags >> 1) & 3;
    setenv("DICCHARSET", kCharsets[charset], 1);
    platform::charset_reset();
  }

  platform::CapturedOutput captured;
  platform::begin_capture(&captured);

  // The line editor: the first record as the input shapes it, then 162-byte
  // records until input ends.
  platform::keyboard_script(typed);
  platform::keyboard_script_echo((flags & 8) != 0);
  {
    auto record = make_record(data[1] % 24, data[2], data[3]);
    int rc = platform::dos_buffered_input(record.get());
    check(record[0] == 0 || record[1] < record[0]);
    for (size_t n = 0; rc == 0; ++n) {
      check(n < limit);
      record = make_record(160, static_cast<unsigned char>(n), 'x');
      rc = platform::dos_buffered_input(record.get());
      check(record[1] < record[0]);
    }
  }

  // The BIOS reads, mixed with looks at the buffer, until input ends.
  platform::keyboard_script(typed);
  for (size_t n = 0;; ++n) {
    check(n < limit);
    if ((flags & 16) && platform::bios_key_check() == platform::kEndOfInput) break;
    if (platform::bios_key_read() == platform::kEndOfInput) break;
  }
  check(platform::bios_key_wait() == platform::kEndOfInput);

  // The DOS character reads (an extended key gives two), then lines.
  platform::keyboard_script(typed);
  for (size_t n = 0;; ++n) {
    check(n < 2 * limit);
    int c = (flags & 32) ? platform::dos_direct_input() : platform::dos_read_char_no_echo();
    if (c == platform::kEndOfInput) break;
  }
  platform::keyboard_script(typed);
  for (size_t n = 0;; ++n) {
    check(n < limit);
    char line[162];
    int got = platform::read_input_line(line, (flags & 64) ? sizeof line : 8);
    if (got == platform::kEndOfInput) break;
    check(got >= 0 && static_cast<size_t>(got) < sizeof line && line[got] == '\0');
  }

  platform::end_capture();
  platform::keyboard_reset();
  return 0;
}
