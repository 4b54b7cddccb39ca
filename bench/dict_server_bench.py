#!/usr/bin/env python3
"""The DICT server beside dictd (run by hand, not a test).

    python3 bench/dict_server_bench.py BUILD [--edict /usr/share/edict/edict]
                                       [--queries 3000] [--lines 0]
                                       [--connections 2000]

BUILD holds dic and edict.book. dictd serves the same EDICT lines, written by
dictfmt (headwords and readings as headwords), on 127.0.0.1 in the same run.
For 1, 10 and 100 clients at once, each sending one DEFINE and waiting for
its answer before the next (words drawn from the EDICT readings and
headwords, the same for both servers), it prints the queries a second, the
median and 99th percentile latency, and each server's resident memory after
the run. --lines takes the first N lines of EDICT only (0: all).
Then, for 1 and 10 clients at once, the connections a second: each
connection reads the banner, sends one DEFINE and QUIT and reads to the end
(--connections of them in all).

Needs the Debian packages dictd and dictfmt.
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def rss_tree_kb(pid):
    """The RSS of a process and its children (dictd forks per client)."""
    total = rss_kb(pid)
    try:
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
    except OSError:
        children = []
    for c in children:
        try:
            total += rss_kb(int(c))
        except OSError:
            pass
    return total


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def define(sock, db, word, buffer):
    sock.sendall(("DEFINE %s \"%s\"\r\n" % (db, word)).encode())
    data = buffer[0]
    while True:
        m = re.search(rb"(?m)^(250 [^\r]*|552 [^\r]*|5\d\d [^\r]*)\r\n", data)
        if m:
            buffer[0] = data[m.end():]
            return m.group(1)[:3]
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk


def measure(port, db, words, clients):
    latencies = []
    hits = [0]
    lock = threading.Lock()
    errors = []
    per = len(words) // clients

    def client(n):
        mine = words[n * per:(n + 1) * per]
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                buffer = [b""]
                while b"\r\n" not in buffer[0]:
                    buffer[0] += s.recv(4096)
                buffer[0] = buffer[0].split(b"\r\n", 1)[1]
                own = []
                found = 0
                for w in mine:
                    t = time.perf_counter()
                    found += define(s, db, w, buffer) == b"250"
                    own.append(time.perf_counter() - t)
                s.sendall(b"QUIT\r\n")
            with lock:
                latencies.extend(own)
                hits[0] += found
        except Exception as e:  # noqa: BLE001
            errors.append(repr(e))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else 0
    return (len(latencies) / elapsed, statistics.median(latencies) if latencies else 0, p99,
            hits[0], errors)


def measure_connections(port, db, words, clients, total):
    """Connections a second: each one a banner, a DEFINE and QUIT."""
    per = max(1, total // clients)
    errors = []

    def client(n):
        try:
            for k in range(per):
                w = words[(n * per + k) % len(words)]
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(("DEFINE %s \"%s\"\r\nQUIT\r\n" % (db, w)).encode())
                    data = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    if not data.startswith(b"220 ") or b"\r\n221 " not in data:
                        raise ConnectionError(data[:80])
        except Exception as e:  # noqa: BLE001
            errors.append(repr(e))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return per * clients / (time.perf_counter() - start), errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--edict", default="/usr/share/edict/edict")
    parser.add_argument("--queries", type=int, default=3000)
    parser.add_argument("--lines", type=int, default=0)
    parser.add_argument("--connections", type=int, default=2000)
    args = parser.parse_args()
    dictd, dictfmt = shutil.which("dictd") or "/usr/sbin/dictd", shutil.which("dictfmt")
    if not os.path.exists(dictd) or not dictfmt:
        sys.exit("needs dictd and dictfmt")
    with open(args.edict, "rb") as f:
        raw = f.read().decode("euc-jp", "replace").splitlines()[1:]
    if args.lines:
        raw = raw[:args.lines]
    entries = []
    for line in raw:
        m = re.match(r"^(\S+)(?: \[([^\]]+)\])? /(.*)/$", line)
        if m:
            entries.append((m.group(1), m.group(2) or m.group(1), m.group(3)))
    rng = random.Random(7)
    words = [rng.choice(entries)[rng.choice((0, 1))] for _ in range(args.queries)]

    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        book = os.path.join(args.build, "edict.book")
        if args.lines:
            small = os.path.join(work, "small.edict")
            with open(small, "w", encoding="utf-8") as f:
                f.write("？？？ /EDICT/\n" + "\n".join(raw) + "\n")
            book = os.path.join(work, "edict.book")
            subprocess.run([os.path.join(args.build, "dicbook"), "edict", small, book],
                           check=True, capture_output=True)
        source = "".join(":%s|%s:\n%s\n" % (h, r, g.replace("/", "; ")) for h, r, g in entries)
        subprocess.run([dictfmt, "--utf8", "--allchars", "-j", "--headword-separator", "|",
                        "-s", "EDICT", os.path.join(work, "edict")], input=source.encode(),
                       check=True, capture_output=True)
        conf = os.path.join(work, "dictd.conf")
        with open(conf, "w") as f:
            f.write("global { }\ndatabase edict { data %s/edict.dict index %s/edict.index }\n"
                    % (work, work))
        dport = free_port()
        theirs = subprocess.Popen([dictd, "-c", conf, "-p", str(dport), "--listen-to",
                                   "127.0.0.1", "-d", "nodetach", "-L", os.devnull],
                                  stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ours = subprocess.Popen([os.path.join(args.build, "dic"), "-f", book, "--serve",
                                 "127.0.0.1:0", "--serve_clients", "200"],
                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        first = ours.stderr.readline().decode()
        oport = int(re.search(r"port (\d+)", first).group(1))
        threading.Thread(target=lambda: [None for _ in ours.stderr], daemon=True).start()
        # dictd reads its index before it answers.
        for _ in range(600):
            try:
                with socket.create_connection(("127.0.0.1", dport), timeout=5) as s:
                    if s.recv(4096).startswith(b"220 "):
                        break
            except OSError:
                pass
            time.sleep(0.1)
        try:
            print("%-8s %7s %10s %10s %10s %10s %8s" % ("server", "clients", "queries/s",
                                                       "median ms", "p99 ms", "RSS kB", "found"))
            for clients in (1, 10, 100):
                for name, port, proc in (("dic", oport, ours), ("dictd", dport, theirs)):
                    qps, median, p99, found, errors = measure(port, "edict", words, clients)
                    rss = rss_tree_kb(proc.pid)
                    print("%-8s %7d %10.0f %10.3f %10.3f %10d %8d%s" % (
                        name, clients, qps, median * 1000, p99 * 1000, rss, found,
                        "  errors: %d %s" % (len(errors), errors[:1]) if errors else ""))
            print("%-8s %7s %14s" % ("server", "clients", "connections/s"))
            for clients in (1, 10):
                for name, port in (("dic", oport), ("dictd", dport)):
                    rate, errors = measure_connections(port, "edict", words, clients,
                                                       args.connections)
                    print("%-8s %7d %14.0f%s" % (name, clients, rate, "  errors: %d %s" % (
                        len(errors), errors[:1]) if errors else ""))
        finally:
            for p in (ours, theirs):
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    main()
