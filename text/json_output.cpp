// The JSON lines of --json.
#include "text/json_output.h"

#include <cstdio>
#include <vector>

#include "book/char_codes.h"
#include "book/registry.h"
#include "codec/mono_bitmap.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/write_failure.h"
#include "search/index_search.h"
#include "text/body_text.h"
#include "text/display.h"
#include "text/entry_display.h"
#include "text/media_data.h"

namespace dic {

namespace {

using Piece = TextPiece;
using Line = TextLine;

// An empty line gives "", a line of one text piece a bare string, and anything else an array. Text
// 'a', gaiji A121, text 'b' gives ["a",{"gaiji":"A121"},"b"], and a lone gaiji is still an array.
std::string json_line(const Line& line) {
  const bool plain = line.size() == 1 && line[0].gaiji < 0;
  if (line.empty()) return "\"\"";
  if (plain) return json_string(line[0].text);
  std::string out = "[";
  for (size_t i = 0; i < line.size(); ++i) {
    if (i > 0) out += ',';
    if (line[i].gaiji >= 0) {
      // The longest object, with eight hex digits and the half flag, takes 32 characters and the
      // terminator, so it fits.
      char code[48];
      std::snprintf(code, sizeof code, "{\"gaiji\":\"%04X\"%s}", line[i].gaiji,
                    line[i].half ? ",\"half\":true" : "");
      out += code;
    } else {
      out += json_string(line[i].text);
    }
  }
  return out + "]";
}

}  // namespace

// Pulls decoded units one by one and gathers them into pieces and lines. The decoder is left
// holding this entry's references and media, so a caller must read those before it decodes another
// entry.
std::vector<TextLine> entry_text_lines(Display& display, const Hit& hit) {
  std::vector<Line> lines;
  reset_text_pending(display);
  clear_references(display);
  // An entry whose text cannot be opened gives no lines. Its hit is still written, with an empty
  // heading and an empty text array.
  if (begin_entry_text(display, hit.block, hit.offset) != 0) return lines;
  Line line;
  // Text goes on in the last piece unless that piece is a gaiji, so two text pieces never stand
  // side by side. A line without gaiji is therefore a single piece, which json_line writes as a
  // plain string.
  auto add_text = [&line](const char* bytes, size_t n) {
    if (line.empty() || line.back().gaiji >= 0) line.push_back(Piece());
    line.back().text.append(bytes, n);
  };
  for (;;) {
    const int unit = next_text_char(display);
    if (unit == kEndOfText) break;
    if (unit == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else if (unit == kGaijiUnit) {
      // The unit only signals a gaiji. Its code and width are taken from the decoder at once,
      // before the next call can change them.
      line.push_back(
          Piece{std::string(), display.text_decoder.gaiji_code, display.text_decoder.gaiji_half});
    } else if (unit >= 0x100) {
      // A two-byte character comes as one number with its first byte on top: 0x8ABF is appended as
      // 0x8A, 0xBF.
      const char pair[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      add_text(pair, 2);
    } else if (unit > 0) {
      const char byte = static_cast<char>(unit);
      add_text(&byte, 1);
    }
  }
  // Text that ends without a newline still counts as a line. Empty lines are then dropped from the
  // end only, so blank lines inside the entry stay.
  if (!line.empty()) lines.push_back(std::move(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

namespace {

// The fields every line begins with: the dictionary and the keyword.
std::string common_fields(Display& display, const char* keyword) {
  // The object is left open here: the caller adds its own fields and the closing brace.
  std::string out = "{\"dictionary\":" + std::to_string(current_dictionary_number(display));
  out += ",\"title\":";
  out +=
      json_string(display.registry.current != nullptr && display.registry.current->title != nullptr
                      ? display.registry.current->title
                      : "");
  out += ",\"keyword\":" + json_string(keyword);
  return out;
}

// The counts of a line of several keywords, in the order searched: each
// keyword's own matches, and after the first the hits it was intersected
// with and those it kept.
std::string keyword_counts(const SearchResult& result) {
  std::string out = ",\"keywords\":[";
  for (size_t k = 0; k < result.keywords.size(); ++k) {
    const KeywordCount& c = result.keywords[k];
    char sjis[kKeyBufferSize + 2];
    jis_to_sjis_string(sjis, c.keyword, kJisStringMax);
    if (k > 0) out += ',';
    out += "{\"keyword\":" + json_string(sjis) + ",\"found\":" + std::to_string(c.found);
    if (k > 0) out += ",\"of\":" + std::to_string(c.before) + ",\"kept\":" + std::to_string(c.kept);
    out += '}';
  }
  return out + "]";
}

}  // namespace

// Conversion has to come before escaping. The second byte of a Shift-JIS character can be 0x5C, as
// in 0x95 0x5C, and would be escaped as a backslash if the order were reversed.
std::string json_string(std::string_view sjis) { return json_quote(platform::sjis_to_utf8(sjis)); }

std::string json_quote(std::string_view utf8) {
  std::string out = "\"";
  // Read as unsigned, the bytes of multibyte UTF-8 characters are 0x80 or more. As negative chars
  // they would pass the test for control bytes below 0x20.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// The pictures and sounds of the entry just decoded, as
// ,"pictures":[{...}] and ,"sounds":[{...}], each only when there is one.
std::string media_fields(Display& display) {
  const MediaList media = display.text_decoder.media;
  std::string pictures, sounds;
  int16_t count = media.count;
  if (count < 0) count = 0;
  if (count > kMediaSlots) count = kMediaSlots;
  // Each kind has its own numbering from 1: a picture, a sound and a picture get 1, 1 and 2.
  // page_media counts the same way within a kind.
  int picture = 0, sound = 0;
  for (int16_t k = 0; k < count; ++k) {
    const MediaItem& item = media.items[k];
    const std::string where = ",\"block\":" + std::to_string(item.start.block) +
                              ",\"offset\":" + std::to_string(item.start.offset);
    if (item.kind == MediaKind::kPicture) {
      const char* format = item.format == 0x0009              ? "bmp"
                           : item.format == 0x1209            ? "jpeg"
                           : item.format == kFormatMonochrome ? "monochrome"
                                                              : "other";
      if (picture > 0) pictures += ',';
      pictures += "{\"number\":" + std::to_string(++picture) + ",\"kind\":\"picture\"" +
                  ",\"format\":\"" + format + "\"" + where;
      long size = 0;
      // The size of a monochrome picture follows from its width and height, so nothing is read
      // from the book for it. The other formats have their length in a header at the start
      // position.
      if (item.format == kFormatMonochrome) {
        pictures += ",\"width\":" + std::to_string(item.width) +
                    ",\"height\":" + std::to_string(item.height);
        const long long bytes = codec::mono_bitmap_bytes(item.width, item.height);
        if (bytes > 0) pictures += ",\"size\":" + std::to_string(bytes);
      } else if (picture_length(display, item, size).empty()) {
        pictures += ",\"size\":" + std::to_string(size);
      }
      pictures += "}";
    } else {
      const char* format = item.sound_type == 1 ? "wave" : item.sound_type == 2 ? "midi" : "other";
      if (sound > 0) sounds += ',';
      sounds += "{\"number\":" + std::to_string(++sound) + ",\"kind\":\"sound\"" +
                ",\"format\":\"" + format + "\"" + where;
      // The end is the sound's last byte.
      const long long size = (static_cast<long long>(item.end.block) - item.start.block) * 2048 +
                             item.end.offset - item.start.offset + 1;
      // From block 5 offset 2000 to block 6 offset 99 is 2048 + 99 - 2000 + 1 = 148 bytes. An end
      // before the start gives no positive size, and the field is left out.
      if (size > 0) sounds += ",\"size\":" + std::to_string(size);
      sounds += "}";
    }
  }
  // An entry without them keeps the fields it always had.
  std::string out;
  if (picture > 0) out += ",\"pictures\":[" + pictures + "]";
  if (sound > 0) out += ",\"sounds\":[" + sounds + "]";
  return out;
}

// The lines of the hits and the keyword's line.
void write_json_result(Display& display, const char* keyword, const SearchResult& result,
                       unsigned reads_failed_before) {
  int n = result.count;
  if (n < 0) n = 0;
  if (n > kMaxHits) n = kMaxHits;
  const std::string common = common_fields(display, keyword);
  // Both pointers outlive a turn of the loop: a section's word holds from its start hit on, until
  // a later section of the same source replaces it.
  const HitSection* form = nullptr;
  const HitSection* romaji = nullptr;
  for (int h = 0; h < n; ++h) {
    const Hit hit = result.hits[h];
    for (const HitSection& s : result.sections)
      if (s.start == h) (s.source == HitSource::romaji ? romaji : form) = &s;
    // This must run before the references and media below are read, as decoding the entry is what
    // fills them.
    const std::vector<Line> lines = entry_text_lines(display, hit);
    std::string out = common;
    out += ",\"heading\":" + (lines.empty() ? std::string("\"\"") : json_line(lines[0]));
    out += ",\"text\":[";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += ',';
      out += json_line(lines[i]);
    }
    out += "],\"references\":[";
    int16_t count = display.text_decoder.references.count;
    if (count > kReferenceSlots) count = kReferenceSlots;
    for (int16_t k = 0; k < count; ++k) {
      const TextPosition& to = display.text_decoder.references.slots[k];
      if (k > 0) out += ',';
      out += "{\"number\":" + std::to_string(k + 1) + ",\"block\":" + std::to_string(to.block) +
             ",\"offset\":" + std::to_string(to.offset) + "}";
    }
    out += ']';
    out += media_fields(display);
    for (const HitSection* section : {romaji, form}) {
      if (!section) continue;
      char word[kKeyBufferSize * 2];
      jis_to_sjis_string(word, section->word, kJisStringMax);
      out += section == romaji ? ",\"romaji\":" : ",\"dictionary_form\":";
      out += json_string(word);
    }
    out += ",\"block\":" + std::to_string(hit.block) + ",\"offset\":" + std::to_string(hit.offset) +
           "}\n";
    platform::out_write_bytes(out);
  }
  std::string out = common + ",\"hits\":" + std::to_string(n);
  if (result.total > 0) out += ",\"total\":" + std::to_string(result.total);
  if (n > 0 && result.ambiguous) out += ",\"ambiguous\":true";
  // The failure count is compared after all the entries have been decoded, so a failed read of an
  // entry's text shows here as well as one in the index.
  if (platform::read_failures() != reads_failed_before) out += ",\"read_error\":true";
  if (!result.keywords.empty()) out += keyword_counts(result);
  if (!result.suggestions.empty()) {
    out += ",\"suggestions\":[";
    const std::vector<std::string> words = suggestion_words(result);
    for (size_t k = 0; k < words.size(); ++k) out += (k > 0 ? "," : "") + json_string(words[k]);
    out += "]";
  }
  out += "}\n";
  platform::out_write_bytes(out);
  // Hits that are only the nearest entries do not count as found. The flag is only ever set here,
  // so a later keyword without hits does not undo it.
  if (n > 0 && !result.ambiguous) display.json_output.found = true;
}

}  // namespace

void json_search(Display& display, const char* keyword) {
  // Taken before the search, so that failed reads of the index are counted too.
  const unsigned reads_failed_before = platform::read_failures();
  const SearchResult result = search_line(display.searcher, keyword);
  write_json_result(display, keyword, result, reads_failed_before);
}

void json_report(Display& display, const char* keyword, const SearchResult& result) {
  write_json_result(display, keyword, result, platform::read_failures());
}

}  // namespace dic
