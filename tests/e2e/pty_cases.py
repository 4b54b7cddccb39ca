"""Terminal cases: the programs in a real pseudo-terminal.

Each case starts the program on the slave side of a fresh pty (as its
controlling terminal, 80x25), talks to it through the master side, and
compares `stty -a` of the pty before and after the run. `with Pty(...) as t`
opens the terminal and closes it however the case ends; `t.modes_differ()`
is the comparison.
"""
import fcntl
import os
import re
import select
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import time

from libraries import built_without

ROWS, COLS = 25, 80

# The signals the cases send the program, by a key on the terminal or by
# kill(), and those of job control.
# The queries dic sends for the terminal's graphics before it draws a picture.
GRAPHICS_QUERY = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[14t\x1b[?2;1S\x1b[c"

SIGNALS_SENT = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP,
                signal.SIGTTIN, signal.SIGTTOU, signal.SIGCONT, signal.SIGWINCH)


def signals_sent_at_their_default_action():
    """In a child before exec: the signals the cases send at their default
    action and unblocked, as a shell with job control starts a program in the
    foreground. The tests may have been started with some ignored (SIGINT and
    SIGQUIT in a background job of a shell without job control, SIGHUP under
    nohup), and the program would keep them so."""
    for sig in SIGNALS_SENT:
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS_SENT)


class Pty:
    def __init__(self, argv, env, cwd, stdout=None, size=(ROWS, COLS), stderr=None):
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
        self.before = self.stty()

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            signals_sent_at_their_default_action()

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave if stdout is None else stdout,
                                     stderr=slave if stderr is None else stderr,
                                     env=env, cwd=cwd,
                                     preexec_fn=child_setup, close_fds=True)
        os.close(slave)
        self.output = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def stty(self):
        # O_NOCTTY: where the tests lead a session without a terminal (as under
        # setsid), a plain open would make it theirs, and the program could
        # not then take it as its controlling terminal.
        tty = os.open(self.slave_name, os.O_RDONLY | os.O_NOCTTY)
        try:
            return subprocess.run(["stty", "-a"], stdin=tty, capture_output=True).stdout
        finally:
            os.close(tty)

    def modes_differ(self, when="after the run"):
        """"" when `stty -a` of the terminal is as when it opened, else what differs."""
        now = self.stty()
        if now == self.before:
            return ""
        return f"stty -a differs {when}\nbefore: {self.before!r}\nafter:  {now!r}"

    def attrs(self):
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def read_until(self, needle, timeout_s=10):
        """Reads output until needle appears; True when it did."""
        end = time.monotonic() + timeout_s
        while needle not in self.output:
            left = end - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    return needle in self.output
                if not data:
                    return needle in self.output
                self.output += data
        return True

    def send(self, data):
        os.write(self.master, data)

    def shown(self, mark=0):
        """The output from mark on without the cursor's show and hide sequences
        and the query for the terminal's graphics (dic's before a picture)."""
        return (self.output[mark:].replace(b"\x1b[?25l", b"").replace(b"\x1b[?25h", b"")
                .replace(GRAPHICS_QUERY, b""))

    def wait_for(self, needle, mark=0, timeout_s=10):
        """Reads until needle appears in shown(mark); True when it did."""
        end = time.monotonic() + timeout_s
        while needle not in self.shown(mark):
            if time.monotonic() >= end or not self.read_until(b"\0never\0", 0.05) and self.proc.poll() is not None:
                return needle in self.shown(mark)
        return True

    def resize(self, rows, cols):
        """A new window size; the terminal signals it to the foreground job."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def settle(self, seconds=0.3, most_s=5):
        """Reads until nothing has come for a while (a program waiting)."""
        end = time.monotonic() + most_s
        while time.monotonic() < end:
            before = len(self.output)
            self.read_until(b"\0never\0", seconds)
            if len(self.output) == before:
                return

    def wait(self, timeout_s=10):
        end = time.monotonic() + timeout_s
        while self.proc.poll() is None and time.monotonic() < end:
            self.read_until(b"\0never\0", 0.05)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            return None
        self.read_until(b"\0never\0", 0.05)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def env_for(ctx, tmp, **extra):
    """The environment of a case: NO_COLOR set, so that entries on the
    terminal show in plain bytes; the colour cases set it empty."""
    env = {"PATH": ctx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp,
           "DICCHARSET": "UTF-8", "DICDRIVES": "", "LANG": "C.UTF-8", "TERM": "xterm",
           "DIC_SYSTEM_CONFIG": "", "NO_COLOR": "1"}
    env.update(extra)
    return env


def dic_pty(ctx, tmp, args, stdout=None, size=(ROWS, COLS), **env):
    """dic of the build folder with these arguments on a fresh terminal, in
    tmp, with the environment of env_for and these variables."""
    return Pty([os.path.join(ctx["bin"], "dic")] + args, env_for(ctx, tmp, **env), tmp, stdout=stdout, size=size)


def make_book(ctx, tmp, lines, name="test"):
    """A book whose copyright notice has the given number of lines, written by dicbook."""
    src = os.path.join(tmp, name + ".txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(book_source(lines))
    book = os.path.join(tmp, name + ".book")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
    return book


def book_source(lines):
    body = "".join(f"著作権表示 {i + 1}\n" for i in range(lines))
    return f"@copyright\n{body}\n@entry one\n@heading 見出し\n本文\n"


def copyright_pages(ctx, ending):
    """dic -f BOOK -C in a pty, ended at "--- more ---" by a key or a signal."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 60)
        with dic_pty(ctx, tmp, ["-f", book, "-C"]) as t:
            if not t.read_until(b"--- more ---"):
                return False, f"no --- more --- prompt; output {t.output[-400:]!r}"
            during = t.attrs()
            if during[3] & termios.ICANON or during[3] & termios.ECHO:
                return False, "the terminal is not in raw mode during the display"
            if ending == "key":
                t.send(b"\x1b")
            else:
                t.proc.send_signal(ending)
            status = t.wait()
            if status is None:
                return False, "the program did not end"
            if differs := t.modes_differ():
                return False, differs
            if ending == "key" and status != 0:
                return False, f"exit status {status}"
            if ending != "key" and status != -ending:
                return False, f"status {status}, expected death by signal {ending}"
            return True, ""


