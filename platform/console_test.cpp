#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/process.h"
#include "platform/write_failure.h"
#include "testing/scripted_terminal.h"
#include "tests/redirect.h"

namespace platform {
namespace {

void use_charset(const char* name) {
  env_set("DICCHARSET", name);
  charset_reset();
}

using testing_support::Redirect;

TEST(ConsoleCapture, StandardOutputIsWrittenOutIn512ByteBuffers) {
  CapturedOutput captured;
  begin_capture(&captured);
  out_write(std::string(511, 'a'));
  EXPECT_EQ(captured.out, "");
  out_write("b");
  EXPECT_EQ(captured.out, std::string(511, 'a') + "b");
  out_printf("%d-%s", 42, "x");
  out_write(std::string(1000, 'c'));  // fills one buffer of 512 and leaves 492
  EXPECT_EQ(captured.out.size(), 1024u);
  console_flush_all();
  EXPECT_EQ(captured.out, std::string(511, 'a') + "b42-x" + std::string(1000, 'c'));
  end_capture();
}

TEST(ConsoleCapture, DirectOutputAndMessagesPassTheBuffer) {
  CapturedOutput captured;
  begin_capture(&captured);
  out_write("buffered ");
  dos_direct_output('d');
  err_printf("%s: message\n", "dic");
  bios_teletype('t');
  bios_teletype('\r');
  bios_set_cursor_shape(0x2000);  // terminal control is not Shift-JIS output
  EXPECT_EQ(captured.out, "d");
  EXPECT_EQ(captured.err, "dic: message\n");
  EXPECT_EQ(captured.console, "t\r");
  out_flush();
  EXPECT_EQ(captured.out, "dbuffered ");
  end_capture();
}

TEST(ConsoleConversion, BufferEdgeSplitsAPair) {
  use_charset("UTF-8");
  Redirect redirect(1);
  out_write(std::string(511, 'a') + "\x82\xA0" + "z");  // あ straddles the edge
  out_flush();
  EXPECT_EQ(redirect.take(), std::string(511, 'a') + "あz");
}

// Console bytes for a file or a pipe are gathered and written in large
// pieces, not one write a byte; standard error, written at once, still
// comes after the console bytes before it when both go to the same file.
TEST(ConsoleConversion, GatheredBytesKeepTheirPlaceBesideStandardError) {
  use_charset("UTF-8");
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(p[1], 1);
  ::dup2(p[1], 2);
  ::close(p[1]);
  for (char c : std::string("abc")) dos_direct_output(static_cast<unsigned char>(c));
  out_write("d");
  out_flush();
  err_write("E");
  dos_direct_output('f');
  dos_direct_output('g');
  err_write("H");
  out_write("i");
  console_flush_all();
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(p[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  ::close(p[0]);
  EXPECT_EQ(got, "abcdEfgHi");
}

TEST(ConsoleConversion, DirectOutputByteByByteKeepsOrder) {
  use_charset("EUC-JP");
  Redirect redirect(1);
  for (unsigned char c : std::string("\x8A\xBF"
                                     "a\x83\x41\r\n"))
    dos_direct_output(c);
  out_write("\x82\xA0");
  out_flush();
  dos_direct_output('!');
  EXPECT_EQ(redirect.take(),
            "\xB4\xC1"
            "a\xA5\xA2\r\n\xA4\xA2!");
}

// Console bytes for a file or a pipe, with Linux line ends on (as dic has
// them): a carriage return right before a line feed (also one written later,
// by any stream of standard output) is left out; every other carriage return
// stays, one at the end when the program ends. Without them (the font tools,
// the tests above) the bytes stay as they are.
TEST(ConsoleConversion, FilesGetLinuxLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> writes;  // d: direct, t: teletype, o: out
    std::string file;
  };
  const Case cases[] = {
      {"CR LF", {{'d', "ab\r\ncd"}}, "ab\ncd"},
      {"CR then LF a byte later", {{'d', "ab\r"}, {'d', "\n"}, {'d', "x"}}, "ab\nx"},
      {"CR then text", {{'d', "ab\r"}, {'d', "x"}}, "ab\rx"},
      {"CR alone at the end", {{'d', "ab\r"}}, "ab\r"},
      {"CR CR LF", {{'d', "\r\r\n"}}, "\r\n"},
      {"teletype without a terminal", {{'t', "a\r"}, {'t', "\n"}}, "a\n"},
      {"a message's own CR LF stays", {{'o', "m\r\n"}}, "m\r\n"},
      {"the console's CR before a message's LF", {{'d', "a\r"}, {'o', "\nb"}}, "a\nb"},
      {"the console's CR before a message", {{'d', "a\r"}, {'o', "b"}}, "a\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(out_pipe[0]);
      ::setsid();  // no terminal: the teletype writes to standard output
      ::dup2(out_pipe[1], 1);
      use_charset("UTF-8");
      console_use_linux_line_ends(true);
      for (const auto& [stream, bytes] : c.writes) {
        for (char b : bytes) {
          const unsigned char u = static_cast<unsigned char>(b);
          if (stream == 'd') dos_direct_output(u);
          if (stream == 't') bios_teletype(u);
          if (stream == 'o') out_write(std::string_view(&b, 1));
        }
        out_flush();
      }
      dos_exit(0);
    }
    ::close(out_pipe[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out_pipe[0]);
    EXPECT_EQ(out, c.file);
  }
}

// A run through dos_direct_output_run() or bios_teletype_run() gives the bytes
// that its bytes give written one at a time, in every charset and with Linux
// line ends on and off: characters split across runs, lone lead bytes,
// guarded bytes, carriage returns held back, and a run longer than what the
// console gathers.
TEST(ConsoleConversion, ARunGivesTheBytesOfItsBytesOneAtATime) {
  const std::string big = std::string(6000, '\x82') + "\xA0\r\n";  // 〓 lone leads, then あ
  const std::vector<std::string> texts = {
      "ab\r\ncd",         "\x82\xA0\x82\xA2\r\n", "\x82\n", "x\x8A", "\xBF\x01\x7F\x80",
      "\xA0\xFD\xB1\xDE", "\xEB\x40\r",           "\ny\r",  "z",     big,
      "\x87\x40\r\n",
  };
  // Writes every text through one stream in a child without a terminal and
  // returns what reached standard output. way: 1 a byte at a time, 0 each
  // text as one run, 3 in runs of three bytes.
  const auto output = [&](const char* charset, bool linux_ends, bool teletype, size_t way) {
    int out_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out_pipe[0]);
      ::setsid();  // no terminal: the teletype writes to standard output
      ::dup2(out_pipe[1], 1);
      use_charset(charset);
      console_use_linux_line_ends(linux_ends);
      for (const std::string& text : texts) {
        const size_t step = way == 0 ? text.size() : way;
        for (size_t at = 0; at < text.size(); at += step) {
          const std::string_view run = std::string_view(text).substr(at, step);
          if (way == 1) {
            teletype ? bios_teletype(static_cast<unsigned char>(run[0]))
                     : dos_direct_output(static_cast<unsigned char>(run[0]));
          } else {
            teletype ? bios_teletype_run(run) : dos_direct_output_run(run);
          }
        }
      }
      dos_exit(0);
    }
    ::close(out_pipe[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    ::waitpid(pid, nullptr, 0);
    ::close(out_pipe[0]);
    return out;
  };
  for (const char* charset : {"UTF-8", "EUC-JP", "CP932"}) {
    for (bool linux_ends : {false, true}) {
      for (bool teletype : {false, true}) {
        SCOPED_TRACE(std::string(charset) + (linux_ends ? " linux" : " dos") +
                     (teletype ? " teletype" : " direct"));
        const std::string bytes = output(charset, linux_ends, teletype, 1);
        EXPECT_GT(bytes.size(), big.size());
        EXPECT_EQ(output(charset, linux_ends, teletype, 0), bytes);
        EXPECT_EQ(output(charset, linux_ends, teletype, 3), bytes);
      }
    }
  }
}

// Shift-JIS bytes pass unchanged, but for the guarded ones.
TEST(ConsoleConversion, ByteExactInShiftJis) {
  use_charset("CP932");
  Redirect out(1);
  Redirect err(2);
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // 81h-FCh pair up (81h 82h ... 9Fh A0h, A1h-DFh alone, E0h E1h ... FBh FCh);
  // the control bytes, DEL, 80h and FDh-FFh show as the stand-in.
  std::string shown = all;
  for (char& c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\b' && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || b == 0x80 ||
        b >= 0xFD)
      c = '?';
  }
  out_write(all);
  out_flush();
  for (char c : all) dos_direct_output(static_cast<unsigned char>(c));
  err_write(all);
  EXPECT_EQ(out.take(), shown + shown);
  EXPECT_EQ(err.take(), shown);
}

// Text carrying ESC, CSI (7-bit and 8-bit), OSC, BEL, DEL and a lead byte
// before ESC reaches no descriptor with a byte that acts on a terminal, in any
// charset; the stand-in '?' shows where each was.
TEST(ConsoleGuard, ControlBytesInTextNeverReachTheDescriptors) {
  const std::string text =
      "\x1b[31mred\x1b[0m \x1b]0;title\x07 \x9b"
      "2J \x81\x1b[H \x7f\x0e\x8e\xab\x8f\x91\x1b\t\b\n";
  struct Case {
    const char* charset;
    std::string shown;
  };
  const Case cases[] = {
      {"UTF-8",
       "?[31mred?[0m ?]0;title? \xE3\x80\x93"
       "2J \xE3\x80\x93?[H ??辞書?\t\b\n"},
      {"EUC-JP",
       "?[31mred?[0m ?]0;title? \xA2\xAE"
       "2J \xA2\xAE?[H ??\xBC\xAD\xBD\xF1?\t\b\n"},
      {"CP932",
       "?[31mred?[0m ?]0;title? \x9b"
       "2J \x81?[H ??\x8e\xab\x8f\x91?\t\b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    use_charset(c.charset);
    console_reset();
    Redirect out(1);
    Redirect err(2);
    out_write(text);
    out_flush();
    for (char b : text) dos_direct_output(static_cast<unsigned char>(b));
    err_write(text);
    const std::string got_out = out.take();
    const std::string got_err = err.take();
    EXPECT_EQ(got_out, c.shown + c.shown);
    EXPECT_EQ(got_err, c.shown);
    const bool utf8 = std::string(c.charset) == "UTF-8";
    EXPECT_EQ(testing_support::terminal_controls(got_out, utf8), "");
    EXPECT_EQ(testing_support::terminal_controls(got_err, utf8), "");
  }
}

// Shift-JIS text whose form in the user's charset holds every byte pair that
// looks like a two-byte UTF-8 sequence (C2h-DFh, then 80h-BFh) that the
// charset can give: one character holding the pair, or two characters, the
// first ending with its first byte and the second starting with the other.
// `pairs` gets the count of pairs the text holds.
std::string text_with_utf8_like_pairs(int& pairs) {
  std::vector<std::string> characters;
  for (int b = 0x20; b < 0x7F; ++b) characters.push_back(std::string(1, static_cast<char>(b)));
  for (int b = 0xA1; b <= 0xDF; ++b) characters.push_back(std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      characters.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  const std::string geta = sjis_to_user("\x81\xAC");
  std::vector<std::string> within(256 * 256), ending(256), starting(256);
  for (const std::string& c : characters) {
    const std::string form = sjis_to_user(c);
    if (form.empty() || (form == geta && c != "\x81\xAC")) continue;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(form[i]); };
    for (size_t i = 0; i + 1 < form.size(); ++i)
      if (within[byte(i) * 256 + byte(i + 1)].empty()) within[byte(i) * 256 + byte(i + 1)] = c;
    if (ending[byte(form.size() - 1)].empty()) ending[byte(form.size() - 1)] = c;
    if (starting[byte(0)].empty()) starting[byte(0)] = c;
  }
  std::string text;
  pairs = 0;
  for (int first = 0xC2; first <= 0xDF; ++first) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      if (!within[first * 256 + second].empty()) {
        text += within[first * 256 + second] + " ";
      } else if (!ending[first].empty() && !starting[second].empty()) {
        text += ending[first] + starting[second] + " ";
      } else {
        continue;
      }
      ++pairs;
    }
  }
  return text + "\n";
}

// Where two long texts first differ, with a few bytes of each from there
// ("" when they are equal), so that a failure stays readable.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at < 4 ? 0 : at - 4;
  return string_printf("at byte %zu: got \"%s\", expected \"%s\"", at, got.substr(from, 12).c_str(),
                       want.substr(from, 12).c_str());
}

// Such pairs are characters, not C1 controls, in every charset but UTF-8's
// C2 80 - C2 9F (which the conversion never gives): standard output (buffered
// and direct) and standard error pass them whole, written at once and a byte
// at a time.
TEST(ConsoleGuard, CharactersThatLookLikeUtf8PassWhole) {
  struct Case {
    const char* charset;
    int pairs;  // the pairs the charset can give
  };
  const Case cases[] = {
      // Trail bytes and half-width katakana C2h-DFh, then a lead byte or a
      // half-width katakana (80h and A0h start nothing).
      {"CP932", 30 * 62},
      // A second byte or a half-width katakana C2h-DFh, then SS2 (8Eh) or a
      // first byte A1h-BFh.
      {"EUC-JP", 30 * 32},
      // Latin-1 signs (8), Greek (48) and Cyrillic (66); no C1 control.
      {"UTF-8", 122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    use_charset(c.charset);
    console_reset();
    int pairs = 0;
    const std::string text = text_with_utf8_like_pairs(pairs);
    EXPECT_EQ(pairs, c.pairs);
    const std::string shown = sjis_to_user(text);
    if (std::string(c.charset) == "CP932") {
      EXPECT_EQ(first_difference(shown, text), "");
    }
    Redirect out(1);
    Redirect err(2);
    out_write(text);
    out_flush();
    for (char b : text) out_write(std::string_view(&b, 1));
    out_flush();
    for (char b : text) dos_direct_output(static_cast<unsigned char>(b));
    err_write(text);
    for (char b : text) err_write(std::string_view(&b, 1));
    EXPECT_EQ(first_difference(out.take(), shown + shown + shown), "");
    EXPECT_EQ(first_difference(err.take(), shown + shown), "");
  }
}

TEST(ConsoleConversion, StandardErrorIsConvertedAtOnce) {
  use_charset("UTF-8");
  Redirect err(2);
  out_write("not yet");
  err_printf("%s: %s\n", "dic", "\x8E\xAB\x8F\x91");
  EXPECT_EQ(err.take(), "dic: 辞書\n");
}

TEST(ConsoleErrors, ClosedAndBrokenDescriptorsAreHarmless) {
  use_charset("UTF-8");
  // What the console still holds when standard output is back goes here,
  // not to the test's own output.
  Redirect out(1);
  // A closed descriptor.
  int saved = ::dup(1);
  ::close(1);
  out_write(std::string(2000, 'x'));
  out_flush();
  dos_direct_output('y');
  ::dup2(saved, 1);
  ::close(saved);
  // A pipe whose reader has gone (EPIPE; the signal is left to others).
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  saved = ::dup(2);
  ::dup2(fds[1], 2);
  err_write("lost\n");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  SUCCEED();
}

// Points a descriptor at /dev/full for the life of the object.
class ToDevFull {
 public:
  explicit ToDevFull(int fd) : fd_(fd), saved_(::dup(fd)) {
    const int full = ::open("/dev/full", O_WRONLY);
    EXPECT_GE(full, 0);
    ::dup2(full, fd_);
    ::close(full);
  }
  ~ToDevFull() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// A full standard output is said once, whatever is written after it, and
// the run then ends with status 1; standard error's own failure cannot be
// said but counts the same.
TEST(ConsoleErrors, AFailedWriteIsSaidOnceAndEndsWithStatusOne) {
  use_charset("UTF-8");
  Redirect err(2);
  {
    ToDevFull full(1);
    out_write(std::string(2000, 'x'));
    console_flush_all();
    dos_direct_output('y');
    out_write("more\n");
    console_flush_all();
    console_finish();
  }
  EXPECT_EQ(err.take(), std::string(program_invocation_short_name) +
                            ": standard output: No space left on device\n");
  EXPECT_TRUE(write_lost());
  EXPECT_EQ(exit_status_after_writes(0), 1);
  EXPECT_EQ(exit_status_after_writes(2), 2);

  console_reset();
  EXPECT_FALSE(write_lost());
  {
    ToDevFull full(2);
    err_write("lost\n");
  }
  EXPECT_TRUE(write_lost());
  EXPECT_EQ(exit_status_after_writes(0), 1);
}

// What is written without failing leaves the status alone.
TEST(ConsoleErrors, WritesThatSucceedLeaveTheStatus) {
  use_charset("UTF-8");
  Redirect out(1);
  out_write("text\n");
  console_flush_all();
  EXPECT_EQ(out.take(), "text\n");
  EXPECT_FALSE(write_lost());
  EXPECT_EQ(exit_status_after_writes(0), 0);
}

// Reads from the pty master until `marker` has arrived.
std::string read_until(int master, const std::string& marker) {
  std::string bytes;
  char buffer[256];
  while (bytes.find(marker) == std::string::npos) {
    struct pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// In a child with the pty as its controlling terminal and standard output a
// pipe: the teletype and the cursor reach the terminal, the page length comes
// from its size, standard error on the terminal gets CR LF while the pipe
// keeps bare line feeds, and the exit shows the cursor again.
TEST(ConsoleTerminal, TeletypeCursorAndRowsUseTheTerminal) {
  int master = -1, slave = -1;
  struct winsize size = {};
  size.ws_row = 40;
  size.ws_col = 100;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
    GTEST_SKIP() << "no pseudo-terminals here";
  struct termios raw;
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    ::close(out_pipe[0]);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(out_pipe[1], 1);
    use_charset("UTF-8");
    int rows = bios_rows_minus_one();
    for (unsigned char c : std::string("\x82\xA0\r\n")) bios_teletype(c);
    bios_set_cursor_shape(0x2000);
    ::dup2(slave, 2);
    err_write("e\n");  // a text stream on a terminal: LF becomes CR LF
    out_printf("rows %d\n", rows);
    dos_exit(0);
  }
  ::close(slave);
  ::close(out_pipe[1]);
  std::string screen = read_until(master, "\x1b[?25h");
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ::close(out_pipe[0]);
  EXPECT_EQ(screen, "あ\r\n\x1b[?25le\r\n\x1b[?25h");
  EXPECT_EQ(out, "rows 39\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The cursor is shown again only when the program waits for input
// (console_flush_all) or ends: a hiding before then cancels the showing, so
// that entries shown one after another keep it hidden throughout.
TEST(ConsoleTerminal, TheCursorIsShownAgainBeforeAWait) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminals here";
  struct termios raw;
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    use_charset("UTF-8");
    for (const char* text : {"a\r\n", "b\r\n"}) {
      bios_set_cursor_shape(0x2000);
      for (const char* c = text; *c; ++c) bios_teletype(static_cast<unsigned char>(*c));
      bios_set_cursor_shape(0x0607);
    }
    console_flush_all();
    bios_set_cursor_shape(0x2000);
    for (unsigned char c : std::string("c\r\n")) bios_teletype(c);
    bios_set_cursor_shape(0x0607);
    err_write("end\n");
    dos_exit(0);
  }
  ::close(slave);
  const std::string screen = read_until(master, "end\r\n\x1b[?25h");
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(screen, "\x1b[?25la\r\nb\r\n\x1b[?25h\x1b[?25lc\r\nend\r\n\x1b[?25h");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without a terminal, the teletype writes to standard output, the cursor
// escapes go nowhere and the page length is 24.
TEST(ConsoleTerminal, WithoutTerminal) {
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out_pipe[0]);
    ::setsid();  // no controlling terminal any more
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 2);
    ::dup2(out_pipe[1], 1);
    use_charset("UTF-8");
    int rows = bios_rows_minus_one();
    bios_set_cursor_shape(0x2000);
    for (unsigned char c : std::string("\x82\xA0\r\n")) bios_teletype(c);
    out_printf("rows %d\n", rows);
    dos_exit(0);
  }
  ::close(out_pipe[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out_pipe[0]);
  EXPECT_EQ(out, "あ\r\nrows 24\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace platform
