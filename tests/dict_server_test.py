#!/usr/bin/env python3
"""dic's DICT server as its clients meet it, over 127.0.0.1 only.

A book is written by dicbook from EDICT lines; `dic --serve 127.0.0.1:0`
serves it (the port it took is in its first log line) and is asked by raw
sockets, by Debian's `dict` client, by `curl dict://`, by the command sequence
of a desktop dictionary client, by 100 clients at once, and side by side with
dictd over the same lines. Every wait and loop is bounded in count and time.
Prints PASS, FAIL or SKIP for each check; the exit status is 1 when one failed.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

FAILED = []

SYLLABLES = "かきくけこさしすせそたちつてとなにぬねの"
KANJI = "日本語学生先時間人大中小山川田上下右左水"
WORDS = 300


def check(name, ok, detail=""):
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)[:2000]))
    if not ok:
        FAILED.append(name)


def reading(i):
    return SYLLABLES[i % 20] + SYLLABLES[i // 20 % 20] + SYLLABLES[i // 400 % 20]


def headword(i):
    return KANJI[i % 20] + KANJI[i // 20 % 20] + KANJI[i // 7 % 20]


def edict_lines():
    """(headword, reading, gloss) of every entry: a few real words, then
    synthetic ones whose readings share prefixes."""
    entries = [
        ("水", "みず", "(n) water"),
        ("水着", "みずぎ", "(n) swimsuit"),
        ("犬", "いぬ", "(n) dog"),
        ("食べる", "たべる", "(v1,vt) to eat"),
        ("見る", "みる", "(v1,vt) to see; to look"),
    ]
    for i in range(WORDS):
        entries.append((headword(i), reading(i), "(n) thing%d" % i))
    return entries


class Server:
    """dic --serve on 127.0.0.1, a port of the system's choosing."""

    def __init__(self, dic, book, *options):
        self.proc = subprocess.Popen(
            [dic, *(["-f", book] if book else []), "--serve", "127.0.0.1:0", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)])
        self.log = []
        first = self.proc.stderr.readline().decode("utf-8", "replace")
        m = re.search(r"port (\d+)", first)
        if not m:
            self.proc.kill()
            raise RuntimeError("no port in %r" % first)
        self.port = int(m.group(1))
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()

    def _read_log(self):
        for line in self.proc.stderr:
            self.log.append(line.decode("utf-8", "replace"))

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.settimeout(10)
        return s

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def read_until(sock, done, limit=4 << 20):
    """Reads until done(data) holds, the peer closes, or limit bytes."""
    data = b""
    while not done(data) and len(data) < limit:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        data += chunk
    return data


def final_line(data):
    """Whether data ends with a status line that ends an answer."""
    if not data.endswith(b"\r\n"):
        return False
    last = data[:-2].rsplit(b"\r\n", 1)[-1]
    return re.match(rb"^(2[0-9][0-9]|4[0-9][0-9]|5[0-9][0-9]) ", last) is not None and \
        not last.startswith(b"220 ")


def converse(server, commands):
    """Sends the commands at once and reads the banner and every answer."""
    with server.connect() as s:
        s.sendall("".join(c + "\r\n" for c in commands).encode("utf-8"))
        want = len(commands)
        data = read_until(s, lambda d: len(re.findall(
            rb"(?m)^(?:2[1-9][0-9]|250|[45][0-9][0-9]) [^\r]*\r$", d)) >= want)
    return data.decode("utf-8", "replace")


