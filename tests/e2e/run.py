#!/usr/bin/env python3
"""End-to-end runs of the built programs, as a user meets them.

Two kinds of case:
- folder cases under tests/e2e/cases/<name>/ (see tests/e2e/README.md): the
  program runs with arguments, environment and scripted keys on standard
  input, in a fresh temporary directory prepared by an optional setup
  script; standard output, standard error and the exit status are compared
  byte for byte;
- terminal cases in pty_cases.py: the program runs in a real
  pseudo-terminal.

Each case prints PASS or FAIL; the run closes with 'N passed, N failed'.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import keys  # noqa: E402

TIMEOUT_S = 30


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
    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)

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
        env = {
            "PATH": ctx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": tmp,
            "DICCHARSET": "UTF-8",
            "DICDRIVES": "",
            "LANG": "C.UTF-8",
        }
        if self.file("env"):
            for line in read(self.file("env")).splitlines():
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
        if self.file("args"):
            lines = read(self.file("args"), "rb").decode("utf-8").splitlines()
            if lines and lines[0].startswith("program="):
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
    # Expected files may name the temporary directory as {tmp}; nothing else is expanded.
    return text.replace("{tmp}", ctx["tmp"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("-k", "--filter", default="", help="run only cases whose name contains this")
    opts = ap.parse_args()
    ctx = {"bin": os.path.abspath(opts.bin), "src": os.path.abspath(opts.src)}

    results = []
    cases_dir = os.path.join(HERE, "cases")
    for name in sorted(os.listdir(cases_dir)) if os.path.isdir(cases_dir) else []:
        path = os.path.join(cases_dir, name)
        if not os.path.isdir(path) or opts.filter not in name:
            continue
        if os.path.exists(os.path.join(path, "disabled")):
            continue
        case = FolderCase(path)
        try:
            ok, why = case.run(ctx)
        except Exception as e:  # a broken case is a failed case, not a broken run
            ok, why = False, f"{type(e).__name__}: {e}"
        results.append((name, ok, why))

    import pty_cases
    for name, fn in pty_cases.CASES:
        if opts.filter not in name:
            continue
        try:
            ok, why = fn(ctx)
        except Exception as e:
            ok, why = False, f"{type(e).__name__}: {e}"
        results.append(("pty/" + name, ok, why))

    import charset_cases
    for name, fn in charset_cases.CASES:
        if opts.filter not in name:
            continue
        try:
            ok, why = fn(ctx)
        except Exception as e:
            ok, why = False, f"{type(e).__name__}: {e}"
        results.append(("charset/" + name, ok, why))

    import viewer_cases
    for name, fn in viewer_cases.CASES:
        if opts.filter not in name:
            continue
        try:
            ok, why = fn(ctx)
        except Exception as e:
            ok, why = False, f"{type(e).__name__}: {e}"
        results.append(("viewer/" + name, ok, why))

    passed = failed = 0
    for name, ok, why in results:
        print(("PASS " if ok else "FAIL ") + name)
        if not ok:
            for line in why.splitlines():
                print("    " + line)
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
