// The charset boundary: Shift-JIS (CP932) inside, the user's charset outside.
//
// Shift-JIS to Unicode goes through a table of every two-byte code, written
// at build time from iconv's CP932 converter (sjis_table_main.cpp), so that
// output (the hot direction) never calls iconv per character when the user's
// charset is UTF-8, and no run spends its start building the table. Unicode to
// Shift-JIS asks iconv once per distinct character and remembers the answer,
// which keeps CP932's preferred code among duplicates (81E6h for the
// "because" sign, not 8799h or FA5Bh).
//
// Shift-JIS layout, as read here:
//   00h-7Fh            one byte, ASCII
//   A1h-DFh            one byte, half-width katakana (U+FF61-U+FF9F)
//   81h-9Fh, E0h-FCh   lead byte of a pair; trail byte 40h-7Eh or 80h-FCh
//   80h, A0h, FDh-FFh  one byte with no character
// Within the pairs, F040h-F9FCh is the user-defined area: F540h-F9FCh holds
// the codes that assign_user_defined_code() gives out, and EB40h-F4CCh (the
// external characters that a book's own fonts draw) never has a Unicode form.
#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "codec/text_scan.h"
#include "codec/utf8.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr char32_t kGeta = 0x3013;      // 〓
constexpr uint16_t kGetaSjis = 0x81AC;  // 〓 in Shift-JIS
constexpr uint16_t kNoForm = 0xFFFF;    // cached: no Shift-JIS form
constexpr uint16_t kBookGaijiFirst = 0xEB40;
constexpr uint16_t kBookGaijiLast = 0xF4CC;
constexpr uint16_t kUserAreaFirst = 0xF040;
constexpr uint16_t kUserAreaLast = 0xF9FC;
constexpr uint16_t kAssignFirst = 0xF540;
constexpr uint16_t kAssignLast = 0xF9FC;

// Lead bytes 81h-9Fh and E0h-FCh give 60 rows; trail bytes 40h-FCh give 189
// columns (7Fh among them, never valid).
constexpr int kTrailCount = 0xFC - 0x40 + 1;
constexpr int kPairCount = 60 * kTrailCount;

int pair_index(unsigned char lead, unsigned char trail) {
  int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return row * kTrailCount + (trail - 0x40);
}

// Shift-JIS pair to Unicode (0: no form), by pair_index.
constexpr char16_t kPairToUnicode[kPairCount] = {
#include "platform/sjis_to_unicode.inc"
};

struct CharsetState {
  // The user's charset, decided on first use.
  bool decided = false;
  std::string name;
  bool is_sjis = false;
  bool is_utf8 = false;
  iconv_t utf8_to_user = reinterpret_cast<iconv_t>(-1);
  iconv_t user_to_utf8 = reinterpret_cast<iconv_t>(-1);
  std::string geta_in_user;  // 〓 in the user's charset, or "?" when it lacks it

  // Unicode to Shift-JIS as iconv answers it (kNoForm: none).
  std::unordered_map<char32_t, uint16_t> from_unicode;
  iconv_t utf8_to_cp932 = reinterpret_cast<iconv_t>(-1);

  // Codes of the user-defined area given out so far, both ways.
  std::unordered_map<char32_t, uint16_t> assigned;
  std::unordered_map<uint16_t, char32_t> assigned_chars;
  uint16_t next_assign = kAssignFirst;
};
CharsetState charset;
// The charset's state and its converters (iconv handles are not safe to use
// from two threads at once) are the process's: every call that reads or
// changes them holds this lock. Conversions call one another, hence
// recursive.
std::recursive_mutex charset_lock;

bool valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Uppercase letters and digits only, so that "eucJP", "EUC-JP" and "euc_jp"
// compare alike.
std::string name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'a' && c <= 'z')
      key.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      key.push_back(c);
  }
  return key;
}

