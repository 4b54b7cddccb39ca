#!/usr/bin/env python3
"""Prefix searches of 100 random two-kana prefixes, dic beside sqlite3's
indexed GLOB (run by hand, not a test).

    python3 bench/prefix_vs_sqlite.py [--build LABEL=DIR]... [--work DIR] [--edict FILE]

The prefixes are the first two kana of random EDICT readings. One
`dic -t -f BOOK XY* ...` process of each build (on the first build's
edict.book and its EDIC image) against one sqlite3 process answering
`SELECT word, reading, gloss FROM entry WHERE reading GLOB 'XY*'` for each
from the indexed table of bench/search_vs_sqlite.py (kept in the same work
folder, default /tmp/dic-search-bench); wall time and CPU, fastest of five,
and the bytes each writes.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import search_vs_sqlite as common  # noqa: E402  (the table, the word lists and the runner)


def best(cmd, out_path, env=None, stdin_path=None, runs=5):
    results = []
    for _ in range(runs):
        with open(out_path, "wb") as out:
            if stdin_path:
                with open(stdin_path, "rb") as inp:
                    results.append(common.run(cmd, out=out, env=env, stdin=inp))
            else:
                results.append(common.run(cmd, out=out, env=env))
    return min(r[0] for r in results), min(r[1] for r in results), os.path.getsize(out_path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", default=[],
                    help="LABEL=DIR of a build folder (default: new=build)")
    ap.add_argument("--work", default="/tmp/dic-search-bench")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    opts = ap.parse_args()
    if not shutil.which("sqlite3"):
        sys.exit("needs sqlite3 (Debian package sqlite3)")
    builds = [(b.split("=", 1) if "=" in b else (b, b)) for b in (opts.build or ["new=build"])]
    builds = [(label, os.path.abspath(d)) for label, d in builds]
    work = os.path.abspath(opts.work)
    os.makedirs(work, exist_ok=True)
    first = builds[0][1]
    book = os.path.join(work, "edict.book")
    if not os.path.exists(book):
        shutil.copy(os.path.join(first, "edict.book"), book)
    edic = os.path.join(work, "edict.edic")
    if not os.path.exists(edic):
        subprocess.run([os.path.join(first, "dicbook"), "pack", book, edic], check=True)
    lines = common.edict_lines(opts.edict)
    db = os.path.join(work, "edict.sqlite")
    common.build_sqlite(db, lines)

    readings = sorted({r for r in (common.parse(l)[1] for l in lines) if r and len(r) >= 2 and
                       all("\u3041" <= c <= "\u3093" for c in r[:2])})
    prefixes = random.Random(opts.seed).sample(sorted({r[:2] for r in readings}), opts.count)
    queries = os.path.join(work, f"prefix-queries-{opts.count}.sql")
    with open(queries, "w") as f:
        for p in prefixes:
            f.write("SELECT word, reading, gloss FROM entry WHERE reading GLOB "
                    f"{common.sql_quote(p + '*')};\n")
    env = common.dic_env()
    out = os.path.join(work, "out")
    words = [(p + "*").encode("utf-8") for p in prefixes]

    print(f"{len(prefixes)} two-kana prefixes; builds: " + ", ".join(f"{l} ({d})" for l, d in builds))
    print(f"{'program':<22} {'wall ms':>8} {'CPU ms':>8} {'x sqlite3':>10} {'bytes out':>10}")
    wall, cpu, size = best(["sqlite3", db], out, stdin_path=queries)
    base_cpu = cpu
    print(f"{'sqlite3 GLOB':<22} {wall * 1000:8.1f} {cpu * 1000:8.1f} {1:10.2f} {size:>10}")
    for label, build in builds:
        for kind, path in (("book", book), ("EDIC", edic)):
            wall, cpu, size = best([os.path.join(build, "dic"), "-t", "-f", path] + words, out, env)
            print(f"{'dic ' + label + ' ' + kind:<22} {wall * 1000:8.1f} {cpu * 1000:8.1f} "
                  f"{cpu / base_cpu if base_cpu else 0:10.2f} {size:>10}")


if __name__ == "__main__":
    main()
