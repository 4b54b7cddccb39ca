#include "codec/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace codec {
namespace {

constexpr int kPartialRow = -1;  // expected: partial
constexpr int kDropped = -2;     // expected: invalid, no key

struct Row {
  const char* bytes;
  size_t length;  // 0: strlen(bytes)
  bool expired;
  int word;  // keystroke word, or kPartialRow / kDropped
  size_t used;
};

std::string bytes_of(const Row& row) {
  return row.length ? std::string(row.bytes, row.length) : std::string(row.bytes);
}

void check_rows(const Row* rows, size_t count, const DecoderOptions& options) {
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    const std::string in = bytes_of(row);
    SCOPED_TRACE(testing::Message() << "row " << i << " bytes " << testing::PrintToString(in)
                                    << (row.expired ? " expired" : ""));
    DecodeResult r = decode_key(in, row.expired, options);
    if (row.word == kPartialRow) {
      EXPECT_EQ(r.status, DecodeStatus::kPartial);
      EXPECT_EQ(r.used, 0u);
    } else if (row.word == kDropped) {
      EXPECT_EQ(r.status, DecodeStatus::kInvalid);
      EXPECT_EQ(r.used, row.used);
    } else {
      ASSERT_EQ(r.status, DecodeStatus::kComplete);
      EXPECT_EQ(keystroke_word(r.key), row.word) << keystroke_name(keystroke_word(r.key));
      EXPECT_EQ(r.used, row.used);
    }
  }
}

// The example rows of the decoder design, with xterm conventions.
TEST(KeyDecoder, DesignRows) {
  // clang-format off
  static const Row kRows[] = {
      {"\x1b", 0, false, kPartialRow, 0},
      {"\x1b", 0, true, 0x011B, 1},
      {"\x1bOP", 0, false, 0x3B00, 3},
      {"\x1b[1;2P", 0, false, 0x5400, 6},
      {"\x1b[15;5~", 0, false, 0x6200, 7},
      {"\x1b[24;2~", 0, false, 0x8800, 7},
      {"\x1b" "1", 0, false, 0x7800, 2},
      {"\x1b[1;", 0, false, kPartialRow, 0},
      {"\x1b[99~", 0, false, kDropped, 5},
      {"\xe3\x81", 0, false, kPartialRow, 0},
  };
  // clang-format on
  check_rows(kRows, std::size(kRows), DecoderOptions{});

  DecodeResult r = decode_key("\xe3\x81\x82", false, DecoderOptions{});
  ASSERT_EQ(r.status, DecodeStatus::kComplete);
  EXPECT_EQ(r.used, 3u);
  EXPECT_EQ(r.key.name, KeyName::kText);
  EXPECT_EQ(std::string(r.key.text, r.key.text_len), "\xe3\x81\x82");
}