def run(args, timeout=30):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def test_protocol(server):
    banners = []
    for _ in range(3):
        with server.connect() as s:
            banners.append(read_until(s, lambda d: d.endswith(b"\r\n")).decode())
    banner = banners[0]
    check("banner has capabilities and a msg-id",
          re.match(r"^220 [^<]*<mime> <[^<> ]+@[^<> ]+>\r\n$", banner) is not None, banner)
    ids = [b.split()[-1] for b in banners]
    check("every connection's msg-id its own", len(set(ids)) == len(ids), ids)
    out = converse(server, ["SHOW DB", "SHOW STRAT", "MATCH edict exact みず", "DEFINE edict 水",
                            "DEFINE edict water", "DEFINE edict 食べた", "DEFINE ! みる",
                            "MATCH * prefix みず", "MATCH edict word swimsuit",
                            "MATCH edict suffix ずぎ", "MATCH edict deinflect 見た",
                            "DEFINE edict ねこねこ", "DEFINE nobook 水", "MATCH edict fuzzy 水",
                            "SHOW INFO edict", "SHOW SERVER", "STATUS", "HELP", "QUIT"])
    for want in ["110 1 databases present\r\nedict \"", "\r\nexact \"", "\r\ndeinflect \"",
                 "152 1 matches found\r\nedict \"みず\"\r\n.\r\n250 ok",
                 "151 \"水\" edict \"", "\r\nみず【水】\r\n(n) water\r\n.\r\n",
                 "151 \"water\" edict \"", "151 \"食べた\" edict \"", "\r\nたべる【食べる】\r\n",
                 "151 \"みる\" edict \"", "edict \"みず\"\r\nedict \"みずぎ\"\r\n.\r\n",
                 "152 1 matches found\r\nedict \"みずぎ\"\r\n.\r\n250 ok\r\n152",
                 "edict \"みる\"", "552 no match", "550 invalid database", "551 invalid strategy",
                 "112 database information follows", "114 server information follows",
                 "210 status", "113 help text follows", "221 bye"]:
        check("protocol answer holds %r" % want, want in out, out)
    check("every line ends with CRLF", "\n" not in out.replace("\r\n", ""), out)


def test_dict_client(server):
    dict_bin = shutil.which("dict")
    if not dict_bin:
        print("SKIP the dict client (Debian package dict) is not installed")
        return
    base = [dict_bin, "-h", "127.0.0.1", "-p", str(server.port)]
    cases = [
        (["-D"], 0, "edict"),
        (["-S"], 0, "deinflect"),
        (["-I"], 0, "default strategy: prefix"),
        (["-i", "edict"], 0, "EDICT"),
        (["-H"], 0, "MATCH database strategy word"),
        (["-M", "-d", "edict", "水"], 0, "(n) water"),
        (["-m", "-d", "edict", "みず"], 0, "みずぎ"),
        (["-m", "-s", "suffix", "ずぎ"], 0, "みずぎ"),
        (["-m", "-s", "exact", "いぬ"], 0, "いぬ"),
        (["水"], 0, "みず【水】"),
        (["みず"], 0, "(n) water"),
        (["-d", "edict", "water"], 0, "みず【水】"),
        (["食べた"], 0, "たべる【食べる】"),
        (["-C", "ぬぬぬぬぬ"], 20, ""),
        (["-m", "-s", "exact", "ぬぬぬぬぬ"], 20, ""),
        (["-d", "nobook", "水"], 39, ""),
    ]
    for extra, status, text in cases:
        code, out, err = run(base + extra)
        check("dict %s: status %d" % (" ".join(extra), status), code == status,
              "%d %s %s" % (code, out, err))
        if text:
            check("dict %s shows %r" % (" ".join(extra), text), text in out, out)


def test_curl(server):
    curl = shutil.which("curl")
    if not curl:
        print("SKIP curl is not installed")
        return
    for path, text in [("d:water:edict", "(n) water"), ("d:%E6%B0%B4:edict", "みず【水】"),
                       ("m:%E3%81%BF%E3%81%9A:edict:prefix", "みずぎ"),
                       ("d:nothingatall:edict", "552 no match")]:
        code, out, err = run([curl, "-s", "--max-time", "20",
                              "dict://127.0.0.1:%d/%s" % (server.port, path)])
        check("curl dict://.../%s" % path, code == 0 and text in out, "%d %s %s" % (code, out, err))


def test_desktop_client_sequence(server):
    """The commands of a desktop client's DICT source, as it sends them: it
    names itself, asks for MIME headers and expects 250, then lists the
    matches of a prefix and defines each; it reads each definition as a
    header, a blank line and the body."""
    with server.connect() as s:
        read_until(s, lambda d: d.endswith(b"\r\n"))
        s.sendall(b'CLIENT "GoldenDict"\r\n')
        got = read_until(s, lambda d: d.endswith(b"\r\n"))
        check("desktop client: CLIENT 250", got.startswith(b"250 "), got)
        s.sendall(b"OPTION MIME\r\n")
        got = read_until(s, lambda d: d.endswith(b"\r\n"))
        check("desktop client: OPTION MIME 250", got.startswith(b"250 "), got)
        s.sendall('MATCH edict prefix "みず"\r\n'.encode())
        got = read_until(s, lambda d: d.endswith(b"\r\n250 ok\r\n")).decode()
        words = re.findall(r'(?m)^edict "([^"]*)"\r$', got)
        check("desktop client: MATCH after the MIME header",
              got.startswith("152 ") and "\r\nContent-type: text/plain; charset=utf-8\r\n" in got
              and words == ["みず", "みずぎ"], got)
        for word in words:
            s.sendall(('DEFINE edict "%s"\r\n' % word).encode())
            got = read_until(s, lambda d: d.endswith(b"\r\n250 ok\r\n")).decode()
            m = re.match(r'150 \d+ definitions retrieved\r\n151 "[^"]*" edict "[^"]*"\r\n'
                         r'(Content-type: [^\r]*\r\n(?:[^\r]*\r\n)*?)\r\n(.*?)\r\n\.\r\n250 ok\r\n$',
                         got, re.S)
            check("desktop client: DEFINE %s, header then body" % word,
                  m is not None and m.group(2).startswith(word + "【"), got)
        s.sendall(b"QUIT\r\n")
        check("desktop client: QUIT", read_until(s, lambda d: False).startswith(b"221"))


