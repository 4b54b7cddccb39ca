#!/usr/bin/env python3
"""Whether two builds of dic write the same bytes: 1000 random searches of
the EDICT book (headwords, readings, English words, prefixes, two-word lines)
in UTF-8, EUC-JP and CP932, into a file, a pipe and onto a pseudo-terminal,
as -t text and as --json lines.

    python3 bench/same_output.py OLD_BUILD NEW_BUILD [--words N] [--seed S]

Exits 1 when any output differs, and names the first place that does."""
import argparse
import os
import pty
import random
import subprocess
import sys
import tempfile

CODECS = {"UTF-8": "utf-8", "EUC-JP": "euc_jp", "CP932": "cp932"}


def edict_words(path, n, seed):
    """n search words drawn from the EDICT file (EUC-JP), as str."""
    heads, readings, english = set(), set(), set()
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("euc_jp", "replace")
            if line.startswith("\u3000") or "/" not in line:
                continue
            head, _, rest = line.partition(" ")
            heads.add(head)
            if rest.startswith("["):
                readings.add(rest[1:rest.find("]")])
            for gloss in rest.split("/")[1:]:
                for word in gloss.split():
                    if word.isascii() and word.isalpha() and len(word) > 2:
                        english.add(word.lower())
    rng = random.Random(seed)
    pools = [sorted(heads), sorted(readings), sorted(english)]
    words = []
    for i in range(n):
        pool = pools[i % 3]
        word = rng.choice(pool)
        if i % 10 == 7:
            word = word[:2] + "*"  # a prefix search
        elif i % 10 == 9:
            word = word + " " + rng.choice(pools[2])  # two keywords
        words.append(word)
    return [w for w in words if all(c.encode("cp932", "ignore") for c in w)]


def env_for(charset):
    env = dict(os.environ, DICDRIVES="", DICCHARSET=charset, LANG="C.UTF-8",
               HOME="/nonexistent", DIC_SYSTEM_CONFIG="", DICMECAB="off")
    env.pop("DICOPT", None)
    return env


def run(cmd, env, how):
    if how == "pty":
        master, slave = pty.openpty()
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
        os.close(slave)
        chunks = []
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        p.wait()
        os.close(master)
        return b"".join(chunks) + b"\0%d" % p.returncode
    if how == "file":
        with tempfile.TemporaryFile() as out:
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                               env=env)
            out.seek(0)
            return out.read() + b"\0" + p.stderr + b"\0%d" % p.returncode
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env)
    return p.stdout + b"\0" + p.stderr + b"\0%d" % p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--words", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    args = ap.parse_args()
    words = edict_words(args.edict, args.words, args.seed)
    differ = 0
    for charset, codec in CODECS.items():
        keys = [w.encode(codec, "ignore") for w in words]
        for mode in ([], ["--json"]):
            for how in ("file", "pipe", "pty"):
                outs = []
                for build in (args.old, args.new):
                    # One book for both: the old build's, so that only the
                    # readers differ.
                    cmd = [os.path.join(build, "dic"), "-t", *mode, "-f",
                           os.path.join(args.old, "edict.book"), "-M",
                           os.path.join(args.old, "edict.map")] + keys
                    outs.append(run(cmd, env_for(charset), how))
                same = outs[0] == outs[1]
                label = f"{charset:6s} {' '.join(mode) or '-t':6s} {how:4s}"
                print(f"{label} {len(outs[0]):9d} bytes: {'the same' if same else 'DIFFERENT'}")
                if not same:
                    differ += 1
                    a, b = outs
                    at = next(i for i in range(min(len(a), len(b)) + 1)
                              if i == min(len(a), len(b)) or a[i] != b[i])
                    print(f"  first difference at byte {at}:\n  old {a[max(0, at - 60):at + 60]!r}"
                          f"\n  new {b[max(0, at - 60):at + 60]!r}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
