#!/usr/bin/env python3
"""End-to-end runs of the built programs, as a user meets them.

Two kinds of case:
- folder cases under tests/e2e/cases/<name>/ (see tests/e2e/README.md): the
  program runs with arguments, environment and scripted keys on standard
  input, in a fresh temporary directory prepared by an optional setup
  script; standard output, standard error and the exit status are compared
  byte for byte;
- cases written in Python: pty_cases.py (a real pseudo-terminal),
  charset_cases.py and viewer_cases.py.

Each case works in temporary folders of its own, so cases run at once (-j,
and ctest runs each as a test of its own with --case). Each prints PASS or
FAIL, or SKIP for one that cannot run here; the run closes with 'N passed,
N failed'.
"""
import argparse
import concurrent.futures
import multiprocessing
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import keys  # noqa: E402
from libraries import built_without  # noqa: E402

TIMEOUT_S = 30
SKIPPED = 77  # the exit status when every case run was skipped, as ctest's SKIP_RETURN_CODE


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def expand(text, ctx):
    """Replaces {tmp}, {src}, {bin} and {cases} in a line."""
    return text.format(**ctx)


def codec_of(charset):
    """Python codec for a DICCHARSET value."""
    c = charset.upper().replace("_", "-")
    if c in ("CP932", "SHIFT-JIS", "SJIS", "WINDOWS-31J", "MS-KANJI"):
        return "cp932"
    if c in ("EUC-JP", "EUCJP"):
        return "euc_jp"
    return "utf-8"


def show(data):
    return repr(data[:2000])


