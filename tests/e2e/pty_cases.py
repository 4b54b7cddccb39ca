"""Terminal cases: the programs in a real pseudo-terminal.

Each case starts the program on the slave side of a fresh pty (as its
controlling terminal, 80x25), talks to it through the master side, and
compares `stty -a` of the pty before and after the run.
"""
import fcntl
import os
import re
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
        t = Pty([os.path.join(ctx["bin"], "dic"), "-A", "-C", "-D", "1"],
                env_for(ctx, tmp, DICDRIVES=f"E={disc}", DICCHARSET=charset), tmp)
        try:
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
            if t.stty() != t.before:
                return False, "stty -a differs after the run"
            return True, ""
        finally:
            t.close()


def codec_of(charset):
    return {"UTF-8": "utf-8", "EUC-JP": "euc_jp", "CP932": "cp932"}[charset]


CASES = [
    ("dictionary-question-typed", dictionary_question_typed),
    ("function-key-turns-the-page", function_key_turns_the_page),
    ("listing-into-closed-pipe", listing_into_closed_pipe),
    ("copyright-ended-by-escape", lambda ctx: copyright_pages(ctx, "key")),
    ("copyright-killed-by-sigterm", lambda ctx: copyright_pages(ctx, signal.SIGTERM)),
    ("copyright-killed-by-sigint", lambda ctx: copyright_pages(ctx, signal.SIGINT)),
    ("hostile-book-and-catalog-utf8", lambda ctx: hostile_book_and_catalog(ctx, "UTF-8")),
    ("hostile-book-and-catalog-euc-jp", lambda ctx: hostile_book_and_catalog(ctx, "EUC-JP")),
    ("hostile-book-and-catalog-cp932", lambda ctx: hostile_book_and_catalog(ctx, "CP932")),
]
