#!/usr/bin/env python3
"""Exact searches of random EDICT headwords, dic beside sdcv on a StarDict
dictionary of the same book (run by hand, not a test).

    python3 bench/search_vs_sdcv.py [--build LABEL=DIR]... [--work DIR] [--edict FILE]

The StarDict dictionary is what `dicbook export --stardict` makes of the
first build's edict.book (kept in the work folder, default
/tmp/dic-sdcv-bench; delete it to start afresh). Needs sdcv (Debian package
sdcv).

Measured in one run, programs alternated, fastest of five, for one word (the
start-up), 1000 and 10,000 words, each looked up exactly with its entry
text, every word on the command line of one process, output into a file:
- `dic -t -f BOOK WORD...` of each build, on the book and on its EDIC image;
- `sdcv -n -e -x -0 -1 -2 DIR WORD...` (exact, non-interactive, UTF-8, that
  dictionary only), after a first run that writes its index cache;
wall time and CPU (user + system) of each, with the ratio to sdcv's, and the
words each found (dic: the hits' text blocks; sdcv: its "Found" lines).
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import search_vs_sqlite as common  # noqa: E402  (the word lists and the runner)


def best(cmd, out_path, env, runs=5):
    results = []
    for _ in range(runs):
        with open(out_path, "wb") as out:
            results.append(common.run(cmd, out=out, env=env))
    return min(r[0] for r in results), min(r[1] for r in results)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", default=[],
                    help="LABEL=DIR of a build folder (default: new=build)")
    ap.add_argument("--work", default="/tmp/dic-sdcv-bench")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--seed", type=int, default=1)
    opts = ap.parse_args()
    sdcv = shutil.which("sdcv")
    if not sdcv:
        sys.exit("needs sdcv (Debian package sdcv)")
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
    stardict = os.path.join(work, "stardict")
    if not os.path.exists(os.path.join(stardict, "stardict.ifo")):
        shutil.rmtree(stardict, ignore_errors=True)
        subprocess.run([os.path.join(first, "dicbook"), "export", "--stardict", book, stardict],
                       check=True, stdout=subprocess.DEVNULL)
    env = common.dic_env()
    sdcv_env = dict(env, HOME=os.path.join(work, "home"))
    os.makedirs(sdcv_env["HOME"], exist_ok=True)

    lines = common.edict_lines(opts.edict)
    words = common.pick_words(lines, 10000, opts.seed)
    out = os.path.join(work, "out")
    sdcv_cmd = [sdcv, "-n", "-e", "-x", "-0", "-1", "-2", stardict]
    # The first run writes sdcv's index cache beside the dictionary.
    subprocess.run(sdcv_cmd + common.dic_args(words[:1]), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=sdcv_env)

    print(f"EDICT: {opts.edict}; StarDict: {stardict}; builds: "
          + ", ".join(f"{l} ({d})" for l, d in builds))
    print(f"{'words':>6}  {'program':<22} {'wall ms':>8} {'CPU ms':>8} {'CPU/sdcv':>9} {'found':>7}")
    for n in (1, 1000, 10000):
        chosen = common.dic_args(words[:n])
        rows = []
        wall, cpu = best(sdcv_cmd + chosen, out, sdcv_env)
        with open(out, "rb") as f:
            found = sum(1 for line in f if line.startswith(b"Found ") and not
                        line.startswith(b"Found 0"))
        rows.append(("sdcv", wall, cpu, found))
        for label, build in builds:
            for kind, path in (("book", book), ("EDIC", edic)):
                wall, cpu = best([os.path.join(build, "dic"), "-t", "-f", path] + chosen, out, env)
                rows.append((f"dic {label} {kind}", wall, cpu, None))
        sdcv_cpu = rows[0][2]
        for name, wall, cpu, found in rows:
            ratio = f"{cpu / sdcv_cpu:8.2f}x" if sdcv_cpu > 0 else "        -"
            shown = "" if found is None else str(found)
            print(f"{n:>6}  {name:<22} {wall * 1000:8.1f} {cpu * 1000:8.1f} {ratio:>9} {shown:>7}")
    print(f"dic -V: {min(best([os.path.join(b, 'dic'), '-V'], out, env)[1] for _, b in builds) * 1000:.1f}"
          f" ms CPU; sdcv -v: {best([sdcv, '-v'], out, sdcv_env)[1] * 1000:.1f} ms CPU")


if __name__ == "__main__":
    main()