def signals_ignored_at_start(ctx):
    """dic started with SIGINT, SIGQUIT and SIGHUP ignored (as nohup and a
    shell's background jobs start it) leaves them ignored: at "--- more ---",
    Ctrl+C, Ctrl+\\ and the three sent with kill() neither end it nor take it
    out of raw mode; Escape then ends it with status 0 and the terminal as
    it was."""
    ignored = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP)
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 60)
        argv = ["python3", "-c", "import os, signal, sys\n"
                "for s in sys.argv[1].split(','): signal.signal(int(s), signal.SIG_IGN)\n"
                "os.execv(sys.argv[2], sys.argv[2:])",
                ",".join(str(int(s)) for s in ignored), os.path.join(ctx["bin"], "dic"), "-f", book, "-C"]
        with Pty(argv, env_for(ctx, tmp), tmp) as t:
            if not t.read_until(b"--- more ---"):
                return False, f"no --- more --- prompt; output {t.output[-400:]!r}"
            t.send(b"\x03\x1c")
            for sig in ignored:
                t.proc.send_signal(sig)
            during = t.attrs()
            if during[3] & termios.ICANON or during[3] & termios.ECHO:
                return False, "the terminal left raw mode after the ignored signals"
            t.send(b"\x1b")
            status = t.wait()
            if status is None:
                return False, "the program did not end at Escape"
            if status != 0:
                return False, f"status {status}, expected 0 (an ignored signal ended it?)"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def listing_into_closed_pipe(ctx):
    """dic -A with the keyboard on a terminal and its output piped into a
    reader that has gone: SIGPIPE ends it, and the terminal is restored."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 1)
        read_end, write_end = os.pipe()
        os.close(read_end)
        with dic_pty(ctx, tmp, ["-f", book, "-A"], stdout=write_end) as t:
            os.close(write_end)
            status = t.wait()
            if status is None:
                return False, "the program did not end"
            if status != -signal.SIGPIPE:
                return False, f"status {status}, expected death by SIGPIPE"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def output_lost_with_keyboard_on_terminal(ctx, where):
    """dic with the keyboard on a terminal and standard output on a full disc
    (said once, the prompt goes on, /quit ends with status 1) or on a pipe
    whose reader has gone while SIGPIPE is ignored (said, ends at once with
    status 1); the terminal is restored either way."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 1)
        if where == "full":
            out = os.open("/dev/full", os.O_WRONLY)
            argv = [os.path.join(ctx["bin"], "dic"), "-f", book]
            reason = b"No space left on device"
        else:
            read_end, out = os.pipe()
            os.close(read_end)
            argv = ["python3", "-c", "import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_IGN); "
                    "os.execv(sys.argv[1], sys.argv[1:])", os.path.join(ctx["bin"], "dic"), "-f", book, "-A"]
            reason = b"Broken pipe"
        with Pty(argv, env_for(ctx, tmp), tmp, stdout=out) as t:
            os.close(out)
            said = b"dic: standard output: " + reason + b"\r\n"
            if where == "full":
                # The prompt shows on the terminal: the list is the first
                # output for the full disc.
                if not t.read_until(b">"):
                    return False, f"no prompt on the terminal: {t.output[-400:]!r}"
                t.send(b"/diclist\r")
            if not t.read_until(said):
                return False, f"not said; terminal got {t.output[-400:]!r}"
            if where == "full":
                t.send(b"/quit\r")
            status = t.wait()
            if status is None:
                return False, "the program did not end"
            if status != 1:
                return False, f"status {status}, expected 1"
            if t.output.count(b"dic: standard output") != 1:
                return False, f"said more than once: {t.output!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def function_key_turns_the_page(ctx):
    """At "--- more ---" a key that the terminal sends as an escape sequence
    (PgDn) is one key that shows the next page, not an Escape; a lone ESC then
    ends the display."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 60)
        with dic_pty(ctx, tmp, ["-f", book, "-C"]) as t:
            if not t.read_until(b"--- more ---"):
                return False, f"no first prompt; output {t.output[-300:]!r}"
            first = len(t.output)
            t.send(b"\x1b[6~")
            end = time.monotonic() + 5
            while t.output.count(b"--- more ---") < 2 and time.monotonic() < end:
                t.read_until(b"\0never\0", 0.1)
            t.read_until(b"\0never\0", 0.2)  # nothing more may come before the next key
            if t.output.count(b"--- more ---") != 2:
                return False, f"PgDn did not show the next page; output after it {t.output[first:first + 300]!r}"
            if "著作権表示　４７\r\n--- more ---".encode() not in t.output:
                return False, "the second page does not end with line 47"
            t.send(b"\x1b")
            status = t.wait()
            if status != 0:
                return False, f"status {status} after Escape"
            if b"Hit Return Key" in t.output:
                return False, "Escape did not end the display at once"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def dictionary_question_typed(ctx):
    """Three books on a disc: "Dic No. ? " is answered on the terminal through
    the line editor, which echoes, erases a character with Backspace and takes
    the line at Enter."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        books = []
        for n in range(3):
            books += ["--book", f"Book{n + 1}={make_book(ctx, tmp, 1, f'b{n}')}"]
        disc = os.path.join(tmp, "disc.img")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "disc", disc] + books, check=True, capture_output=True)
        with dic_pty(ctx, tmp, ["-a"], DICDRIVES=f"E={disc}") as t:
            if not t.read_until(b"Dic No. ? "):
                return False, f"no question; output {t.output!r}"
            asked = len(t.output)
            t.send(b"9\x7f2\r")
            if not t.read_until(b">"):
                return False, f"no prompt; output after the question {t.output[asked:]!r}"
            t.send(b"\x04")  # Ctrl+D on an empty line: the end of input ends dic
            status = t.wait()
            shown = t.output[asked:]
            if status != 0:
                return False, f"status {status}; output after the question {shown!r}"
            if not shown.startswith(b"9\b \b2"):
                return False, f"the typing was not echoed and erased: {shown!r}"
            if "本文データ".encode() not in shown or b"dic select" in shown:
                return False, f"the second book's indexes were not listed: {shown!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def freepwing_book(tmp, ctx):
    """The FreePWING test book (tests/e2e/freepwing), built in tmp."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    r = subprocess.run(["sh", "-e", "-c", '. "$SRC/tests/e2e/freepwing/build.sh"'], cwd=tmp,
                       env=dict(os.environ, SRC=root), capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("the FreePWING book: " + r.stderr.decode(errors="replace"))
    return os.path.join(tmp, "honmon")


TAISAKU = "たいさく".encode()
FIRST_PAGE = "→大作①も見よ。".encode()


def prompt_session(ctx):
    """At the prompt of a FreePWING book, pages of 3 lines: a search, F1 at a
    page end following reference 1, PgDn as one key, F12 at the prompt
    without Enter, PgUp, and a line recalled with the template key F3."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-l", "4"]) as t:
            steps = [
                (TAISAKU + b"\r", FIRST_PAGE, "no first page"),
                (b"\x1bOP", "---<1>---\r\nたいさく 【大作】\r\n大掛かりな作品。\r\n>".encode(),
                 "F1 at the page end did not show reference 1"),
                (TAISAKU + b"\r", FIRST_PAGE, "no first page again"),
                (b"\x1b[6~", "\nたいさく 【大作】\r\n大掛かりな作品。\r\n>".encode(),
                 "PgDn did not show the next page"),
                (b"\x1b[24~", "\r---<0>---\r\nたいさく 【大作】\r\n大掛かりな作品。\r\n>".encode(),
                 "F12 at the prompt did not show the recent reference"),
                (b"\x1b[5~", "\r\n\n\nたいさく 【大作】\r\n大掛かりな作品。\r\n>".encode(),
                 "PgUp did not show the list again from the page left"),
                ("た".encode() + b"\x1bOR", TAISAKU, "F3 did not recall the previous line"),
                (b"\r", FIRST_PAGE, "the recalled line was not searched"),
                (b"\x1b", b">", "Escape at the page end did not end the display"),
            ]
            if not t.read_until(b">"):
                return False, "no prompt"
            # Waiting for a key blocks: the process uses no processor time meanwhile.
            with open(f"/proc/{t.proc.pid}/stat") as f:
                before = sum(int(x) for x in f.read().rsplit(")", 1)[1].split()[11:13])
            time.sleep(1.0)
            with open(f"/proc/{t.proc.pid}/stat") as f:
                after = sum(int(x) for x in f.read().rsplit(")", 1)[1].split()[11:13])
            if after - before > 20:
                return False, f"the prompt's wait used {after - before} clock ticks in a second"
            for keys_sent, wanted, problem in steps:
                mark = len(t.output)
                if keys_sent is not None:
                    t.send(keys_sent)
                if not t.wait_for(wanted, mark):
                    return False, f"{problem}; output {t.shown(mark)!r}"
                if wanted == FIRST_PAGE:
                    t.settle()
                    if "【大作】".encode() in t.shown(mark):
                        return False, f"the display did not wait at the page end: {t.shown(mark)!r}"
            t.send(b"\x04")
            status = t.wait()
            if status != 0:
                return False, f"status {status}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


# Lines edited inside at the prompt, each of which ends as たいさく: moving
# over wide characters, typing at the cursor, Home, End, Delete, Ctrl+K,
# Ctrl+A, Ctrl+E, Backspace and Ctrl+W before the cursor.
LINE_EDITS = [
    ("Left over wide characters, Backspace", "たいxさく".encode() + b"\x1b[D\x1b[D\x7f"),
    ("Home, typing, Right, Delete, End", "いxさく".encode() + b"\x1b[H" + "た".encode() +
     b"\x1b[C\x1b[3~\x1b[Fq\x7f"),
    ("Ctrl+A, Ctrl+E, Ctrl+K", "いさく".encode() + b"\x01" + "た".encode() + b"\x05zz\x1b[D\x1b[D\x0b"),
    ("Ctrl+W before the cursor", "ab ".encode() + TAISAKU + b"\x01\x1b[C\x1b[C\x1b[C\x17"),
    ("Escape b back a word, Ctrl+U", b"xx " + TAISAKU + b"\x1bb\x15"),
]