// Function keys F1-F12 with Shift, Ctrl and Alt in the forms of each
// terminal family.
TEST(KeyDecoder, FunctionKeys) {
  // clang-format off
  static const Row kRows[] = {
      // xterm: SS3 P-S, CSI 1;m P-S, CSI n;m ~.
      {"\x1bOQ", 0, false, 0x3C00, 3},
      {"\x1bOR", 0, false, 0x3D00, 3},
      {"\x1bOS", 0, false, 0x3E00, 3},
      {"\x1b[1;5P", 0, false, 0x5E00, 6},
      {"\x1b[1;3P", 0, false, 0x6800, 6},
      {"\x1b[1;2S", 0, false, 0x5700, 6},
      {"\x1b[15~", 0, false, 0x3F00, 5},
      {"\x1b[17~", 0, false, 0x4000, 5},
      {"\x1b[21~", 0, false, 0x4400, 5},
      {"\x1b[21;2~", 0, false, 0x5D00, 7},
      {"\x1b[21;3~", 0, false, 0x7100, 7},   // Alt+F10
      {"\x1b[21;5~", 0, false, 0x6700, 7},
      {"\x1b[23~", 0, false, 0x8500, 5},     // F11
      {"\x1b[24~", 0, false, 0x8600, 5},     // F12
      {"\x1b[23;2~", 0, false, 0x8700, 7},
      {"\x1b[24;5~", 0, false, 0x8A00, 7},
      {"\x1b[23;5~", 0, false, 0x8900, 7},
      {"\x1b[24;3~", 0, false, 0x8C00, 7},
      {"\x1b[24;9~", 0, false, 0x8C00, 7},   // Meta reads as Alt
      {"\x1b[24;7~", 0, false, 0x8C00, 7},   // Ctrl+Alt: Alt wins
      {"\x1b[24;6~", 0, false, 0x8A00, 7},   // Ctrl+Shift: Ctrl wins
      // Old xterm and some others: SS3 with a modifier.
      {"\x1bO2P", 0, false, 0x5400, 4},
      {"\x1bO5Q", 0, false, 0x5F00, 4},
      // Linux console F1-F5.
      {"\x1b[[A", 0, false, 0x3B00, 4},
      {"\x1b[[E", 0, false, 0x3F00, 4},
      {"\x1b[[", 0, false, kPartialRow, 0},
      {"\x1b[[Z", 0, false, kDropped, 3},
      // rxvt: 11~-15~, shifted 25~-34~, $ Shift, ^ Ctrl, @ Ctrl+Shift.
      {"\x1b[11~", 0, false, 0x3B00, 5},
      {"\x1b[14~", 0, false, 0x3E00, 5},
      {"\x1b[25~", 0, false, 0x5600, 5},     // Shift+F3
      {"\x1b[34~", 0, false, 0x5D00, 5},     // Shift+F10
      {"\x1b[23$", 0, false, 0x8700, 5},     // Shift+F11
      {"\x1b[24$", 0, false, 0x8800, 5},     // Shift+F12
      {"\x1b[11^", 0, false, 0x5E00, 5},     // Ctrl+F1
      {"\x1b[24^", 0, false, 0x8A00, 5},     // Ctrl+F12
      {"\x1b[24@", 0, false, 0x8A00, 5},     // Ctrl+Shift+F12
      {"\x1b[25^", 0, false, 0x6000, 5},     // Ctrl+Shift+F3
      // rxvt Meta: ESC before the sequence.
      {"\x1b\x1b[21~", 0, false, 0x7100, 6},
      {"\x1b\x1bOP", 0, false, 0x6800, 4},
      {"\x1b\x1b[2", 0, false, kPartialRow, 0},
  };
  // clang-format on
  check_rows(kRows, std::size(kRows), DecoderOptions{});
}

TEST(KeyDecoder, NavigationKeys) {
  // clang-format off
  static const Row kRows[] = {
      {"\x1b[A", 0, false, 0x4800, 3},
      {"\x1b[B", 0, false, 0x5000, 3},
      {"\x1b[C", 0, false, 0x4D00, 3},
      {"\x1b[D", 0, false, 0x4B00, 3},
      {"\x1bOA", 0, false, 0x4800, 3},       // application cursor mode
      {"\x1b[1;5D", 0, false, 0x7300, 6},
      {"\x1b[1;3A", 0, false, 0x9800, 6},
      {"\x1b[H", 0, false, 0x4700, 3},
      {"\x1b[F", 0, false, 0x4F00, 3},
      {"\x1bOH", 0, false, 0x4700, 3},
      {"\x1bOF", 0, false, 0x4F00, 3},
      {"\x1b[1~", 0, false, 0x4700, 4},      // Linux console, screen, tmux
      {"\x1b[4~", 0, false, 0x4F00, 4},
      {"\x1b[7~", 0, false, 0x4700, 4},      // rxvt
      {"\x1b[8~", 0, false, 0x4F00, 4},
      {"\x1b[2~", 0, false, 0x5200, 4},
      {"\x1b[3~", 0, false, 0x5300, 4},
      {"\x1b[5~", 0, false, 0x4900, 4},
      {"\x1b[6~", 0, false, 0x5100, 4},
      {"\x1b[5;5~", 0, false, 0x8400, 6},
      {"\x1b[6;3~", 0, false, 0xA100, 6},
      {"\x1b[5^", 0, false, 0x8400, 4},      // rxvt Ctrl+PgUp
      {"\x1b[a", 0, false, 0x4800, 3},       // rxvt Shift+Up
      {"\x1bOd", 0, false, 0x7300, 3},       // rxvt Ctrl+Left
      {"\x1b[Z", 0, false, 0x0F00, 3},       // Shift+Tab
  };
  // clang-format on
  check_rows(kRows, std::size(kRows), DecoderOptions{});
}