def test_limits(dic, book):
    # A client that sends nothing is closed at the idle time; one that sends a
    # byte at a time within it is answered.
    server = Server(dic, book, "--serve_idle", "1", "--serve_clients", "2", "--serve_log_hosts")
    try:
        with server.connect() as silent:
            start = time.monotonic()
            got = read_until(silent, lambda d: b"421" in d)
            check("a silent client gets 421 and is closed",
                  b"\r\n421 " in got and time.monotonic() - start < 9, got)
        with server.connect() as slow:
            read_until(slow, lambda d: d.endswith(b"\r\n"))
            for byte in b"DEFINE edict water\r\n":
                slow.sendall(bytes([byte]))
                time.sleep(0.05)
            got = read_until(slow, lambda d: d.endswith(b"250 ok\r\n"))
            check("a client sending a byte at a time is answered", b"(n) water" in got, got)
            port = slow.getsockname()[1]
            check("--serve_log_hosts: the log names the client's address and port",
                  wait_log(server, '127.0.0.1:%d DEFINE edict "water"' % port), server.log)
        # Two clients held open: the third gets 420 (once the server has seen
        # the clients before go).
        time.sleep(0.5)
        a, b = server.connect(), server.connect()
        banners = read_until(a, lambda d: d.endswith(b"\r\n")) + \
            read_until(b, lambda d: d.endswith(b"\r\n"))
        check("two clients within the limit are served", banners.count(b"220 ") == 2, banners)
        with server.connect() as c:
            got = read_until(c, lambda d: False)
            check("a client over the limit gets 420 and is closed", got.startswith(b"420 "), got)
        a.close()
        b.close()
        # A megabyte without a line end: 500, then closed.
        time.sleep(0.5)
        with server.connect() as big:
            read_until(big, lambda d: d.endswith(b"\r\n"))
            try:
                for _ in range(20):
                    big.sendall(b"x" * 65536)
            except OSError:
                pass
            got = read_until(big, lambda d: False)
            check("a line of a megabyte: 500 and closed", b"500 line too long" in got, got)
    finally:
        server.stop()
    server = Server(dic, book, "--serve_deny", "127.0.0.0/8")
    try:
        with server.connect() as s:
            got = read_until(s, lambda d: False)
            check("a denied network gets 530", got.startswith(b"530 "), got)
    finally:
        server.stop()


def test_connection_limits(dic, book):
    """--serve_queries and --serve_time: the query after the last allowed
    one is answered 420 and closes; a busy connection ends at its time."""
    server = Server(dic, book, "--serve_queries", "2", "--serve_time", "2", "--serve_idle", "30",
                    "--serve_syslog")
    try:
        with server.connect() as s:
            s.sendall(b"DEFINE edict water\r\nMATCH edict prefix \xe3\x81\xbf\r\n"
                      b"DEFINE edict dog\r\nSTATUS\r\n")
            got = read_until(s, lambda d: False)
        check("--serve_queries 2: two answers, then 420 and closed",
              got.count(b"\r\n250 ok") == 2 and got.endswith(b"\r\n420 query limit reached, closing\r\n")
              and b"210 " not in got, got)
        with server.connect() as s:
            start = time.monotonic()
            got = b""
            for _ in range(40):
                s.sendall(b"STATUS\r\n")
                got += read_until(s, lambda d: d.endswith(b"\r\n"))
                if b"421 " in got or time.monotonic() - start > 8:
                    break
                time.sleep(0.25)
            elapsed = time.monotonic() - start
        check("--serve_time 2: a busy connection gets 421 after about 2 s",
              b"421 connection time limit" in got and 1.5 < elapsed < 6, (elapsed, got[-200:]))
        check("--serve_syslog: no query lines on standard error",
              not any("DEFINE" in line for line in server.log), server.log)
    finally:
        server.stop()


