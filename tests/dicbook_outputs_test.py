#!/usr/bin/env python3
"""How every dicbook command writes its output, run through the binary.

A regular file is replaced only once it is wholly written: a failed or
interrupted run leaves the old file and no temporary file beside it. A
device, a FIFO or "-" (standard output) is written straight and never
removed. Prints PASS or FAIL for each check; the exit status is 1 when one
failed.
"""
import argparse
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

OLD = b"the old file\n"
FAILURES = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def edict_lines(count):
    words = ["犬 [いぬ] /dog/", "猫 [ねこ] /cat/", "本 [ほん] /book/", "辞書 [じしょ] /dictionary/"]
    text = "".join(f"{words[i % 4].replace('/', f'/{i} ', 1)}\n" for i in range(count))
    return text.encode("euc_jp")


def glyph_patterns(count):
    rows = ["#" * 16 if r % 2 else "#" + "." * 14 + "#" for r in range(16)]
    return ("\n\n".join("\n".join(rows) for _ in range(count)) + "\n").encode()


def prepare(work):
    """The inputs of the commands, in work."""
    def put(name, data):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    put("small.edict", edict_lines(200))
    put("big.edict", edict_lines(100000))
    put("source.txt", "".join(f"@entry e{i}\n@heading 見出し {i}\n本文 {i}\n" for i in range(300)).encode())
    put("plain.img", os.urandom(70000))
    put("glyphs.txt", glyph_patterns(40))
    put("file.bin", os.urandom(30000))


# Each command as the list of its arguments, OUT standing for the output.
COMMANDS = {
    "edict": ["edict", "small.edict", "OUT"],
    "book": ["book", "source.txt", "OUT"],
    "pack": ["pack", "plain.img", "OUT"],
    "unpack": ["unpack", "packed.edic", "OUT"],
    "disc": ["disc", "OUT", "--book", "Title=file.bin", "EXTRA=file.bin"],
    "font": ["font", "glyphs.txt", "OUT"],
}


class Runner:
    def __init__(self, dicbook, work):
        self.dicbook = dicbook
        self.work = work

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, command, out, stdout=subprocess.PIPE, preexec=None, **kw):
        args = [a.replace("OUT", out) for a in COMMANDS[command]]
        return subprocess.run([self.dicbook] + args, cwd=self.work, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec, timeout=60, **kw)

    def read(self, name):
        """The file's bytes; None when it is not there."""
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)


def in_scratch(work, name):
    """A fresh folder inside work for one check; its listing shows leftovers."""
    d = os.path.join(work, name)
    os.mkdir(d)
    return d


