#include "authoring/edrdg_book.h"

#include "authoring/edict_book.h"

namespace authoring {

namespace {

const char* const kLicence[] = {
    "Licence: the EDRDG General Dictionary Licence, Creative Commons Attribution-",
    "ShareAlike (CC BY-SA 4.0; the statement in the Debian package names 3.0):",
    "https://www.edrdg.org/edrdg/licence.html",
};

}  // namespace

void put_eucjp_text(Text& text, std::string_view s, size_t& substituted) {
  while (!s.empty()) {
    const bool ascii = static_cast<uint8_t>(s[0]) < 0x80;
    // At least 1 after the loop, since s[0] matches its own class, so the outer loop ends. Both
    // bytes of a two-byte EUC-JP character have the high bit set, so no run cuts one in half.
    size_t n = 0;
    while (n < s.size() && (static_cast<uint8_t>(s[n]) < 0x80) == ascii) ++n;
    if (ascii) text.narrow(true);
    text.bytes(eucjp_to_jis(s.substr(0, n), &substituted));
    if (ascii) text.narrow(false);
    s.remove_prefix(n);
  }
}

Text EdrdgMenu::text() const {
  Text t;
  t.narrow_ascii(title).line_break().line_break();
  for (const std::string& line : about) t.narrow_ascii(line).line_break();
  for (size_t i = 0; i < source.size(); ++i)
    t.narrow_ascii((i == 0 ? "Data: " : "") + source[i]).line_break();
  for (const char* line : kLicence) t.narrow_ascii(line).line_break();
  t.line_break();
  for (size_t i = 0; i < searching.size(); ++i)
    t.narrow_ascii((i == 0 ? "How to search: " : "") + searching[i]).line_break();
  if (!samples.empty()) {
    t.line_break().narrow_ascii("Examples:").line_break();
    for (const auto& [label, at] : samples) {
      t.chars("　");
      // The label is JIS already and goes in as raw bytes; its target is given only when the
      // reference closes.
      t.begin_reference().bytes(label).end_reference(at).line_break();
    }
  }
  return t;
}

Text edrdg_copyright(std::string_view header, const char* written_from, size_t& substituted) {
  Text t;
  bool any = false;
  while (!header.empty()) {
    const size_t slash = header.find('/');
    std::string_view field = header.substr(0, slash);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    // Fields empty after trimming leave no line: "A/ /B/" gives two lines, A and B.
    if (!field.empty()) {
      put_eucjp_text(t, field, substituted);
      t.line_break();
      any = true;
    }
    // Without a further slash the whole rest was the field, so dropping it all ends the loop.
    header.remove_prefix(slash == std::string_view::npos ? header.size() : slash + 1);
  }
  if (any) t.line_break();
  for (const char* line : kLicence) t.narrow_ascii(line).line_break();
  t.line_break()
      .narrow_ascii(std::string("This book was written from ") + written_from + " by dicbook.")
      .line_break();
  return t;
}

}  // namespace authoring
