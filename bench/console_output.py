#!/usr/bin/env python3
"""Console output benchmark and byte check (run by hand, not a test).

    python3 bench/console_output.py BUILD [--old OLD_DIC] [--book BOOK]
                                    [--edict /usr/share/edict/edict] [--words 1000]

BUILD holds the dic to measure (and edict.book, the default book). With --old,
a dic built from an earlier commit runs beside it on the same book and words.

In one run:
- bytes: N random EDICT headwords, exact, with entry text, in one `dic -t`
  process, with DICCHARSET UTF-8, EUC-JP and CP932 (the words given in that
  charset), into a file, into a pipe and onto a pseudo-terminal; the old and
  the new output compared byte for byte;
- the same words 10 times over (about 1 MB of output in UTF-8) onto a
  pseudo-terminal, into a pipe and into a file: wall time, median of 3;
- write() calls for that run onto the pseudo-terminal, into the pipe and
  into the file (strace -c -f);
- N and 10 N lookups into a file: wall time (median of 3), time a search,
  and perf stat's task-clock and instructions where perf runs.

Needs strace and perf (Debian packages strace, linux-perf) for those lines;
they are left out without them.
"""
import argparse
import fcntl
import hashlib
import os
import pty
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

CHARSETS = [("UTF-8", "utf-8"), ("EUC-JP", "euc_jp"), ("CP932", "cp932")]


def edict_headwords(path):
    """Distinct headwords of EDICT lines that every charset here can spell."""
    words = set()
    with open(path, "rb") as f:
        for i, line in enumerate(f.read().split(b"\n")):
            if i == 0 or not line or b"\x8e" in line or b"\x8f" in line:
                continue  # the header, half-width kana, JIS X 0212
            head = line.split(b" ", 1)[0]
            try:
                word = head.decode("euc_jp")
                word.encode("cp932")
            except UnicodeError:
                continue
            words.add(word)
    return sorted(words)


def environment(charset):
    env = dict(os.environ, DICDRIVES="", DICCHARSET=charset, LANG="C.UTF-8")
    for name in ("DICOPT", "LC_ALL", "LC_CTYPE"):
        env.pop(name, None)
    return env


def drain(fd, out):
    while True:
        try:
            b = os.read(fd, 1 << 16)
        except OSError:
            break
        if not b:
            break
        out.extend(b)