def line_editing_at_the_prompt(ctx):
    """Each of LINE_EDITS typed at the prompt and ended with Enter searches
    たいさく: the first page of its entry shows."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-l", "4"]) as t:
            if not t.read_until(b">"):
                return False, "no prompt"
            for name, keys in LINE_EDITS:
                mark = len(t.output)
                t.send(keys + b"\r")
                if not t.wait_for(FIRST_PAGE, mark):
                    return False, f"{name}: no first page; output {t.shown(mark)!r}"
                t.settle()
                t.send(b"\x1b")
                if not t.wait_for(b">", len(t.output)):
                    return False, f"{name}: Escape at the page end did not end the display"
                t.settle()
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


class ScreenModel:
    """A terminal's screen, fed the bytes a program wrote: UTF-8 text (East
    Asian wide characters two cells), CR, LF, BS, cursor moves ESC [ n A/B/C/D,
    auto-wrap with the cursor waiting in the last column, a wide character
    that does not fit going to the next row; other escape sequences are
    passed over."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.row = self.col = 0
        self.pending = False

    def line_feed(self):
        if self.row < self.rows - 1:
            self.row += 1
        else:
            self.cells = self.cells[1:] + [[" "] * self.cols]

    def feed(self, data):
        import unicodedata
        text = data.decode("utf-8", errors="replace")
        i = 0
        while i < len(text):
            ch = text[i]
            i += 1
            if ch == "\x1b":
                m = re.match(r"\[([0-9;?]*)([A-Za-z@])|[78=>]|\][^\x07]*\x07", text[i:])
                if not m:
                    continue
                i += m.end()
                if m.group(2) in ("A", "B", "C", "D"):
                    n = int(m.group(1) or "1")
                    if m.group(2) == "A":
                        self.row = max(0, self.row - n)
                    elif m.group(2) == "B":
                        self.row = min(self.rows - 1, self.row + n)
                    elif m.group(2) == "C":
                        self.col = min(self.cols - 1, self.col + n)
                    else:
                        self.col = max(0, self.col - n)
                    self.pending = False
                continue
            if ch == "\r":
                self.col, self.pending = 0, False
            elif ch == "\n":
                self.pending = False
                self.line_feed()
            elif ch == "\b":
                if self.pending:
                    self.pending = False
                elif self.col > 0:
                    self.col -= 1
            elif ch == "\x07" or ord(ch) < 0x20:
                pass
            else:
                w = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
                if self.pending:
                    self.col, self.pending = 0, False
                    self.line_feed()
                if w == 2 and self.col == self.cols - 1:
                    self.cells[self.row][self.col] = " "
                    self.col = 0
                    self.line_feed()
                self.cells[self.row][self.col] = ch
                if w == 2:
                    self.cells[self.row][self.col + 1] = ""
                self.col += w
                if self.col >= self.cols:
                    self.col, self.pending = self.cols - 1, True

    def text(self, r):
        return "".join(self.cells[r]).rstrip()


def wrapped_layout(text, cols):
    """The rows a line of text takes from column 0 in a window of cols, as a
    terminal wraps it, and the cell after its end."""
    import unicodedata
    rows, col = [""], 0
    for ch in text:
        w = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
        if col + w > cols:
            rows.append("")
            col = 0
        rows[-1] += ch
        col += w
    return rows


# Edits of a line wider than a 20-column window; each ends with the line and
# the character the cursor is on (None: the end).
WRAP_EDITS = [
    ("typed past the margin", b"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", None),
    ("Left back over the wrap, insert", b"abcdefghijklmnopqrstuvwxyz" + b"\x1b[D" * 9 + b"Z",
     "abcdefghijklmnopqZrstuvwxyz", "r"),
    ("Home, insert, End", b"abcdefghijklmnopqrstuvwxyz\x1b[HQ\x1b[F", "Qabcdefghijklmnopqrstuvwxyz", None),
    ("Delete from the first row", b"abcdefghijklmnopqrstuvwxyz\x01\x1b[3~\x1b[3~",
     "cdefghijklmnopqrstuvwxyz", "c"),
    ("wide characters across the margin", "abcdefghijklmnopqいろはに".encode() + b"\x1b[D\x1b[D\x1b[D",
     "abcdefghijklmnopqいろはに", "ろ"),
    ("Ctrl+K on the first row", b"abcdefghijklmnopqrstuvwxyz\x01\x1b[C\x1b[C\x0b", "ab", None),
]


def line_editing_across_the_wrap(ctx):
    """At 20 columns, each of WRAP_EDITS typed at the prompt leaves the screen
    that a model of the terminal shows: the prompt and the line laid out
    across the wrap, the cursor on its character."""
    cols = 20
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = os.path.join(ctx["bin"], "sample.book")
        with dic_pty(ctx, tmp, ["-f", book], size=(12, cols)) as t:
            if not t.read_until(b">"):
                return False, "no prompt"
            t.settle()
            for name, keys, line, on in WRAP_EDITS:
                mark = len(t.output)
                t.send(keys)
                t.settle()
                screen = ScreenModel(12, cols)
                screen.feed(t.output)
                # The prompt's row: the last row that starts with it above
                # the cursor.
                top = max((r for r in range(screen.row + 1) if screen.text(r).startswith(">")), default=None)
                if top is None:
                    return False, f"{name}: no prompt on the screen {t.shown(mark)!r}"
                prompt = screen.text(top)[:2] if screen.text(top)[1:2] == " " else ">"
                want = wrapped_layout(prompt + line, cols)
                got = [screen.text(top + k) for k in range(len(want))]
                if got != [w.rstrip() for w in want]:
                    return False, f"{name}: rows {got!r}, expected {want!r}"
                # The cursor: on the character `on`, or after the line's end.
                if on is not None:
                    cell = screen.cells[screen.row][screen.col]
                    if cell != on:
                        return False, f"{name}: the cursor is on {cell!r}, not {on!r}"
                else:
                    end_row = top + len(want) - 1
                    end_col = len(want[-1]) + sum(1 for c in want[-1] if ord(c) > 0x2000)
                    if (screen.row, screen.col) not in ((end_row, end_col), (end_row, cols - 1),
                                                        (end_row + 1, 0)):
                        return False, f"{name}: the cursor at {(screen.row, screen.col)}, the end at {(end_row, end_col)}"
                # Clear the line for the next edit: End, then Ctrl+U.
                t.send(b"\x05\x15")
                t.settle()
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            return True, ""


REFERENCES_SOURCE = """@ascii narrow
@tree kana 30 00 01 40 variable
@entry a
@key kana あ
@heading あ
see {ref:b|べ}, {ref:c|せ} and {ref:d|で}
@entry b
@heading べ
the second
@entry c
@heading せ
the third
@entry d
@heading で
the fourth
"""


def f3_at_the_prompt(ctx):
    """F3 typed at the prompt acts at once, without Enter: it shows
    reference 3 of the page; F1 then shows reference 1."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        src = os.path.join(tmp, "refs.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(REFERENCES_SOURCE)
        book = os.path.join(tmp, "refs.book")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
        with dic_pty(ctx, tmp, ["-f", book]) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            mark = len(t.output)
            t.send("あ\r".encode())
            if not t.wait_for("see べ①, せ② and で③\r\n>".encode(), mark):
                return False, f"no entry with three references: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"\x1bOR")
            if not t.wait_for("\r---<3>---\r\nで\r\nthe fourth\r\n>".encode(), mark):
                return False, f"F3 did not show reference 3 at once: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"\x1bOP")
            if not t.wait_for("\r---<1>---\r\nべ\r\nthe second\r\n>".encode(), mark):
                return False, f"F1 did not show reference 1: {t.shown(mark)!r}"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def suspend_and_continue(ctx):
    """Ctrl+Z while a line is being edited, then fg: the prompt and the line
    are drawn again and editing goes on; the terminal is restored."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        dic = os.path.join(ctx["bin"], "dic")
        with Pty(["bash", "-mc", f"'{dic}' -f '{book}'; fg"], env_for(ctx, tmp), tmp) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            t.send("たい".encode())
            if not t.read_until(">たい".encode()):
                return False, f"no echo; output {t.output!r}"
            mark = len(t.output)
            t.send(b"\x1a")
            if not t.read_until(b"Stopped"):
                return False, f"Ctrl+Z did not stop dic; output {t.output[mark:]!r}"
            if not t.wait_for("\r>たい".encode(), mark):
                return False, f"the line was not drawn again after fg; output {t.shown(mark)!r}"
            t.send("さく\r".encode())
            if not t.read_until("大掛かりな作品。".encode()):
                return False, f"the line did not go on after fg; output {t.output[mark:]!r}"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def resize_changes_the_page(ctx):
    """Without -l the page follows the terminal: 25 rows show the whole result,
    after a resize to 4 rows it waits after 2 lines."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book]) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            mark = len(t.output)
            t.send(TAISAKU + b"\r")
            if not t.wait_for("大掛かりな作品。\r\n>".encode(), mark):
                return False, f"25 rows did not show the result at once: {t.shown(mark)!r}"
            t.resize(4, 80)
            time.sleep(0.1)
            mark = len(t.output)
            t.send(TAISAKU + b"\r")
            if not t.wait_for("状況に応じてとる手段や策略。".encode(), mark):
                return False, f"no first page of 2 lines: {t.shown(mark)!r}"
            t.settle()
            if FIRST_PAGE in t.shown(mark):
                return False, f"the page is longer than the terminal: {t.shown(mark)!r}"
            t.send(b" ")
            if not t.read_until(FIRST_PAGE):
                return False, "no second page"
            t.send(b"\x1b")
            if not t.read_until(b">"):
                return False, "no prompt after Escape"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            t.resize(ROWS, COLS)
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def narrow_terminal_lines_fit(ctx):
    """On a terminal of 40 columns the lines are at most 39 columns wide, so
    none wraps on the screen."""
    import unicodedata

    def width(text):
        return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)

    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-C"], size=(25, 40)) as t:
            if not t.read_until(b"Hit Return Key >"):
                return False, f"no end of the notice; output {t.output!r}"
            text = t.shown().decode("utf-8", errors="replace")
            text = text[:text.index("Hit Return Key")]
            lines = [l for l in text.split("\r\n") if l]
            too_wide = [l for l in lines if width(l) > 39]
            if too_wide or len(lines) < 6:
                return False, f"lines wider than 39 columns: {too_wide!r} of {lines!r}"
            t.send(b"\r")
            if not t.read_until(b">"):
                return False, "no prompt"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end with status 0"
            return True, ""


def sigterm_at_a_page_wait(ctx):
    """SIGTERM while the entry display waits at a page end: dic dies of it
    and the terminal is as it was."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-l", "3", TAISAKU]) as t:
            if not t.read_until("策略。".encode()):
                return False, f"no first page; output {t.output!r}"
            t.settle()
            if FIRST_PAGE in t.shown():
                return False, f"no page wait; output {t.output!r}"
            t.proc.send_signal(signal.SIGTERM)
            status = t.wait()
            if status != -signal.SIGTERM:
                return False, f"status {status}, expected death by SIGTERM"
            if differs := t.modes_differ("after SIGTERM"):
                return False, differs
            return True, ""


def single_bytes(data):
    """Book source markup for words A000h-A0FFh that dic decodes into these
    single bytes, as a hostile book may carry them."""
    return "".join(f"{{word:{0xA000 | ((b - 0x7E) & 0xFF):04X}}}" for b in data)


def hostile_disc(ctx, tmp):
    """A disc whose catalog title and whose one book's copyright notice carry
    ESC, CSI (7-bit and 8-bit), OSC and BEL bytes."""
    src = os.path.join(tmp, "hostile.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write("@copyright\n赤" + single_bytes(b"\x1b[31m") + "字\n" +
                single_bytes(b"\x1b]0;pwned\x07|\x9b2J|\x1bc") + "\n@entry one\n@heading 見出し\n本文\n")
    book = os.path.join(tmp, "hostile.book")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
    # The catalog by hand: its title words 21FBh, 229Dh (a lead byte and ESC)
    # and 21E7h (a lead byte and BEL) have no writer of their own.
    title = [0x3C2D, 0x3D71, 0x21FB, 0x2355, 0x21E7, 0x229D]  # 辞書, ESC, Ｕ, BEL, ESC
    entry = bytearray(542)
    for i, w in enumerate(title):
        entry[2 + 2 * i:4 + 2 * i] = w.to_bytes(2, "big")
    entry[82:84] = (2).to_bytes(2, "big")
    catalog = os.path.join(tmp, "catalog.bin")
    with open(catalog, "wb") as f:
        f.write(b"\0\0\0\1" + bytes(entry))
    disc = os.path.join(tmp, "disc.img")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "disc", disc, f"CATALOG1={catalog}", f"BOOK1={book}"],
                   check=True, capture_output=True)
    return disc


def terminal_controls(data, utf8):
    """The bytes that would act on a terminal: C0 controls but BS, TAB, LF,
    CR; DEL; in UTF-8 the C1 controls."""
    found = [b for b in data if (b < 0x20 and b not in b"\b\t\n\r") or b == 0x7F]
    if utf8:
        found += [m.group() for m in re.finditer(rb"\xC2[\x80-\x9F]", data)]
    return found


