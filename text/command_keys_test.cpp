#include "text/command_keys.h"

#include <gtest/gtest.h>

#include "tests/session_fixture.h"

namespace dic {
namespace {

TEST(CommandKeys, MapSpecialKey) {
  static const struct {
    uint16_t keystroke;
    int16_t code;
    // clang-format off
  } kRows[] = {
      {0x3B00, 1},    // F1
      {0x4400, 10},   // F10
      {0x5400, 11},   // Shift+F1
      {0x5D00, 20},   // Shift+F10
      {0x5E00, 21},   // Ctrl+F1
      {0x6700, 30},   // Ctrl+F10
      {0x6800, 31},   // Alt+F1
      {0x7100, 40},   // Alt+F10
      {0x7800, 41},   // Alt+1
      {0x8000, 49},   // Alt+9
      {0x8100, 50},   // Alt+0
      {0x4900, 73},   // PgUp
      {0x4F00, 79},   // End
      {0x5100, 81},   // PgDn
      {0x49E0, 73},   // grey PgUp, character E0h
      {0x3BE0, 1},
      {0x8600, 134},  // F12
      {0x8800, 136},  // Shift+F12
      {0x8A00, 138},  // Ctrl+F12
      {0x8C00, 0},    // Alt+F12
      {0x8500, 0},    // F11
      {0x8700, 0},    // Shift+F11
      {0x8200, 0},    // Alt+minus
      {0x8300, 0},    // Alt+equals
      {0x4700, 0},    // Home
      {0x4800, 0},    // Up
      {0x5300, 0},    // Del
      {0x7200, 0},    // between Alt+F10 and Alt+1
      {0x4500, 0},    // just past F10
      {0x3A00, 0},    // just before F1
      {0x011B, 0},    // Escape
      {0x1E61, 0},    // a
      {0x1071, 0},    // q
      {0x3B61, 0},    // a letter with a function key's scan code
      {0x4941, 0},
      {0x8661, 0},
      {0x0082, 0},    // a Shift-JIS byte
      {0x00E0, 0},    // Shift-JIS lead byte E0h, scan code 0
  };
  // clang-format on
  for (const auto& row : kRows) {
    session().display.command_keys.pending_key = 99;
    EXPECT_EQ(map_special_key(session().display, row.keystroke), row.code)
        << std::hex << row.keystroke;
    EXPECT_EQ(session().display.command_keys.pending_key, row.code) << std::hex << row.keystroke;
  }
}

}  // namespace
}  // namespace dic
