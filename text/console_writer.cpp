// The console writer and the line ends.
#include "text/console_writer.h"

#include "codec/text_scan.h"
#include "platform/console.h"
#include "text/display.h"

namespace dic {

// With the text setting on, console bytes go where standard output goes
// (DOS direct console output); otherwise to the screen (video BIOS teletype).
void put_console_byte(Display& display, unsigned char c) {
  if (display.options.text != 0) {
    platform::dos_direct_output(c);
  } else {
    platform::bios_teletype(c);
  }
}

void put_console_run(Display& display, std::string_view bytes) {
  if (display.options.text != 0) {
    platform::dos_direct_output_run(bytes);
  } else {
    platform::bios_teletype_run(bytes);
  }
}

void put_cr(Display& display) { put_console_byte(display, '\r'); }
void put_lf(Display& display) { put_console_byte(display, '\n'); }

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReferenceColour = "\x1b[36m";  // cyan
constexpr std::string_view kCommonColour = "\x1b[32m";     // green
constexpr std::string_view kDefaultColour = "\x1b[39m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr int kCircledOne = 0x8740;     // (1), Shift-JIS
constexpr int kCircledTwenty = 0x8753;  // (20)
constexpr int kDiamond = 0x819E;
constexpr unsigned char kEscape = 0x1B;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The length of the reference or commonness mark at p, 0 for none; sets
// colour to the mark's.
size_t mark_at(const unsigned char* p, std::string_view& colour) {
  if (p[0] == '(' && p[1] == 'P' && p[2] == ')') {
    colour = kCommonColour;
    return 3;
  }
  if (p[0] == '(' && is_digit(p[1]) && is_digit(p[2]) && p[3] == ')') {
    const int n = (p[1] - '0') * 10 + (p[2] - '0');
    if (n < 21 || n > 50) return 0;
    colour = kReferenceColour;
    return 4;
  }
  if (codec::is_sjis_lead(p[0]) && p[1] != 0) {
    const int unit = p[0] << 8 | p[1];
    if ((unit >= kCircledOne && unit <= kCircledTwenty) || unit == kDiamond) {
      colour = kReferenceColour;
      return 2;
    }
  }
  return 0;
}

}  // namespace

std::string styled_line(const char* line, bool heading) {
  std::string out;
  bool styled = false;
  if (heading) {
    out += kBold;
    styled = true;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  while (*p != 0) {
    if (*p == 0x0A) {
      if (styled) out += kReset;
      styled = false;
      out.push_back('\n');
      ++p;
      continue;
    }
    std::string_view colour;
    if (const size_t length = mark_at(p, colour); length > 0) {
      out += colour;
      out.append(reinterpret_cast<const char*>(p), length);
      out += kDefaultColour;
      styled = true;
      p += length;
      continue;
    }
    // The book's own escape bytes show as the console shows any control
    // byte, so that every escape of a styled line is one of ours.
    if (*p == kEscape) {
      out.push_back(platform::kStandIn);
      ++p;
      continue;
    }
    // A two-byte unit is passed whole, so that its second byte is never
    // read as the start of a mark. A lead byte without its trail byte
    // shows as the console shows it: the escape of a mark after it must not
    // become the lead byte's pair.
    if (codec::is_sjis_lead(*p)) {
      if (codec::is_sjis_trail(p[1])) {
        out.append(reinterpret_cast<const char*>(p), 2);
        p += 2;
      } else {
        out.push_back(platform::kStandIn);
        ++p;
      }
      continue;
    }
    out.push_back(static_cast<char>(*p));
    ++p;
  }
  if (styled) out += kReset;
  return out;
}

// The line goes to the console as one run (a longer one in pieces).
void console_write_line(Display& display, const char* line, bool line_feed_first, bool heading) {
  if (display.console_writer.skip_flag) return;
  std::string styled;
  if (display.options.styled) {
    styled = styled_line(line, heading);
    line = styled.c_str();
  }
  char run[256];
  size_t n = 0;
  if (line_feed_first) run[n++] = '\n';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0; ++p) {
    unsigned char c = *p;
    // A styled line's escape sequence passes the console's guard of the
    // text: it goes out as it stands, after the text before it.
    if (c == kEscape && display.options.styled) {
      put_console_run(display, std::string_view(run, n));
      n = 0;
      const unsigned char* end = p;
      while (end[1] != 0 && *end != 'm') ++end;
      platform::flush_gathered_console_output();
      platform::out_write_bytes(
          std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p + 1)));
      p = end;
      continue;
    }
    if (c < 0x08) continue;
    if (c == 0x0A) c = 0x0D;
    run[n++] = static_cast<char>(c);
    if (n == sizeof run) {
      put_console_run(display, std::string_view(run, n));
      n = 0;
    }
  }
  put_console_run(display, std::string_view(run, n));
}

}  // namespace dic