class FolderCase:
    """A case folder, or one row of its `variants` table: the row names the
    case and gives its arguments and environment on top of the folder's."""

    def __init__(self, path, name=None, args=None, env=()):
        self.path = path
        self.name = name or os.path.basename(path)
        self.args = args
        self.env = list(env)

    def file(self, name):
        p = os.path.join(self.path, name)
        return p if os.path.exists(p) else None

    def run(self, ctx):
        tmp = tempfile.mkdtemp(prefix="dic-e2e-")
        try:
            return self._run(dict(ctx, tmp=tmp, cases=os.path.dirname(self.path)), tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def _run(self, ctx, tmp):
        if self.file("needs"):
            why = built_without(ctx, *read(self.file("needs")).split())
            if why:
                return None, why
        env = {
            "PATH": ctx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": tmp,
            "DICCHARSET": "UTF-8",
            "DICDRIVES": "",
            "LANG": "C.UTF-8",
            # No installed dic.conf may stand in for a missing -f (HOME is tmp).
            "DIC_SYSTEM_CONFIG": "",
        }
        env_lines = read(self.file("env")).splitlines() if self.file("env") else []
        for line in env_lines + self.env:
            if line.strip() and not line.startswith("#"):
                k, _, v = line.partition("=")
                env[k] = expand(v, ctx)
        codec = codec_of(env["DICCHARSET"])

        if self.file("setup"):
            r = subprocess.run(["sh", "-e", self.file("setup")], cwd=tmp, env=dict(env, SRC=ctx["src"], CASE=self.path),
                               capture_output=True, timeout=TIMEOUT_S)
            if r.returncode != 0:
                return False, "setup failed: " + r.stderr.decode(errors="replace")

        program = "dic"
        args = []
        lines = list(self.args) if self.args is not None else []
        if self.file("args"):
            lines = read(self.file("args"), "rb").decode("utf-8").splitlines()
        if lines:
            if lines[0].startswith("program="):
                program = lines.pop(0)[len("program="):]
            args = [expand(a, ctx).encode(codec) for a in lines]
        stdin = b""
        if self.file("keys"):
            stdin = keys.parse(read(self.file("keys"), "rb").decode("utf-8"), codec)
        program = expand(program, ctx)
        exe = program if os.path.isabs(program) else os.path.join(ctx["bin"], program)
        if not os.path.exists(exe):
            exe = shutil.which(program, path=env["PATH"]) or exe
        streams = {}
        if self.file("streams"):
            for line in read(self.file("streams")).splitlines():
                if line.strip() and not line.startswith("#"):
                    k, _, v = line.partition("=")
                    streams[k.strip()] = expand(v.strip(), ctx)
        redirected, opened = {}, []
        try:
            for stream in ("stdout", "stderr"):
                target = streams.get(stream)
                if target == "closed-pipe":
                    reader, writer = os.pipe()
                    os.close(reader)
                    redirected[stream] = writer
                    opened.append(writer)
                elif target:
                    fd = os.open(target, os.O_WRONLY)
                    redirected[stream] = fd
                    opened.append(fd)
            ignore_sigpipe = streams.get("sigpipe") == "ignored"
            # A session of its own: no controlling terminal, so the console is standard output.
            r = subprocess.run([exe] + args, input=stdin, cwd=tmp, env=env, timeout=TIMEOUT_S,
                               stdout=redirected.get("stdout", subprocess.PIPE),
                               stderr=redirected.get("stderr", subprocess.PIPE),
                               preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                               if ignore_sigpipe else None,
                               start_new_session=True)
        except subprocess.TimeoutExpired:
            return False, "timed out (a hang)"
        finally:
            for fd in opened:
                os.close(fd)
        r.stdout = r.stdout or b""
        r.stderr = r.stderr or b""

        problems = []
        want_status = int(read(self.file("status")).strip()) if self.file("status") else 0
        if r.returncode != want_status:
            problems.append(f"status {r.returncode}, expected {want_status}")
        for stream, got in (("stdout", r.stdout), ("stderr", r.stderr)):
            if self.file(stream):
                want = expand_expected(read(self.file(stream), "rb").decode("utf-8"), ctx).encode(codec)
                if got != want:
                    problems.append(f"{stream} differs\n  got:      {show(got)}\n  expected: {show(want)}")
            elif self.file(stream + ".re"):
                pattern = read(self.file(stream + ".re"), "rb").decode("utf-8").strip()
                if not re.search(pattern, got.decode(codec, errors="replace"), re.S):
                    problems.append(f"{stream} does not match /{pattern}/\n  got: {show(got)}")
        return not problems, "\n".join(problems)


def expand_expected(text, ctx):
    """Expected files may name the temporary directory as {tmp} and a shared
    text of texts/ as {text:NAME} (a whole line stands for the text's lines);
    nothing else is expanded."""
    def shared(m):
        return read(os.path.join(HERE, "texts", m.group(1)), "rb").decode("utf-8")
    return re.sub(r"\{text:([\w.-]+)\}\n?", shared, text).replace("{tmp}", ctx["tmp"])


ENV_WORD = re.compile(r"[A-Z_][A-Z0-9_]*=")


def parse_variants(path):
    """The rows of a `variants` table: (name, env lines, args lines). Each
    row is shell words: the case's name, then KEY=VALUE words for its
    environment, then its arguments (the lines of an `args` file)."""
    rows = []
    for line in read(path, "rb").decode("utf-8").splitlines():
        words = shlex.split(line, comments=True)
        if not words:
            continue
        name, rest = words[0], words[1:]
        env = []
        while rest and ENV_WORD.match(rest[0]):
            env.append(rest.pop(0))
        rows.append((name, env, rest))
    return rows


def folder_cases(cases_dir):
    """The folder cases in name order: one per folder, or one per row of a
    folder's `variants` table."""
    cases = []
    for entry in sorted(os.listdir(cases_dir)) if os.path.isdir(cases_dir) else []:
        path = os.path.join(cases_dir, entry)
        if not os.path.isdir(path) or os.path.exists(os.path.join(path, "disabled")):
            continue
        table = os.path.join(path, "variants")
        if not os.path.exists(table):
            cases.append(FolderCase(path))
            continue
        if os.path.exists(os.path.join(path, "args")):
            raise SystemExit(f"{path}: a folder with variants takes its arguments from the table, not from args")
        for name, env, args in parse_variants(table):
            cases.append(FolderCase(path, name, args, env))
    return sorted(cases, key=lambda c: c.name)


def all_cases():
    """[(name, function of ctx giving (ok, why))] of every case, in the order
    they are listed: folder cases, then terminal, charset and viewer cases."""
    import charset_cases
    import pty_cases
    import viewer_cases
    cases = [(c.name, c.run) for c in folder_cases(os.path.join(HERE, "cases"))]
    for prefix, module in (("pty/", pty_cases), ("charset/", charset_cases), ("viewer/", viewer_cases)):
        cases += [(prefix + name, fn) for name, fn in module.CASES]
    names = [name for name, _ in cases]
    if len(set(names)) != len(names):
        raise SystemExit("two cases of one name: " + " ".join(sorted({n for n in names if names.count(n) > 1})))
    return cases


CASES = {}  # name -> function, filled by main() before the pool's workers fork


def run_case(name, ctx):
    """(name, ok, why) of one case; a broken case is a failed case, not a broken run."""
    try:
        ok, why = CASES[name](ctx)
    except Exception as e:
        ok, why = False, f"{type(e).__name__}: {e}"
    return name, ok, why


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", help="the build folder")
    ap.add_argument("--src", help="the source tree")
    ap.add_argument("-k", "--filter", default="", help="run only cases whose name contains this")
    ap.add_argument("--case", action="append", default=[], help="run the case of this exact name (repeatable)")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, help="cases run at once")
    ap.add_argument("--list", action="store_true", help="print the names of the cases and end")
    opts = ap.parse_args()

    table = all_cases()
    if opts.list:
        for name, _ in table:
            print(name)
        return 0
    if not opts.bin or not opts.src:
        ap.error("--bin and --src are needed to run cases")
    ctx = {"bin": os.path.abspath(opts.bin), "src": os.path.abspath(opts.src)}
    CASES.update(table)
    unknown = [n for n in opts.case if n not in CASES]
    if unknown:
        ap.error("no such case: " + " ".join(unknown))
    names = [n for n, _ in table if (n in opts.case if opts.case else opts.filter in n)]

    # Each case works in temporary folders of its own, so any number run at once.
    if opts.jobs > 1 and len(names) > 1:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=opts.jobs,
                                                      mp_context=multiprocessing.get_context("fork"))
        results = pool.map(run_case, names, [ctx] * len(names))
    else:
        pool = None
        results = (run_case(n, ctx) for n in names)

    # A case that cannot run here (ok is None) is skipped, saying why.
    passed = failed = skipped = 0
    for name, ok, why in results:
        print(("SKIP " if ok is None else "PASS " if ok else "FAIL ") + name, flush=True)
        if not ok:
            for line in why.splitlines():
                print("    " + line)
        skipped += ok is None
        passed += ok is not None and bool(ok)
        failed += ok is not None and not ok
    if pool:
        pool.shutdown()
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else SKIPPED if skipped and not passed else 0


if __name__ == "__main__":
    sys.exit(main())