def test_inetd(dic, book):
    """With --inetd standard output is the connection: it carries protocol
    bytes only, also where standard error is the connection too."""
    commands = b"DEFINE edict water\r\nDEFINE nobook water\r\nQUIT\r\n"
    p = subprocess.run([dic, "-f", book, "--inetd"], input=commands, capture_output=True,
                       timeout=30)
    check("--inetd answers on standard input and output",
          p.returncode == 0 and b"(n) water" in p.stdout and p.stdout.endswith(b"221 bye\r\n"),
          p.stdout)
    check("--inetd: the log on standard error, none on standard output",
          b"dic: " not in p.stdout and b'DEFINE edict "water"' in p.stderr, (p.stdout, p.stderr))
    ours, theirs = socket.socketpair()
    with ours, theirs:
        proc = subprocess.Popen([dic, "-f", book, "--inetd"], stdin=theirs, stdout=theirs,
                                stderr=theirs)
        theirs.close()
        ours.settimeout(10)
        ours.sendall(commands)
        got = read_until(ours, lambda d: False)
        status = proc.wait(timeout=30)
    lines = got.split(b"\r\n")
    check("--inetd with the connection as standard error: protocol bytes only",
          status == 0 and got.endswith(b"221 bye\r\n") and b"550 invalid database" in got
          and not any(line.startswith(b"dic:") for line in lines), got)
    # A TCP client as inetd hands it over: the lists and the log know its
    # address.
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(2)
        for options, want in ((["--serve_deny", "127.0.0.0/8"], b"530 access denied\r\n"),
                              (["--serve_allow", "127.0.0.1", "--serve_log_hosts"], b"221 bye\r\n")):
            with socket.create_connection(listener.getsockname(), timeout=10) as client:
                served, _ = listener.accept()
                with served:
                    proc = subprocess.Popen([dic, "-f", book, "--inetd", *options], stdin=served,
                                            stdout=served, stderr=subprocess.PIPE)
                client.sendall(commands)
                got = read_until(client, lambda d: False)
                port = client.getsockname()[1]
                err = proc.communicate(timeout=30)[1].decode("utf-8", "replace")
            check("--inetd %s: %r" % (" ".join(options), want), got.endswith(want), got[-200:])
            if "--serve_log_hosts" in options:
                check("--inetd --serve_log_hosts: the log names the client",
                      '127.0.0.1:%d DEFINE edict "water"' % port in err, err)


def test_signals(dic, book):
    server = Server(dic, book)
    s = server.connect()
    read_until(s, lambda d: d.endswith(b"\r\n"))
    server.proc.send_signal(signal.SIGHUP)
    for _ in range(100):
        if any("reloaded" in line for line in server.log):
            break
        time.sleep(0.05)
    check("SIGHUP reloads", any("reloaded" in line for line in server.log), server.log)
    s.sendall(b"DEFINE edict water\r\n")
    got = read_until(s, lambda d: d.endswith(b"250 ok\r\n"))
    check("answers after SIGHUP", b"(n) water" in got, got)
    server.proc.send_signal(signal.SIGTERM)
    got = read_until(s, lambda d: False)
    s.close()
    status = server.stop()
    check("SIGTERM: the client gets 421", b"421 " in got, got)
    check("SIGTERM: the server ends with status 0", status == 0, status)
    check("a log line per query, without the address",
          any('DEFINE edict "water" 1' in line for line in server.log)
          and not any("127.0.0.1 DEFINE" in line for line in server.log), server.log)


def wait_log(server, text, start=0):
    """Waits (at most 5 s) for a log line holding text among those from start on."""
    for _ in range(100):
        if any(text in line for line in server.log[start:]):
            return True
        time.sleep(0.05)
    return False


