// The window's keys as BIOS keystroke words, with the scan codes of a US PC
// keyboard (the same words the terminal's keys give, key_decoder.h).
#include <SDL.h>

#include <algorithm>

#include "platform/charset.h"
#include "platform/key_decoder.h"
#include "screen/presenter_parts.h"

namespace platform {
namespace {

struct NamedKey {
  SDL_Keycode keycode;
  KeyName name;
};

// Keys that give no text. The keypad's keys are here only for Num Lock off;
// with Num Lock on they type digits.
constexpr NamedKey kNamedKeys[] = {
    {SDLK_ESCAPE, KeyName::kEscape}, {SDLK_RETURN, KeyName::kEnter},
    {SDLK_RETURN2, KeyName::kEnter}, {SDLK_KP_ENTER, KeyName::kEnter},
    {SDLK_TAB, KeyName::kTab},       {SDLK_BACKSPACE, KeyName::kBackspace},
    {SDLK_F1, KeyName::kF1},         {SDLK_F2, KeyName::kF2},
    {SDLK_F3, KeyName::kF3},         {SDLK_F4, KeyName::kF4},
    {SDLK_F5, KeyName::kF5},         {SDLK_F6, KeyName::kF6},
    {SDLK_F7, KeyName::kF7},         {SDLK_F8, KeyName::kF8},
    {SDLK_F9, KeyName::kF9},         {SDLK_F10, KeyName::kF10},
    {SDLK_F11, KeyName::kF11},       {SDLK_F12, KeyName::kF12},
    {SDLK_UP, KeyName::kUp},         {SDLK_DOWN, KeyName::kDown},
    {SDLK_LEFT, KeyName::kLeft},     {SDLK_RIGHT, KeyName::kRight},
    {SDLK_HOME, KeyName::kHome},     {SDLK_END, KeyName::kEnd},
    {SDLK_PAGEUP, KeyName::kPgUp},   {SDLK_PAGEDOWN, KeyName::kPgDn},
    {SDLK_INSERT, KeyName::kIns},    {SDLK_DELETE, KeyName::kDel},
};

constexpr NamedKey kKeypadKeys[] = {
    {SDLK_KP_8, KeyName::kUp},       {SDLK_KP_2, KeyName::kDown}, {SDLK_KP_4, KeyName::kLeft},
    {SDLK_KP_6, KeyName::kRight},    {SDLK_KP_7, KeyName::kHome}, {SDLK_KP_1, KeyName::kEnd},
    {SDLK_KP_9, KeyName::kPgUp},     {SDLK_KP_3, KeyName::kPgDn}, {SDLK_KP_0, KeyName::kIns},
    {SDLK_KP_PERIOD, KeyName::kDel},
};

uint8_t key_mods(uint16_t mods) {
  uint8_t out = 0;
  if (mods & KMOD_SHIFT) out |= kModShift;
  if (mods & KMOD_CTRL) out |= kModCtrl;
  if (mods & KMOD_ALT) out |= kModAlt;
  return out;
}

}  // namespace

uint16_t window_key_word(int32_t keycode, uint16_t mods) {
  Key key;
  key.mods = key_mods(mods);
  for (const NamedKey& k : kNamedKeys) {
    if (k.keycode == keycode) {
      key.name = k.name;
      return keystroke_word(key);
    }
  }
  if (!(mods & KMOD_NUM)) {
    for (const NamedKey& k : kKeypadKeys) {
      if (k.keycode == keycode) {
        key.name = k.name;
        return keystroke_word(key);
      }
    }
  }
  // A printable key gives its word here only with Ctrl or Alt, which type
  // no text; otherwise its character comes as text input.
  if (keycode >= 0x21 && keycode <= 0x7E && (key.mods & (kModCtrl | kModAlt))) {
    key.name = KeyName::kChar;
    key.ch = static_cast<char>(keycode);
    return keystroke_word(key);
  }
  if (keycode == SDLK_SPACE && (key.mods & (kModCtrl | kModAlt))) {
    key.name = KeyName::kChar;
    key.ch = ' ';
    return keystroke_word(key);
  }
  return 0;
}

std::vector<uint16_t> window_text_words(std::string_view utf8) {
  std::vector<uint16_t> words;
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      ++i;
      if (lead < 0x20 || lead == 0x7F) continue;  // control characters come as keys
      Key key;
      key.name = KeyName::kChar;
      key.ch = static_cast<char>(lead);
      const uint16_t word = keystroke_word(key);
      words.push_back(word != 0 ? word : lead);
      continue;
    }
    // One character of UTF-8 (a malformed byte counts as one).
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, utf8.size() - i);
    const std::string sjis = utf8_to_sjis(utf8.substr(i, n));
    for (char b : sjis) words.push_back(static_cast<unsigned char>(b));
    i += n;
  }
  return words;
}

}  // namespace platform
