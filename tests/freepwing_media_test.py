#!/usr/bin/env python3
"""Pictures and sounds in a book written by FreePWING, through the built dic.

The book (tests/freepwing_media/build.sh) holds an entry with a BMP, a JPEG
and a WAVE, each with a caption and text after it, and a second entry that
ends on a picture. dic -t shows each entry's whole text with the numbered
marks in place and stops the first entry before the second. Exits 77 (a
skip) when FreePWING or ImageMagick is missing; prints PASS or FAIL for each
check, and the exit status is 1 when one failed.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FAILURES = []

DOG = [
    "",
    "dog",
    "(n) dog",
    "[picture 1]a red dog and [picture 2]a blue dog",
    "[sound 1]its bark",
    "a loyal animal",
]
CAT = ["", "cat", "(n) cat", "[picture 1]a cat"]


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def run(dic, *args):
    result = subprocess.run([dic, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.returncode, result.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_media(hit, book):
    """The JSON objects of the pictures and the sound: their kind, format and
    size, and at their position in the book file the source's bytes (a
    picture after its 8-byte header; a sound without the RIFF header's 12
    bytes, which FreePWING leaves out)."""
    honmon = read(os.path.join(book, "honmon"))
    want = [("picture", "bmp", "dog.bmp", 8, 0), ("picture", "jpeg", "dog.jpg", 8, 0),
            ("sound", "wave", "bark.wav", 0, 12)]
    got = hit.get("pictures", []) + hit.get("sounds", [])
    check(len(got) == len(want), f"--json: {len(want)} pictures and sounds: {got!r}")
    for item, (kind, form, source, header, dropped) in zip(got, want):
        data = read(os.path.join(book, source))[dropped:]
        at = (item["block"] - 1) * 2048 + item["offset"] + header
        check(item["kind"] == kind and item["format"] == form and item.get("size") == len(data)
              and honmon[at:at + len(data)] == data,
              f"--json: {source} as {item!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    dic = os.path.join(parser.parse_args().bin, "dic")
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "book")
        built = subprocess.run(["sh", os.path.join(HERE, "freepwing_media", "build.sh"), book],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if built.returncode == 77:
            print("SKIP " + built.stderr.strip())
            return 77
        if built.returncode != 0:
            print(built.stdout + built.stderr)
            check(False, "FreePWING builds the book")
            return 1
        honmon = os.path.join(book, "honmon")
        for word, want in (("dog", DOG), ("cat", CAT)):
            status, out = run(dic, "-t", "-f", honmon, word)
            lines = out.decode("cp932").split("\n")
            check(status == 0 and lines[: len(want)] == want and not any(lines[len(want):]),
                  f"{word}: the whole text with its marks, and no more: {lines!r}")
        status, out = run(dic, "--json", "-f", honmon, "dog")
        hits = [json.loads(line) for line in out.decode().splitlines() if '"text"' in line]
        check(status == 0 and len(hits) == 1 and hits[0]["text"] == DOG[1:],
              f"--json: the whole text with its marks: {out!r}")
        if hits:
            check_media(hits[0], book)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