def test_reload(dic, book, work):
    """A reload that fails keeps the books loaded before; a connection whose
    books cannot be opened is turned away with 420, not greeted with 220."""
    served = os.path.join(work, "reload.book")
    shutil.copyfile(book, served)
    conf = os.path.join(work, "reload.conf")
    with open(conf, "w") as f:
        f.write("file %s EDICT\n" % served)
    server = Server(dic, "", "-q", conf)
    try:
        def define():
            with server.connect() as s:
                s.sendall(b"DEFINE * water\r\nQUIT\r\n")
                return read_until(s, lambda d: False)
        for broken in ("file %s EDICT\n" % os.path.join(work, "missing.book"), "\x00\xff\n"):
            with open(conf, "w") as f:
                f.write(broken)
            mark = len(server.log)
            server.proc.send_signal(signal.SIGHUP)
            check("a failed reload is logged (%r)" % broken,
                  wait_log(server, "reload failed", mark)
                  and wait_log(server, "still serving the 1 dictionaries", mark), server.log)
            got = define()
            check("after a failed reload the old books answer (%r)" % broken,
                  got.startswith(b"220 ") and b"(n) water" in got, got)
        # The book itself is gone: no connection can read it.
        os.rename(served, served + ".away")
        mark = len(server.log)
        got = define()
        check("a connection whose books do not open gets 420",
              got.startswith(b"420 ") and b"220 " not in got, got)
        check("the 420 is logged", wait_log(server, "no dictionary opens", mark), server.log)
        os.rename(served + ".away", served)
        with open(conf, "w") as f:
            f.write("file %s EDICT\n" % served)
        mark = len(server.log)
        server.proc.send_signal(signal.SIGHUP)
        check("a reload that loads is logged", wait_log(server, "reloaded: 1 dictionaries", mark),
              server.log)
        got = define()
        check("the books answer again", got.startswith(b"220 ") and b"(n) water" in got, got)
    finally:
        server.stop()


def test_load(server, entries):
    """100 clients at once, 100 pipelined DEFINEs each: every answer is the
    one its word asks for, none lost or mixed."""
    clients, per_client = 100, 100
    words = [entries[5 + i % WORDS][1] for i in range(clients * per_client)]
    errors = []
    rss_before = server.rss_kb()

    def client(n):
        try:
            mine = words[n * per_client:(n + 1) * per_client]
            with server.connect() as s:
                s.sendall("".join("DEFINE edict %s\r\n" % w for w in mine).encode())
                s.sendall(b"QUIT\r\n")
                data = read_until(s, lambda d: d.endswith(b"221 bye\r\n"), 16 << 20).decode()
            answers = re.findall(r'151 "([^"]*)" edict "[^"]*"\r\n(.*?)\r\n\.\r\n250 ok\r\n',
                                 data, re.S)
            if [a[0] for a in answers] != mine:
                errors.append("client %d: %d answers" % (n, len(answers)))
                return
            for word, body in answers:
                i = next(k for k, e in enumerate(entries) if e[1] == word)
                if not body.startswith(word + "【" + entries[i][0] + "】\r\n" + entries[i][2]):
                    errors.append("client %d: %s got %r" % (n, word, body[:80]))
                    return
        except Exception as e:  # noqa: BLE001  (any failure of a client is reported)
            errors.append("client %d: %r" % (n, e))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    check("100 clients, 10,000 DEFINEs: every answer right", not errors, errors[:5])
    rss_after = server.rss_kb()
    check("memory bounded under load (%d kB, then %d kB)" % (rss_before, rss_after),
          rss_after < rss_before + 200 * 1024, rss_after)


def test_beside_dictd(work, server, entries):
    dictd, dictfmt = shutil.which("dictd") or "/usr/sbin/dictd", shutil.which("dictfmt")
    if not os.path.exists(dictd) or not dictfmt:
        print("SKIP dictd and dictfmt (Debian packages dictd, dictfmt) are not installed")
        return
    source = "".join(":%s|%s:\n%s\n" % (h, r, g) for h, r, g in entries)
    subprocess.run([dictfmt, "--utf8", "--allchars", "-j", "--headword-separator", "|",
                    "-s", "EDICT", os.path.join(work, "edict")], input=source.encode(),
                   capture_output=True, check=True, timeout=60)
    # dictd, started as root, reads its files as a user of its own.
    os.chmod(work, 0o755)
    conf = os.path.join(work, "dictd.conf")
    with open(conf, "w") as f:
        f.write("global { }\ndatabase edict { data %s/edict.dict index %s/edict.index }\n"
                % (work, work))
    queries = []
    for _, r, _ in entries[:200]:
        queries.append(("exact", r))
        queries.append(("prefix", r[:2]))
    commands = ["MATCH edict %s %s" % q for q in queries] + ["QUIT"]
    theirs = subprocess.run([dictd, "--inetd", "-c", conf],
                            input="".join(c + "\r\n" for c in commands).encode(),
                            capture_output=True, timeout=120).stdout.decode()
    ours = converse(server, commands)

    def answers(text):
        out = []
        for block in re.split(r"\r\n(?=(?:152|552) )", text.split("\r\n", 1)[1]):
            if block.startswith("221"):
                break
            out.append(sorted(set(re.findall(r'(?m)^edict "([^"]*)"\r$', block))))
        return out

    a, b = answers(ours), answers(theirs)
    # dictd also matches the kanji headwords; readings are what both index.
    b = [[w for w in words if all(ch in SYLLABLES + "いぬたべるみずぎ" for ch in w)] for words in b]
    differ = [(queries[i], a[i], b[i]) for i in range(min(len(a), len(b))) if a[i] != b[i]]
    check("the same headwords as dictd by exact and prefix MATCH (%d queries)" % len(queries),
          len(a) == len(queries) == len(b) and not differ, differ[:5] or (len(a), len(b)))


