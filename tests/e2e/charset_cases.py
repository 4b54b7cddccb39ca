"""Charset cases: text whose bytes in the user's charset look like UTF-8.

Shift-JIS and EUC-JP text is full of byte pairs C2h-DFh 80h-BFh that are no
UTF-8 sequence: つか is 82 C2 82 A9 in Shift-JIS, ﾂｱ 8E C2 8E A1 in EUC-JP.
Each case writes every such pair that its charset can give through each
stream of dic, as a user meets it: standard error (the count lines of a
search and the dictionary list, which a pipe on standard output does not
get; a command error naming the typed word), the console (entry text with -t, through the teletype without
a terminal, and on a real terminal) and the -o file. Every byte must arrive.

The expected bytes come from Python's codecs, not from dic's converter; the
few characters whose mapping differs between converters are left out.
"""
import os
import subprocess
import tempfile

import pty_cases

CODECS = {"UTF-8": "utf-8", "EUC-JP": "euc_jp", "CP932": "cp932"}

# Row 1 of JIS X 0208 holds the Latin-1 signs that UTF-8 writes as two bytes;
# its other symbols are left out (some map differently in other converters,
# some mean something in a keyword: spaces, ＊, ＋).
ROW1_SIGNS = [0x814C, 0x814E, 0x817D, 0x817E, 0x8180, 0x818B, 0x8198, 0x81F7]  # ´¨±×÷°§¶


def characters(half_width):
    """(Shift-JIS bytes, character) of kana and kanji first, then Greek and
    Cyrillic, the row-1 signs and, with half_width, the half-width katakana."""
    codes = []
    for lead in list(range(0x82, 0x85)) + list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB)):
        codes += [lead << 8 | trail for trail in range(0x40, 0xFD) if trail != 0x7F]
    codes.sort(key=lambda c: (0x8390 <= c < 0x8500, c))  # Greek and Cyrillic after kana and kanji
    codes += ROW1_SIGNS
    out = []
    for code in codes:
        b = code.to_bytes(2, "big")
        try:
            ch = b.decode("cp932")
        except UnicodeDecodeError:
            continue
        out.append((b, ch))
    if half_width:
        out += [(bytes([b]), bytes([b]).decode("cp932")) for b in range(0xA1, 0xE0)]
    return out


def fragments(charset, half_width):
    """Short texts that together hold every pair C2h-DFh 80h-BFh the charset
    can give from these characters: one character holding the pair, or two,
    the first ending with its first byte and the second starting with the
    other. Also the count of pairs."""
    codec = CODECS[charset]
    within, ending, starting = {}, {}, {}
    for _, ch in characters(half_width):
        try:
            form = ch.encode(codec)
        except UnicodeEncodeError:
            continue
        for i in range(len(form) - 1):
            within.setdefault((form[i], form[i + 1]), ch)
        ending.setdefault(form[-1], ch)
        starting.setdefault(form[0], ch)
    out = []
    for first in range(0xC2, 0xE0):
        for second in range(0x80, 0xC0):
            if (first, second) in within:
                out.append(within[(first, second)])
            elif first in ending and second in starting:
                out.append(ending[first] + starting[second])
    return out, len(out)


def chunks(texts, most_sjis_bytes=76):
    """The texts joined into pieces of at most that many Shift-JIS bytes: a
    line that fits the 80 columns, a keyword, a title, a typed word."""
    out, piece = [], ""
    for t in texts:
        if piece and len((piece + t).encode("cp932")) > most_sjis_bytes:
            out.append(piece)
            piece = ""
        piece += t
    return out + ([piece] if piece else [])


def run(ctx, tmp, env, args, stdin=b""):
    codec = CODECS[env["DICCHARSET"]]
    return subprocess.run([os.path.join(ctx["bin"], "dic")] + [a.encode(codec) for a in args], input=stdin, cwd=tmp, env=env,
                          capture_output=True, timeout=30, start_new_session=True)


def missing_lines(output, lines, codec, suffix=""):
    """The lines (with the suffix) that are not whole lines of the output."""
    got = set(output.split(b"\n"))
    return [t for t in lines if (t + suffix).encode(codec) not in got]