def hostile_book_and_catalog(ctx, charset):
    """dic -A -C on a disc whose catalog title and copyright notice carry
    escape sequences: the terminal gets no control byte from them, only
    dic's own cursor controls, and sees '?' in their place."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        disc = hostile_disc(ctx, tmp)
        with dic_pty(ctx, tmp, ["-A", "-C", "-D", "1"], DICDRIVES=f"E={disc}", DICCHARSET=charset) as t:
            if not t.read_until(b"Hit Return Key >"):
                return False, f"no Hit Return prompt; output {t.output!r}"
            t.send(b"\r")
            status = t.wait()
            if status != 0:
                return False, f"status {status}; output {t.output!r}"
            own = t.output.replace(b"\x1b[?25l", b"").replace(b"\x1b[?25h", b"")
            bad = terminal_controls(own, charset == "UTF-8")
            if bad:
                return False, f"control bytes reached the terminal: {bad!r} in {t.output!r}"
            for shown in (b"?[31m", b"?]0;pwned|", b"2J|?c"):  # the pager drops BEL
                if shown not in own:
                    return False, f"{shown!r} not shown; output {t.output!r}"
            lone_lead = {"UTF-8": "〓".encode(), "EUC-JP": b"\xA2\xAE", "CP932": b"\x81"}[charset]
            if b" 1:" + "辞書".encode(codec_of(charset)) + lone_lead + b"?" not in own:
                return False, f"the catalog title is not listed with its stand-ins: {t.output!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


KEYWORDS_SOURCE = ("@ascii narrow\n@tree kana 30 00 01 40 variable\n@copyright\n" +
                   "".join(f"著作権表示 {i + 1}\n" for i in range(60)) +
                   "@entry mizu\n@key kana みず\n@heading みず【水】\n(n) water\n"
                   "@entry hi\n@key kana ひ\n@heading ひ【火】\n(n) fire\n"
                   "@entry ki\n@key kana き\n@heading き【木】\n(n) tree\n")


def keywords_book(ctx, tmp):
    """A book with a 60-line copyright notice and three entries found by
    みず, ひ and き."""
    src = os.path.join(tmp, "keywords.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(KEYWORDS_SOURCE)
    book = os.path.join(tmp, "keywords.book")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
    return book


def read_pipe(fd, until, timeout_s=10):
    """Reads a pipe until `until` has come (b"" to its end)."""
    data = b""
    end = time.monotonic() + timeout_s
    while not until or until not in data:
        left = end - time.monotonic()
        if left <= 0:
            break
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    return data


def keywords_into_a_pipe(ctx):
    """dic -C WORDS | less: standard input and the terminal are the pty,
    standard output a pipe. dic runs as with -t: the copyright notice and the
    entries go through without a wait, the keys typed ahead stay unread for
    the program on the pipe, nothing is written to the terminal and its
    modes are never changed."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        read_end, write_end = os.pipe()
        with dic_pty(ctx, tmp, ["-C", "-f", book, "みず", "ひ"], stdout=write_end) as t:
            os.close(write_end)
            try:
                t.send(b"typed ahead\n")
                out = read_pipe(read_end, b"")
                status = t.wait()
                if status != 0:
                    return False, f"status {status}; output {out[-300:]!r}"
                want = ["著作権表示 60\n", "みず【水】\n(n) water\n", "ひ【火】\n(n) fire\n"]
                missing = [w for w in want if w.encode() not in out]
                if missing or b"--- more ---" in out or b"Hit Return" in out:
                    return False, f"not shown without waits ({missing!r}): {out!r}"
                # The terminal echoes the typed keys itself; dic writes nothing there.
                if t.output.replace(b"typed ahead\r\n", b"", 1):
                    return False, f"dic wrote to the terminal: {t.output!r}"
                if differs := t.modes_differ():
                    return False, differs
                fd = os.open(t.slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                try:
                    left = os.read(fd, 100)
                except BlockingIOError:
                    left = b""
                finally:
                    os.close(fd)
                if left != b"typed ahead\n":
                    return False, f"the keys typed ahead were read: {left!r} is left"
                return True, ""
            finally:
                os.close(read_end)


def keywords_on_a_terminal(ctx, last):
    """dic -f BOOK みず ひ LAST with standard output the terminal: a wait for a
    key after みず and after ひ, with a hint below that says so, erased before
    the next keyword's results; then LAST is the first typed line (き is
    searched and the prompt follows; /quit ends dic)."""
    hint = b"\x1b[2m-- more: any key, next keyword --\x1b[0m\x1b[K"
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        with dic_pty(ctx, tmp, ["-f", book, "みず", "ひ", last]) as t:
            mark = 0
            for shown, held in (("(n) water", "ひ【火】"), ("(n) fire", "(n) tree")):
                if not t.wait_for(shown.encode(), mark):
                    return False, f"{shown} not shown: {t.shown()!r}"
                t.settle()
                if held.encode() in t.shown():
                    return False, f"no wait before {held}: {t.shown()!r}"
                if not t.shown(mark).endswith(hint):
                    return False, f"no hint at the wait after {shown}: {t.shown(mark)!r}"
                mark = len(t.output)
                t.send(b"x")
                if not t.wait_for(HINT_ERASED, mark):
                    return False, f"the hint was not erased after {shown}: {t.shown(mark)!r}"
            if last == "/quit":
                status = t.wait()
                if status != 0 or b"(n) tree" in t.shown():
                    return False, f"status {status}; output {t.shown()!r}"
            else:
                if not t.wait_for("(n) tree\r\n>".encode()):
                    return False, f"the last keyword was not searched before the prompt: {t.shown()!r}"
                t.send(b"/quit\r")
                if t.wait() != 0:
                    return False, f"no end at /quit: {t.shown()!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def prompt_into_a_pipe(ctx, text):
    """dic -f BOOK | tee log: without keywords the prompt stays interactive on
    the terminal, in raw mode (a key at a time, a wait at the page end), and
    its prompts show there too: the pipe gets no prompt. Entry text goes to
    the terminal (the teletype), with -t to the pipe. The modes are restored
    at the end."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        read_end, write_end = os.pipe()
        with dic_pty(ctx, tmp, ["-f", book, "-l", "2"] + (["-t"] if text else []), stdout=write_end) as t:
            os.close(write_end)
            try:
                if not t.wait_for(b">"):
                    return False, f"no prompt on the terminal: {t.output!r}"
                out = b""
                during = t.attrs()
                if during[3] & termios.ICANON or during[3] & termios.ECHO:
                    return False, "the terminal is not in raw mode at the prompt"
                t.send("みず\r".encode())
                heading = "みず【水】".encode()
                if text:
                    out += read_pipe(read_end, heading)
                elif not t.wait_for(heading):
                    return False, f"the entry was not shown on the terminal: {t.output!r}"
                t.settle()
                out += read_pipe(read_end, b"\0never\0", 0.2)
                if b"(n) water" in out + t.output:
                    return False, f"no wait at the page end: {out!r} {t.output!r}"
                t.send(b"\x1b")
                t.send(b"/quit\r")
                out += read_pipe(read_end, b"")
                status = t.wait()
                if status != 0:
                    return False, f"status {status}; output {out!r}"
                if ("みず".encode() not in t.output or t.output.count(b">") != 2 or b">" in out
                        or (heading in out) != text):
                    return False, f"terminal {t.output!r}, pipe {out!r}"
                if differs := t.modes_differ():
                    return False, differs
                return True, ""
            finally:
                os.close(read_end)

def visible_line(data):
    """The last line of terminal output as it shows, each carriage return
    going back to its start and overwriting."""
    line = []
    at = 0
    for c in data.decode("latin-1").split("\n")[-1]:
        if c == "\r":
            at = 0
            continue
        if at < len(line):
            line[at] = c
        else:
            line.append(c)
        at += 1
    return "".join(line)


def pack_progress(ctx, stderr_to_file):
    """dicbook pack from a FIFO fed slowly: on a terminal the progress line
    shows once the work has taken a second and is gone at the end; with
    standard error in a file nothing shows anywhere."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        fifo = os.path.join(tmp, "plain.fifo")
        os.mkfifo(fifo)
        edic = os.path.join(tmp, "out.edic")
        chunk = bytes((i * 7) % 251 for i in range(65536))
        err_path = os.path.join(tmp, "stderr")
        with open(err_path, "wb") as err:
            argv = [os.path.join(ctx["bin"], "dicbook"), "pack", fifo, edic]
            with Pty(argv, env_for(ctx, tmp), tmp, stderr=err if stderr_to_file else None) as t:
                with open(fifo, "wb") as feed:
                    feed.write(chunk)
                    feed.flush()
                    time.sleep(1.3)
                    for _ in range(4):
                        feed.write(chunk)
                        feed.flush()
                        time.sleep(0.3)
                    if not stderr_to_file and not t.read_until(b"dicbook pack: reading", 5):
                        return False, f"no progress line on the terminal: {t.output!r}"
                status = t.wait()
                if status != 0:
                    return False, f"status {status}; output {t.output!r}"
                if stderr_to_file:
                    if t.output or os.path.getsize(err_path):
                        return False, f"terminal {t.output!r}, stderr file {open(err_path, 'rb').read()!r}"
                else:
                    if b"\n" in t.output or visible_line(t.output).strip():
                        return False, f"the progress line was not erased: {t.output!r}"
                    if b"\x1b" in t.output:
                        return False, f"escape sequences in the progress line: {t.output!r}"
        plain = os.path.join(tmp, "plain")
        with open(plain, "wb") as f:
            f.write(chunk * 5)
        again = os.path.join(tmp, "again.edic")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "pack", plain, again], check=True,
                       capture_output=True)
        if open(edic, "rb").read() != open(again, "rb").read():
            return False, "the image packed from the FIFO differs from the one packed from a file"
        return True, ""


