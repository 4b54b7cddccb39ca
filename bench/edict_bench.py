#!/usr/bin/env python3
"""EDICT benchmark (run by hand, not a test).

    python3 bench/edict_bench.py BUILD [--edict /usr/share/edict/edict] [--words 1000]

Needs /usr/bin/time (Debian package time) for the peak memory.

Measures, in one run, wall time and peak memory (max RSS) of:
- dicbook edict writing the book of the whole EDICT;
- one `dic -t` process searching N random EDICT headwords given on its command
  line, output to a file, in that book and in the FreePWING book of the same
  EDICT (tests/freepwing_edict, built here with fpwmake), beside one sqlite3 process
  answering the same N lookups (headword or reading) with their glosses from
  an indexed table of the same EDICT;
- start-up (`dic -f BOOK -a`) on each book.

Books, the database and the word list are kept in BUILD/bench-edict; delete
it to start afresh. The FreePWING book takes some minutes the first time.
"""
import argparse
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(cmd, out_path=os.devnull, env=None, cwd=None):
    """Runs cmd with stdin from /dev/null; returns (seconds, peak RSS in KiB, status).

    The peak memory comes from /usr/bin/time: a child forked from this
    process would inherit this process's high-water mark."""
    err_path = out_path + ".err" if out_path != os.devnull else os.devnull
    fd, rss_path = tempfile.mkstemp()
    os.close(fd)
    try:
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            start = time.perf_counter()
            status = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", rss_path] + cmd,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                    cwd=cwd).returncode
            seconds = time.perf_counter() - start
        with open(rss_path) as f:
            rss = int(f.read().split()[-1])
    finally:
        os.unlink(rss_path)
    return seconds, rss, status


def best_of(n, cmd, **kw):
    runs = [measure(cmd, **kw) for _ in range(n)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), runs[-1][2]


def edict_lines(path):
    with open(path, "rb") as f:
        raw = f.read().split(b"\n")
    lines = []
    for i, line in enumerate(raw):
        if i == 0 or not line:
            continue  # the header line
        lines.append(line)
    return lines


def parse(line):
    """(headword, reading or None, glosses) of an EDICT line, in UTF-8."""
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


def build_freepwing(work, edict):
    """The FreePWING book of the whole EDICT (tests/freepwing_edict), built once."""
    book = os.path.join(work, "fpw", "honmon")
    if os.path.exists(book):
        return book, None
    script = os.path.join(HERE, "..", "tests", "freepwing_edict", "build.sh")
    figures = measure(["sh", script, os.path.join(work, "fpw"), edict, "all"],
                      out_path=os.path.join(work, "fpwmake.log"))
    return book, figures


def sql_quote(text):
    return "'" + text.replace("'", "''") + "'"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--words", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    opts = ap.parse_args()
    build = os.path.abspath(opts.build)
    work = os.path.join(build, "bench-edict")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, DICDRIVES="", DICCHARSET="UTF-8", LANG="C.UTF-8")
    env.pop("DICOPT", None)

    lines = edict_lines(opts.edict)
    print(f"EDICT: {opts.edict}, {len(lines)} entries")

    book = os.path.join(work, "edict.book")
    t, rss, status = measure([os.path.join(build, "dicbook"), "edict", opts.edict, book], env=env)
    print(f"dicbook edict (whole EDICT): {t:.2f} s, peak {rss / 1024:.1f} MiB, status {status}, "
          f"book {os.path.getsize(book) / 2**20:.1f} MiB")

    fpw_book, fpw_figures = build_freepwing(work, opts.edict)
    if fpw_figures:
        print(f"fpwmake (FreePWING book of the whole EDICT): {fpw_figures[0]:.1f} s, "
              f"peak {fpw_figures[1] / 1024:.1f} MiB")

    db = os.path.join(work, "edict.sqlite")
    build_sqlite(db, lines)

    # Headwords of lines that both books hold (the FreePWING parser passes
    # over half-width kana and JIS X 0212 characters).
    candidates = sorted({parse(l)[0] for l in lines if b"\x8e" not in l and b"\x8f" not in l})
    words = random.Random(opts.seed).sample(candidates, opts.words)
    with open(os.path.join(work, "words.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(words) + "\n")
    queries = os.path.join(work, "queries.sql")
    with open(queries, "w", encoding="utf-8") as f:
        for w in words:
            f.write(f"SELECT gloss FROM entry WHERE word = {sql_quote(w)} OR reading = {sql_quote(w)};\n")

    dic = os.path.join(build, "dic")
    results = {}
    sqlite_cmd = ["sh", "-c", f"exec sqlite3 {db} < {queries}"]
    results["sqlite3"] = best_of(3, sqlite_cmd, out_path=os.path.join(work, "sqlite.out"), env=env)
    for name, path in (("dic, dicbook book", book), ("dic, FreePWING book", fpw_book)):
        out = os.path.join(work, name.split()[-2] + ".out")
        results[name] = best_of(3, [dic, "-t", "-f", path] + words, out_path=out, env=env)

    print(f"\n{opts.words} lookups, one process each (median of 3 runs):")
    base_t, base_rss, _ = results["sqlite3"]
    for name, (t, rss, status) in results.items():
        ratio = f"  ({t / base_t:.2f} x time, {rss / base_rss:.2f} x memory of sqlite3)" if name != "sqlite3" else ""
        print(f"  {name:22s} {t * 1000:8.1f} ms  peak {rss / 1024:6.1f} MiB  status {status}{ratio}")
    for name in ("sqlite", "dicbook", "FreePWING"):
        out = os.path.join(work, name + ".out")
        if os.path.exists(out):
            print(f"  output of {name}: {os.path.getsize(out)} bytes")

    print("\nStart-up, dic -f BOOK -a (median of 5 runs):")
    for name, path in (("dicbook book", book), ("FreePWING book", fpw_book)):
        t, rss, status = best_of(5, [dic, "-f", path, "-a"], env=env)
        print(f"  {name:22s} {t * 1000:8.1f} ms  peak {rss / 1024:6.1f} MiB  status {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
