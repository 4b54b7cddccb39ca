#!/usr/bin/env python3
"""Pictures and sounds of a book that dicbook writes from a book source, read
back through the built dic.

The source names a BMP (written here byte by byte), a JPEG, a WAVE (Python's
wave module) and a MIDI file with @picture and @sound lines and places them
with {picture:NAME} and {sound:NAME}; a monochrome graphic is written with raw
codes, its bitmap in an entry of its own. dic -t shows the marks and the text
around them, --json lists them with their formats and sizes, /pic writes the
JPEG as stored and the BMP and the monochrome graphic as PNGs of their pixels
(decoded here), /play
without a player writes the WAVE and MIDI files as they were. A file that is
missing or of the wrong kind is said by dicbook, and no book is written.
Prints PASS or FAIL for each check; the exit status is 1 when one failed.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

FAILURES = []

# 3 x 2 pixels, top row first: red, green, blue / white, black, grey.
PIXELS = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(255, 255, 255), (0, 0, 0), (128, 128, 128)]]
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
MIDI = b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x04\x00\xff\x2f\x00"

SOURCE = """\
@ascii narrow
@tree words 40 00 01 40 variable
@picture flag flag.bmp
@picture photo photo.jpg
@sound bark bark.wav
@sound tune tune.mid

# A monochrome graphic's bitmap, 10 x 3 pixels, two bytes a row: the first
# entry, at block 2, offset 0, where the body text begins.
@entry bits
{bytes:80 40 FF C0 00 00}

@entry dog
@key words dog
@heading dog
(n) dog
{picture:flag}the flag{/picture} and {picture:photo}a photo{/picture}
{sound:bark}its bark{/sound}, {sound:tune}a tune{/sound}
{word:1F44}{bytes:00 01}{bcd:4:10}{bcd:4:3}a sketch{word:1F64}{bcd:4:2}{bcd:2:0}
a loyal animal
"""

# Into a pipe a single entry starts at its heading (no empty status line).
DOG = ["dog", "(n) dog", "[picture 1]the flag and [picture 2]a photo",
       "[sound 1]its bark, [sound 2]a tune", "[picture 3]a sketch", "a loyal animal"]
INK, PAPER = (0, 0, 0), (255, 255, 255)
SKETCH = [[INK] + [PAPER] * 8 + [INK], [INK] * 10, [PAPER] * 10]


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def bmp_bytes():
    """A 24-bit BMP of PIXELS, rows bottom-up, each padded to 4 bytes."""
    rows = b""
    for row in reversed(PIXELS):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        rows += line + bytes(-len(line) % 4)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 3, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def png_pixels(data):
    """The RGB rows of an 8-bit RGB PNG, unfiltered here."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prior = [], bytes(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prior[x]
            c = prior[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, 3)])
        prior = bytes(line)
    return rows


def said(out, what):
    """The paths of the lines "WHAT N: PATH" that dic wrote, by N."""
    paths = {}
    for line in out.splitlines():
        head, _, path = line.partition(": ")
        if head.startswith(what + " ") and path.startswith("/"):
            paths[int(head.split()[1])] = path
    return paths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    dic, dicbook = os.path.join(bin_dir, "dic"), os.path.join(bin_dir, "dicbook")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        write(os.path.join(src, "flag.bmp"), bmp_bytes())
        write(os.path.join(src, "photo.jpg"), JPEG)
        write(os.path.join(src, "tune.mid"), MIDI)
        w = wave.open(os.path.join(src, "bark.wav"), "wb")
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(bytes(range(256)) * 3)
        w.close()
        write(os.path.join(src, "book.txt"), SOURCE.encode())
        book = os.path.join(tmp, "media.book")
        # Started from another folder: the files are found beside the source.
        made = subprocess.run([dicbook, "book", os.path.join(src, "book.txt"), book], cwd=tmp,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check(made.returncode == 0 and os.path.exists(book), f"dicbook book: {made.stderr!r}")
        if made.returncode != 0:
            return 1

        out = subprocess.run([dic, "-t", "-f", book, "dog"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60).stdout.decode("cp932").split("\n")
        check(out[:len(DOG)] == DOG and not any(out[len(DOG):]),
              f"dic -t: the marks and the text around them: {out!r}")

        out = subprocess.run([dic, "--json", "-f", book, "dog"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60).stdout.decode()
        hits = [json.loads(line) for line in out.splitlines() if '"text"' in line]
        got = [(m["kind"], m["format"], m.get("size")) for h in hits
               for m in h.get("pictures", []) + h.get("sounds", [])]
        want = [("picture", "bmp", len(bmp_bytes())), ("picture", "jpeg", len(JPEG)),
                ("picture", "monochrome", 6),
                ("sound", "wave", len(read(os.path.join(src, "bark.wav"))) - 12),
                ("sound", "midi", len(MIDI))]
        check(len(hits) == 1 and got == want, f"--json: the pictures and sounds: {got!r}")

        files = os.path.join(tmp, "files")
        os.mkdir(files)
        env = dict(os.environ, TMPDIR=files, PATH=os.path.join(tmp, "nothing"))
        result = subprocess.run([dic, "-f", book], input=b"dog\n/pic 1\n/pic 2\n/pic 3\n/play 1\n/play 2\n",
                                capture_output=True, env=env, timeout=60)
        stdout = result.stdout.decode("cp932")
        pictures, sounds = said(stdout, "Picture"), said(stdout, "Sound")
        check(sorted(pictures) == [1, 2, 3] and sorted(sounds) == [1, 2],
              f"/pic and /play say where: {stdout!r} {result.stderr!r}")
        if 1 in pictures:
            try:
                rows = png_pixels(read(pictures[1]))
            except (AssertionError, zlib.error, struct.error) as e:
                rows = str(e)
            check(pictures[1].endswith(".png") and rows == PIXELS,
                  f"/pic 1: the bitmap as a PNG of its pixels: {rows!r}")
        if 2 in pictures:
            check(read(pictures[2]) == JPEG, "/pic 2: the JPEG as stored")
        if 3 in pictures:
            try:
                rows = png_pixels(read(pictures[3]))
            except (AssertionError, zlib.error, struct.error) as e:
                rows = str(e)
            check(rows == SKETCH, f"/pic 3: the monochrome graphic as a PNG, ink black: {rows!r}")
        if 1 in sounds:
            check(read(sounds[1]) == read(os.path.join(src, "bark.wav")),
                  "/play 1 without a player: the WAVE file whole")
        if 2 in sounds:
            check(sounds[2].endswith(".mid") and read(sounds[2]) == MIDI,
                  "/play 2: the MIDI file as stored")

        # Files dicbook cannot use: said with the source line, no book.
        for line, message in (("@picture p gone.bmp", "gone.bmp: cannot be read"),
                              ("@picture p tune.mid", "tune.mid: neither a BMP nor a JPEG file"),
                              ("@sound s photo.jpg", "photo.jpg: neither a WAVE nor a MIDI file")):
            write(os.path.join(src, "bad.txt"), (line + "\n").encode())
            bad = os.path.join(tmp, "bad.book")
            result = subprocess.run([dicbook, "book", os.path.join(src, "bad.txt"), bad],
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            err = result.stderr.decode()
            check(result.returncode == 1 and f"bad.txt:1: {src}/{message}" in err
                  and not os.path.exists(bad), f"dicbook refuses {line!r}: {err!r}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