def history_across_runs(ctx):
    """Lines typed at the prompt are kept in $XDG_STATE_HOME/dic/history for
    the next run, the answer to "Dic No. ? " never. In the next run Up shows
    the newest line, Up again the one before, Enter searches it; Ctrl+W
    erases a word and Ctrl+U the line."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        books = []
        for n in range(2):
            books += ["--book", f"Book{n + 1}={keywords_book(ctx, tmp) if n else make_book(ctx, tmp, 1, 'b0')}"]
        disc = os.path.join(tmp, "disc.img")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "disc", disc] + books, check=True, capture_output=True)
        state = os.path.join(tmp, "state")
        history = os.path.join(state, "dic", "history")
        with dic_pty(ctx, tmp, ["-a"], DICDRIVES=f"E={disc}", XDG_STATE_HOME=state) as t:
            if not t.read_until(b"Dic No. ? "):
                return False, f"no question; output {t.output!r}"
            asked = len(t.output)
            t.send(b"2\r")
            if not t.wait_for(b">", asked):
                return False, f"no prompt: {t.shown()!r}"
            for typed, shown in (("ひ", "(n) fire"), ("みず", "(n) water")):
                mark = len(t.output)
                t.send(typed.encode() + b"\r")
                if not t.wait_for(shown.encode() + b"\r\n>", mark):
                    return False, f"{typed} not searched: {t.shown(mark)!r}"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, f"the first run did not end: {t.shown()!r}"
        with open(history, "rb") as f:
            kept = f.read()
        if kept != "ひ\nみず\n".encode():
            return False, f"the history file holds {kept!r}"
        with dic_pty(ctx, tmp, ["-f", os.path.join(tmp, "keywords.book")], XDG_STATE_HOME=state) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            steps = [
                (b"\x1b[A", "みず".encode(), "the first Up did not show the newest line"),
                (b"\x1b[A", "\b \b\b \b\b \b\b \bひ".encode(), "the second Up did not go back"),
                (b"\r", "(n) fire\r\n>".encode(), "the recalled line was not searched"),
                ("き ひ\x17".encode(), "き ひ\b \b\b \b".encode(), "Ctrl+W did not erase the word"),
                (b"\x15", "\b \b\b \b\b \b".encode(), "Ctrl+U did not clear the line"),
                ("き\r".encode(), "(n) tree\r\n>".encode(), "the line after Ctrl+U was not searched"),
            ]
            for keys_sent, wanted, problem in steps:
                mark = len(t.output)
                t.send(keys_sent)
                if not t.wait_for(wanted, mark):
                    return False, f"{problem}; output {t.shown(mark)!r}"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "the second run did not end"
            if differs := t.modes_differ():
                return False, differs
        with open(history, "rb") as f:
            kept = f.read()
        if kept != "ひ\nみず\nひ\nき\n".encode():
            return False, f"the history file then holds {kept!r}"
        if sorted(os.listdir(os.path.dirname(history))) != ["history"]:
            return False, f"files beside the history: {os.listdir(os.path.dirname(history))!r}"
        return True, ""


def history_from_runs_at_once(ctx, runs, lines=100):
    """Several dic, each on a terminal of its own, type their lines at the
    same time: the history file then holds every line of every run, each
    run's in the order typed, and nothing beside it."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        state = os.path.join(tmp, "state")
        history = os.path.join(state, "dic", "history")
        terminals = []
        try:
            for _ in range(runs):
                terminals.append(dic_pty(ctx, tmp, ["-f", book], XDG_STATE_HOME=state))
            for t in terminals:
                if not t.read_until(b">"):
                    return False, f"no prompt; output {t.output!r}"
            for n, t in enumerate(terminals):
                t.send(b"".join(f"r{n}l{i}\r".encode() for i in range(lines)) + b"\x04")
            end = time.monotonic() + 90
            while time.monotonic() < end and any(t.proc.poll() is None for t in terminals):
                ready, _, _ = select.select([t.master for t in terminals], [], [], 0.1)
                for t in terminals:
                    if t.master in ready:
                        t.read_until(b"\0never\0", 0)
            for n, t in enumerate(terminals):
                if t.wait(1) != 0:
                    return False, f"run {n} did not end at Ctrl+D: {t.shown()[-300:]!r}"
        finally:
            for t in terminals:
                t.close()
        with open(history, "rb") as f:
            kept = f.read().decode().splitlines()
        for n in range(runs):
            own = [line for line in kept if line.startswith(f"r{n}l")]
            if own != [f"r{n}l{i}" for i in range(lines)]:
                lost = sorted(set(f"r{n}l{i}" for i in range(lines)) - set(own))
                return False, f"run {n}: {len(lost)} of {lines} lines lost ({' '.join(lost[:10])} ...)"
        if len(kept) != runs * lines:
            return False, f"{len(kept)} lines in the history, not {runs * lines}"
        if os.listdir(os.path.dirname(history)) != ["history"]:
            return False, f"files beside the history: {os.listdir(os.path.dirname(history))!r}"
        return True, ""


NOBODY = 65534


def as_another_user():
    """The argument words that run a program as a user who is not root (none
    when the tests already run as one), or None when that cannot be done."""
    if os.geteuid() != 0:
        return []
    words = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    try:
        if subprocess.run(words + ["true"], capture_output=True, timeout=10).returncode == 0:
            return words
    except (OSError, subprocess.TimeoutExpired):
        pass
    return None


def history_not_replaced(ctx, kind):
    """A history file that dic cannot read, or anything at its path that is
    not a regular file, is never replaced: dic says so once, before its
    prompt (it never waits there for a FIFO's writer), and keeps the lines
    typed in memory. A file too long to read whole is read from its end."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        state = os.path.join(tmp, "state")
        history = os.path.join(state, "dic", "history")
        os.makedirs(os.path.dirname(history))
        user = []
        old = None
        if kind == "unreadable":
            user = as_another_user()
            if user is None:
                return None, "cannot run dic as a user other than root here"
            old = b"old line\n"
            with open(history, "wb") as f:
                f.write(old)
            os.chmod(history, 0)
            if user:
                # The folders are that user's and writable: only the file is closed.
                os.chmod(tmp, 0o755)
                for path in (state, os.path.dirname(history), history):
                    os.chown(path, NOBODY, NOBODY)
            reason = "Permission denied"
        elif kind == "fifo":
            os.mkfifo(history, 0o600)
            reason = "Not a regular file"
        else:
            old = b"".join(b"l%07d\n" % i for i in range((20 << 20) // 9))
            with open(history, "wb") as f:
                f.write(old)
            reason = None
        said = f"dic: {history}: {reason}".encode()
        argv = user + [os.path.join(ctx["bin"], "dic"), "-f", book]
        with Pty(argv, env_for(ctx, tmp, XDG_STATE_HOME=state), tmp) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            if reason and said not in t.output:
                return False, f"not said before the prompt: {said!r}; output {t.output!r}"
            if kind == "long":
                mark = len(t.output)
                t.send(b"\x1b[A")
                newest = old[old.rindex(b"\n", 0, len(old) - 1) + 1:-1]
                if not t.wait_for(newest, mark):
                    return False, f"Up did not show the newest line {newest!r}: {t.shown(mark)!r}"
                t.send(b"\x15")
            for typed, shown in (("ひ", "(n) fire"), ("き", "(n) tree")):
                mark = len(t.output)
                t.send(typed.encode() + b"\r")
                if not t.wait_for(shown.encode() + b"\r\n>", mark):
                    return False, f"{typed} not searched: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"\x1b[A")
            if not t.wait_for("き".encode(), mark):
                return False, f"Up did not show the line typed: {t.shown(mark)!r}"
            t.send(b"\x15\x04")
            if t.wait() != 0:
                return False, f"no end at Ctrl+D: {t.shown()!r}"
            if reason and t.output.count(said) != 1:
                return False, f"said {t.output.count(said)} times: {said!r}"
        if kind == "fifo":
            if not stat.S_ISFIFO(os.lstat(history).st_mode):
                return False, "the FIFO was replaced"
        else:
            os.chmod(history, 0o600)
            with open(history, "rb") as f:
                kept = f.read()
            if kind == "unreadable" and kept != old:
                return False, f"the unreadable file now holds {kept!r}"
            # The newest lines but two, and the two typed.
            wanted = b"\n".join(old.split(b"\n")[-999:-1]) + "\nひ\nき\n".encode()
            if kind == "long" and kept != wanted:
                return False, f"the long file now holds {len(kept)} bytes, from {kept[:40]!r}"
        if os.listdir(os.path.dirname(history)) != ["history"]:
            return False, f"files beside the history: {os.listdir(os.path.dirname(history))!r}"
        return True, ""


def keys_at_the_hash_prompt(ctx):
    """In entry mode, /quit typed at the "#" wait after a hit in full text
    begins the next line and ends dic: the slash is not lost."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = keywords_book(ctx, tmp)
        with dic_pty(ctx, tmp, ["-e", "-f", book]) as t:
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            mark = len(t.output)
            t.send("き\r".encode())
            if not t.wait_for(b">", mark + 1):
                return False, f"no list: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"/1\r")
            if not t.wait_for("(n) tree\r\n#".encode(), mark):
                return False, f"no hit in full text: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"/quit\r")
            status = t.wait()
            if status != 0 or not t.shown(mark).startswith(b"\r>/quit\r"):
                return False, f"status {status}; output after #: {t.shown(mark)!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


HINT = b"-- more: any key, End next entry, Esc stop --"
HINT_SHOWN = b"\x1bD\x1b[A\x1b7\x1b[B\r\x1b[2m" + HINT + b"\x1b[0m\x1b[K"
HINT_ERASED = b"\r\x1b[K\x1b8"


