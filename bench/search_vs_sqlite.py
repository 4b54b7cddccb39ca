#!/usr/bin/env python3
"""Exact searches of random EDICT headwords, beside sqlite3 and grep -F (run by hand, not a test).

    python3 bench/search_vs_sqlite.py [--build LABEL=DIR]... [--work DIR] [--edict FILE]

Each --build is a build folder (default: build); several are measured side by
side in one run (the code before a change and after it). Needs /usr/bin/time
(Debian package time), sqlite3 (package sqlite3), strace (package strace) and,
for the FreePWING book, fpwmake (package freepwing); grep and dd.

Measured, in one run, for 1000 and 10,000 random headwords, each looked up
exactly with its entry text:
- one `dic -t -f BOOK WORD...` process with every keyword on its command line,
  output into a file: on the book that the build writes (BUILD/edict.book),
  on its EDIC image (`dicbook pack`) and on a FreePWING book of the same
  EDICT (tests/freepwing_edict/build.sh, the whole EDICT: some minutes the
  first time);
- one sqlite3 process answering the same lookups (headword or reading) with
  their glosses from an indexed table of the same EDICT;
- one `grep -F -f WORDS` over the EDICT file;
wall time and CPU (the fastest of five runs), (user + system), peak RSS (/usr/bin/time).

Then, per search: CPU, the preads that reach the book (strace -c), the blocks
the index walk reads (search_bench, in process) and the cost of a cached
2048-byte pread of the book (measured here), with the ratio of the CPU to
the cost of the blocks read; the same per-search figures on books of the
first 10k and 50k entries (`dicbook edict` of slices) and of all of them;
~1 MB of `-t` output onto a pseudo-terminal and into a pipe; and, with two
builds or more, whether the output of 1000 searches is byte for byte the
same in UTF-8, EUC-JP and CP932.

The books, the database and the word lists are kept in the work folder
(default /tmp/dic-search-bench); delete it to start afresh.
"""
import argparse
import os
import pty
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)

# Characters that have a role in keywords (blanks, ＝ ＋ ＠ ＊ ～ ：, ‐) or
# that the key preparation folds (full-width letters and digits), in EUC-JP.
KEY_ROLE = {b"\xa1\xa1", b"\xa1\xe1", b"\xa1\xdc", b"\xa1\xf7", b"\xa1\xf6", b"\xa1\xc1",
            b"\xa1\xa7", b"\xa1\xbe"}


def run(cmd, out=subprocess.DEVNULL, env=None, stdin=subprocess.DEVNULL):
    """Runs cmd under /usr/bin/time: (wall s, CPU s, peak RSS KiB, status)."""
    fd, rss_path = tempfile.mkstemp()
    os.close(fd)
    try:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", rss_path] + cmd,
                             stdin=stdin, stdout=out, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        with open(rss_path) as f:
            rss = int(f.read().split()[-1])
    finally:
        os.unlink(rss_path)
    return wall, usage.ru_utime + usage.ru_stime, rss, p.returncode


def best_run(cmd, out_path, env=None, runs=5):
    """The fastest of some runs (wall, CPU), the highest peak: other work on
    the machine only adds time."""
    results = []
    for _ in range(runs):
        with open(out_path, "wb") as out:
            results.append(run(cmd, out=out, env=env))
    return (min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results),
            results[-1][3])


def edict_lines(path):
    with open(path, "rb") as f:
        return [l for i, l in enumerate(f.read().split(b"\n")) if i > 0 and l]


def headword(line):
    return line.split(b" ", 1)[0]


def typeable(word):
    """JIS X 0208 only (two bytes each, as FreePWING takes them), no character
    with a role in keys."""
    if not word or len(word) % 2 or len(word) > 80:
        return False
    for i in range(0, len(word), 2):
        c = word[i:i + 2]
        if not (0xA1 <= c[0] <= 0xFE and 0xA1 <= c[1] <= 0xFE) or c in KEY_ROLE:
            return False
        if c[0] == 0xA3:  # full-width letters and digits
            return False
    return True


def parse(line):
    text = line.decode("euc_jp", errors="replace")
    head, _, rest = text.partition(" /")
    word, _, reading = head.partition(" [")
    reading = reading.rstrip("] ") or None
    return word.strip(), reading, rest.rstrip("/")