bool is_sjis_name(std::string_view name) {
  static const char* const kAliases[] = {"CP932",        "MSCP932",  "MS932",      "WINDOWS31J",
                                         "CSWINDOWS31J", "SHIFTJIS", "CSSHIFTJIS", "SJIS",
                                         "MSKANJI",      "SJISWIN",  "SJISOPEN",   "XSJIS",
                                         "IBM943",       "IBM932",   "WINDOWS932"};
  std::string key = name_key(name);
  for (const char* alias : kAliases)
    if (key == alias) return true;
  return false;
}

// The name iconv is given for a charset the user named.
std::string canonical_name(std::string_view name) {
  std::string key = name_key(name);
  if (is_sjis_name(name)) return "CP932";
  if (key == "UTF8") return "UTF-8";
  if (key == "EUCJP") return "EUC-JP";
  return std::string(name);
}

// The codeset of a locale name: "ja_JP.eucJP@x" gives "eucJP". Without a
// codeset part the C library is asked; plain C/POSIX and unknown locales give
// an empty string.
std::string locale_codeset(const std::string& locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  size_t dot = locale.find('.');
  if (dot != std::string::npos) {
    size_t at = locale.find('@', dot);
    return locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
  }
  std::string result;
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_CTYPE, locale.c_str())) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) result = codeset;
    std::setlocale(LC_CTYPE, saved.c_str());
  }
  return result;
}

void close_user_converters() {
  if (valid(charset.utf8_to_user)) iconv_close(charset.utf8_to_user);
  if (valid(charset.user_to_utf8)) iconv_close(charset.user_to_utf8);
  charset.utf8_to_user = charset.user_to_utf8 = reinterpret_cast<iconv_t>(-1);
}

// Makes the charset the user's one when iconv can convert both ways between
// it and UTF-8; false (nothing changed) otherwise.
bool try_charset(std::string_view requested) {
  if (requested.empty()) return false;
  std::string name = canonical_name(requested);
  if (is_sjis_name(name)) {
    charset.name = name;
    charset.is_sjis = true;
    return true;
  }
  if (name == "UTF-8") {
    charset.name = name;
    charset.is_utf8 = true;
    return true;
  }
  // EUC-JP proper lacks the NEC row 13 (circled numbers ① to ⑳, ...) that
  // books use and maps the wave dash otherwise than CP932; its Microsoft
  // variant has both, where iconv knows one.
  if (name == "EUC-JP") {
    for (const char* variant : {"EUC-JP-MS", "CP51932"})
      if (try_charset(variant)) return true;
  }
  iconv_t to = iconv_open(name.c_str(), "UTF-8");
  if (!valid(to)) return false;
  iconv_t from = iconv_open("UTF-8", name.c_str());
  if (!valid(from)) {
    iconv_close(to);
    return false;
  }
  charset.name = name;
  charset.utf8_to_user = to;
  charset.user_to_utf8 = from;
  return true;
}

// Runs iconv over the whole input. An input sequence it cannot convert is
// passed over (one UTF-8 character when from_utf8, else one byte) and
// `replacement` is appended in its place.
void iconv_all(iconv_t cd, std::string_view in, bool from_utf8, std::string_view replacement,
               std::string& out);

std::string geta_utf8() { return "\xE3\x80\x93"; }

void decide_charset() {
  if (charset.decided) return;
  charset.decided = true;
  charset.is_sjis = charset.is_utf8 = false;
  close_user_converters();
  const char* forced = env_get("DICCHARSET");
  bool chosen = forced && try_charset(forced);
  if (forced && *forced && !chosen) {
    // Said once, on standard error (written here: the console converts
    // through this module), and UTF-8 serves instead.
    std::string shown;
    for (const char* p = forced; *p && shown.size() < 64; ++p)
      shown.push_back(*p > ' ' && *p <= '~' ? *p : '?');
    const std::string message = std::string(program_invocation_short_name) +
                                ": DICCHARSET=" + shown +
                                " is a charset iconv lacks; using UTF-8\n";
    ssize_t ignored = ::write(2, message.data(), message.size());
    (void)ignored;
    chosen = try_charset("UTF-8");
  }
  if (!chosen) {
    std::string locale;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = env_get(var);
      if (value && *value) {
        locale = value;
        break;
      }
    }
    chosen = try_charset(locale_codeset(locale));
  }
  if (!chosen) try_charset("UTF-8");
  // Made apart and moved in whole: no copy into the old string.
  std::string geta;
  if (charset.is_sjis) {
    geta = "\x81\xAC";
  } else if (charset.is_utf8) {
    geta = geta_utf8();
  } else {
    iconv_all(charset.utf8_to_user, geta_utf8(), true, "", geta);
  }
  if (geta.empty()) geta.push_back('?');
  charset.geta_in_user = std::move(geta);
}

