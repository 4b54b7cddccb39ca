#!/usr/bin/env python3
"""Ctrl+Z and fg, over and over, at random moments of the line editing.

dic runs at its prompt in a real pseudo-terminal under a job-control shell
that brings it back to the foreground (fg) each time it stops. Each cycle
types a few keys and sends Ctrl+Z at a random moment: in the same write as
the keys, up to 0.4 ms after them (while dic reads, decodes and echoes
them), or while it waits for input. After each continue the prompt
line must be drawn again within --wait seconds, without any further key:
a continue that dic misses leaves the line undrawn until the next key.

  suspend_stress.py --bin BUILD [--cycles N] [--seed N] [--wait S] [--keep-going]

Ends with status 0 when every redraw came, 1 otherwise. --keep-going counts
the lost redraws instead of stopping at the first (each is then recovered
with a key), to measure how often a build loses one.
"""
import argparse
import os
import random
import select
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import pty_cases  # noqa: E402
from pty_cases import Pty  # noqa: E402

KEYS = [b"a", b"b", b"k", b"x", "た".encode(), "い".encode(), b"\x7f"]


def spin(seconds):
    """Waits without sleeping, for delays finer than the scheduler's."""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def await_bytes(t, needle, start, timeout_s):
    """Reads until needle appears in the output from start on (without the
    cursor's show and hide sequences), returning as soon as it does; True
    when it did."""
    end = time.monotonic() + timeout_s
    while needle not in t.shown(start):
        left = end - time.monotonic()
        if left <= 0:
            return False
        r, _, _ = select.select([t.master], [], [], left)
        if r:
            try:
                data = os.read(t.master, 4096)
            except OSError:
                data = b""
            if not data:
                return needle in t.shown(start)
            t.output += data
    return True


def suspend_at_random(t, rng):
    """Types a few keys and sends Ctrl+Z at a random moment of their handling;
    returns which moment."""
    keys = b"".join(rng.choice(KEYS) for _ in range(rng.randint(1, 3)))
    how = rng.random()
    if how < 0.2:
        t.send(keys + b"\x1a")  # before dic has read the keys
        return "with the keys"
    elif how < 0.8:
        t.send(keys)  # while dic reads, decodes and echoes them
        spin(rng.uniform(0, 0.0004))
        t.send(b"\x1a")
        return "just after the keys"
    else:
        t.send(keys)  # while dic waits for the next key
        t.read_until(b"\0never\0", rng.uniform(0.001, 0.02))
        t.send(b"\x1a")
        return "while waiting"


def job_shell(argv):
    """A job-control shell for one job: runs argv in the foreground of the
    terminal on standard input and, each time it stops, says "Stopped" and
    brings it back (as fg does). Ends with the job's status."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # to hand the terminal over
    pid = os.fork()
    if pid == 0:
        try:
            os.setpgid(0, 0)
            os.tcsetpgrp(0, os.getpid())  # in the foreground before it looks
            for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    os.tcsetpgrp(0, pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(1, b"\r\nStopped\r\n")
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
        elif os.WIFEXITED(status):
            return os.WEXITSTATUS(status)
        else:
            return 128 + os.WTERMSIG(status)


def run(bin_dir, cycles, seed, wait_s, keep_going):
    rng = random.Random(seed)
    ctx = {"bin": bin_dir}
    with tempfile.TemporaryDirectory(prefix="dic-stress-") as tmp:
        book = pty_cases.make_book(ctx, tmp, 1)
        dic = os.path.join(bin_dir, "dic")
        with Pty([sys.executable, os.path.abspath(__file__), "--shell", dic, "-f", book],
                 pty_cases.env_for(ctx, tmp), tmp) as t:
            lost = {}
            started = time.monotonic()
            if not t.read_until(b">"):
                return False, f"no prompt; output {t.output!r}"
            for cycle in range(cycles):
                mark = len(t.output)
                moment = suspend_at_random(t, rng)
                if not await_bytes(t, b"Stopped", mark, 10):
                    return False, f"cycle {cycle}: Ctrl+Z did not stop dic; output {t.output[mark:]!r}"
                stopped = t.output.index(b"Stopped", mark)
                if not await_bytes(t, b"\r>", stopped, wait_s):
                    lost[moment] = lost.get(moment, 0) + 1
                    if not keep_going:
                        return False, (f"cycle {cycle}: the line was not drawn again after fg within "
                                       f"{wait_s} s; output {t.shown(stopped)!r}")
                    # A key makes the old wait return; the line is drawn then.
                    t.send(b"a")
                    if not await_bytes(t, b"\r>", stopped, 10):
                        return False, f"cycle {cycle}: no redraw even after a key; output {t.shown(stopped)!r}"
                if cycle % 8 == 7:
                    # Enter: a search, and a fresh prompt line
                    mark = len(t.output)
                    t.send(b"\r")
                    if not await_bytes(t, b"\n>", mark, 10):
                        return False, f"cycle {cycle}: no prompt after Enter; output {t.shown(mark)!r}"
            t.send(b"\x1b")
            t.read_until(b"\0never\0", 0.2)
            t.send(b"\x04")
            status = t.wait()
            if status != 0:
                return False, f"dic did not end with status 0 ({status}); output {t.output[-400:]!r}"
            if differs := t.modes_differ():
                return False, differs
            took = time.monotonic() - started
            if lost:
                where = ", ".join(f"{n} {moment}" for moment, n in sorted(lost.items()))
                return False, f"{sum(lost.values())} of {cycles} redraws lost: {where} ({took:.1f} s)"
            return True, f"{cycles} suspends, every redraw came ({took:.1f} s)"


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--shell":
        return job_shell(sys.argv[2:])
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bin", required=True, help="the build folder with dic and dicbook")
    p.add_argument("--cycles", type=int, default=300)
    p.add_argument("--seed", type=int, default=None, help="default: a fresh one, printed")
    p.add_argument("--wait", type=float, default=5.0, help="seconds to wait for each redraw")
    p.add_argument("--keep-going", action="store_true", help="count lost redraws instead of stopping")
    args = p.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    ok, message = run(os.path.abspath(args.bin), args.cycles, seed, args.wait, args.keep_going)
    print(f"{'PASS' if ok else 'FAIL'} suspend-stress (seed {seed}): {message}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