def utf8_like_pairs(ctx, charset):
    codec = CODECS[charset]
    jis_texts, jis_pairs = fragments(charset, half_width=False)
    all_texts, all_pairs = fragments(charset, half_width=True)
    if jis_pairs == 0 or all_pairs < jis_pairs:
        return False, f"no pairs to test ({jis_pairs}, {all_pairs})"
    book_lines = chunks(jis_texts)  # a book's text has no half-width katakana
    typed = chunks(all_texts)
    with tempfile.TemporaryDirectory(prefix="dic-charset-") as tmp:
        env = dict(pty_cases.env_for(ctx, tmp), DICCHARSET=charset)
        # A book: entries found by あ, each with one piece as heading and text.
        src = os.path.join(tmp, "pairs.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write("@tree kana 30 00 01 40 variable\n")
            for i, line in enumerate(book_lines):
                f.write(f"@entry e{i}\n@key kana あ\n@heading {line}\n{line}\n")
        subprocess.run([os.path.join(ctx["bin"], "dicbook"), "book", src, "pairs.book"], cwd=tmp, check=True,
                       capture_output=True)
        problems = []

        def check(what, missing, output):
            if missing:
                problems.append(f"{what}: {len(missing)} pieces lost bytes, the first {missing[0]!r}; "
                                f"output {output[:300]!r}")

        # Standard error (standard output is a pipe): the count line of each
        # keyword of a two-keyword search; the console (direct output, -t):
        # the entries found.
        r = run(ctx, tmp, env, ["-t", "-f", "pairs.book", "あ"] + [f"{line} あ" for line in book_lines])
        check("count lines", missing_lines(r.stderr, book_lines, codec, "\t0 項目"), r.stderr)
        check("entry text with -t", missing_lines(r.stdout, book_lines, codec), r.stdout)

        # The teletype without a terminal goes to standard output.
        r = run(ctx, tmp, env, ["-l", "0", "-f", "pairs.book"], "あ\n".encode(codec))
        check("entry text through the teletype", missing_lines(r.stdout, book_lines, codec), r.stdout)

        # Standard error: the dictionary list of a configuration file whose
        # titles are the pieces, its question, then a command error naming
        # each typed piece.
        open(os.path.join(tmp, "empty.bin"), "wb").close()
        with open(os.path.join(tmp, "dic.cfg"), "w", encoding="utf-8") as f:
            for t in typed:
                f.write(f"file empty.bin {t}\n")
            f.write("file pairs.book 本\n")
        keys = f"{len(typed) + 1}\n" + "".join(f"/{t}\n" for t in typed)
        r = run(ctx, tmp, env, ["-q", "dic.cfg"], keys.encode(codec))
        listed = [f"{i + 1:2d}:{t}" for i, t in enumerate(typed)]
        question = b"Dic No. ? "
        listing, _, errors = r.stderr.partition(question)
        check("dictionary list", missing_lines(listing, listed, codec), listing)
        want_err = "".join(f"Command Error {t}\n" for t in typed).encode(codec)
        if errors != want_err:
            at = next((i for i, (a, b) in enumerate(zip(errors, want_err)) if a != b),
                      min(len(errors), len(want_err)))
            problems.append(f"standard error differs at byte {at}: got {errors[at - 8:at + 8]!r}, "
                            f"expected {want_err[at - 8:at + 8]!r}")

        # The -o file: entry mode writes the first line of entry N there.
        for n, line in enumerate(book_lines, 1):
            out = os.path.join(tmp, "first.txt")
            r = run(ctx, tmp, env, ["-e", "-f", "pairs.book", "-o", out], f"あ\n/{n}s\n".encode(codec))
            with open(out, "rb") as f:
                got = f.read()
            if got != (line + "\n").encode(codec):
                problems.append(f"-o file for entry {n}: got {got!r}, expected {(line + chr(10)).encode(codec)!r}")
                break

        # The console on a terminal.
        with pty_cases.Pty([os.path.join(ctx["bin"], "dic"), "-l", "0", "-f", "pairs.book"], env, tmp) as t:
            if not t.read_until(b">"):
                problems.append(f"no prompt on the terminal: {t.output!r}")
            else:
                t.send("あ\r".encode(codec))
                last = book_lines[-1].encode(codec) + b"\r\n>"
                t.wait_for(last)
                shown = set(t.shown().split(b"\r\n"))
                missing = [x for x in book_lines if x.encode(codec) not in shown]
                check("entry text on the terminal", missing, t.output)
                t.send(b"/quit\r")
                if t.wait() != 0:
                    problems.append("dic on the terminal did not end with status 0")
                if differs := t.modes_differ("after the run on the terminal"):
                    problems.append(differs)
        return not problems, "\n".join(problems)


CASES = [
    ("utf8-like-pairs-cp932", lambda ctx: utf8_like_pairs(ctx, "CP932")),
    ("utf8-like-pairs-euc-jp", lambda ctx: utf8_like_pairs(ctx, "EUC-JP")),
    ("utf8-like-pairs-utf8", lambda ctx: utf8_like_pairs(ctx, "UTF-8")),
]