def page_end_hint(ctx):
    """At an entry display's page end on a terminal a dim hint shows on the
    line below the page, the cursor left at the end of the page's text; the
    key erases it before anything else is written. With -t (text that may
    go to a file) no hint is shown."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-l", "4"]) as t:
            if not t.read_until(b">"):
                return False, "no prompt"
            mark = len(t.output)
            t.send(TAISAKU + b"\r")
            if not t.wait_for(FIRST_PAGE + b"\r" + HINT_SHOWN, mark):
                return False, f"no hint after the first page: {t.shown(mark)!r}"
            t.settle()
            if not t.shown(mark).endswith(HINT_SHOWN):
                return False, f"more was written after the hint: {t.shown(mark)!r}"
            mark = len(t.output)
            t.send(b"\x1b[6~")
            if not t.wait_for("たいさく 【大作】".encode(), mark):
                return False, f"PgDn did not show the next page: {t.shown(mark)!r}"
            if not t.shown(mark).startswith(HINT_ERASED + b"\n"):
                return False, f"the hint was not erased first: {t.shown(mark)!r}"
            t.send(b"\x04")
            if t.wait() != 0:
                return False, "dic did not end"
            if t.output.count(HINT) != 1:
                return False, f"{t.output.count(HINT)} hints shown, 1 expected"
            if differs := t.modes_differ():
                return False, differs
        with dic_pty(ctx, tmp, ["-t", "-f", book, "-l", "4"]) as t:
            if not t.read_until(b">"):
                return False, "no prompt with -t"
            mark = len(t.output)
            t.send(TAISAKU + b"\r")
            if not t.wait_for(FIRST_PAGE, mark):
                return False, f"no first page with -t: {t.shown(mark)!r}"
            t.settle()
            t.send(b"\x1b")
            t.settle()
            t.send(b"\x04")
            t.wait()
            if HINT in t.output:
                return False, f"a hint with -t: {t.output!r}"
        return True, ""


def hint_erased_by_ctrl_c(ctx):
    """Ctrl+C at a page end while the hint shows: dic dies of SIGINT and the
    hint is erased last, so the shell's prompt does not follow it."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = freepwing_book(tmp, ctx)
        with dic_pty(ctx, tmp, ["-f", book, "-l", "4"]) as t:
            if not t.read_until(b">"):
                return False, "no prompt"
            mark = len(t.output)
            t.send(TAISAKU + b"\r")
            if not t.wait_for(FIRST_PAGE + b"\r" + HINT_SHOWN, mark):
                return False, f"no hint after the first page: {t.shown(mark)!r}"
            t.settle()
            mark = len(t.output)
            t.send(b"\x03")
            status = t.wait()
            if status != -signal.SIGINT:
                return False, f"status {status}, expected death by SIGINT"
            after = t.output[mark:]
            if HINT_ERASED not in after:
                return False, f"the hint was not erased: {after!r}"
            if HINT in after:
                return False, f"the hint was shown again: {after!r}"
            if differs := t.modes_differ("after Ctrl+C"):
                return False, differs
            return True, ""


EXTRACT_SOURCE = ("@ascii narrow\n@tree kana 30 00 01 40 variable\n"
                  "@entry g\n@key kana がいじ\n@heading がいじ【外字】\n"
                  "(n) one {gaiji:A121}\nsecond line\nthird line\n")


def file_shows(path, needle, timeout_s=10):
    """Waits until the file holds needle; its bytes then."""
    end = time.monotonic() + timeout_s
    while True:
        with open(path, "rb") as f:
            data = f.read()
        if needle in data or time.monotonic() >= end:
            return data
        time.sleep(0.05)


def extract_wait_hint(ctx, where):
    """Extract mode waits at its page ends with -t too: the page-end hint
    shows there on the terminal (never in a file that takes the text, nor
    does the prompt), and Escape stops the display. where: "keywords" (the keyword on the command
    line, dic ends after it), "prompt" (typed at the prompt), "prompt-file"
    (typed, standard output a file)."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        src = os.path.join(tmp, "g.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(EXTRACT_SOURCE)
        book = os.path.join(tmp, "g.book")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
        args = ["-t", "-E", "-f", book, "-l", "2"]
        out_path = os.path.join(tmp, "out.txt")
        out = open(out_path, "wb") if where == "prompt-file" else None
        try:
            with dic_pty(ctx, tmp, args + (["がいじ"] if where == "keywords" else []), stdout=out) as t:
                if where != "keywords" and not t.read_until(b">"):
                    return False, f"no prompt: {t.output!r}"
                mark = len(t.output)
                if where != "keywords":
                    t.send("がいじ\r".encode())
                if not t.wait_for(HINT_SHOWN, mark):
                    return False, f"no hint at the extract wait: {t.shown(mark)!r}"
                if where != "prompt-file" and b"[A121]" not in t.shown(mark):
                    return False, f"the line with the gaiji was not shown: {t.shown(mark)!r}"
                t.settle()
                if b"second line" in t.shown(mark) or not t.shown(mark).endswith(HINT_SHOWN):
                    return False, f"more was written after the hint: {t.shown(mark)!r}"
                mark = len(t.output)
                t.send(b"\x1b")
                if where == "keywords":
                    status = t.wait()
                else:
                    if not t.wait_for(b">", mark):
                        return False, f"no prompt after Escape: {t.shown(mark)!r}"
                    if where == "prompt-file":
                        file_shows(out_path, b"------------\n")
                    t.send(b"\x04")
                    status = t.wait()
                if status != 0:
                    return False, f"status {status}; output {t.output!r}"
                if not t.shown(mark).startswith(HINT_ERASED):
                    return False, f"the hint was not erased first: {t.shown(mark)!r}"
                if t.output.count(HINT) != 1:
                    return False, f"{t.output.count(HINT)} hints shown, 1 expected"
                if where == "prompt-file":
                    with open(out_path, "rb") as f:
                        data = f.read()
                    if (b"[A121]" not in data or b"------------" not in data or HINT in data or b"\x1b" in data
                            or b">" in data):
                        return False, f"the file: {data!r}"
                if differs := t.modes_differ():
                    return False, differs
                return True, ""
        finally:
            if out:
                out.close()


def long_line_on_a_terminal(ctx, args, want):
    """A line longer than the terminal: wrapped at its width less one on an
    80-column terminal, as before; -c 0 keeps it whole there too."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        words = " ".join(f"word{i:02d}" for i in range(1, 31))
        src = os.path.join(tmp, "long.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write("@ascii narrow\n@tree alphabet 40 00 01 40 variable\n@entry long\n"
                    f"@key alphabet long\n@heading long\n{words}\n")
        book = os.path.join(tmp, "long.book")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
        # -t ends after the last keyword; else the prompt comes.
        text_mode = "-t" in args
        with dic_pty(ctx, tmp, args + ["-f", book, "long"]) as t:
            if not t.wait_for(b"word30\r\n" if text_mode else b"word30\r\n>"):
                return False, f"no entry and prompt: {t.shown()!r}"
            if want.encode() not in t.shown():
                return False, f"{want!r} not in {t.shown()!r}"
            if not text_mode:
                t.send(b"/quit\r")
            if t.wait() != 0:
                return False, "no end"
            return True, ""


WIDTH_SOURCE = ("@ascii narrow\n@tree kana 30 00 01 40 variable\n@entry w\n@key kana はば\n@heading はば\n"
                "abcdefghij\nnext line\n\nafter\n")


def lines_at_terminal_widths(ctx):
    """On terminals of 11, 12 and 6 columns (lines wrap at the width less
    one) the line as wide as that, ten and five columns, is followed by the
    next line of the text, not by an empty line; the text's own empty line
    stays."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        src = os.path.join(tmp, "w.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(WIDTH_SOURCE)
        book = os.path.join(tmp, "w.book")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
        whole = "abcdefghij\r\nnext line\r\n\r\nafter\r\n"
        for cols, want in ((11, whole), (12, whole), (6, "abcde\r\nfghij\r\nnext \r\nline\r\n\r\nafter\r\n")):
            with dic_pty(ctx, tmp, ["-f", book, "はば"], size=(25, cols)) as t:
                if not t.wait_for(b"after\r\n>"):
                    return False, f"{cols} columns: no entry and prompt: {t.shown()!r}"
                if ("はば\r\n" + want + ">").encode() not in t.shown():
                    return False, f"{cols} columns: {want!r} not in {t.shown()!r}"
                t.send(b"/quit\r")
                if t.wait() != 0:
                    return False, f"{cols} columns: no end at /quit"
        return True, ""


READABLE_SOURCE = ("@ascii narrow\n@tree kana 30 00 01 40 variable\n"
                   "@entry mizu\n@key kana みず\n@heading みず【水】 (P)\n"
                   "(n) water; the quick brown fox jumps over {ref:yu|ゆ} lazy dogs\n"
                   "@entry yu\n@key kana ゆ\n@heading ゆ【湯】\nhot water\n")

BOLD, CYAN, GREEN, DEFAULT, RESET = "\x1b[1m", "\x1b[36m", "\x1b[32m", "\x1b[39m", "\x1b[0m"
CIRCLED_ONE = "\u2460"


def readable_book(ctx, tmp):
    src = os.path.join(tmp, "readable.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(READABLE_SOURCE)
    book = os.path.join(tmp, "readable.book")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True, capture_output=True)
    return book


# The entry of みず at several widths (lines wrap at the width less one):
# the heading bold, the reference mark and (P) coloured, Latin words moved
# whole to the next line, a reset before each styled line's end.
READABLE_WIDTHS = [
    (80, True, BOLD + "みず【水】 " + GREEN + "(P)" + DEFAULT + RESET + "\r\n"
     "(n) water; the quick brown fox jumps over ゆ" + CYAN + CIRCLED_ONE + DEFAULT + " lazy dogs" + RESET),
    (28, True, BOLD + "みず【水】 " + GREEN + "(P)" + DEFAULT + RESET + "\r\n"
     "(n) water; the quick brown \r\nfox jumps over ゆ" + CYAN + CIRCLED_ONE + DEFAULT + " lazy " + RESET + "\r\n"
     "dogs\r\n"),
    # (P) goes whole to the next line, which is still the heading's.
    (12, True, BOLD + "みず【水】 " + RESET + "\r\n" + BOLD + GREEN + "(P)" + DEFAULT + RESET + "\r\n"
     "(n) water; \r\nthe quick \r\nbrown fox \r\njumps over \r\nゆ" + CYAN + CIRCLED_ONE + DEFAULT +
     " lazy " + RESET + "\r\ndogs\r\n"),
    # A word longer than the line is cut at the width; Japanese text too.
    (6, False, "みず\r\n【水\r\n】 \r\n(P)\r\n(n) \r\nwater\r\n; the\r\n quic\r\nk \r\nbrown\r\n fox \r\n"
     "jumps\r\n over\r\n ゆ" + CIRCLED_ONE + "\r\n lazy\r\n dogs\r\n"),
]


def readable_entries(ctx):
    """Entries on a terminal at several widths, with colour on (NO_COLOR
    unset): exact bytes of bold, colour and the wrap at spaces."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = readable_book(ctx, tmp)
        for cols, colour, want in READABLE_WIDTHS:
            args = ["-f", book, "みず"] + ([] if colour else ["--color=never"])
            with dic_pty(ctx, tmp, args, size=(40, cols), NO_COLOR="") as t:
                if not t.wait_for(b"dogs"):
                    return False, f"{cols} columns: no entry: {t.shown()!r}"
                t.wait_for(b"\r\n>")
                if want.encode() not in t.shown():
                    return False, f"{cols} columns: {want!r} not in {t.shown()!r}"
                t.send(b"/quit\r")
                if t.wait() != 0:
                    return False, f"{cols} columns: no end at /quit"
        return True, ""