def test_edic_in_iso(dicbook, dic, work, src):
    """An "EDIC" book file inside an ISO 9660 image: each connection's session
    reads it through the file windows the registration found."""
    if shutil.which("genisoimage") is None or shutil.which("fpwmake") is None:
        print("SKIP EDIC in an ISO image: genisoimage or FreePWING missing")
        return
    disc = os.path.join(work, "disc")
    os.makedirs(disc)
    env = dict(os.environ, PATH=os.path.dirname(dicbook) + os.pathsep + os.environ["PATH"], SRC=src)
    script = ('. "$SRC/tests/e2e/freepwing/twobook.sh" && '
              "dicbook pack twobook/second/data/honmon packed && mv packed twobook/second/data/honmon && "
              "genisoimage -quiet -o disc.iso twobook")
    made = subprocess.run(["sh", "-c", script], cwd=disc, env=env, capture_output=True, timeout=120)
    if made.returncode != 0:
        check("the ISO image with an EDIC book file is made", False, made.stderr[-500:])
        return
    p = subprocess.run([dic, "-f", os.path.join(disc, "disc.iso"), "--inetd"],
                       input="DEFINE book2 りんご\r\nQUIT\r\n".encode(), capture_output=True,
                       timeout=30)
    out = p.stdout.decode("utf-8", "replace")
    check("an EDIC book file inside an ISO image is served", "150 1 definitions" in out
          and "赤い果物。" in out, out + p.stderr.decode("utf-8", "replace"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    dic = os.path.join(args.bin, "dic")
    dicbook = os.path.join(args.bin, "dicbook")
    entries = edict_lines()
    with tempfile.TemporaryDirectory() as work:
        edict = os.path.join(work, "small.edict")
        with open(edict, "w", encoding="utf-8") as f:
            f.write("？？？ /EDICT, DICT server test/\n")
            for h, r, g in entries:
                f.write("%s [%s] /%s/\n" % (h, r, g))
        book = os.path.join(work, "edict.book")
        subprocess.run([dicbook, "edict", edict, book], check=True, capture_output=True,
                       timeout=120)
        env_home = os.path.join(work, "home")
        os.makedirs(env_home)
        os.environ["HOME"] = env_home
        os.environ["DIC_SYSTEM_CONFIG"] = ""
        os.environ.pop("DICOPT", None)
        server = Server(dic, book)
        try:
            test_protocol(server)
            test_dict_client(server)
            test_curl(server)
            test_desktop_client_sequence(server)
            test_load(server, entries)
            test_beside_dictd(work, server, entries)
        finally:
            server.stop()
        test_limits(dic, book)
        test_signals(dic, book)
        test_reload(dic, book, work)
        test_connection_limits(dic, book)
        test_inetd(dic, book)
        # References in braces, which a client sends back as they are.
        sample = os.path.join(args.bin, "sample.book")
        p = subprocess.run([dic, "-f", sample, "--inetd"],
                           input='DEFINE sample いぬ\r\nDEFINE sample "ねこ【猫】"\r\nQUIT\r\n'.encode(),
                           capture_output=True, timeout=30)
        out = p.stdout.decode("utf-8", "replace")
        check("a reference in braces", "(n) dog; hound" in out and "\r\n→ {ねこ【猫】}\r\n" in out
              and "①" not in out, out)
        check("a reference's text defines its entry",
              '151 "ねこ【猫】" sample ' in out and "(n) cat" in out, out)
        test_edic_in_iso(dicbook, dic, work, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    print("%d failed" % len(FAILED))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