// ESC followed by other bytes, the escape time, and sequences that are cut
// off or unknown.
TEST(KeyDecoder, EscapeRules) {
  // clang-format off
  static const Row kRows[] = {
      {"\x1b" "0", 0, false, 0x8100, 2},      // Alt+0
      {"\x1b" "9", 0, false, 0x8000, 2},
      {"\x1b-", 0, false, 0x8200, 2},         // Alt+minus
      {"\x1b=", 0, false, 0x8300, 2},         // Alt+equals
      {"\x1bq", 0, false, 0x011B, 1},         // Escape, then q on its own
      {"\x1bq", 0, true, 0x011B, 1},
      {"\x1b\x1b", 0, false, kPartialRow, 0},
      {"\x1b\x1b", 0, true, 0x011B, 1},
      {"\x1b\x1bq", 0, false, 0x011B, 1},
      {"\x1b\xe3\x81\x82", 0, false, 0x011B, 1},
      {"\x1b[", 0, false, kPartialRow, 0},
      {"\x1b[", 0, true, 0x011B, 1},          // cut off: Escape, then '[' alone
      {"\x1b[1;", 0, true, 0x011B, 1},
      {"\x1bO", 0, false, kPartialRow, 0},
      {"\x1bO", 0, true, 0x011B, 1},
      {"\x1b\x1b[", 0, true, 0x011B, 1},
      {"\x1b[1;9P", 0, false, 0x6800, 6},     // Meta+F1
      {"\x1b[?1;2c", 0, false, kDropped, 7},  // a terminal's reply
      {"\x1b[200~", 0, false, kDropped, 6},   // bracketed paste marker
      {"\x1b[1 q", 0, false, kDropped, 5},    // intermediate byte
      {"\x1bOz", 0, false, kDropped, 3},
      {"\x1b[1;5\x03", 0, false, kDropped, 5},  // a control byte cuts the sequence
      {"\x1b[12345678901234567890123456789012345", 0, false, kDropped, 32},
      {"\x1b[1:2;5P", 0, false, 0x5E00, 8},   // sub-parameters ignored
      // modifyOtherKeys and the CSI u form.
      {"\x1b[27;3;49~", 0, false, 0x7800, 10},
      {"\x1b[49;3u", 0, false, 0x7800, 7},
      {"\x1b[97;5u", 0, false, 0x1E01, 7},
      {"\x1b[27u", 0, false, 0x011B, 5},
      {"\x1b[9999u", 0, false, kDropped, 7},
  };
  // clang-format on
  check_rows(kRows, std::size(kRows), DecoderOptions{});
}

// Control bytes, Backspace from VERASE, Enter from CR or LF, and characters
// of the main keyboard.
TEST(KeyDecoder, ControlBytesAndCharacters) {
  // clang-format off
  static const Row kRows[] = {
      {"\r", 0, false, 0x1C0D, 1},
      {"\n", 0, false, 0x1C0D, 1},
      {"\r\n", 0, false, 0x1C0D, 2},
      {"\r\r", 0, false, 0x1C0D, 1},
      {"\t", 0, false, 0x0F09, 1},
      {"\x7f", 0, false, 0x0E08, 1},
      {"\x08", 0, false, 0x2308, 1},          // Ctrl+H when VERASE is 7Fh
      {"\x01", 0, false, 0x1E01, 1},
      {"\x04", 0, false, 0x2004, 1},
      {"\x11", 0, false, 0x1011, 1},
      {"\x1a", 0, false, 0x2C1A, 1},
      {"\x00", 1, false, 0x0300, 1},
      {"\x1c", 0, false, 0x2B1C, 1},
      {"\x1d", 0, false, 0x1B1D, 1},
      {"\x1e", 0, false, 0x071E, 1},
      {"\x1f", 0, false, 0x0C1F, 1},
      {"a", 0, false, 0x1E61, 1},
      {"q", 0, false, 0x1071, 1},
      {"/", 0, false, 0x352F, 1},
      {"A", 0, false, 0x1E41, 1},
      {"?", 0, false, 0x353F, 1},
      {"1", 0, false, 0x0231, 1},
      {"!", 0, false, 0x0221, 1},
      {" ", 0, false, 0x3920, 1},
      {"~", 0, false, 0x297E, 1},
      {"abc", 0, false, 0x1E61, 1},
  };
  // clang-format on
  check_rows(kRows, std::size(kRows), DecoderOptions{});

  DecoderOptions erase_bs;
  erase_bs.erase = 0x08;
  // clang-format off
  static const Row kEraseRows[] = {
      {"\x08", 0, false, 0x0E08, 1},
      {"\x7f", 0, false, 0x0E7F, 1},          // Ctrl+Backspace
  };
  // clang-format on
  check_rows(kEraseRows, std::size(kEraseRows), erase_bs);
}