def build_sqlite(db, lines):
    if os.path.exists(db):
        return
    con = sqlite3.connect(db + ".tmp")
    con.execute("CREATE TABLE entry (word TEXT, reading TEXT, gloss TEXT)")
    con.executemany("INSERT INTO entry VALUES (?, ?, ?)", (parse(l) for l in lines))
    con.execute("CREATE INDEX entry_word ON entry (word)")
    con.execute("CREATE INDEX entry_reading ON entry (reading)")
    con.commit()
    con.close()
    os.rename(db + ".tmp", db)


def sql_quote(text):
    return "'" + text.replace("'", "''") + "'"


def pick_words(lines, n, seed):
    words = sorted({headword(l) for l in lines if typeable(headword(l))})
    return random.Random(seed).sample(words, min(n, len(words)))


def dic_env(charset="UTF-8"):
    env = dict(os.environ, DICDRIVES="", DICCHARSET=charset, LANG="C.UTF-8", HOME="/nonexistent")
    env.pop("DICOPT", None)
    return env


def dic_args(words, charset="UTF-8"):
    codec = {"UTF-8": "utf-8", "EUC-JP": "euc_jp", "CP932": "cp932"}[charset]
    return [w.decode("euc_jp").encode(codec) for w in words]


def strace_counts(cmd, env):
    """Calls of pread64 and write that cmd makes."""
    fd, path = tempfile.mkstemp()
    os.close(fd)
    try:
        subprocess.run(["strace", "-f", "-c", "-e", "trace=pread64,write", "-o", path] + cmd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        counts = {"pread64": 0, "write": 0}
        with open(path) as f:
            for line in f:
                fields = line.split()
                if fields and fields[-1] in counts:
                    counts[fields[-1]] = int(fields[3])  # % seconds usecs/call calls [errors]
        return counts
    finally:
        os.unlink(path)


def pread_cost(path, calls=50000):
    """Microseconds of one 2048-byte read of a cached file at a random block
    (preadv into one buffer), less the interpreter's loop around it."""
    size = os.path.getsize(path)
    rng = random.Random(3)
    offsets = [rng.randrange(size // 2048) * 2048 for _ in range(calls)]
    buffers = [bytearray(2048)]
    fd = os.open(path, os.O_RDONLY)
    try:
        for o in offsets[:1000]:
            os.preadv(fd, buffers, o)
        # The fastest of five passes: other work on the machine only adds.
        with_pread = loop = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            for o in offsets:
                os.preadv(fd, buffers, o)
            with_pread = min(with_pread, time.perf_counter() - start)
            start = time.perf_counter()
            for o in offsets:
                max(buffers, key=len)
            loop = min(loop, time.perf_counter() - start)
    finally:
        os.close(fd)
    return (with_pread - loop) / calls * 1e6


def search_bench_blocks(build, edict, book):
    """search_bench's warm figures: (microseconds, blocks, image reads) a keyword."""
    exe = os.path.join(build, "search_bench")
    if not os.path.exists(exe):
        return None
    out = subprocess.run([exe, edict, book], capture_output=True, text=True).stdout
    m = re.search(r"warm\s+([\d.]+) us/keyword\s+([\d.]+) blocks/keyword\s+([\d.]+) image reads",
                  out)
    return tuple(float(g) for g in m.groups()) if m else None


def through_pty(cmd, env):
    """Wall time of cmd with its output onto a pseudo-terminal of 80x24, read
    as it comes."""
    import fcntl
    import struct
    import termios
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    got = 0
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += len(chunk)
    p.wait()
    os.close(master)
    return time.perf_counter() - start, got


def through_pipe(cmd, env):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env)
    got = 0
    while True:
        chunk = p.stdout.read(65536)
        if not chunk:
            break
        got += len(chunk)
    p.wait()
    return time.perf_counter() - start, got


def table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  " + "  ".join(str(c).rjust(w) if i else str(c).ljust(w)
                               for i, (c, w) in enumerate(zip(r, widths))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", default=[],
                    help="LABEL=DIR of a build folder (default: new=build)")
    ap.add_argument("--work", default="/tmp/dic-search-bench")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--fpw-lines", type=int, default=0,
                    help="a FreePWING book of the first N lines only (0: the whole EDICT)")
    opts = ap.parse_args()
    builds = [(b.split("=", 1) if "=" in b else (b, b)) for b in (opts.build or ["new=build"])]
    builds = [(label, os.path.abspath(d)) for label, d in builds]
    for tool in ("/usr/bin/time", shutil.which("sqlite3"), shutil.which("strace")):
        if not tool or not os.path.exists(tool):
            sys.exit("needs /usr/bin/time, sqlite3 and strace (Debian packages time, sqlite3, strace)")
    work = os.path.abspath(opts.work)
    os.makedirs(work, exist_ok=True)
    env = dic_env()
    first = builds[0][1]
    dicbook = os.path.join(first, "dicbook")

    lines = edict_lines(opts.edict)
    print(f"EDICT: {opts.edict}, {len(lines)} entries; builds: "
          + ", ".join(f"{l} ({d})" for l, d in builds))

    # The books, made once by the first build's dicbook.
    book = os.path.join(work, "edict.book")
    if not os.path.exists(book):
        built = os.path.join(first, "edict.book")
        if os.path.exists(built):
            shutil.copy(built, book)
        else:
            subprocess.run([dicbook, "edict", opts.edict, book], check=True)
    edic = os.path.join(work, "edict.edic")
    if not os.path.exists(edic):
        subprocess.run([dicbook, "pack", book, edic], check=True)
    fpw_dir = os.path.join(work, "fpw" if not opts.fpw_lines else f"fpw{opts.fpw_lines}")
    fpw = os.path.join(fpw_dir, "honmon")
    fpw_lines = lines
    if shutil.which("fpwmake"):
        if not os.path.exists(fpw):
            source = opts.edict
            if opts.fpw_lines:
                source = os.path.join(work, f"edict-{opts.fpw_lines}")
                with open(source, "wb") as f:
                    f.write(b"\n".join([b"header"] + lines[:opts.fpw_lines]) + b"\n")
            t = time.perf_counter()
            subprocess.run(["sh", os.path.join(SRC, "tests", "freepwing_edict", "build.sh"),
                            fpw_dir, source, "all"], check=True, stdout=subprocess.DEVNULL)
            print(f"FreePWING book made in {time.perf_counter() - t:.0f} s")
        if opts.fpw_lines:
            fpw_lines = lines[:opts.fpw_lines]
    else:
        fpw = None
        print("fpwmake not found (Debian package freepwing): no FreePWING book")
    db = os.path.join(work, "edict.sqlite")
    build_sqlite(db, lines)

    # Scaling books: the first 10k and 50k entries.
    slices = {}
    for n in (10000, 50000):
        path = os.path.join(work, f"edict-{n}.book")
        src = os.path.join(work, f"edict-{n}.txt")
        if not os.path.exists(path):
            with open(src, "wb") as f:
                f.write(b"\n".join([b"header"] + lines[:n]) + b"\n")
            subprocess.run([dicbook, "edict", src, path], check=True, stderr=subprocess.DEVNULL)
        slices[n] = (path, src, lines[:n])

    counts = (1000, 10000)
    # Headwords that every book holds (the FreePWING parser passes over
    # half-width kana and JIS X 0212 characters; typeable() keeps JIS X 0208).
    pool = fpw_lines
    word_sets = {n: pick_words(pool, n, opts.seed) for n in counts}
    for n, words in word_sets.items():
        with open(os.path.join(work, f"words-{n}.txt"), "wb") as f:
            f.write(b"\n".join(words) + b"\n")
        with open(os.path.join(work, f"queries-{n}.sql"), "w", encoding="utf-8") as f:
            for w in words:
                u = sql_quote(w.decode("euc_jp"))
                f.write(f"SELECT gloss FROM entry WHERE word = {u} OR reading = {u};\n")

    books = [("dicbook book", book), ("EDIC image", edic)] + ([("FreePWING book", fpw)] if fpw else [])

    # 1. Side by side.
    rows = []
    figures = {}
    for n in counts:
        words = word_sets[n]
        out = os.path.join(work, "out")
        sq = best_run(["sh", "-c", f"exec sqlite3 {db} < {work}/queries-{n}.sql"], out, env)
        sq_bytes = os.path.getsize(out)
        gr = best_run(["sh", "-c", f"LC_ALL=C exec grep -F -f {work}/words-{n}.txt {opts.edict}"],
                        out, env)
        gr_bytes = os.path.getsize(out)
        rows.append([n, "sqlite3", "", f"{sq[0] * 1000:.0f}", f"{sq[1] * 1000:.0f}",
                     f"{sq[2] / 1024:.1f}", "1.00", sq_bytes])
        rows.append([n, "grep -F", "", f"{gr[0] * 1000:.0f}", f"{gr[1] * 1000:.0f}",
                     f"{gr[2] / 1024:.1f}", f"{gr[0] / sq[0]:.2f}", gr_bytes])
        for label, build in builds:
            dic = os.path.join(build, "dic")
            for name, path in books:
                r = best_run([dic, "-t", "-f", path] + dic_args(words), out, env)
                figures[(n, label, name)] = r
                rows.append([n, f"dic {label}", name, f"{r[0] * 1000:.0f}", f"{r[1] * 1000:.0f}",
                             f"{r[2] / 1024:.1f}", f"{r[0] / sq[0]:.2f}", os.path.getsize(out)])
    table("Lookups with their text, one process (fastest of 5 runs)",
          ["words", "program", "book", "wall ms", "CPU ms", "peak MiB", "x sqlite3", "bytes out"],
          rows)

    # 2. Per search: CPU, preads, blocks.
    cost = pread_cost(book)
    print(f"\nA cached 2048-byte pread of the book: {cost:.2f} us")
    rows = []
    scaled = [(f"{n // 1000}k entries", p, s, l) for n, (p, s, l) in slices.items()]
    scaled.append((f"all {len(lines)}", book, opts.edict, lines))
    for label, build in builds:
        dic = os.path.join(build, "dic")
        for name, path, src, book_lines in scaled + [("EDIC image", edic, opts.edict, lines)] + (
                [("FreePWING", fpw, opts.edict, fpw_lines)] if fpw else []):
            words = pick_words(book_lines, 10000, opts.seed + 1)
            one = best_run([dic, "-t", "-f", path] + dic_args(words[:1]), os.devnull, env)
            many = best_run([dic, "-t", "-f", path] + dic_args(words), os.devnull, env)
            per_cpu = (many[1] - one[1]) / (len(words) - 1) * 1e6
            per_wall = (many[0] - one[0]) / (len(words) - 1) * 1e6
            c1 = strace_counts([dic, "-t", "-f", path] + dic_args(words[:1]), env)
            cn = strace_counts([dic, "-t", "-f", path] + dic_args(words), env)
            preads = (cn["pread64"] - c1["pread64"]) / (len(words) - 1)
            walk = search_bench_blocks(build, src, path) if name != "FreePWING" or not opts.fpw_lines else None
            blocks = f"{walk[1]:.2f}" if walk else "-"
            walk_us = f"{walk[0]:.1f}" if walk else "-"
            ratio = f"{per_cpu / (walk[1] * cost):.1f}" if walk else "-"
            rows.append([label, name, f"{per_wall:.1f}", f"{per_cpu:.1f}", f"{preads:.2f}",
                         f"{preads * cost:.1f}", blocks, walk_us, ratio, f"{many[2] / 1024:.1f}"])
    table("Per search, 10,000 words (fewer where the book has fewer), (run of all - run of 1) / "
          "(words - 1), fastest of 5 runs",
          ["build", "book", "wall us", "CPU us", "preads", "preads us", "walk blocks",
           "walk us", "CPU/blocks", "peak MiB"], rows)
    print("  walk blocks, walk us: search_bench, the index walk alone in process, warm cache;")
    print("  CPU/blocks: CPU a search / (walk blocks x the cost of a cached pread)")

    # 3. A terminal and a pipe.
    rows = []
    words = word_sets[10000]
    for label, build in builds:
        cmd = [os.path.join(build, "dic"), "-t", "-f", book] + dic_args(words)
        pipe_s, pipe_bytes = min(through_pipe(cmd, env) for _ in range(3))
        pty_s, pty_bytes = min(through_pty(cmd, env) for _ in range(3))
        writes = strace_counts(cmd, env)["write"]
        rows.append([label, f"{pipe_bytes / 1e6:.2f}", f"{pipe_s * 1000:.0f}",
                     f"{pty_s * 1000:.0f}", f"{pty_s / pipe_s:.1f}", writes])
    table("10,000 searches' -t output into a pipe and onto a pty (best of 3)",
          ["build", "MB", "pipe ms", "pty ms", "pty/pipe", "write calls (file)"], rows)

    # 4. The same bytes from every build.
    if len(builds) > 1:
        print("\nOutput of 1000 searches on the book, byte for byte against the first build:")
        for charset in ("UTF-8", "EUC-JP", "CP932"):
            outs = []
            for label, build in builds:
                p = subprocess.run([os.path.join(build, "dic"), "-t", "-f", book]
                                   + dic_args(word_sets[1000], charset),
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   env=dic_env(charset))
                outs.append(p.stdout + b"\0" + p.stderr)
            same = all(o == outs[0] for o in outs)
            print(f"  {charset:7s} {len(outs[0])} bytes: {'the same' if same else 'DIFFERENT'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