void iconv_all(iconv_t cd, std::string_view in, bool from_utf8, std::string_view replacement,
               std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[1024];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: pass over the sequence that does not convert.
    size_t skip = 1;
    if (from_utf8) {
      char32_t ch;
      size_t len = codec::decode_utf8(std::string_view(src, src_left), ch);
      if (len > 0) skip = len;
    }
    if (skip > src_left) skip = src_left;
    src += skip;
    src_left -= skip;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Write out any shift state the target charset needs to end with.
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, static_cast<size_t>(dst - buffer));
}

// The character a Shift-JIS pair stands for, 〓 when it has none.
char32_t pair_to_unicode(unsigned char lead, unsigned char trail) {
  uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
  if (code >= kBookGaijiFirst && code <= kBookGaijiLast) return kGeta;
  if (code >= kUserAreaFirst && code <= kUserAreaLast) {
    auto it = charset.assigned_chars.find(code);
    return it == charset.assigned_chars.end() ? kGeta : it->second;
  }
  const char32_t ch = kPairToUnicode[pair_index(lead, trail)];
  return ch ? ch : kGeta;
}

// Shift-JIS to UTF-8, as described at the top of this file, in one pass
// straight into out (no character takes more than three bytes for each of
// its bytes, so the room is made once). A lone lead byte at the end is
// dropped, or, with held given, stored there to wait for its trail byte.
void sjis_to_utf8_into(std::string_view sjis, std::string& out, int* held = nullptr) {
  const size_t start = out.size();
  out.resize(start + sjis.size() * 3);
  char* const base = out.data() + start;
  char* p = base;
  const auto* in = reinterpret_cast<const unsigned char*>(sjis.data());
  const size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      *p++ = static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      p = codec::put_utf8(0xFF61 + (b - 0xA1), p);
    } else if (codec::is_sjis_lead(b)) {
      if (i + 1 == n) {
        if (held != nullptr) *held = b;
        break;
      }
      const unsigned char t = in[i + 1];
      if (codec::is_sjis_trail(t)) {
        p = codec::put_utf8(pair_to_unicode(b, t), p);
        ++i;
      } else {
        p = codec::put_utf8(kGeta, p);  // the trail byte is read again on its own
      }
    } else {
      *p++ = '?';
    }
  }
  out.resize(start + static_cast<size_t>(p - base));
}

// The Shift-JIS form of a character as CP932 gives it: one byte (below 100h),
// two bytes, or kNoForm. Codes of the user-defined area and of the book-gaiji
// range are not forms, since they show as 〓 or as another character.
uint16_t unicode_to_sjis(char32_t ch) {
  if (ch < 0x80) return static_cast<uint16_t>(ch);
  auto it = charset.from_unicode.find(ch);
  if (it != charset.from_unicode.end()) return it->second;
  uint16_t code = kNoForm;
  if (!valid(charset.utf8_to_cp932)) charset.utf8_to_cp932 = iconv_open("CP932", "UTF-8");
  if (valid(charset.utf8_to_cp932) && !(ch >= 0xE000 && ch <= 0xF8FF)) {
    std::string utf8;
    codec::append_utf8(ch, utf8);
    char* src = utf8.data();
    size_t src_left = utf8.size();
    char sjis[8];
    char* dst = sjis;
    size_t dst_left = sizeof sjis;
    iconv(charset.utf8_to_cp932, nullptr, nullptr, nullptr, nullptr);
    if (iconv(charset.utf8_to_cp932, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) &&
        src_left == 0) {
      size_t len = static_cast<size_t>(dst - sjis);
      auto u = [&](int i) { return static_cast<unsigned char>(sjis[i]); };
      if (len == 1) {
        code = u(0);
      } else if (len == 2) {
        code = static_cast<uint16_t>(u(0) << 8 | u(1));
        if (code >= kBookGaijiFirst && code <= kUserAreaLast) code = kNoForm;
      }
    }
  }
  charset.from_unicode.emplace(ch, code);
  return code;
}

