"""Terminal cases: the programs in a real pseudo-terminal.

Each case starts the program on the slave side of a fresh pty (as its
controlling terminal, 80x25), talks to it through the master side, and
compares `stty -a` of the pty before and after the run.
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time

ROWS, COLS = 25, 80


class Pty:
    def __init__(self, argv, env, cwd, stdout=None):
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.before = self.stty()

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave if stdout is None else stdout, stderr=slave,
                                     env=env, cwd=cwd,
                                     preexec_fn=child_setup, close_fds=True)
        os.close(slave)
        self.output = b""

    def stty(self):
        with open(self.slave_name, "rb") as tty:
            return subprocess.run(["stty", "-a"], stdin=tty, capture_output=True).stdout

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
    env = {"PATH": ctx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp,
           "DICCHARSET": "UTF-8", "DICDRIVES": "", "LANG": "C.UTF-8", "TERM": "xterm"}
    env.update(extra)
    return env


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
        t = Pty([os.path.join(ctx["bin"], "dic"), "-f", book, "-C"], env_for(ctx, tmp), tmp)
        try:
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
            after = t.stty()
            if after != t.before:
                return False, f"stty -a differs after the run\nbefore: {t.before!r}\nafter:  {after!r}"
            if ending == "key" and status != 0:
                return False, f"exit status {status}"
            if ending != "key" and status != -ending:
                return False, f"status {status}, expected death by signal {ending}"
            return True, ""
        finally:
            t.close()


def listing_into_closed_pipe(ctx):
    """dic -A with the keyboard on a terminal and its output piped into a
    reader that has gone: SIGPIPE ends it, and the terminal is restored."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 1)
        read_end, write_end = os.pipe()
        os.close(read_end)
        t = Pty([os.path.join(ctx["bin"], "dic"), "-f", book, "-A"], env_for(ctx, tmp), tmp, stdout=write_end)
        os.close(write_end)
        try:
            status = t.wait()
            if status is None:
                return False, "the program did not end"
            if status != -signal.SIGPIPE:
                return False, f"status {status}, expected death by SIGPIPE"
            after = t.stty()
            if after != t.before:
                return False, f"stty -a differs after the run\nbefore: {t.before!r}\nafter:  {after!r}"
            return True, ""
        finally:
            t.close()


def function_key_turns_the_page(ctx):
    """At "--- more ---" a key that the terminal sends as an escape sequence
    (PgDn) is one key that shows the next page, not an Escape; a lone ESC then
    ends the display."""
    with tempfile.TemporaryDirectory(prefix="dic-pty-") as tmp:
        book = make_book(ctx, tmp, 60)
        t = Pty([os.path.join(ctx["bin"], "dic"), "-f", book, "-C"], env_for(ctx, tmp), tmp)
        try:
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
            after = t.stty()
            if after != t.before:
                return False, "stty -a differs after the run"
            return True, ""
        finally:
            t.close()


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
        t = Pty([os.path.join(ctx["bin"], "dic"), "-a"], env_for(ctx, tmp, DICDRIVES=f"E={disc}"), tmp)
        try:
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
            if t.stty() != t.before:
                return False, "stty -a differs after the run"
            return True, ""
        finally:
            t.close()


CASES = [
    ("dictionary-question-typed", dictionary_question_typed),
    ("function-key-turns-the-page", function_key_turns_the_page),
    ("listing-into-closed-pipe", listing_into_closed_pipe),
    ("copyright-ended-by-escape", lambda ctx: copyright_pages(ctx, "key")),
    ("copyright-killed-by-sigterm", lambda ctx: copyright_pages(ctx, signal.SIGTERM)),
    ("copyright-killed-by-sigint", lambda ctx: copyright_pages(ctx, signal.SIGINT)),
]
