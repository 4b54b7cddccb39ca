// The window's keys as BIOS keystroke words, with the scan codes of a US PC
// keyboard (the same words the terminal's keys give, codec/key_decoder.h).
#include <SDL.h>

#include <algorithm>

#include "codec/key_decoder.h"
#include "platform/charset.h"
#include "screen/presenter_parts.h"

namespace screen {
namespace {

struct NamedKey {
  SDL_Keycode keycode;
  codec::KeyName name;
};

// Keys that give no text. The keypad's keys are here only for Num Lock off;
// with Num Lock on they type digits.
constexpr NamedKey kNamedKeys[] = {
    {SDLK_ESCAPE, codec::KeyName::kEscape}, {SDLK_RETURN, codec::KeyName::kEnter},
    {SDLK_RETURN2, codec::KeyName::kEnter}, {SDLK_KP_ENTER, codec::KeyName::kEnter},
    {SDLK_TAB, codec::KeyName::kTab},       {SDLK_BACKSPACE, codec::KeyName::kBackspace},
    {SDLK_F1, codec::KeyName::kF1},         {SDLK_F2, codec::KeyName::kF2},
    {SDLK_F3, codec::KeyName::kF3},         {SDLK_F4, codec::KeyName::kF4},
    {SDLK_F5, codec::KeyName::kF5},         {SDLK_F6, codec::KeyName::kF6},
    {SDLK_F7, codec::KeyName::kF7},         {SDLK_F8, codec::KeyName::kF8},
    {SDLK_F9, codec::KeyName::kF9},         {SDLK_F10, codec::KeyName::kF10},
    {SDLK_F11, codec::KeyName::kF11},       {SDLK_F12, codec::KeyName::kF12},
    {SDLK_UP, codec::KeyName::kUp},         {SDLK_DOWN, codec::KeyName::kDown},
    {SDLK_LEFT, codec::KeyName::kLeft},     {SDLK_RIGHT, codec::KeyName::kRight},
    {SDLK_HOME, codec::KeyName::kHome},     {SDLK_END, codec::KeyName::kEnd},
    {SDLK_PAGEUP, codec::KeyName::kPgUp},   {SDLK_PAGEDOWN, codec::KeyName::kPgDn},
    {SDLK_INSERT, codec::KeyName::kIns},    {SDLK_DELETE, codec::KeyName::kDel},
};

constexpr NamedKey kKeypadKeys[] = {
    {SDLK_KP_8, codec::KeyName::kUp},   {SDLK_KP_2, codec::KeyName::kDown},
    {SDLK_KP_4, codec::KeyName::kLeft}, {SDLK_KP_6, codec::KeyName::kRight},
    {SDLK_KP_7, codec::KeyName::kHome}, {SDLK_KP_1, codec::KeyName::kEnd},
    {SDLK_KP_9, codec::KeyName::kPgUp}, {SDLK_KP_3, codec::KeyName::kPgDn},
    {SDLK_KP_0, codec::KeyName::kIns},  {SDLK_KP_PERIOD, codec::KeyName::kDel},
};

uint8_t key_mods(uint16_t mods) {
  uint8_t out = 0;
  if (mods & KMOD_SHIFT) out |= codec::kModShift;
  if (mods & KMOD_CTRL) out |= codec::kModCtrl;
  if (mods & KMOD_ALT) out |= codec::kModAlt;
  return out;
}

}  // namespace

uint16_t window_key_word(int32_t keycode, uint16_t mods) {
  codec::Key key;
  key.mods = key_mods(mods);
  for (const NamedKey& k : kNamedKeys) {
    if (k.keycode == keycode) {
      key.name = k.name;
      return codec::keystroke_word(key);
    }
  }
  if (!(mods & KMOD_NUM)) {
    for (const NamedKey& k : kKeypadKeys) {
      if (k.keycode == keycode) {
        key.name = k.name;
        return codec::keystroke_word(key);
      }
    }
  }
  // A printable key gives its word here only with Ctrl or Alt, which type
  // no text; otherwise its character comes as text input.
  if (keycode >= 0x21 && keycode <= 0x7E && (key.mods & (codec::kModCtrl | codec::kModAlt))) {
    key.name = codec::KeyName::kChar;
    key.ch = static_cast<char>(keycode);
    return codec::keystroke_word(key);
  }
  if (keycode == SDLK_SPACE && (key.mods & (codec::kModCtrl | codec::kModAlt))) {
    key.name = codec::KeyName::kChar;
    key.ch = ' ';
    return codec::keystroke_word(key);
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
      codec::Key key;
      key.name = codec::KeyName::kChar;
      key.ch = static_cast<char>(lead);
      const uint16_t word = codec::keystroke_word(key);
      words.push_back(word != 0 ? word : lead);
      continue;
    }
    // One character of UTF-8 (a malformed byte counts as one).
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, utf8.size() - i);
    const std::string sjis = platform::utf8_to_sjis(utf8.substr(i, n));
    for (char b : sjis) words.push_back(static_cast<unsigned char>(b));
    i += n;
  }
  return words;
}

}  // namespace screen
