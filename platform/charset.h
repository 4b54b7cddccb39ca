// The charset boundary. All text inside the programs is Shift-JIS (CP932, with
// NEC row 13, so the circled one is 8740h); the user's terminal, files and
// arguments use the user's charset. Every conversion between the two passes
// through this module, which uses iconv.
//
// The user's charset is the one DICCHARSET names (any iconv name), else the
// codeset of the locale (LC_ALL, LC_CTYPE, LANG), else UTF-8 when the locale is
// plain C or POSIX. When it is Shift-JIS, bytes pass unchanged.
#ifndef DIC_PLATFORM_CHARSET_H_
#define DIC_PLATFORM_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Name of the user's charset as iconv knows it ("UTF-8", "CP932", ...).
// Decided on first use; charset_reset() makes the next call decide again.
const std::string& user_charset();
void charset_reset();
// Forgets the codes assign_user_defined_code() gave out, as at program start
// (charset_reset() keeps them).
void forget_user_defined_codes();

// True when the user's charset is Shift-JIS (CP932 or an alias), so that
// conversions are the identity.
bool user_charset_is_sjis();

// True when the user's charset is UTF-8.
bool user_charset_is_utf8();

// Shift-JIS to the user's charset. A byte pair with no Unicode form (and the
// pairs EB40h-F4CCh, which only the book's own fonts can show) becomes the
// geta mark 〓; a lone lead byte at the end is dropped. Codes assigned by
// assign_user_defined_code() turn back into their character.
std::string sjis_to_user(std::string_view sjis);

// The user's charset to Shift-JIS. A character without a Shift-JIS form
// becomes the geta mark 〓 (81ACh).
std::string user_to_sjis(std::string_view text);

// UTF-8 to Shift-JIS, independent of the user's charset (configuration and
// map files that are valid UTF-8 are read with it). With assign_codes set, a
// character without a Shift-JIS form gets a code of the user-defined area
// (see assign_user_defined_code) instead of 〓.
std::string utf8_to_sjis(std::string_view utf8, bool assign_codes = false);

// Shift-JIS to UTF-8, independent of the user's charset.
std::string sjis_to_utf8(std::string_view sjis);

// Gives a Unicode character that Shift-JIS lacks a two-byte code of the
// Shift-JIS user-defined area (F540h-F9FCh, above the book-gaiji codes
// EB40h-F4CCh), the same code for the same character for the whole run, and
// returns it (0 when the area is full). sjis_to_user() and sjis_to_utf8()
// turn such a code back into the character (〓 in a charset that lacks it).
// A character that has a two-byte Shift-JIS form gets that form; one with
// only a one-byte form, NUL, the C1 controls (U+0080-U+009F: they would
// reach the terminal as controls) and non-characters get 0.
uint16_t assign_user_defined_code(char32_t ch);

// Incremental Shift-JIS to user-charset converter for byte streams written a
// byte at a time: a lead byte waits for its trail byte.
class SjisStreamEncoder {
 public:
  // Appends the converted form of the bytes to out.
  void put(std::string_view sjis, std::string& out);
  // Emits a lead byte still waiting (as 〓) and resets.
  void finish(std::string& out);

 private:
  int pending_lead_ = -1;
};

}  // namespace platform

#endif  // DIC_PLATFORM_CHARSET_H_
