#!/usr/bin/env python3
"""dicbook killed outright (SIGKILL) at random moments, run through the binary.

dicbook edict writes a set of files: the book, its gaiji map and its narrow
and wide fonts. However a run ends, each file there is whole and belongs with
the book beside it: the old set, or a book whose companions are missing, never
a new book with an old map. Every other command's output is the old file or
the new one. The temporary files a killed run leaves go at the next run. Prints
PASS or FAIL for each check; the exit status is 1 when one failed.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicbook_outputs_test as outputs  # noqa: E402  (the inputs and commands)

check = outputs.check

# EDICT inputs whose books differ in their gaiji: narrow and wide ones, other
# narrow ones under the same codes, none.
GAIJI_LINES = {
    "narrow-wide.edict": ["焼酎 [しょうちゅう] /(n) shōchū {i}/", "丂 [こう] /a rare kanji {i}/"],
    "narrow.edict": ["数学 [すうがく] /(n) sūgaku {i} café/"],
}
INPUTS = list(GAIJI_LINES) + ["small.edict"]
SET = ["x.book", "x.map", "x-narrow.fnt", "x-wide.fnt"]


def prepare(work):
    outputs.prepare(work)
    for name, lines in GAIJI_LINES.items():
        text = "".join(line.format(i=i) + "\n" for i in range(150) for line in lines)
        with open(os.path.join(work, name), "wb") as f:
            f.write(text.encode("euc_jp"))


def listing(d):
    """The visible files of d with their bytes, and the hidden names."""
    files, hidden = {}, []
    for name in os.listdir(d):
        if name.startswith("."):
            hidden.append(name)
        else:
            with open(os.path.join(d, name), "rb") as f:
                files[name] = f.read()
    return files, sorted(hidden)


def timed_run(args, cwd):
    started = time.monotonic()
    res = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=60)
    return res, time.monotonic() - started


def killed_run(args, cwd, delay):
    """Runs args and kills it after delay seconds; True when it was killed."""
    p = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(delay)
    p.kill()
    return p.wait(timeout=60) == -signal.SIGKILL


def edict_killed(dicbook, work, rng, runs):
    # The set each input makes, and how long a run takes.
    sets, times = {}, []
    for name in INPUTS:
        d = outputs.in_scratch(work, "set-" + name)
        for _ in range(3):
            res, took = timed_run([dicbook, "edict", os.path.join(work, name), "x.book"], d)
            times.append(took)
            check(res.returncode == 0, f"edict {name}: writes its set ({res.stderr!r})")
        sets[name], hidden = listing(d)
        check("x.book" in sets[name] and set(sets[name]) <= set(SET) and hidden == [],
              f"edict {name}: the set's files and nothing else ({sorted(sets[name])}, {hidden})")
    check(len({s["x.map"] for s in sets.values() if "x.map" in s}) == 2 and "x.map" not in sets["small.edict"]
          and "x-wide.fnt" in sets["narrow-wide.edict"] and "x-wide.fnt" not in sets["narrow.edict"],
          "edict: the inputs make different sets")
    duration = statistics.median(times)

    d = outputs.in_scratch(work, "killed-edict")
    last = rng.choice(INPUTS)
    timed_run([dicbook, "edict", os.path.join(work, last), "x.book"], d)
    killed = bad = left = partial = 0
    for i in range(runs):
        name = rng.choice(INPUTS)
        killed += killed_run([dicbook, "edict", os.path.join(work, name), "x.book"], d,
                             rng.uniform(0, duration * 1.2))
        files, hidden = listing(d)
        left += bool(hidden)
        book = files.get("x.book")
        owners = [n for n, s in sets.items() if s["x.book"] == book]
        whole = bool(owners) and set(files) <= set(SET) and all(
            files[n] == sets[owners[0]].get(n) for n in files)
        partial += whole and set(files) != set(sets[owners[0]])
        if not whole:
            bad += 1
            if bad <= 3:
                check(False, f"edict kill {i} ({name} after {last}): a consistent set "
                      f"(book of {owners}, files {sorted(files)})")
        # The next complete run puts its own set in place and leaves nothing else.
        last = rng.choice(INPUTS)
        res, _ = timed_run([dicbook, "edict", os.path.join(work, last), "x.book"], d)
        files, hidden = listing(d)
        if res.returncode != 0 or files != sets[last] or hidden:
            bad += 1
            if bad <= 3:
                check(False, f"edict run after kill {i}: the set of {last} alone "
                      f"(status {res.returncode}, {sorted(files)}, {hidden})")
    print(f"edict: {killed} of {runs} runs killed, {left} left temporary files (each removed by the next run), "
          f"{partial} a book without some of its companions")
    check(bad == 0, f"edict: every kill left a consistent set, every next run its own set alone ({bad} did not)")
    check(killed > 0, "edict: runs were killed before their end")


def others_killed(dicbook, work, rng, runs):
    r = outputs.Runner(dicbook, work)
    for command in outputs.COMMANDS:
        if command == "edict":
            continue
        d = outputs.in_scratch(work, "killed-" + command)
        out = os.path.join(d, "out")
        times = []
        for _ in range(3):
            res, took = timed_run([dicbook] + [a.replace("OUT", out) for a in outputs.COMMANDS[command]], work)
            times.append(took)
        expected = r.read(out)
        check(res.returncode == 0 and expected, f"{command}: writes its output")
        duration = statistics.median(times)
        bad = []
        for i in range(runs):
            r.write(out, outputs.OLD)
            args = [dicbook] + [a.replace("OUT", out) for a in outputs.COMMANDS[command]]
            killed_run(args, work, rng.uniform(0, duration * 1.2))
            got = r.read(out)
            if got not in (outputs.OLD, expected) or [n for n in os.listdir(d) if not n.startswith(".")] != ["out"]:
                bad.append(f"kill {i}: {len(got or b'')} bytes, {os.listdir(d)}")
            res = subprocess.run(args, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=60)
            if res.returncode != 0 or r.read(out) != expected or os.listdir(d) != ["out"]:
                bad.append(f"run after kill {i}: status {res.returncode}, {os.listdir(d)}")
        check(not bad, f"{command}: killed, the old file or the new one; the next run leaves no temporary file "
              f"({bad[:3]})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=200, help="killed runs of dicbook edict")
    ap.add_argument("--seed", type=int, default=None)
    opts = ap.parse_args()
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}")
    rng = random.Random(seed)
    dicbook = os.path.join(os.path.abspath(opts.bin), "dicbook")
    work = tempfile.mkdtemp(prefix="dicbook-killed-")
    try:
        prepare(work)
        subprocess.run([dicbook, "pack", "plain.img", "packed.edic"], cwd=work, check=True)
        edict_killed(dicbook, work, rng, opts.runs)
        others_killed(dicbook, work, rng, max(1, opts.runs // 10))
    finally:
        subprocess.run(["rm", "-rf", work])
    print(f"{len(outputs.FAILURES)} failed")
    return 1 if outputs.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
