// The JSON lines of --json.
#include "text/json_output.h"

#include <cstdio>
#include <vector>

#include "book/registry.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/write_failure.h"
#include "search/index_search.h"
#include "text/body_text.h"
#include "text/display.h"
#include "text/entry_display.h"

namespace dic {

namespace {

// A piece of a text line: Shift-JIS text, or an unmapped gaiji.
struct Piece {
  std::string text;
  int gaiji = -1;  // the code, or -1 for text
  bool half = false;
};
using Line = std::vector<Piece>;

std::string json_line(const Line& line) {
  const bool plain = line.size() == 1 && line[0].gaiji < 0;
  if (line.empty()) return "\"\"";
  if (plain) return json_string(line[0].text);
  std::string out = "[";
  for (size_t i = 0; i < line.size(); ++i) {
    if (i > 0) out += ',';
    if (line[i].gaiji >= 0) {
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

// The lines of the text at a position, as the display decodes them; trailing
// empty lines left out.
std::vector<Line> entry_lines(Display& display, const Hit& hit) {
  std::vector<Line> lines;
  reset_text_pending(display);
  clear_references(display);
  if (begin_entry_text(display, hit.block, hit.offset) != 0) return lines;
  Line line;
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
      line.push_back(
          Piece{std::string(), display.text_decoder.gaiji_code, display.text_decoder.gaiji_half});
    } else if (unit >= 0x100) {
      const char pair[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      add_text(pair, 2);
    } else if (unit > 0) {
      const char byte = static_cast<char>(unit);
      add_text(&byte, 1);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The fields every line begins with: the dictionary and the keyword.
std::string common_fields(Display& display, const char* keyword) {
  std::string out = "{\"dictionary\":" + std::to_string(current_dictionary_number(display));
  out += ",\"title\":";
  out +=
      json_string(display.registry.current != nullptr && display.registry.current->title != nullptr
                      ? display.registry.current->title
                      : "");
  out += ",\"keyword\":" + json_string(keyword);
  return out;
}

}  // namespace

std::string json_string(std::string_view sjis) {
  const std::string utf8 = platform::sjis_to_utf8(sjis);
  std::string out = "\"";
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

// The lines of the hits and the keyword's line.
void write_json_result(Display& display, const char* keyword, const SearchResult& result,
                       unsigned reads_failed_before) {
  write_count_lines(result);
  int n = result.count;
  if (n < 0) n = 0;
  if (n > kMaxHits) n = kMaxHits;
  const std::string common = common_fields(display, keyword);
  for (int h = 0; h < n; ++h) {
    const Hit hit = result.hits[h];
    const std::vector<Line> lines = entry_lines(display, hit);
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
    out += "],\"block\":" + std::to_string(hit.block) +
           ",\"offset\":" + std::to_string(hit.offset) + "}\n";
    platform::out_write_bytes(out);
  }
  std::string out = common + ",\"hits\":" + std::to_string(n);
  if (n > 0 && result.ambiguous) out += ",\"ambiguous\":true";
  if (platform::read_failures() != reads_failed_before) out += ",\"read_error\":true";
  out += "}\n";
  platform::out_write_bytes(out);
  if (n > 0 && !result.ambiguous) display.json_output.found = true;
}

}  // namespace

void json_search(Display& display, const char* keyword) {
  const unsigned reads_failed_before = platform::read_failures();
  const SearchResult result = search_line(display.searcher, keyword);
  write_json_result(display, keyword, result, reads_failed_before);
}

void json_report(Display& display, const char* keyword, const SearchResult& result) {
  write_json_result(display, keyword, result, platform::read_failures());
}

}  // namespace dic