def full_device(folder):
    """A character device that fails every write (/dev/full): made with
    mknod as root, else a link to /dev/full. Returns the path and a test
    that it is still there."""
    p = os.path.join(folder, "full")
    try:
        os.mknod(p, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        return p, lambda: os.path.lexists(p) and stat.S_ISCHR(os.lstat(p).st_mode)
    except PermissionError:
        os.symlink("/dev/full", p)
        return p, lambda: os.path.islink(p) and stat.S_ISCHR(os.stat("/dev/full").st_mode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    opts = ap.parse_args()
    dicbook = os.path.join(os.path.abspath(opts.bin), "dicbook")
    work = tempfile.mkdtemp(prefix="dicbook-outputs-")
    try:
        prepare(work)
        r = Runner(dicbook, work)
        subprocess.run([dicbook, "pack", "plain.img", "packed.edic"], cwd=work, check=True)

        # What each command writes into a new regular file.
        expected = {}
        for command in COMMANDS:
            res = r.run(command, "expected." + command)
            check(res.returncode == 0, f"{command}: writes a new file ({res.stderr.decode(errors='replace')})")
            expected[command] = r.read("expected." + command) if res.returncode == 0 else b""

        for command in COMMANDS:
            # A device that fails the write stays, and the failure says why.
            d = in_scratch(work, "device-" + command)
            device, still_there = full_device(d)
            res = r.run(command, device)
            check(res.returncode == 1 and b"No space left on device" in res.stderr,
                  f"{command}: a full device fails with the reason (status {res.returncode}, {res.stderr!r})")
            check(still_there() and os.listdir(d) == ["full"], f"{command}: the device is not removed")

            # A FIFO gets the same bytes as a file, and stays.
            d = in_scratch(work, "fifo-" + command)
            fifo = os.path.join(d, "fifo")
            os.mkfifo(fifo)
            with open(r.path("from-fifo"), "wb") as sink:
                reader = subprocess.Popen(["cat", fifo], stdout=sink)
                res = r.run(command, fifo)
                reader.wait(timeout=60)
            got = r.read("from-fifo")
            check(res.returncode == 0 and got == expected[command],
                  f"{command}: a FIFO gets the file's bytes (status {res.returncode}, {len(got)} bytes)")
            check(os.path.lexists(fifo) and stat.S_ISFIFO(os.lstat(fifo).st_mode) and os.listdir(d) == ["fifo"],
                  f"{command}: the FIFO stays")

            # "-" is standard output, a pipe here.
            res = r.run(command, "-")
            check(res.returncode == 0 and res.stdout == expected[command], f"{command}: - writes standard output")

            # A write that fails part way (a file size limit, as a full disk
            # would) leaves the old file as it was and nothing beside it.
            d = in_scratch(work, "limit-" + command)
            old = os.path.join(d, "out")
            r.write(old, OLD)

            def small_files():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (1024, resource.RLIM_INFINITY))
            res = r.run(command, old, preexec=small_files)
            check(res.returncode == 1 and b"File too large" in res.stderr,
                  f"{command}: a failed write says so (status {res.returncode}, {res.stderr!r})")
            check(r.read(old) == OLD and os.listdir(d) == ["out"],
                  f"{command}: a failed write leaves the old file and no temporary file ({os.listdir(d)})")

            # The new file replaces the old one with the old one's mode; a
            # file made anew follows the umask.
            d = in_scratch(work, "mode-" + command)
            r.write(os.path.join(d, "old"), OLD)
            os.chmod(os.path.join(d, "old"), 0o604)
            os.symlink("old", os.path.join(d, "link"))
            for out in ("old", "link", "new"):
                res = r.run(command, os.path.join(d, out), preexec=lambda: os.umask(0o027))
                check(res.returncode == 0, f"{command}: writes {out} ({res.stderr!r})")
            modes = {n: stat.S_IMODE(os.lstat(os.path.join(d, n)).st_mode) for n in ("old", "new")}
            check(modes == {"old": 0o604, "new": 0o640}, f"{command}: modes kept and made from the umask ({modes})")
            check(os.path.islink(os.path.join(d, "link")) and r.read(os.path.join(d, "old")) == expected[command]
                  and sorted(os.listdir(d)) == ["link", "new", "old"],
                  f"{command}: a link is followed and stays")

        # An interrupted run: the old file stays and the temporary file goes.
        # The signal is put at its default action first, whatever this test
        # was started with. A signal ignored at the start (as under nohup)
        # stays ignored: the run goes on and puts the new book in place.
        subprocess.run([dicbook, "edict", "big.edict", "big.book"], cwd=work, check=True, capture_output=True)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for action in (signal.SIG_DFL, signal.SIG_IGN):
                ignored = action == signal.SIG_IGN
                d = in_scratch(work, "signal-" + sig.name + ("-ignored" if ignored else ""))
                old = os.path.join(d, "book")
                r.write(old, OLD)
                p = subprocess.Popen([dicbook, "edict", "big.edict", old], cwd=work, stderr=subprocess.DEVNULL,
                                     start_new_session=True,
                                     preexec_fn=lambda sig=sig, action=action: signal.signal(sig, action))
                deadline = time.monotonic() + 30
                while len(os.listdir(d)) < 2 and p.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.001)
                caught = p.poll() is None
                p.send_signal(sig)
                status = p.wait(timeout=60)
                if ignored:
                    book = r.read(old)
                    check(caught and status == 0, f"{sig.name} ignored: the run goes on (status {status})")
                    check(book is not None and book != OLD and book == r.read("big.book")
                          and os.listdir(d) == ["book"],
                          f"{sig.name} ignored: the new book is in place and nothing beside it ({os.listdir(d)})")
                    continue
                check(caught and status == -sig, f"{sig.name}: ends the run by the signal (status {status})")
                check(r.read(old) == OLD and os.listdir(d) == ["book"],
                      f"{sig.name}: the old file stays and no temporary file is left ({os.listdir(d)})")
    finally:
        subprocess.run(["rm", "-rf", work])
    print(f"{len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
