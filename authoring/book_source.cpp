/*
 * Parses the text form of a book into a SourceBook, feeds a SourceBook into a Book, and writes one
 * back as text. SourceParser hands each line to a directive's handler or to the record that is
 * open, then compiles all texts once into scratch output, so markup errors are reported with their
 * lines. Media files are read by a separate step, load_source_media(), which must run between
 * parsing and add_source_to_book() when the source names any. Until then index rows refer to trees
 * by their place in SourceBook::trees, and adding the book swaps these for the handles Book
 * returns. Functions that can fail return -1 with a message in error, and a BookError thrown by
 * Book is turned into the same.
 */
#include "authoring/book_source.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "authoring/files.h"
#include "codec/text_scan.h"

namespace authoring {

namespace {

// The "file:line: " prefix of a message.
std::string where(const std::string& file_name, int line) {
  std::string s = file_name.empty() ? std::string() : file_name + ":";
  if (line > 0) s += std::to_string(line) + ":";
  return s.empty() ? s : s + " ";
}

// A carriage return is not a space here; trim() and the parser's line loop remove it at the end of
// a line.
bool is_space(char c) { return c == ' ' || c == '\t'; }

// The message for a character that JIS X 0208 lacks.
std::string no_jis_code(std::string_view ch) {
  std::string message = "`";
  message.append(ch).append("' has no JIS X 0208 code (write it as {gaiji:XXXX})");
  return message;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A label: one or more characters, none of them white space or { } | :.
bool valid_label(std::string_view s) {
  if (s.empty()) return false;
  // The excluded characters are those that end or divide a label in markup. The cast matters where
  // char is signed: the bytes of UTF-8 text would be negative and fail as control characters.
  for (char c : s)
    if (is_space(c) || c == '{' || c == '}' || c == '|' || c == ':' ||
        static_cast<uint8_t>(c) < 0x20)
      return false;
  return true;
}

// Unsigned decimal number of at most max; false when s is anything else.
bool parse_decimal(std::string_view s, uint64_t max, uint64_t& value) {
  // Ten digits are at most 9,999,999,999, so the sum cannot overflow 64 bits, and ten are enough
  // for the largest 32-bit number. Longer input is refused even when it is only leading zeros.
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= max;
}

// Hexadecimal number of 1 to digits digits.
bool parse_hex(std::string_view s, unsigned digits, uint32_t& value) {
  // Fewer digits are accepted, so "A" is 10. Callers pass at most 4 digits, which keeps the shifts
  // well inside 32 bits.
  if (s.empty() || s.size() > digits) return false;
  value = 0;
  for (char c : s) {
    const int d = codec::hex_value(static_cast<unsigned char>(c));
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// Splits s at runs of white space.
std::vector<std::string_view> fields(std::string_view s) {
  // The views point into s, so its text must outlive the result.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    // White space at the end leaves i equal to j, and no empty field is added.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A reference target: "BLOCK:OFFSET" in decimal, or a label.
struct Target {
  // Tells which of the two below is set: position when true, label when false.
  bool raw = false;
  Position position;
  std::string label;
};

bool parse_target(std::string_view s, Target& t, std::string& error) {
  // A label cannot hold a colon, so a colon decides the form: "12:30" is block 12, offset 30, and
  // "a:b" is an error instead of a label.
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos) {
    uint64_t block, offset;
    if (!parse_decimal(s.substr(0, colon), 99999999, block) ||
        !parse_decimal(s.substr(colon + 1), 9999, offset)) {
      error = "reference target `" + std::string(s) + "' is neither a label nor BLOCK:OFFSET";
      return false;
    }
    t.raw = true;
    t.position = Position{static_cast<uint32_t>(block), static_cast<uint16_t>(offset)};
    return true;
  }
  if (!valid_label(s)) {
    error = "`" + std::string(s) + "' is not a label";
    return false;
  }
  t.label = std::string(s);
  return true;
}

// Turns the lines of one text into body text, keeping the state that runs
// across lines (an open reference, explicit half-width mode).
struct Compiler {
  // The book's @ascii setting, which holds for the whole text; narrow below is the mode that
  // {narrow} turns on and off within it.
  bool ascii_narrow = false;
  Text* out = nullptr;
  bool narrow = false;
  bool ref_open = false;
  int ref_line = 0;
  Target ref_target;
  std::string error;                                // message of the first failure
  // Labels are only collected here, because a reference may name an entry that comes later in the
  // source.
  std::vector<std::pair<std::string, int>> labels;  // labels referenced, with their lines
  int line = 0;
  // When null, no picture or sound name can be found and markup that names one fails.
  const std::vector<SourceMedia>* media = nullptr;  // the book's pictures and sounds
  int media_open = 0;                               // 1 a picture, 2 a sound, 0 neither
  int media_line = 0;

  // A label is noted with the current line, which for an open reference is the line of its {/ref}.
  // A raw position has no label to check.
  void end_reference(const Target& t) {
    if (t.raw) {
      out->end_reference(t.position);
    } else {
      out->end_reference(t.label);
      labels.emplace_back(t.label, line);
    }
  }

  // Plain characters; with ascii_narrow outside explicit half-width text,
  // runs of ASCII go between 1F04h and 1F05h.
  bool plain(std::string_view s) {
    // With ascii_narrow, "水AB火" becomes 水, narrow on, A, B, narrow off, 火: the switch is written
    // just where ascii differs from in_run.
    bool in_run = false;
    while (!s.empty()) {
      const size_t n = utf8_char_length(s);
      const std::string_view ch = s.substr(0, n);
      const uint16_t code = jis_of(ch);
      if (!code) {
        // A single byte of 80h or more cannot be a character of its own in UTF-8, so it is
        // reported as bad encoding, not as a missing code.
        if (n == 1 && static_cast<uint8_t>(ch[0]) >= 0x80)
          error = "invalid UTF-8";
        else if (ch == "\t")
          error = "a tab in text (write spaces, or {indent:N})";
        else
          error = no_jis_code(ch);
        return false;
      }
      const bool ascii = static_cast<uint8_t>(ch[0]) < 0x80;
      if (ascii_narrow && !narrow && ascii != in_run) {
        out->narrow(ascii);
        in_run = ascii;
      }
      out->word(code);
      s.remove_prefix(n);
    }
    // An automatic run ends with its piece of text, so the markup item that follows does not fall
    // inside it.
    if (in_run) out->narrow(false);
    return true;
  }

  // One markup item: the text between the braces, dispatched by its name
  // through the markup table below.
  bool item(std::string_view content);

  // The handlers of the markup table; each gets the text after the colon.
  bool line_break(std::string_view) { return out->line_break(), true; }
  bool end_of_text(std::string_view) { return out->end_of_text(), true; }
  bool end_heading(std::string_view) { return out->end_heading(), true; }
  // Besides writing the code, this sets the mode that plain() tests, which keeps it from adding
  // its own switches inside explicit half-width text.
  bool narrow_on(std::string_view) { return out->narrow(true), narrow = true, true; }
  bool narrow_off(std::string_view) { return out->narrow(false), narrow = false, true; }

  bool heading(std::string_view arg) {
    uint32_t w;
    // A bare {heading} arrives here as 0100, the default in the markup table.
    if (!parse_hex(arg, 4, w)) {
      error = "{heading:XXXX} takes a word in hexadecimal";
      return false;
    }
    out->begin_heading(static_cast<uint16_t>(w));
    return true;
  }

  bool indent(std::string_view arg) {
    uint64_t n;
    if (!parse_decimal(arg, 9999, n)) {
      error = "{indent:N} takes a number from 0 to 9999";
      return false;
    }
    out->indent(static_cast<unsigned>(n));
    return true;
  }

  bool gaiji(std::string_view arg) {
    uint32_t code;
    if (!parse_hex(arg, 4, code) || code < 0xA121) {
      error = "{gaiji:XXXX} takes a code from A121 to FFFF in hexadecimal";
      return false;
    }
    out->gaiji(static_cast<uint16_t>(code));
    return true;
  }

  // {word:...} and {bytes:...}: raw words or bytes in hexadecimal.
  bool raw_values(std::string_view arg, bool words) {
    const std::vector<std::string_view> f = fields(arg);
    if (f.empty()) {
      error = std::string("{") + (words ? "word" : "bytes") + ":...} needs at least one value";
      return false;
    }
    // Values are written as they are parsed, so a bad one leaves those before it in out; the
    // caller must drop the text when compiling fails.
    for (std::string_view v : f) {
      uint32_t x;
      if (!parse_hex(v, words ? 4 : 2, x)) {
        error = "`" + std::string(v) + "' is not a " + (words ? "word (1 to 4" : "byte (1 or 2") +
                " hexadecimal digits)";
        return false;
      }
      if (words)
        out->word(static_cast<uint16_t>(x));
      else
        out->bytes({static_cast<uint8_t>(x)});
    }
    return true;
  }
  bool raw_words(std::string_view arg) { return raw_values(arg, true); }
  bool raw_bytes(std::string_view arg) { return raw_values(arg, false); }

  bool bcd(std::string_view arg) {
    // The first colon was used up by item(), so "{bcd:2:15}" arrives as "2:15" and this finds the
    // one between count and value.
    const size_t c2 = arg.find(':');
    uint64_t n, v;
    if (c2 == std::string_view::npos || !parse_decimal(arg.substr(0, c2), 4, n) || n == 0 ||
        !parse_decimal(arg.substr(c2 + 1), 99999999, v)) {
      error = "{bcd:N:VALUE} takes a byte count from 1 to 4 and a decimal value";
      return false;
    }
    // A BCD byte holds two decimal digits, so the limit is 100 to the power n: with n = 2, 9999
    // fits and 10000 does not.
    uint64_t limit = 1;
    for (uint64_t i = 0; i < n; ++i) limit *= 100;
    if (v >= limit) {
      error = std::to_string(v) + " does not fit in " + std::to_string(n) + " BCD bytes";
      return false;
    }
    out->bcd(static_cast<uint32_t>(v), static_cast<unsigned>(n));
    return true;
  }

  // {ref:TARGET|TEXT}, or {ref:TARGET} left open until {/ref}.
  bool reference(std::string_view arg) {
    if (ref_open) {
      error = "a reference inside the reference opened at line " + std::to_string(ref_line);
      return false;
    }
    // Without a bar, find() gives npos and the substr() below takes the whole argument as the
    // target.
    const size_t bar = arg.find('|');
    Target t;
    if (!parse_target(arg.substr(0, bar), t, error)) return false;
    out->begin_reference();
    // The target is kept until {/ref}, because the position or label is written at the end of a
    // reference. Lines and other markup may come in between.
    if (bar == std::string_view::npos) {
      ref_open = true;
      ref_line = line;
      ref_target = t;
      return true;
    }
    // The text after the bar goes through plain(), so it is taken as characters and not as markup.
    if (!plain(arg.substr(bar + 1))) return false;
    end_reference(t);
    return true;
  }

  bool close_reference(std::string_view) {
    if (!ref_open) {
      error = "{/ref} without {ref:LABEL}";
      return false;
    }
    // The state is cleared first, so another reference may follow on the same line.
    ref_open = false;
    end_reference(ref_target);
    return true;
  }

  // {picture:NAME} and {sound:NAME}: the start of a picture or sound of the
  // book, its caption up to {/picture} or {/sound}.
  bool begin_media(std::string_view name, bool sound) {
    const char* kind = sound ? "sound" : "picture";
    // One variable serves both kinds, so a picture cannot stand inside a sound, nor a sound inside
    // a picture, nor either inside its own kind.
    if (media_open) {
      error = std::string("a ") + kind + " inside the " + (media_open == 2 ? "sound" : "picture") +
              " opened at line " + std::to_string(media_line);
      return false;
    }
    const SourceMedia* found = nullptr;
    // A picture and a sound may share a name, so the kind is compared as well.
    if (media)
      for (const SourceMedia& m : *media)
        if (m.sound == sound && m.name == name) found = &m;
    if (!found) {
      error = std::string("no @") + kind + " is named `" + std::string(name) + "'";
      return false;
    }
    if (sound)
      out->begin_sound(found->type, found->format, found->name);
    else
      out->begin_picture(found->format, found->name);
    media_open = sound ? 2 : 1;
    media_line = line;
    return true;
  }
  bool begin_picture(std::string_view arg) { return begin_media(arg, false); }
  bool begin_sound(std::string_view arg) { return begin_media(arg, true); }

  bool end_media(bool sound) {
    // The kind must match too: {/sound} while a picture is open is an error, and the picture stays
    // open.
    if (media_open != (sound ? 2 : 1)) {
      error = sound ? "{/sound} without {sound:NAME}" : "{/picture} without {picture:NAME}";
      return false;
    }
    media_open = 0;
    if (sound)
      out->end_sound();
    else
      out->end_picture();
    return true;
  }
  bool end_picture(std::string_view) { return end_media(false); }
  bool end_sound(std::string_view) { return end_media(true); }

  // One line's markup.
  bool markup(std::string_view s) {
    // Collects plain text across {{ escapes, so "a{{b" reaches plain() as the single piece "a{b"
    // and an automatic narrow run is not broken at the brace.
    std::string run;
    while (!s.empty()) {
      if (s[0] != '{') {
        // Only an opening brace is special in text; a closing one outside markup is an ordinary
        // character.
        const size_t next = s.find('{');
        run += s.substr(0, next);
        s.remove_prefix(next == std::string_view::npos ? s.size() : next);
        continue;
      }
      // This must be tested before the search for a closing brace, or "{{x}" would be read as
      // markup instead of the text "{x}".
      if (s.size() > 1 && s[1] == '{') {
        run += '{';
        s.remove_prefix(2);
        continue;
      }
      const size_t close = s.find('}');
      if (close == std::string_view::npos) {
        error = "`{' without `}' (write a brace as {{)";
        return false;
      }
      const std::string_view content = s.substr(1, close - 1);
      // An inner brace means that the closing brace found belongs to an inner item, so nesting is
      // refused rather than cut at the wrong place.
      if (content.find('{') != std::string_view::npos) {
        error = "markup inside markup: {" + std::string(content) + "}";
        return false;
      }
      // The text before the item is written first, which keeps the output in source order.
      if (!plain(run) || !item(content)) return false;
      run.clear();
      s.remove_prefix(close + 1);
    }
    // Writes what follows the last item; with nothing left this does nothing and succeeds.
    return plain(run);
  }
};

// One row of the markup table (BOOK_SOURCE.md describes each item).
// argument: nullptr when the item takes none; otherwise the argument its
// handler gets when the item is written without a colon (the empty text
// where the handler's own check then rejects it).
struct MarkupItem {
  const char* name;
  const char* argument;
  // A member pointer, so the table can name the handlers of whichever Compiler is running.
  bool (Compiler::*handler)(std::string_view argument);
};

// Names are compared whole, so the order of the rows does not matter. Closing items take no
// argument, which makes {/ref:x} an error.
const MarkupItem kMarkupItems[] = {
    {"br", nullptr, &Compiler::line_break},
    {"end", nullptr, &Compiler::end_of_text},
    {"heading", "0100", &Compiler::heading},
    {"/heading", nullptr, &Compiler::end_heading},
    {"narrow", nullptr, &Compiler::narrow_on},
    {"/narrow", nullptr, &Compiler::narrow_off},
    {"indent", "", &Compiler::indent},
    {"gaiji", "", &Compiler::gaiji},
    {"word", "", &Compiler::raw_words},
    {"bytes", "", &Compiler::raw_bytes},
    {"bcd", "", &Compiler::bcd},
    {"ref", "", &Compiler::reference},
    {"/ref", nullptr, &Compiler::close_reference},
    {"picture", "", &Compiler::begin_picture},
    {"/picture", nullptr, &Compiler::end_picture},
    {"sound", "", &Compiler::begin_sound},
    {"/sound", nullptr, &Compiler::end_sound},
};

bool Compiler::item(std::string_view content) {
  // An empty item writes nothing. write_book_source() uses it to shield characters that the parser
  // would otherwise strip or act on.
  if (content.empty()) return true;  // {}
  const size_t colon = content.find(':');
  const std::string_view name = content.substr(0, colon);
  const bool has_arg = colon != std::string_view::npos;
  for (const MarkupItem& m : kMarkupItems) {
    if (name != m.name) continue;
    if (!m.argument && has_arg) {
      error = "{" + std::string(name) + "} takes no argument";
      return false;
    }
    // A missing colon and an empty argument differ: {heading} gets the default 0100, while
    // {heading:} gets the empty text and fails in its handler.
    return (this->*m.handler)(has_arg ? content.substr(colon + 1)
                                      : std::string_view(m.argument ? m.argument : ""));
  }
  error = "unknown markup {" + std::string(content) + "}";
  return false;
}

// Parses "TYPE S1 S2 S3 START COUNT" (hexadecimal bytes, decimal numbers)
// or "TYPE S1 S2 S3 tree:NAME" with the position of the tree NAME in trees.
bool parse_index_line(std::string_view s, const std::vector<SourceTree>& trees,
                      IndexTableRow& index_entry, std::string& error) {
  const std::vector<std::string_view> f = fields(s);
  uint32_t b[4];
  uint64_t start = 0, count = 0;
  // The field count and the prefix together mark the tree form; a row with six fields is read as
  // numbers.
  const bool tree = f.size() == 5 && f[4].substr(0, 5) == "tree:";
  if (f.size() != 6 && !tree) {
    error =
        "an index entry is: TYPE STYLE1 STYLE2 STYLE3 START COUNT, or TYPE STYLE1 STYLE2 STYLE3 "
        "tree:NAME";
    return false;
  }
  for (int i = 0; i < 4; ++i)
    if (!parse_hex(f[i], 2, b[i])) {
      error = "`" + std::string(f[i]) + "' is not a byte in hexadecimal";
      return false;
    }
  if (tree) {
    const std::string_view name = f[4].substr(5);
    // The result is the tree's place in trees, not a handle of Book; add_source_to_book()
    // translates it. Only trees defined above this line are in the list yet.
    index_entry.tree = -1;
    for (size_t i = 0; i < trees.size(); ++i)
      if (trees[i].name == name) index_entry.tree = static_cast<int>(i);
    if (index_entry.tree < 0) {
      error = "no @tree before this line is named `" + std::string(name) + "'";
      return false;
    }
  } else if (!parse_decimal(f[4], 0xFFFFFFFF, start) || !parse_decimal(f[5], 0xFFFFFFFF, count)) {
    error = "the start block and the block count are decimal numbers";
    return false;
  }
  index_entry.type = static_cast<uint8_t>(b[0]);
  for (int i = 0; i < 3; ++i) index_entry.style[i] = static_cast<uint8_t>(b[i + 1]);
  // In the tree form start and count are still 0, since the row takes its blocks from the tree.
  index_entry.start_block = static_cast<uint32_t>(start);
  index_entry.block_count = static_cast<uint32_t>(count);
  return true;
}

// The inverse of parse_index_line(): tree is the place in trees when it is 0 or more, and
// otherwise the block numbers are written.
std::string index_line(const IndexTableRow& s, const std::vector<SourceTree>& trees) {
  char b[64];
  std::snprintf(b, sizeof b, "%02X %02X %02X %02X ", s.type, s.style[0], s.style[1], s.style[2]);
  if (s.tree >= 0) return b + ("tree:" + trees.at(static_cast<size_t>(s.tree)).name) + "\n";
  return b + std::to_string(s.start_block) + " " + std::to_string(s.block_count) + "\n";
}

// Gives the words that parse_tree_line() accepts. A key length of the fixed form is added by
// write_book_source().
const char* form_name(PageForm form) {
  switch (form) {
    case PageForm::fixed:
      return "fixed";
    case PageForm::variable:
      return "variable";
    case PageForm::grouped:
      return "grouped";
    case PageForm::word_grouped:
      return "word-grouped";
  }
  return "variable";
}

// Parses "NAME TYPE S1 S2 S3 FORM [tail:N] [continuation]" of a @tree line.
bool parse_tree_line(std::string_view s, SourceTree& tree, std::string& error) {
  const std::vector<std::string_view> f = fields(s);
  if (f.size() < 6) {
    error = "a tree is: @tree NAME TYPE STYLE1 STYLE2 STYLE3 FORM [tail:6|tail:12] [continuation]";
    return false;
  }
  // The comma is refused on top of the label rules because @key separates tree names with it.
  if (!valid_label(f[0]) || f[0].find(',') != std::string_view::npos) {
    error = "`" + std::string(f[0]) + "' is not a tree name (no spaces, braces, `|', `:' or `,')";
    return false;
  }
  tree.name = std::string(f[0]);
  for (int i = 0; i < 4; ++i) {
    uint32_t v;
    if (!parse_hex(f[1 + i], 2, v)) {
      error = "`" + std::string(f[1 + i]) + "' is not a byte in hexadecimal";
      return false;
    }
    if (i == 0)
      tree.type = static_cast<uint8_t>(v);
    else
      tree.style[i - 1] = static_cast<uint8_t>(v);
  }
  const std::string_view form = f[5];
  // "fixed:8" sets a key length of 8. Plain "fixed" leaves key_length at its default, and a length
  // of 0 is refused.
  uint64_t n = 0;
  if (form == "variable")
    tree.form = PageForm::variable;
  else if (form == "grouped")
    tree.form = PageForm::grouped;
  else if (form == "word-grouped")
    tree.form = PageForm::word_grouped;
  else if (form == "fixed")
    tree.form = PageForm::fixed;
  else if (form.substr(0, 6) == "fixed:" && parse_decimal(form.substr(6), 255, n) && n > 0)
    tree.form = PageForm::fixed, tree.key_length = static_cast<unsigned>(n);
  else {
    error = "the page form is fixed, fixed:L (1 to 255), variable, grouped or word-grouped";
    return false;
  }
  // Options may come in any order, and the last tail given counts.
  for (size_t i = 6; i < f.size(); ++i) {
    if (f[i] == "tail:6" || f[i] == "tail:12") {
      tree.tail_length = f[i] == "tail:6" ? 6 : 12;
    } else if (f[i] == "continuation") {
      tree.continuation = true;
    } else {
      error = "unknown tree option `" + std::string(f[i]) + "' (tail:6, tail:12, continuation)";
      return false;
    }
  }
  // The checks of form against options wait until all options are read. A tail length that was not
  // given passes both tail checks.
  if (tree.form == PageForm::word_grouped && tree.tail_length == 6) {
    error = "word-grouped pages have 12-byte tails";
    return false;
  }
  if (tree.form == PageForm::fixed && tree.tail_length == 12) {
    error = "fixed pages have 6-byte tails";
    return false;
  }
  if (tree.continuation && tree.form != PageForm::grouped && tree.form != PageForm::word_grouped) {
    error = "only grouped and word-grouped pages have continuations";
    return false;
  }
  return true;
}

int compile_text(const SourceText& text, bool ascii_narrow, const std::string& file_name, Text& out,
                 std::string& error, std::vector<std::pair<std::string, int>>* labels,
                 const std::vector<SourceMedia>* media) {
  // A new Compiler for each text: half-width mode and open references run from line to line but
  // not from one text into the next.
  Compiler c;
  c.ascii_narrow = ascii_narrow;
  c.out = &out;
  c.media = media;
  for (const SourceLine& l : text.lines) {
    c.line = l.line;
    // The heading codes are written around the line's markup, and the line break after the closing
    // one.
    if (l.heading) out.begin_heading();
    if (!c.markup(l.markup)) {
      // The Compiler's messages have no place in them; file and line are put in front here.
      error = where(file_name, l.line) + c.error;
      return -1;
    }
    if (l.heading) out.end_heading();
    if (l.line_break) out.line_break();
  }
  // These can be judged only after the last line, since a reference or a caption may span several.
  // The message names the line where it was opened.
  if (c.ref_open) {
    error = where(file_name, c.ref_line) +
            "{ref:" + (c.ref_target.raw ? "..." : c.ref_target.label) +
            "} is not closed with {/ref}";
    return -1;
  }
  if (c.media_open) {
    error = where(file_name, c.media_line) + (c.media_open == 2 ? "a sound" : "a picture") +
            " is not closed with " + (c.media_open == 2 ? "{/sound}" : "{/picture}");
    return -1;
  }
  // Reached only by a text that compiled, so a failed one adds no labels. Callers that do not
  // check labels pass null.
  if (labels) labels->insert(labels->end(), c.labels.begin(), c.labels.end());
  return 0;
}

// Reads a source line by line into a SourceBook. Lines that begin with `@'
// are directives, dispatched by name through the directive table below;
// other lines belong to the part of the book the last directive began.
struct SourceParser {
  // Where the lines go: a text record, a multi-index table before its first
  // group or in a group, the @index lines, or nowhere (only blank lines).
  enum class In { nothing, entry, menu, copyright, multi, group, index };

  // These three refer to the caller's objects, which must outlive the parser.
  const std::string& file_name;
  SourceBook& book;
  std::string& error;
  In in = In::nothing;
  // Points into book.entries or one of the optional texts. Adding an entry may move the vector, so
  // close_text() sets this to null first and entry() takes the address again after the push.
  SourceText* current = nullptr;  // the open text record
  bool any_record = false;        // a directive other than @heading, @key, @ascii seen
  int index_entries = 1;          // the body text's entry
  // 0 while none has been seen; the first one's line is kept for the message about a second.
  int menu_line = 0, copyright_line = 0;
  // The line of the @entry that has the label, used to refuse duplicates and later to check
  // references.
  std::map<std::string, int> label_lines;
  int line_no = 0;

  SourceParser(const std::string& file_name, SourceBook& book, std::string& error)
      : file_name(file_name), book(book), error(error) {}

  int fail(int line, const std::string& message) {
    // The message may be error itself, as in fail(error): the new text is complete before it is
    // assigned, so this is well defined.
    error = where(file_name, line) + message;
    return -1;
  }
  int fail(const std::string& message) { return fail(line_no, message); }

  // Ends a text record: blank lines at its end are not part of it.
  void close_text() {
    if (!current) return;
    // A blank line stays when it is a heading or was joined by a backslash, because both leave
    // something in the text.
    while (!current->lines.empty() && current->lines.back().markup.empty() &&
           !current->lines.back().heading && current->lines.back().line_break)
      current->lines.pop_back();
    current = nullptr;
  }

  // What every directive but @heading, @key and @ascii does first: it ends
  // the text record, and @ascii may no longer follow.
  void begin_part() {
    close_text();
    any_record = true;
  }

  // Counts one more entry of the index table; false (with the message) when
  // the table is full.
  bool add_index_entry() {
    // Counting comes before the test, starting from 1 for the body text, so 126 more entries fit.
    // Callers just return -1, as the message is already set.
    if (++index_entries > kMaxIndexEntries) {
      fail("the index table holds at most 127 entries");
      return false;
    }
    return true;
  }

  // A text line of the current line, in markup form; a backslash at its end
  // joins it to the next line.
  SourceLine text_line(std::string_view markup, bool heading) const {
    SourceLine l;
    l.line = line_no;
    l.heading = heading;
    l.markup = std::string(markup);
    // One backslash is removed, so "abc\" becomes "abc" without a line break. The parser has
    // stripped spaces at the end, so the backslash is the last character.
    if (!l.markup.empty() && l.markup.back() == '\\') {
      l.markup.pop_back();
      l.line_break = false;
    }
    return l;
  }

  // The number of characters of s, or -1 when one has no JIS X 0208 code;
  // the message then names it after `what'.
  long jis_characters(std::string_view s, const char* what) {
    // Counts characters and not bytes: "みず" is 6 bytes of UTF-8 but 2 characters, which is what
    // the limit on group names is about.
    long characters = 0;
    for (; !s.empty(); ++characters) {
      const size_t n = utf8_char_length(s);
      if (!jis_of(s.substr(0, n))) {
        fail("`" + std::string(s.substr(0, n)) + "' in " + what + " has no JIS X 0208 code");
        return -1;
      }
      s.remove_prefix(n);
    }
    return characters;
  }

  int parse(std::string_view text);
  int directive(std::string_view raw);
  int other_line(std::string_view raw);
  int check_texts();

  // The handlers of the directive table; each gets the directive's argument
  // (the rest of the line, trimmed) and returns 0, or -1 after fail().
  int heading(std::string_view arg) {
    if (!current) return fail("@heading outside an @entry, @menu or @copyright record");
    // The record stays open, so a heading may stand among the text lines.
    current->lines.push_back(text_line(arg, true));
    return 0;
  }

  int key(std::string_view arg) {
    if (!current || in != In::entry) return fail("@key outside an @entry record");
    const std::vector<std::string_view> f = fields(arg);
    if (f.size() < 2) return fail("@key takes a tree name and one or more words");
    // One tree, or several separated by commas.
    std::vector<std::string> names;
    // "a,b" gives two names. An empty name, as after a comma at the end, matches no tree and is
    // refused as unknown.
    for (std::string_view rest = f[0];;) {
      const size_t comma = rest.find(',');
      const std::string name_of_tree(rest.substr(0, comma));
      bool known = false;
      for (const SourceTree& t : book.trees) known = known || t.name == name_of_tree;
      if (!known) return fail("no @tree before this line is named `" + name_of_tree + "'");
      names.push_back(name_of_tree);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    for (size_t i = 1; i < f.size(); ++i) {
      if (jis_characters(f[i], "a search word") < 0) return -1;
      // Each word is filed under each tree named: two trees and three words give six keys.
      for (const std::string& tree_name : names)
        current->keys.push_back(SourceKey{line_no, tree_name, std::string(f[i])});
    }
    return 0;
  }

  int ascii(std::string_view arg) {
    close_text();
    // The setting holds for all texts of the book, so it is refused once a part has begun.
    if (any_record) return fail("@ascii must come before the first record");
    if (arg == "narrow")
      book.ascii_narrow = true;
    else if (arg == "wide")
      book.ascii_narrow = false;
    else
      return fail("@ascii takes `narrow' or `wide'");
    return 0;
  }

  int entry(std::string_view arg) {
    begin_part();
    std::string label(arg);
    if (!label.empty()) {
      if (!valid_label(label))
        return fail("`" + label + "' is not a label (no spaces, braces, `|' or `:')");
      // emplace() leaves an existing label alone, so the message can name the line of its first
      // use. Entries without a label skip this and may be repeated.
      auto [it, fresh] = label_lines.emplace(label, line_no);
      if (!fresh)
        return fail("label `" + label + "' is used twice (first at line " +
                    std::to_string(it->second) + ")");
    }
    // The entry is filled in place through current, so the pointer is taken after the push, when
    // the vector no longer moves.
    book.entries.push_back(SourceText{line_no, label, {}, {}});
    current = &book.entries.back();
    in = In::entry;
    return 0;
  }

  // @menu and @copyright: at most one of each.
  int single_text(bool menu) {
    begin_part();
    // A reference, so the assignment below records the line in the right one of the two counters.
    int& seen = menu ? menu_line : copyright_line;
    if (seen)
      return fail(std::string("a second @") + (menu ? "menu" : "copyright") +
                  " (the first is at line " + std::to_string(seen) + ")");
    seen = line_no;
    if (!add_index_entry()) return -1;
    std::optional<SourceText>& slot = menu ? book.menu : book.copyright;
    slot = SourceText{line_no, "", {}, {}};
    current = &*slot;
    in = menu ? In::menu : In::copyright;
    return 0;
  }
  int menu(std::string_view) { return single_text(true); }
  int copyright(std::string_view) { return single_text(false); }

  int multi(std::string_view) {
    begin_part();
    // The whole table takes one entry of the index table, however many groups and rows follow.
    if (!add_index_entry()) return -1;
    book.multi_indexes.emplace_back();
    in = In::multi;
    return 0;
  }

  int group(std::string_view arg) {
    begin_part();
    // begin_part() leaves in unchanged, so this still sees what the lines before belonged to. A
    // group may follow the @multi line or another group.
    if (in != In::multi && in != In::group) return fail("@group outside a @multi table");
    const long characters = jis_characters(arg, "the group name");
    if (characters < 0) return -1;
    if (characters > 15) return fail("a group name has at most 15 characters");
    book.multi_indexes.back().push_back(MultiIndexGroupRows{std::string(arg), {}});
    in = In::group;
    return 0;
  }

  int tree(std::string_view arg) {
    begin_part();
    SourceTree defined;
    defined.line = line_no;
    // parse_tree_line() leaves a message without a place in error, and fail() puts the file and
    // line in front.
    if (!parse_tree_line(arg, defined, error)) return fail(error);
    for (const SourceTree& t : book.trees)
      if (t.name == defined.name)
        return fail("tree `" + defined.name + "' is defined twice (first at line " +
                    std::to_string(t.line) + ")");
    // Each tree is an index of its own and takes one entry; a tree that is refused as a duplicate
    // does not.
    if (!add_index_entry()) return -1;
    book.trees.push_back(defined);
    in = In::nothing;
    return 0;
  }

  int index(std::string_view) {
    begin_part();
    in = In::index;
    return 0;
  }

  // @picture NAME FILE and @sound NAME FILE.
  int media(std::string_view arg, bool sound) {
    begin_part();
    in = In::nothing;
    const char* kind = sound ? "sound" : "picture";
    // The name ends at the first white space and the rest is the file, so "@picture p my map.bmp"
    // names the file "my map.bmp".
    size_t name_end = 0;
    while (name_end < arg.size() && !is_space(arg[name_end])) ++name_end;
    SourceMedia m;
    m.line = line_no;
    m.sound = sound;
    m.name = std::string(arg.substr(0, name_end));
    m.file = std::string(trim(arg.substr(name_end)));
    if (m.name.empty() || m.file.empty())
      return fail(std::string("@") + kind + " takes a name and a file");
    if (!valid_label(m.name))
      return fail("`" + m.name + "' is not a " + kind + " name (no spaces, braces, `|' or `:')");
    // Names are unique within a kind, which lets begin_media() take any match it finds.
    for (const SourceMedia& other : book.media)
      if (other.sound == sound && other.name == m.name)
        return fail(std::string(kind) + " `" + m.name + "' is defined twice (first at line " +
                    std::to_string(other.line) + ")");
    // Until the file is read, the text compiles with the usual format.
    m.format = sound ? 0 : 0x0009;
    m.type = sound ? 1 : 0;
    book.media.push_back(std::move(m));
    return 0;
  }
  int picture(std::string_view arg) { return media(arg, false); }
  int sound(std::string_view arg) { return media(arg, true); }

  int entry_count(std::string_view arg) {
    begin_part();
    const bool negative = !arg.empty() && arg[0] == '-';
    uint64_t n;
    // The negative side reaches one further, to -32768, as 16-bit numbers do. The sign is applied
    // in 64 bits, so that end does not overflow.
    if (!parse_decimal(negative ? arg.substr(1) : arg, negative ? 32768 : 32767, n))
      return fail("@entry-count takes a number from -32768 to 32767");
    book.entry_count =
        static_cast<int16_t>(negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n));
    in = In::nothing;
    return 0;
  }
};

// One row of the directive table (BOOK_SOURCE.md describes each directive).
struct Directive {
  const char* name;
  // Directives that need an argument are marked true like those where it is optional; a missing
  // one is left to the handler.
  bool argument;  // false: "@NAME takes no argument" when one is given
  int (SourceParser::*handler)(std::string_view argument);
};

const Directive kDirectives[] = {
    {"heading", true, &SourceParser::heading},
    {"key", true, &SourceParser::key},
    {"ascii", true, &SourceParser::ascii},
    {"entry", true, &SourceParser::entry},
    {"menu", false, &SourceParser::menu},
    {"copyright", false, &SourceParser::copyright},
    {"multi", false, &SourceParser::multi},
    {"group", true, &SourceParser::group},
    {"tree", true, &SourceParser::tree},
    {"index", false, &SourceParser::index},
    {"entry-count", true, &SourceParser::entry_count},
    {"picture", true, &SourceParser::picture},
    {"sound", true, &SourceParser::sound},
};

int SourceParser::parse(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide a directive or comment on the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The second condition lets an empty source pass through once as one blank line. A line feed at
  // the end of the text does not start another line.
  while (!text.empty() || line_no == 0) {
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    while (!raw.empty() && (is_space(raw.back()) || raw.back() == '\r')) raw.remove_suffix(1);
    // A comment has its # in the first column and is dropped even inside a record, so text that
    // begins with # needs {} before it.
    if (!raw.empty() && raw[0] == '#') continue;
    const bool is_directive = !raw.empty() && raw[0] == '@';
    if ((is_directive ? directive(raw) : other_line(raw)) != 0) return -1;
  }
  // The last record has no directive after it to close it, and its blank lines must be gone before
  // the texts are compiled.
  close_text();
  return check_texts();
}

// A line "@NAME ARGUMENT".
int SourceParser::directive(std::string_view raw) {
  size_t name_end = 1;
  while (name_end < raw.size() && !is_space(raw[name_end])) ++name_end;
  const std::string name(raw.substr(1, name_end - 1));
  const std::string_view arg = trim(raw.substr(name_end));
  for (const Directive& d : kDirectives) {
    if (name != d.name) continue;
    // Checked here once, so handlers of such directives can ignore their argument.
    if (!d.argument && !arg.empty()) return fail("@" + name + " takes no argument");
    return (this->*d.handler)(arg);
  }
  return fail("unknown directive @" + name);
}

// A line that is neither a comment nor a directive: a text line of a record,
// an index entry line of a group or of @index, or a blank line.
int SourceParser::other_line(std::string_view raw) {
  switch (in) {
    case In::nothing:
    case In::multi:
      // Blank lines may separate parts, but any other text here has no record to go to.
      if (raw.empty()) return 0;
      return fail(in == In::multi
                      ? "index entries of a @multi table follow a @group line"
                      : "text outside a record (begin one with @entry, @menu or @copyright)");
    case In::entry:
    case In::menu:
    case In::copyright:
      // A blank line inside a record is kept as an empty line with a line break; those at the
      // record's end are removed later by close_text().
      current->lines.push_back(text_line(raw, false));
      return 0;
    case In::group:
    case In::index: {
      if (raw.empty()) return 0;
      IndexTableRow index_entry;
      if (!parse_index_line(raw, book.trees, index_entry, error)) return fail(error);
      if (in == In::index) {
        // Rows of @index go straight into the index table and count toward its limit; rows of a
        // group belong to the @multi table, which is already counted.
        if (!add_index_entry()) return -1;
        book.extra_index.push_back(index_entry);
      } else {
        // In this state a table and a group exist, since group() adds one before setting it, so
        // both back() calls are valid.
        std::vector<IndexTableRow>& entries = book.multi_indexes.back().back().entries;
        if (entries.size() == 255) return fail("a group holds at most 255 entries");
        entries.push_back(index_entry);
      }
      return 0;
    }
  }
  return 0;
}

// Compiles every text to check its markup, then the labels it references.
int SourceParser::check_texts() {
  std::vector<std::pair<std::string, int>> labels;
  auto check = [&](const SourceText& t) {
    // The output is thrown away; this pass is for the errors and for collecting labels. The real
    // compiling is done in add_source_to_book().
    Text scratch;
    return compile_text(t, book.ascii_narrow, file_name, scratch, error, &labels, &book.media);
  };
  for (const SourceText& t : book.entries)
    if (check(t)) return -1;
  if (book.menu && check(*book.menu)) return -1;
  if (book.copyright && check(*book.copyright)) return -1;
  // Labels are looked up after all texts, so a reference may point forward. An unknown one is
  // reported at the line noted by end_reference().
  for (const auto& [label, line] : labels)
    if (!label_lines.count(label)) return fail(line, "no entry has the label `" + label + "'");
  return 0;
}

}  // namespace

// "a{b" becomes "a{{b", which markup() reads back as one brace. Closing braces need no escape. A
// first character # or @ is dealt with in write_book_source().
std::string escape_markup(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    out += c;
    if (c == '{') out += '{';
  }
  return out;
}

// For a text on its own: no media are given, so {picture:NAME} and {sound:NAME} fail, and
// referenced labels are not checked.
int compile_source_text(const SourceText& text, bool ascii_narrow, const std::string& file_name,
                        Text& out, std::string& error) {
  return compile_text(text, ascii_narrow, file_name, out, error, nullptr, nullptr);
}

int parse_book_source(std::string_view text, const std::string& file_name, SourceBook& book,
                      std::string& error) {
  // What book held before is dropped. After a failure it holds the parts parsed so far.
  book = SourceBook{};
  SourceParser parser(file_name, book, error);
  return parser.parse(text);
}

// Sorts the words, drops repeats and puts words with the same search key together, as the tree's
// page form needs it. An empty list gives no items.
std::vector<IndexItem> index_items(const SourceTree& tree, const std::vector<KeyedEntry>& words) {
  struct Word {
    // folded is the key the index is searched by, and written is the spelling kept for the members
    // of a group; words with different spellings can share one folded key.
    std::vector<uint8_t> folded, written;
    Position position;
  };
  std::vector<Word> all;
  for (const KeyedEntry& w : words) {
    const std::vector<uint8_t> jis = jis_string(w.word);
    all.push_back(
        Word{index_key(jis, tree.type, tree.style), member_key(jis, tree.type), w.position});
  }
  // Equal folded keys must end up side by side, since both the removal of repeats and the grouping
  // below look at neighbours. Spelling and then position settle the order within a key.
  std::stable_sort(all.begin(), all.end(), [](const Word& a, const Word& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    if (a.written != b.written) return a.written < b.written;
    return a.position < b.position;
  });
  all.erase(std::unique(all.begin(), all.end(),
                        [&tree](const Word& a, const Word& b) {
                          // In the grouped form a repeat must also be spelled alike, because each
                          // spelling of a key becomes a member of its own.
                          return a.folded == b.folded && a.position == b.position &&
                                 (tree.form != PageForm::grouped || a.written == b.written);
                        }),
            all.end());
  std::vector<IndexItem> items;
  for (size_t i = 0; i < all.size();) {
    // i to j is the run of one folded key: for keys X, X, Y the first run is 0 to 2 and the second
    // 2 to 3.
    size_t j = i;
    while (j < all.size() && all[j].folded == all[i].folded) ++j;
    const bool grouped = tree.form == PageForm::grouped || tree.form == PageForm::word_grouped;
    // A lone word needs no group, except in the grouped form when its spelling differs from the
    // key: without a member that spelling would be lost.
    const bool plain =
        !grouped ||
        (j - i == 1 && (tree.form == PageForm::word_grouped || all[i].written == all[i].folded));
    if (plain) {
      for (size_t k = i; k < j; ++k)
        items.emplace_back(IndexKey{all[k].folded, "", all[k].position, std::nullopt});
    } else {
      // The group has the folded key and its members the spellings. In the word-grouped form
      // members have an empty key and carry the position alone.
      IndexGroup g{all[i].folded, std::nullopt, {}};
      for (size_t k = i; k < j; ++k)
        g.members.push_back(
            IndexKey{tree.form == PageForm::grouped ? all[k].written : std::vector<uint8_t>(), "",
                     all[k].position, std::nullopt});
      items.push_back(std::move(g));
    }
    i = j;
  }
  return items;
}

int add_source_to_book(const SourceBook& source, Book& book, std::string& error) {
  // Checked for all media before book is touched, so forgetting load_source_media() leaves book
  // unchanged. Later failures can leave it partly filled.
  for (const SourceMedia& m : source.media) {
    if (!m.loaded) {
      error = std::string("the file of ") + (m.sound ? "sound" : "picture") + " `" + m.name +
              "' was not read";
      return -1;
    }
  }
  try {
    for (const SourceMedia& m : source.media) {
      if (m.sound)
        book.add_sound(m.name, m.bytes);
      else
        book.add_picture(m.name, m.bytes);
    }
    // words[i] belongs to source.trees[i], and handles is filled in the same order, so one place
    // number serves all three.
    std::vector<std::vector<KeyedEntry>> words(source.trees.size());
    std::vector<int> handles;
    auto with_handle = [&handles](IndexTableRow e) {
      // at() throws when the tree has no handle yet, so rows may be translated only after the loop
      // that adds the trees. Rows without a tree pass unchanged.
      if (e.tree >= 0) e.tree = handles.at(static_cast<size_t>(e.tree));
      return e;
    };
    for (const SourceText& t : source.entries) {
      Text text;
      // The file name is empty, so a message here gives the line alone.
      if (compile_text(t, source.ascii_narrow, "", text, error, nullptr, &source.media)) return -1;
      // The index keys need the position where the entry landed, so entries are added before the
      // trees are made.
      const Position at = book.add_entry(t.label, text);
      for (const SourceKey& k : t.keys)
        for (size_t i = 0; i < source.trees.size(); ++i)
          if (source.trees[i].name == k.tree) words[i].push_back(KeyedEntry{at, k.word});
    }
    for (size_t i = 0; i < source.trees.size(); ++i) {
      const SourceTree& st = source.trees[i];
      IndexTree tree;
      tree.type = st.type;
      std::copy(st.style, st.style + 3, tree.style);
      tree.form = st.form;
      tree.key_length = st.key_length;
      tree.tail_length = st.tail_length;
      tree.continuation = st.continuation;
      // All entries have been added by now, so the tree gets its complete list of words.
      tree.items = index_items(st, words[i]);
      handles.push_back(book.add_index(tree));
    }
    for (const auto* part : {&source.menu, &source.copyright}) {
      if (!*part) continue;
      Text text;
      if (compile_text(**part, source.ascii_narrow, "", text, error, nullptr, &source.media))
        return -1;
      // The address of the optional tells which of the two this round handles; one that is not set
      // was skipped above.
      if (part == &source.menu)
        book.set_menu(text);
      else
        book.set_copyright(text);
    }
    // A copy, because the tree numbers are replaced in place and source must stay as it is.
    for (auto groups : source.multi_indexes) {
      for (MultiIndexGroupRows& g : groups)
        for (IndexTableRow& e : g.entries) e = with_handle(e);
      book.add_multi_index(groups);
    }
    for (const IndexTableRow& index_entry : source.extra_index)
      book.add_index_entry(with_handle(index_entry));
    if (source.entry_count) book.set_entry_count(*source.entry_count);
  } catch (const BookError& e) {
    error = e.what();
    return -1;
  }
  return 0;
}

namespace {

uint32_t le32(const uint8_t* p) {
  // The top byte is cast before the shift: as an int, a value of 80h or more would be shifted into
  // the sign bit.
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The format word of a WAVE file, from its "fmt " chunk: 1 in the top digit
// for stereo, 1 in the second lowest for 8 bits a sample, and in the lowest
// 0 for 44,100 samples a second, 1 for 22,050, 2 for other rates. "" or
// what is wrong with the file.
std::string wave_format(const std::vector<uint8_t>& bytes, uint16_t& format) {
  // Chunks begin at 12, after RIFF, the length and WAVE, which the caller has checked. The
  // condition leaves room for a chunk's 8-byte header, so left below cannot wrap around.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t n = le32(bytes.data() + at + 4);
    const size_t left = bytes.size() - at - 8;
    if (std::equal(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4,
                   "fmt ")) {
      // The last field read lies in bytes 14 and 15 of the chunk, so 16 bytes must be there.
      if (n < 16 || n > left) return "a WAVE file whose fmt chunk is cut short";
      const uint8_t* f = bytes.data() + at + 8;
      const unsigned channels = f[2] | f[3] << 8;
      const uint32_t rate = le32(f + 4);
      const unsigned bits = f[14] | f[15] << 8;
      // Stereo at 22,050 samples and 16 bits gives 1001h; mono at 44,100 samples and 8 bits gives
      // 0010h.
      format = static_cast<uint16_t>((channels == 2 ? 0x1000 : 0) | (bits == 16 ? 0 : 0x10) |
                                     (rate == 44100   ? 0
                                      : rate == 22050 ? 1
                                                      : 2));
      return "";
    }
    // A chunk that reaches or passes the end of the file has none after it; stopping here also
    // keeps a wrong length from moving at out of range.
    if (n >= left) break;
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + n + (n & 1);
  }
  return "a WAVE file without a fmt chunk";
}

}  // namespace

int load_source_media(SourceBook& book, const std::string& source_path, std::string& error) {
  const size_t slash = source_path.rfind('/');
  // The slash is kept, so the folder of "a/b.txt" is "a/" and a name can be appended as it is. A
  // source without a slash gives the empty text, the current directory.
  const std::string folder = slash == std::string::npos ? "" : source_path.substr(0, slash + 1);
  for (SourceMedia& m : book.media) {
    // Files are named relative to the source's folder, not to where the program runs; a path that
    // begins with a slash is taken as it is.
    const std::string path = !m.file.empty() && m.file[0] == '/' ? m.file : folder + m.file;
    auto fail = [&](const std::string& message) {
      error = where(source_path, m.line) + path + ": " + message;
      return -1;
    };
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return fail("cannot be read");
    // True when the bytes from `at' on begin with magic.
    auto holds = [&bytes](size_t at, std::string_view magic) {
      // The start is compared with the size first, so the subtraction after it cannot wrap around
      // in a short file.
      return at <= bytes.size() && bytes.size() - at >= magic.size() &&
             std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<long>(at),
                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    };
    auto starts = [&holds](std::string_view magic) { return holds(0, magic); };
    if (!m.sound) {
      // The kind of file is told by its first bytes, and its name's ending plays no part. The
      // format set here replaces the one the parser put in.
      if (starts("BM"))
        m.format = 0x0009;
      else if (starts("\xFF\xD8"))
        m.format = 0x1209;
      else
        return fail("neither a BMP nor a JPEG file");
      m.bytes = std::move(bytes);
    } else if (starts(std::string_view("MThd\0\0\0\x06", 8))) {
      // The MIDI magic tested above contains zero bytes, so its length of 8 is given explicitly; a
      // plain C string would end after MThd.
      m.type = 2;
      m.format = 0;
      m.bytes = std::move(bytes);
    } else if (starts("RIFF") && holds(8, "WAVE")) {
      const std::string problem = wave_format(bytes, m.format);
      if (!problem.empty()) return fail(problem);
      m.type = 1;
      // The 12 bytes of the RIFF header are left out, so the stored sound begins with its first
      // chunk. The WAVE test has shown that they are there.
      m.bytes.assign(bytes.begin() + 12, bytes.end());
    } else {
      return fail("neither a WAVE nor a MIDI file");
    }
    // Set once everything about the file is known; add_source_to_book() refuses media without it.
    // After a failure the media before this one stay loaded.
    m.loaded = true;
  }
  return 0;
}

// out is assigned only when the build succeeds, so a failure leaves it as it was.
int make_book(const SourceBook& source, std::vector<uint8_t>& out, std::string& error) {
  Book book;
  if (add_source_to_book(source, book, error)) return -1;
  try {
    out = book.build();
  } catch (const BookError& e) {
    error = e.what();
    return -1;
  }
  return 0;
}

// The order follows what the parser demands: @ascii first, then the trees, since @key and index
// rows may name only trees above them. Media can come last because texts are checked after the
// whole source is read.
std::string write_book_source(const SourceBook& book) {
  std::string out;
  if (book.ascii_narrow) out += "@ascii narrow\n\n";
  auto write_text = [&out](const std::string& head, const SourceText& t) {
    out += head + "\n";
    // Blank lines from here on would be taken for the end of the record.
    size_t trailing = t.lines.size();
    // The same test as in SourceParser::close_text(), so the lines marked here are exactly those
    // that reading back would drop.
    while (trailing > 0 && t.lines[trailing - 1].markup.empty() && !t.lines[trailing - 1].heading &&
           t.lines[trailing - 1].line_break)
      --trailing;
    for (size_t i = 0; i < t.lines.size(); ++i) {
      const SourceLine& l = t.lines[i];
      std::string s = l.markup;
      if (l.heading) {
        // Spaces after @heading would be trimmed, and an empty heading with a joining backslash
        // would make the backslash part of the directive's name; {} prevents both.
        if ((!s.empty() && is_space(s[0])) || (s.empty() && !l.line_break)) s = "{}" + s;
        s = s.empty() ? "@heading" : "@heading " + s;
      } else if ((!s.empty() && (s[0] == '#' || s[0] == '@')) || (s.empty() && i >= trailing)) {
        // {} keeps the line from being read as a comment or directive, or as blank at the record's
        // end, and compiles to nothing.
        s = "{}" + s;
      }
      if (!l.line_break)
        s += "\\";
      else if (!s.empty() && (is_space(s.back()) || s.back() == '\\'))
        s += "{}";
      out += s + "\n";
    }
    // This blank line is only for the reader; the parser removes it when it closes the record.
    out += "\n";
  };
  for (const SourceTree& t : book.trees) {
    char b[64];
    std::snprintf(b, sizeof b, " %02X %02X %02X %02X ", t.type, t.style[0], t.style[1], t.style[2]);
    out += "@tree " + t.name + b + form_name(t.form);
    // A length of 0 stands for none given and is left out, since "fixed:0" would be refused on
    // reading.
    if (t.form == PageForm::fixed && t.key_length) out += ":" + std::to_string(t.key_length);
    if (t.tail_length) out += " tail:" + std::to_string(t.tail_length);
    if (t.continuation) out += " continuation";
    out += "\n";
  }
  if (!book.trees.empty()) out += "\n";
  for (const SourceText& e : book.entries) {
    std::string head = e.label.empty() ? "@entry" : "@entry " + e.label;
    // One line for each key, even where the source had several words or trees on one; reading it
    // gives the same keys in the same order.
    for (const SourceKey& k : e.keys) head += "\n@key " + k.tree + " " + k.word;
    write_text(head, e);
  }
  if (book.menu) write_text("@menu", *book.menu);
  if (book.copyright) write_text("@copyright", *book.copyright);
  for (const auto& groups : book.multi_indexes) {
    out += "@multi\n";
    for (const MultiIndexGroupRows& g : groups) {
      out += "@group " + g.name_utf8 + "\n";
      // Rows name their tree instead of giving its number, so the text stays valid when it is read
      // into a new list of trees.
      for (const IndexTableRow& s : g.entries) out += index_line(s, book.trees);
    }
    out += "\n";
  }
  if (!book.extra_index.empty()) {
    out += "@index\n";
    for (const IndexTableRow& s : book.extra_index) out += index_line(s, book.trees);
    out += "\n";
  }
  if (book.entry_count) out += "@entry-count " + std::to_string(*book.entry_count) + "\n";
  for (const SourceMedia& m : book.media)
    out += (m.sound ? "@sound " : "@picture ") + m.name + " " + m.file + "\n";
  return out;
}

}  // namespace authoring