def run_pty(cmd, env, rows=24, cols=80):
    """Runs cmd with a pseudo-terminal as its controlling terminal, standard
    input, output and error; returns (bytes shown, seconds, status)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    out = bytearray()
    reader = threading.Thread(target=drain, args=(master, out))
    reader.start()

    def child_setup():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave, env=env,
                            preexec_fn=child_setup)
    status = proc.wait()
    seconds = time.perf_counter() - start
    os.close(slave)
    reader.join()
    os.close(master)
    return bytes(out), seconds, status


def run_pipe(cmd, env):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    out = bytearray()
    drain(proc.stdout.fileno(), out)
    status = proc.wait()
    return bytes(out), time.perf_counter() - start, status


def run_file(cmd, env, path):
    with open(path, "wb") as f:
        start = time.perf_counter()
        status = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=f,
                                stderr=subprocess.DEVNULL, env=env).returncode
        seconds = time.perf_counter() - start
    with open(path, "rb") as f:
        return f.read(), seconds, status


def median_seconds(n, run):
    return statistics.median(run()[1] for _ in range(n))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def write_calls(cmd, env, target, path):
    """write() calls of cmd, counted by strace -c -f, onto the target."""
    log = path + ".strace"
    traced = ["strace", "-f", "-c", "-e", "trace=write", "-o", log] + cmd
    if target == "pty":
        run_pty(traced, env)
    elif target == "pipe":
        run_pipe(traced, env)
    else:
        run_file(traced, env, path)
    calls = 0
    with open(log) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "write":
                calls = int(fields[3])
    os.unlink(log)
    return calls


def perf_stat(cmd, env, path):
    """(task-clock ms, instructions) from perf stat, or None."""
    log = path + ".perf"
    with open(path, "wb") as f:
        status = subprocess.run(["perf", "stat", "-x,", "-o", log, "-e",
                                 "task-clock,instructions:u"] + cmd,
                                stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL,
                                env=env).returncode
    if status != 0 or not os.path.exists(log):
        return None
    clock = instructions = None
    with open(log) as f:
        for line in f:
            fields = line.strip().split(",")
            if len(fields) > 2 and fields[2] == "task-clock":
                clock = float(fields[0])
            elif len(fields) > 2 and fields[2].startswith("instructions"):
                instructions = int(fields[0]) if fields[0].isdigit() else None
    os.unlink(log)
    return clock, instructions


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--old", help="a dic built from an earlier commit, to compare with")
    ap.add_argument("--book")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("--words", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bytes-only", action="store_true", help="only the byte comparison")
    opts = ap.parse_args()
    new = os.path.join(os.path.abspath(opts.build), "dic")
    book = os.path.abspath(opts.book or os.path.join(opts.build, "edict.book"))
    programs = [("new", new)]
    if opts.old:
        programs.insert(0, ("old", os.path.abspath(opts.old)))
    work = tempfile.mkdtemp(prefix="console-bench-")
    out_path = os.path.join(work, "out")

    headwords = edict_headwords(opts.edict)
    words = random.Random(opts.seed).sample(headwords, opts.words)
    print(f"book {book}; {opts.words} of {len(headwords)} EDICT headwords, seed {opts.seed}")

    def command(program, charset, repeat=1):
        encoding = dict(CHARSETS)[charset]
        return [program, "-t", "-f", book] + [w.encode(encoding) for w in words] * repeat

    # The bytes, old beside new.
    print("\n== bytes: one dic -t process, %d searches ==" % opts.words)
    all_same = True
    for charset, _ in CHARSETS:
        env = environment(charset)
        for target in ("file", "pipe", "pty"):
            outputs = []
            for name, program in programs:
                cmd = command(program, charset)
                if target == "file":
                    data, _, status = run_file(cmd, env, out_path)
                elif target == "pipe":
                    data, _, status = run_pipe(cmd, env)
                else:
                    data, _, status = run_pty(cmd, env)
                outputs.append((name, data, status))
            line = f"{charset:7} {target:5}"
            for name, data, status in outputs:
                line += (f"  {name}: {len(data)} bytes, status {status}, "
                         f"sha256 {hashlib.sha256(data).hexdigest()[:16]}")
            if len(outputs) == 2:
                same = outputs[0][1] == outputs[1][1] and outputs[0][2] == outputs[1][2]
                all_same = all_same and same
                line += "  IDENTICAL" if same else \
                    f"  DIFFER at byte {first_difference(outputs[0][1], outputs[1][1])}"
            print(line)
    if len(programs) == 2:
        print("all identical" if all_same else "SOME DIFFER")
    if opts.bytes_only:
        shutil.rmtree(work)
        return 0 if all_same else 1

    # About 1 MB of output onto a terminal, into a pipe, into a file.
    repeat = 10
    print(f"\n== the same words {repeat} times over, UTF-8: pty, pipe, file "
          "(median of 3 wall times) ==")
    env = environment("UTF-8")
    for name, program in programs:
        cmd = command(program, "UTF-8", repeat)
        size = len(run_pipe(cmd, env)[0])
        pty_s = median_seconds(3, lambda: run_pty(cmd, env))
        pipe_s = median_seconds(3, lambda: run_pipe(cmd, env))
        file_s = median_seconds(3, lambda: run_file(cmd, env, out_path))
        print(f"{name}: {size / 1e6:.2f} MB; pty {pty_s:.3f} s, pipe {pipe_s:.3f} s, "
              f"file {file_s:.3f} s; pty/pipe {pty_s / pipe_s:.2f}x")
    if shutil.which("strace"):
        print("\n== write() calls for that run (strace -c -f) ==")
        for name, program in programs:
            cmd = command(program, "UTF-8", repeat)
            counts = {t: write_calls(cmd, env, t, out_path) for t in ("pty", "pipe", "file")}
            print(f"{name}: pty {counts['pty']}, pipe {counts['pipe']}, file {counts['file']}")

    # Lookups into a file.
    print("\n== lookups into a file, UTF-8 (median of 3 wall times) ==")
    have_perf = shutil.which("perf") is not None
    for n_repeat in (1, 10):
        n = opts.words * n_repeat
        for name, program in programs:
            cmd = command(program, "UTF-8", n_repeat)
            seconds = median_seconds(3, lambda: run_file(cmd, env, out_path))
            line = f"{n:6} lookups, {name}: {seconds:.3f} s, {seconds / n * 1e6:.1f} us a search"
            stat = perf_stat(cmd, env, out_path) if have_perf else None
            if stat and stat[0] is not None:
                line += f"; task-clock {stat[0]:.1f} ms ({stat[0] / n * 1e3:.1f} us a search)"
                if stat[1]:
                    line += f", {stat[1] / n:.0f} instructions a search"
            print(line)
    shutil.rmtree(work)
    return 0 if all_same else 1


if __name__ == "__main__":
    sys.exit(main())
