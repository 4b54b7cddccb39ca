#!/usr/bin/env python3
"""Private memory of dic, at its peak (run by hand, not a test).

    python3 bench/private_memory.py [BUILD] [--book BOOK] [--edict FILE] [--words N]

BUILD holds the dic to measure (default: build) and its edict.book (the
default book). Memory is read from /proc/PID/smaps_rollup while dic lives:
Anonymous (heap, stack and the other pages of the process alone) and
Private_Dirty (those and the written pages of the libraries), beside Rss,
which also counts the pages of the book and of the libraries that the
system shares (a mapped book's pages are the page cache's).

- start-up: `dic -f BOOK` waiting at its prompt for a key (standard input a
  pipe that gives nothing until the figures are read), and `dic -V`'s Rss
  at exit for comparison (/usr/bin/time);
- a search run: N random EDICT headwords, exact, with their text, in one
  `dic -t -f BOOK WORD...` whose output goes into a pipe of one page that is
  read a page at a time, the figures read at each page: the highest of each
  is the peak (dic is then blocked in a write, so every part of the run is
  sampled, the end included), also for the book's EDIC image when
  `dicbook pack` makes one.
"""
import argparse
import fcntl
import os
import random
import subprocess
import sys
import tempfile
import time

F_SETPIPE_SZ = 1031
FIELDS = ("Rss", "Anonymous", "Private_Dirty")


def rollup(pid):
    """The smaps_rollup fields in KiB, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            text = f.read()
    except OSError:
        return None
    values = {}
    for line in text.splitlines():
        name, _, rest = line.partition(":")
        if name in FIELDS:
            values[name] = int(rest.split()[0])
    return values if len(values) == len(FIELDS) else None


def peak(samples):
    return {k: max(s[k] for s in samples) for k in FIELDS} if samples else None


def env():
    e = dict(os.environ, DICDRIVES="", DICCHARSET="UTF-8", LANG="C.UTF-8", HOME="/nonexistent",
             DICMECAB="off")
    e.pop("DICOPT", None)
    return e


def at_prompt(dic, book):
    """The figures of dic waiting at its prompt."""
    read_end, write_end = os.pipe()
    p = subprocess.Popen([dic, "-f", book], stdin=read_end, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env())
    os.close(read_end)
    samples = []
    for _ in range(10):  # the prompt is reached in milliseconds; read a few times
        time.sleep(0.05)
        s = rollup(p.pid)
        if s:
            samples.append(s)
    os.close(write_end)  # the end of input ends dic
    p.wait(timeout=10)
    return peak(samples)


def search_run(dic, book, words):
    """The peak figures of one -t run of the words, and its output bytes."""
    p = subprocess.Popen([dic, "-t", "-f", book] + words, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env())
    try:
        fcntl.fcntl(p.stdout.fileno(), F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    samples = []
    total = 0
    while True:
        s = rollup(p.pid)
        if s:
            samples.append(s)
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        total += len(chunk)
    p.wait()
    return peak(samples), len(samples), total


def time_rss(cmd):
    fd, path = tempfile.mkstemp()
    os.close(fd)
    try:
        subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", path] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env())
        with open(path) as f:
            return int(f.read().split()[-1])
    finally:
        os.unlink(path)


def headwords(path, n, seed=1):
    heads = set()
    with open(path, "rb") as f:
        for raw in f.read().split(b"\n")[1:]:
            head = raw.split(b" ", 1)[0]
            if head and all(0xA1 <= b <= 0xFE for b in head):
                heads.add(head.decode("euc_jp", "replace"))
    return random.Random(seed).sample(sorted(heads), n)


def show(label, figures, extra=""):
    if figures is None:
        print(f"{label:<34} (not sampled)")
        return
    print(f"{label:<34} Anonymous {figures['Anonymous'] / 1024:6.2f} MiB  Private_Dirty "
          f"{figures['Private_Dirty'] / 1024:6.2f} MiB  Rss {figures['Rss'] / 1024:6.2f} MiB{extra}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--book")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--words", type=int, default=10000)
    opts = ap.parse_args()
    dic = os.path.join(opts.build, "dic")
    book = opts.book or os.path.join(opts.build, "edict.book")
    if not os.path.exists(dic) or not os.path.exists(book):
        sys.exit(f"needs {dic} and {book}")
    words = headwords(opts.edict, opts.words)

    show("start-up, at the prompt", at_prompt(dic, book))
    if os.path.exists("/usr/bin/time"):
        print(f"{'dic -V, peak Rss at exit':<34} {time_rss([dic, '-V']) / 1024:.2f} MiB")
    figures, samples, total = search_run(dic, book, words)
    show(f"{len(words)} searches, plain book", figures, f"  ({samples} samples, {total} bytes)")
    dicbook = os.path.join(opts.build, "dicbook")
    with tempfile.TemporaryDirectory() as work:
        edic = os.path.join(work, "book.edic")
        if os.path.exists(dicbook) and subprocess.run(
                [dicbook, "pack", book, edic], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            figures, samples, total = search_run(dic, edic, words)
            show(f"{len(words)} searches, EDIC image", figures,
                 f"  ({samples} samples, {total} bytes)")


if __name__ == "__main__":
    main()