void append_sjis(uint16_t code, std::string& out) {
  if (code < 0x100) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
}

}  // namespace

// The user's charset, decided on first use.
const std::string& user_charset() {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  return charset.name;
}

bool user_charset_is_utf8() {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  return charset.is_utf8;
}

// Forgets the decision (codes already assigned stay).
void charset_reset() {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  close_user_converters();
  charset.decided = false;
  charset.name.clear();
  charset.is_sjis = charset.is_utf8 = false;
}

void forget_user_defined_codes() {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  charset.assigned.clear();
  charset.assigned_chars.clear();
  charset.next_assign = kAssignFirst;
}

// True when conversions are the identity.
bool user_charset_is_sjis() {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  return charset.is_sjis;
}

// Shift-JIS output to a Shift-JIS user: the bytes unchanged, except the
// codes given out by assign_user_defined_code(), which stand for characters
// that Shift-JIS lacks and so show as 〓.
static std::string sjis_identity(std::string_view sjis) {
  if (charset.assigned_chars.empty()) return std::string(sjis);
  std::string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(sjis[i]);
    if (codec::is_sjis_lead(b) && i + 1 < sjis.size() &&
        codec::is_sjis_trail(static_cast<unsigned char>(sjis[i + 1]))) {
      uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(sjis[i + 1]));
      if (charset.assigned_chars.count(code)) {
        append_sjis(kGetaSjis, out);
      } else {
        out.append(sjis.substr(i, 2));
      }
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

// Shift-JIS to the user's charset, through UTF-8 unless it is Shift-JIS.
std::string sjis_to_user(std::string_view sjis) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  if (charset.is_sjis) return sjis_identity(sjis);
  std::string utf8;
  sjis_to_utf8_into(sjis, utf8);
  if (charset.is_utf8) return utf8;
  std::string out;
  iconv_all(charset.utf8_to_user, utf8, true, charset.geta_in_user, out);
  return out;
}

// The user's charset to Shift-JIS, through UTF-8 unless it is Shift-JIS.
std::string user_to_sjis(std::string_view text) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  if (charset.is_sjis) return std::string(text);
  if (charset.is_utf8) return utf8_to_sjis(text);
  std::string utf8;
  iconv_all(charset.user_to_utf8, text, false, geta_utf8(), utf8);
  return utf8_to_sjis(utf8);
}

// UTF-8 to Shift-JIS, character by character.
std::string utf8_to_sjis(std::string_view utf8, bool assign_codes) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t ch;
    size_t len = codec::decode_utf8(utf8, ch);
    if (len == 0) {
      // A byte that starts no valid sequence stands for one unknown character.
      append_sjis(kGetaSjis, out);
      utf8.remove_prefix(1);
      continue;
    }
    utf8.remove_prefix(len);
    uint16_t code = unicode_to_sjis(ch);
    if (code == kNoForm) {
      code = assign_codes ? assign_user_defined_code(ch) : 0;
      if (code == 0) code = kGetaSjis;
    }
    append_sjis(code, out);
  }
  return out;
}

// Shift-JIS to UTF-8.
std::string sjis_to_utf8(std::string_view sjis) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  std::string out;
  sjis_to_utf8_into(sjis, out);
  return out;
}