PLAIN_ENTRY = "みず【水】 (P)\r\n(n) water; the quick brown fox jumps over ゆ" + CIRCLED_ONE + " lazy dogs"


def colour_choice(ctx, args, env, want_styled):
    """--color and NO_COLOR on a terminal: styled or plain bytes."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = readable_book(ctx, tmp)
        with dic_pty(ctx, tmp, args + ["-f", book, "みず"], **env) as t:
            if not t.wait_for(b"dogs"):
                return False, f"no entry: {t.shown()!r}"
            shown = t.shown()
            styled = b"\x1b[1m" in shown or b"\x1b[3" in shown
            if styled != want_styled:
                return False, f"styled {styled}, wanted {want_styled}: {shown!r}"
            if not want_styled and PLAIN_ENTRY.encode() not in shown:
                return False, f"{PLAIN_ENTRY!r} not in {shown!r}"
            t.send(b"/quit\r")
            if t.wait() != 0:
                return False, "no end at /quit"
        return True, ""


def colour_into_a_pipe(ctx, args, want):
    """Into a pipe the entry is plain, unless --color=always; -t and --json
    keep their bytes even then. Exact bytes of standard output."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = readable_book(ctx, tmp)
        env = env_for(ctx, tmp, NO_COLOR="")
        run = subprocess.run([os.path.join(ctx["bin"], "dic")] + args + ["-f", book, "みず"],
                             env=env, cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        if run.stdout != want.encode():
            return False, f"{run.stdout!r}, wanted {want!r}"
        return True, ""


PIPE_PLAIN = "みず【水】 (P)\n(n) water; the quick brown fox jumps over ゆ" + CIRCLED_ONE + " lazy dogs\n"
PIPE_STYLED = (BOLD + "みず【水】 " + GREEN + "(P)" + DEFAULT + RESET + "\n(n) water; the quick brown fox jumps over ゆ"
               + CYAN + CIRCLED_ONE + DEFAULT + " lazy dogs" + RESET + "\n")


def codec_of(charset):
    return {"UTF-8": "utf-8", "EUC-JP": "euc_jp", "CP932": "cp932"}[charset]


def pictures_and_sounds_on_a_terminal(ctx):
    """A FreePWING book with pictures and a sound (tests/freepwing_media) on a
    terminal: each entry's text is shown whole with the marks [picture N] and
    [sound N] in place, and /pic 2 at the prompt writes the JPEG as stored and
    says where."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = os.path.join(tmp, "book")
        built = subprocess.run(["sh", os.path.join(ctx["src"], "tests", "freepwing_media", "build.sh"), book],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if built.returncode == 77:
            return None, built.stderr.strip()
        if built.returncode != 0:
            return False, "the book was not built: " + built.stderr[-400:]
        files = os.path.join(tmp, "files")
        os.mkdir(files)
        with dic_pty(ctx, tmp, ["-f", os.path.join(book, "honmon")], TMPDIR=files) as t:
            if not t.wait_for(b">"):
                return False, f"no prompt: {t.shown()!r}"
            t.send(b"dog\r")
            text = "(n) dog\r\n[picture 1]a red dog and [picture 2]a blue dog\r\n[sound 1]its bark\r\na loyal animal"
            if not t.wait_for(text.encode()):
                return False, f"the text with its marks not shown: {t.shown()!r}"
            t.send(b"/pic 2\r")
            if not t.wait_for(b".jpg\r\n"):
                return False, f"/pic 2 did not say where: {t.shown()!r}"
            t.send(b"/quit\r")
            if t.wait() != 0:
                return False, f"no end at /quit: {t.shown()!r}"
            written = [name for name in os.listdir(files) if name.endswith(".jpg")]
            def content(path):
                with open(path, "rb") as f:
                    return f.read()
            if len(written) != 1 or content(os.path.join(files, written[0])) != content(os.path.join(book, "dog.jpg")):
                return False, f"/pic 2 wrote {written!r}, not the JPEG as stored"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def fulltext_mark_at_the_prompt(ctx):
    """?犬 typed at the prompt on a terminal: the first full-text search indexes
    the book, its progress line ended in place before the result; ？猫 (the
    full-width mark) searches the index made, without building again; ? alone
    says there is nothing to search for, and the prompt comes back each time."""
    start = b"Indexing 45 entries for full-text search..."
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = os.path.join(ctx["bin"], "sample.book")
        mapping = os.path.join(ctx["src"], "sample", "sample.map")
        cache = os.path.join(tmp, "cache")
        with dic_pty(ctx, tmp, ["-f", book, "-M", mapping], XDG_CACHE_HOME=cache) as t:
            if not t.read_until(b">"):
                return False, f"no prompt: {t.shown()!r}"
            mark = len(t.output)
            t.send("?犬\r".encode())
            if not t.wait_for("→ いぬ【犬】②\r\n>".encode(), mark):
                return False, f"?犬 did not show its hit: {t.shown(mark)!r}"
            shown = t.shown(mark)
            want = start + b"\r" + start + b" 100%\r\nFull-text index written: " + cache.encode()
            if want not in shown or shown.count(b"Indexing") != 2:
                return False, f"the progress line was not ended in place: {shown!r}"
            if shown.index(want) > shown.index("いぬ【犬】".encode()):
                return False, f"the progress line came after the hit: {shown!r}"
            steps = [
                ("？猫\r", "< 2項目 >\r\n", "？猫 did not find its two hits"),
                ("?\r", "dic: full-text search: nothing to search for in the full-text query\r\n>",
                 "? alone was not refused"),
            ]
            for keys, wanted, problem in steps:
                mark = len(t.output)
                t.send(keys.encode())
                if not t.wait_for(wanted.encode(), mark):
                    return False, f"{problem}: {t.shown(mark)!r}"
                if b"Indexing" in t.shown(mark):
                    return False, f"the index was built again: {t.shown(mark)!r}"
            t.send(b"/quit\r")
            if t.wait() != 0:
                return False, f"no end at /quit: {t.shown()!r}"
            if differs := t.modes_differ():
                return False, differs
            if len(os.listdir(os.path.join(cache, "dic"))) != 1:
                return False, f"not one index in the cache: {os.listdir(os.path.join(cache, 'dic'))!r}"
            return True, ""


def fulltext_progress_on_a_terminal(ctx):
    """dicbook fulltext on the whole EDICT book, standard error a terminal: the
    start line shows the share done, redrawn in place over itself, and ends
    at 100% before the line that names the index; nothing else moves the
    cursor."""
    book = os.path.join(ctx["bin"], "edict.book")
    if not os.path.exists(book):
        return None, "no edict.book in the build folder (no EDICT file)"
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        argv = [os.path.join(ctx["bin"], "dicbook"), "fulltext", book]
        with Pty(argv, env_for(ctx, tmp, XDG_CACHE_HOME=os.path.join(tmp, "cache")), tmp) as t:
            status = t.wait(timeout_s=60)
            if status != 0:
                return False, f"status {status}: {t.output!r}"
            shown = t.output.decode("utf-8", "replace")
            start = re.escape("Indexing 267379 entries for full-text search...")
            # A line end is CR LF from the console, the terminal's own CR before it
            # or not.
            if not re.fullmatch(start + r"(\r" + start + r" \d{1,2}%)+\r" + start +
                                r" 100%\r?\r\nFull-text index written: [^\r\n]*\.db\r?\r\n", shown):
                return False, f"not one line redrawn in place: {shown!r}"
            shares = [int(n) for n in re.findall(r" (\d+)%", shown)]
            if shares != sorted(shares):
                return False, f"the share done went back: {shares!r}"
            return True, ""


def picture_book(ctx, tmp):
    """A book by dicbook whose entry shows a 4 x 2 bitmap between two lines."""
    rows = b""
    for row in ((0, 0, 255), (255, 255, 255)), ((255, 0, 0), (0, 255, 0)):
        line = b"".join(bytes(pixel) * 2 for pixel in row)
        rows += line + bytes(-len(line) % 4)
    bmp = (struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
           + struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows)
    with open(os.path.join(tmp, "flag.bmp"), "wb") as f:
        f.write(bmp)
    # A header of 10,000 x 10,000 pixels and no more.
    with open(os.path.join(tmp, "huge.bmp"), "wb") as f:
        f.write(struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54, 0, 0, 54, 40, 10000, 10000, 1, 24, 0,
                            0, 0, 0, 0, 0))
    src = os.path.join(tmp, "pictures.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write("@ascii narrow\n@tree words 40 00 01 40 variable\n@picture flag flag.bmp\n"
                "@picture huge huge.bmp\n"
                f"@picture photo {os.path.join(ctx['src'], 'fuzz', 'seeds', 'jpeg', 'blue.jpg')}\n\n"
                "@entry flag\n@key words flag\n@heading flag\n{picture:flag}a flag{/picture}\n"
                "after the flag\n\n"
                "@entry huge\n@key words huge\n@heading huge\n{picture:huge}a huge one{/picture}\n"
                "after the huge one\n\n"
                "@entry photo\n@key words photo\n@heading photo\n{picture:photo}a photo{/picture}\n"
                "after the photo\n")
    book = os.path.join(tmp, "pictures.book")
    subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, book], check=True,
                   capture_output=True)
    return book


# The start of what each kind of graphics draws with.
DRAWN_BY = {"kitty": b"\x1b_G", "sixel": b"\x1bP", "symbols": b"\x1b[38;2;"}


def inline_pictures(ctx, answer, drawn, args=(), word="flag", asks=True):
    """A page with a picture in a terminal that gives this answer to the
    graphics query (None: no answer at all): the picture drawn with the
    graphics `drawn` names between the line of its mark and the next one, or
    (drawn None) the mark alone. With args ["--no-images"] nothing is asked,
    nor (asks False) by a dic built without libchafa. word "photo" shows a
    JPEG instead of the bitmap."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = picture_book(ctx, tmp)
        with dic_pty(ctx, tmp, ["-f", book, *args]) as t:
            if not t.wait_for(b">"):
                return False, f"no prompt: {t.shown()!r}"
            mark = len(t.output)
            t.send(word.encode() + b"\r")
            quiet = bool(args) or not asks
            asked = t.read_until(GRAPHICS_QUERY, timeout_s=3 if quiet else 10)
            if asked and quiet:
                return False, f"{args or 'without libchafa'} and still asked: {t.shown(mark)!r}"
            if not asked and not quiet:
                return False, f"the terminal was not asked: {t.shown(mark)!r}"
            if answer is not None and asked:
                t.send(answer)
            if not t.wait_for(b"after the " + word.encode(), mark):
                return False, f"the text after the picture not shown: {t.shown(mark)!r}"
            shown = t.shown(mark)
            line = shown.find(b"[picture 1]a ")
            after = shown.find(b"after the " + word.encode())
            between = shown[line:after] if 0 <= line < after else b""
            if line < 0:
                return False, f"no mark: {shown!r}"
            if drawn is not None and DRAWN_BY[drawn] not in between:
                return False, f"no {drawn} picture after the mark: {shown!r}"
            if drawn is None and any(d in between for d in DRAWN_BY.values()):
                return False, f"a picture drawn where the mark stands alone: {shown!r}"
            t.send(b"/quit\r")
            if t.wait() != 0:
                return False, f"no end at /quit: {t.shown()!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def picture_too_large(ctx):
    """A picture of 10,000 x 10,000 pixels in a terminal with sixel graphics:
    said below its mark, and the text goes on."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = picture_book(ctx, tmp)
        with dic_pty(ctx, tmp, ["-f", book]) as t:
            if not t.wait_for(b">"):
                return False, f"no prompt: {t.shown()!r}"
            mark = len(t.output)
            t.send(b"huge\r")
            if not t.read_until(GRAPHICS_QUERY):
                return False, f"the terminal was not asked: {t.shown(mark)!r}"
            t.send(b"\x1b[?62;4;22c")
            want = b"[picture 1]a huge one\r\n(picture 1: too large)\r\nafter the huge one"
            if not t.wait_for(want, mark):
                return False, f"not said, or the text not shown after it: {t.shown(mark)!r}"
            t.send(b"/quit\r")
            if t.wait() != 0:
                return False, f"no end at /quit: {t.shown()!r}"
            if differs := t.modes_differ():
                return False, differs
            return True, ""


def needing(libraries, case):
    """The case, skipped saying why on a build without one of these optional
    libraries (the names of tests/e2e/libraries.py), or with one named
    `!NAME`."""
    def run(ctx):
        why = built_without(ctx, *libraries.split())
        return (None, why) if why else case(ctx)
    return run


CASES = [
    ("dictionary-question-typed", dictionary_question_typed),
    ("function-key-turns-the-page", function_key_turns_the_page),
    ("listing-into-closed-pipe", listing_into_closed_pipe),
    ("output-lost-full-disc", lambda ctx: output_lost_with_keyboard_on_terminal(ctx, "full")),
    ("output-lost-closed-pipe-sigpipe-ignored", lambda ctx: output_lost_with_keyboard_on_terminal(ctx, "pipe")),
    ("copyright-ended-by-escape", lambda ctx: copyright_pages(ctx, "key")),
    ("copyright-killed-by-sigterm", lambda ctx: copyright_pages(ctx, signal.SIGTERM)),
    ("copyright-killed-by-sigint", lambda ctx: copyright_pages(ctx, signal.SIGINT)),
    ("copyright-signals-ignored-at-start", signals_ignored_at_start),
    ("prompt-session", prompt_session),
    ("f3-at-the-prompt", f3_at_the_prompt),
    ("line-editing-at-the-prompt", line_editing_at_the_prompt),
    ("line-editing-across-the-wrap", line_editing_across_the_wrap),
    ("suspend-and-continue", suspend_and_continue),
    ("resize-changes-the-page", resize_changes_the_page),
    ("narrow-terminal-lines-fit", narrow_terminal_lines_fit),
    ("sigterm-at-a-page-wait", sigterm_at_a_page_wait),
    ("keywords-into-a-pipe", keywords_into_a_pipe),
    ("long-line-wrapped-on-a-terminal", lambda ctx: long_line_on_a_terminal(ctx, [], "word11 \r\nword12 ")),
    ("long-line-cut-with-text-mode", lambda ctx: long_line_on_a_terminal(ctx, ["-t"], "word11 wo\r\nrd12 ")),
    ("readable-entries-at-terminal-widths", readable_entries),
    ("colour-off-with-no-color", lambda ctx: colour_choice(ctx, [], {"NO_COLOR": "1"}, False)),
    ("colour-on-with-no-color-empty", lambda ctx: colour_choice(ctx, [], {"NO_COLOR": ""}, True)),
    ("colour-never", lambda ctx: colour_choice(ctx, ["--color=never"], {"NO_COLOR": ""}, False)),
    ("colour-always-over-no-color", lambda ctx: colour_choice(ctx, ["--color", "always"], {"NO_COLOR": "1"}, True)),
    ("colour-off-with-text-mode", lambda ctx: colour_choice(ctx, ["-t", "--color=always"], {"NO_COLOR": ""}, False)),
    ("colour-auto-into-a-pipe", lambda ctx: colour_into_a_pipe(ctx, [], PIPE_PLAIN)),
    ("colour-always-into-a-pipe", lambda ctx: colour_into_a_pipe(ctx, ["--color=always"], PIPE_STYLED)),
    ("colour-always-into-a-pipe-text-mode", lambda ctx: colour_into_a_pipe(ctx, ["-t", "--color=always"], PIPE_PLAIN)),
    ("lines-at-terminal-widths", lines_at_terminal_widths),
    ("long-line-cols-0-on-a-terminal", lambda ctx: long_line_on_a_terminal(ctx, ["-c", "0"], "word11 word12 ")),
    ("keywords-on-a-terminal", lambda ctx: keywords_on_a_terminal(ctx, "き")),
    ("keywords-on-a-terminal-then-quit", lambda ctx: keywords_on_a_terminal(ctx, "/quit")),
    ("prompt-into-a-pipe", lambda ctx: prompt_into_a_pipe(ctx, False)),
    ("prompt-into-a-pipe-text-mode", lambda ctx: prompt_into_a_pipe(ctx, True)),
    ("hostile-book-and-catalog-utf8", lambda ctx: hostile_book_and_catalog(ctx, "UTF-8")),
    ("hostile-book-and-catalog-euc-jp", lambda ctx: hostile_book_and_catalog(ctx, "EUC-JP")),
    ("hostile-book-and-catalog-cp932", lambda ctx: hostile_book_and_catalog(ctx, "CP932")),
    ("history-across-runs", history_across_runs),
    ("history-from-two-runs-at-once", lambda ctx: history_from_runs_at_once(ctx, 2)),
    ("history-from-ten-runs-at-once", lambda ctx: history_from_runs_at_once(ctx, 10)),
    ("history-unreadable-kept", lambda ctx: history_not_replaced(ctx, "unreadable")),
    ("history-fifo-refused", lambda ctx: history_not_replaced(ctx, "fifo")),
    ("history-long-read-from-its-end", lambda ctx: history_not_replaced(ctx, "long")),
    ("keys-at-the-hash-prompt", keys_at_the_hash_prompt),
    ("page-end-hint", page_end_hint),
    ("hint-erased-by-ctrl-c", hint_erased_by_ctrl_c),
    ("extract-wait-hint-with-keywords", lambda ctx: extract_wait_hint(ctx, "keywords")),
    ("extract-wait-hint-at-the-prompt", lambda ctx: extract_wait_hint(ctx, "prompt")),
    ("extract-wait-hint-text-into-a-file", lambda ctx: extract_wait_hint(ctx, "prompt-file")),
    ("dicbook-pack-progress-on-a-terminal", lambda ctx: pack_progress(ctx, False)),
    ("dicbook-pack-progress-not-into-a-file", lambda ctx: pack_progress(ctx, True)),
    ("pictures-and-sounds-on-a-terminal", pictures_and_sounds_on_a_terminal),
    ("fulltext-mark-at-the-prompt", needing("sqlite", fulltext_mark_at_the_prompt)),
    ("dicbook-fulltext-progress-on-a-terminal", needing("sqlite", fulltext_progress_on_a_terminal)),
    ("picture-drawn-with-kitty-graphics",
     needing("chafa", lambda ctx: inline_pictures(ctx, b"\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c", "kitty"))),
    ("picture-drawn-as-sixels", needing("chafa", lambda ctx: inline_pictures(ctx, b"\x1b[?62;4;22c", "sixel"))),
    ("picture-drawn-in-characters",
     needing("chafa", lambda ctx: inline_pictures(ctx, b"\x1b[?62;22c", "symbols"))),
    ("picture-mark-alone-without-an-answer", needing("chafa", lambda ctx: inline_pictures(ctx, None, None))),
    ("picture-too-large-said-and-the-text-goes-on", needing("chafa", picture_too_large)),
    ("jpeg-picture-drawn-as-sixels",
     needing("chafa jpeg", lambda ctx: inline_pictures(ctx, b"\x1b[?62;4;22c", "sixel", word="photo"))),
    ("picture-mark-alone-with-no-images",
     lambda ctx: inline_pictures(ctx, b"\x1b[?62;4;22c", None, ["--no-images"])),
    ("jpeg-picture-mark-alone-without-libjpeg",
     needing("chafa !jpeg", lambda ctx: inline_pictures(ctx, b"\x1b[?62;4;22c", None, word="photo"))),
    ("picture-mark-alone-without-libchafa",
     needing("!chafa", lambda ctx: inline_pictures(ctx, b"\x1b[?62;4;22c", None, asks=False))),
]