// Characters that are not ASCII stay partial until complete, in the input
// charset; broken ones are dropped.
TEST(KeyDecoder, TextInEachCharset) {
  struct TextRow {
    InputCharset charset;
    const char* bytes;
    bool expired;
    DecodeStatus status;
    size_t used;  // complete: the character's bytes; invalid: bytes dropped
  };
  // clang-format off
  static const TextRow kRows[] = {
      {InputCharset::kUtf8, "\xc3\xa9", false, DecodeStatus::kComplete, 2},
      {InputCharset::kUtf8, "\xc3", false, DecodeStatus::kPartial, 0},
      {InputCharset::kUtf8, "\xc3", true, DecodeStatus::kInvalid, 1},
      {InputCharset::kUtf8, "\xe3\x81", true, DecodeStatus::kInvalid, 2},
      {InputCharset::kUtf8, "\xf0\x9f\x98\x80", false, DecodeStatus::kComplete, 4},
      {InputCharset::kUtf8, "\xf0\x9f\x98", false, DecodeStatus::kPartial, 0},
      {InputCharset::kUtf8, "\x82", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kUtf8, "\xc0\x80", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kUtf8, "\xe3q", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kUtf8, "\xe0\x80\x80", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kUtf8, "\xed\xa0\x80", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kEucJp, "\xa4\xa2", false, DecodeStatus::kComplete, 2},
      {InputCharset::kEucJp, "\xa4", false, DecodeStatus::kPartial, 0},
      {InputCharset::kEucJp, "\x8e\xb1", false, DecodeStatus::kComplete, 2},
      {InputCharset::kEucJp, "\x8f\xb0\xa1", false, DecodeStatus::kComplete, 3},
      {InputCharset::kEucJp, "\x8f\xb0", false, DecodeStatus::kPartial, 0},
      {InputCharset::kEucJp, "\xa4q", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kShiftJis, "\x82\xa0", false, DecodeStatus::kComplete, 2},
      {InputCharset::kShiftJis, "\x82", false, DecodeStatus::kPartial, 0},
      {InputCharset::kShiftJis, "\xe0\x40", false, DecodeStatus::kComplete, 2},
      {InputCharset::kShiftJis, "\xb1", false, DecodeStatus::kComplete, 1},
      {InputCharset::kShiftJis, "\x82\x20", false, DecodeStatus::kInvalid, 1},
      {InputCharset::kSingleByte, "\xe9", false, DecodeStatus::kComplete, 1},
  };
  // clang-format on
  for (const TextRow& row : kRows) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
    DecoderOptions options;
    options.charset = row.charset;
    DecodeResult r = decode_key(row.bytes, row.expired, options);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.used, row.used);
    if (r.status == DecodeStatus::kComplete) {
      EXPECT_EQ(r.key.name, KeyName::kText);
      EXPECT_EQ(std::string(r.key.text, r.key.text_len), std::string(row.bytes, row.used));
    }
  }
}