// Hands out the user-defined codes F540h-F9FCh in order, one per character.
uint16_t assign_user_defined_code(char32_t ch) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  if (ch == 0 || (ch >= 0x80 && ch <= 0x9F) || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
    return 0;
  auto it = charset.assigned.find(ch);
  if (it != charset.assigned.end()) return it->second;
  // A character with a two-byte form keeps it; one with a one-byte form has
  // no two-byte code to give.
  uint16_t form = unicode_to_sjis(ch);
  if (form != kNoForm) return form >= 0x100 ? form : 0;
  if (charset.next_assign > kAssignLast || charset.next_assign < kAssignFirst) return 0;
  uint16_t code = charset.next_assign;
  charset.assigned.emplace(ch, code);
  charset.assigned_chars.emplace(code, ch);
  // Step to the next code, passing over the trail bytes 7Fh and FDh-FFh.
  unsigned lead = code >> 8, trail = code & 0xFF;
  if (trail == 0x7E)
    trail = 0x80;
  else if (trail == 0xFC)
    ++lead, trail = 0x40;
  else
    ++trail;
  charset.next_assign = lead > (kAssignLast >> 8) ? static_cast<uint16_t>(0)
                                                  : static_cast<uint16_t>(lead << 8 | trail);
  return code;
}

// Converts the complete characters of the bytes, holding back a final lead
// byte: in one pass, straight onto out, whatever the length of the run.
void SjisStreamEncoder::put(std::string_view sjis, std::string& out) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  decide_charset();
  if (charset.is_sjis && charset.assigned_chars.empty()) {
    // Bytes pass unchanged; a lead byte held from before goes out first.
    if (pending_lead_ >= 0) out.push_back(static_cast<char>(pending_lead_));
    pending_lead_ = -1;
    out.append(sjis);
    return;
  }
  if (sjis.empty()) return;
  // ASCII written a byte at a time needs no conversion.
  if (pending_lead_ < 0 && sjis.size() == 1 && static_cast<unsigned char>(sjis[0]) < 0x80 &&
      charset.is_utf8) {
    out.push_back(sjis[0]);
    return;
  }
  // A lead byte held from before goes with the first byte: as a pair when
  // that is a trail byte, else as 〓 and the byte (never a lead byte, since
  // every lead byte is also a trail byte).
  if (pending_lead_ >= 0) {
    const char pair[2] = {static_cast<char>(pending_lead_), sjis[0]};
    pending_lead_ = -1;
    const std::string_view both(pair, 2);
    if (charset.is_utf8) {
      sjis_to_utf8_into(both, out);
    } else {
      out.append(sjis_to_user(both));
    }
    sjis.remove_prefix(1);
  }
  // The last complete character ends before a lead byte left alone at the
  // very end, which waits for its trail byte.
  if (charset.is_utf8) {
    sjis_to_utf8_into(sjis, out, &pending_lead_);
    return;
  }
  size_t i = 0;
  while (i < sjis.size()) {
    const unsigned char b = static_cast<unsigned char>(sjis[i]);
    if (!codec::is_sjis_lead(b)) {
      ++i;
    } else if (i + 1 == sjis.size()) {
      pending_lead_ = b;
      break;
    } else {
      i += codec::is_sjis_trail(static_cast<unsigned char>(sjis[i + 1])) ? 2 : 1;
    }
  }
  if (i == 0) return;
  out.append(sjis_to_user(sjis.substr(0, i)));
}

// Ends the stream: a lead byte still held shows as 〓.
void SjisStreamEncoder::finish(std::string& out) {
  const std::lock_guard<std::recursive_mutex> hold(charset_lock);
  if (pending_lead_ >= 0) {
    if (user_charset_is_sjis()) {
      out.push_back(static_cast<char>(pending_lead_));
    } else {
      decide_charset();
      out.append(charset.geta_in_user);
    }
  }
  pending_lead_ = -1;
}

}  // namespace platform