// Every keystroke word of the table has a name that reads back as the same
// word; names with prefixes read as the BIOS words they stand for.
TEST(KeyDecoder, NameRoundTrip) {
  static const struct {
    const char* name;
    int word;
    // clang-format off
  } kNames[] = {
      {"a", 0x1E61}, {"A", 0x1E41}, {"C-a", 0x1E01}, {"A-a", 0x1E00}, {"S-a", 0x1E41},
      {"/", 0x352F}, {"Esc", 0x011B}, {"Enter", 0x1C0D}, {"Space", 0x3920},
      {"F1", 0x3B00}, {"S-F1", 0x5400}, {"C-F1", 0x5E00}, {"A-F1", 0x6800},
      {"F11", 0x8500}, {"F12", 0x8600}, {"S-F11", 0x8700}, {"S-F12", 0x8800},
      {"C-F11", 0x8900}, {"C-F12", 0x8A00}, {"A-F11", 0x8B00}, {"A-F12", 0x8C00},
      {"A-1", 0x7800}, {"A-0", 0x8100}, {"A--", 0x8200}, {"A-=", 0x8300},
      {"PgUp", 0x4900}, {"End", 0x4F00}, {"PgDn", 0x5100}, {"C-S-F2", 0x5F00},
      {"0082h", 0x0082}, {"Bogus", -1}, {"X-F1", -1}, {"C-1", -1}, {"", -1},
  };
  // clang-format on
  for (const auto& row : kNames) {
    EXPECT_EQ(parse_keystroke_name(row.name), row.word) << row.name;
  }

  // Every word a terminal key can produce.
  for (int b = 0x20; b < 0x7F; ++b) {
    for (uint8_t mods = 0; mods < 8; ++mods) {
      Key key;
      key.name = KeyName::kChar;
      key.ch = static_cast<char>(b);
      key.mods = mods;
      const uint16_t word = keystroke_word(key);
      if (word == 0) continue;
      EXPECT_EQ(parse_keystroke_name(keystroke_name(word)), word) << keystroke_name(word);
    }
  }
  for (int k = static_cast<int>(KeyName::kEscape); k <= static_cast<int>(KeyName::kDel); ++k) {
    for (uint8_t mods = 0; mods < 8; ++mods) {
      Key key;
      key.name = static_cast<KeyName>(k);
      key.mods = mods;
      const uint16_t word = keystroke_word(key);
      ASSERT_NE(word, 0) << k;
      EXPECT_EQ(parse_keystroke_name(keystroke_name(word)), word) << keystroke_name(word);
    }
  }
}

// Every word has a name that reads back as it: the word 0, which the table
// holds for combinations without a keystroke (Ctrl+1), is no key's name but
// "0000h", and so is every word the table lacks.
TEST(KeyDecoder, NameRoundTripOfAnyWord) {
  EXPECT_EQ(keystroke_name(0), "0000h");
  for (int word = 0; word <= 0xFFFF; ++word) {
    ASSERT_EQ(parse_keystroke_name(keystroke_name(static_cast<uint16_t>(word))), word)
        << keystroke_name(static_cast<uint16_t>(word));
  }
}

// Random bytes: every result makes progress or asks for more, and with the
// escape time run out nothing stays partial.
TEST(KeyDecoder, RandomBytesAlwaysProgress) {
  std::mt19937 rng(12345);
  const InputCharset charsets[] = {InputCharset::kUtf8, InputCharset::kEucJp,
                                   InputCharset::kShiftJis, InputCharset::kSingleByte};
  for (int round = 0; round < 20000; ++round) {
    std::string in(1 + rng() % 12, '\0');
    for (char& c : in) {
      // Mostly the bytes that sequences are made of.
      const unsigned pick = rng() % 4;
      c = static_cast<char>(pick == 0   ? 0x1B
                            : pick == 1 ? "[O;0123456789~$^@PABu"[rng() % 21]
                                        : rng() % 256);
    }
    DecoderOptions options;
    options.charset = charsets[round % 4];
    const bool expired = rng() % 2;
    DecodeResult r = decode_key(in, expired, options);
    if (r.status == DecodeStatus::kPartial) {
      ASSERT_FALSE(expired) << testing::PrintToString(in);
      ASSERT_EQ(r.used, 0u);
    } else {
      ASSERT_GE(r.used, 1u) << testing::PrintToString(in);
      ASSERT_LE(r.used, in.size()) << testing::PrintToString(in);
    }
  }
}

}  // namespace
}  // namespace codec
