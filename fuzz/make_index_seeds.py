#!/usr/bin/env python3
"""Writes the seeds of index_search_fuzz into fuzz/seeds/index_search/.

   fuzz/make_index_seeds.py FREEPWING_BOOK

FREEPWING_BOOK is a book file written by FreePWING (tests/freepwing_edict/
build.sh makes one). Each of its word indexes becomes one seed: its pages,
moved to block 2 on (the child block numbers of its upper pages moved with
them). Hand-made pages add the forms FreePWING does not write: fixed pages
under an upper level, grouped pages with groups and a continuation, and
word-grouped pages. The seeds with hash names are inputs that longer runs
found (libFuzzer -merge=1); this script leaves them alone."""
import os
import struct
import sys

BLOCK = 2048
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds", "index_search")


def seed(name, options, line, pages):
    os.makedirs(out, exist_ok=True)
    body = b"".join(p.ljust(BLOCK, b"\0")[:BLOCK] for p in pages)
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([options, 0, 0, 0]) + line + b"\0" + body)


def freepwing(path):
    book = open(path, "rb").read()
    count = struct.unpack(">h", book[0:2])[0]
    for k in range(count):
        e = book[16 + 16 * k: 32 + 16 * k]
        kind, start, blocks = e[0], struct.unpack(">I", e[2:6])[0], struct.unpack(">I", e[6:10])[0]
        if kind not in (0x91, 0x71, 0x80):
            continue
        pages = []
        for b in range(start, start + min(blocks, 32)):
            page = bytearray(book[(b - 1) * BLOCK: b * BLOCK])
            if not page[0] & 0x80:  # upper page: move the children
                length, n = page[1], struct.unpack(">H", page[2:4])[0]
                for i in range(n):
                    at = 4 + i * (length + 4) + length
                    if at + 4 > BLOCK:
                        break
                    child = struct.unpack(">I", page[at:at + 4])[0]
                    page[at:at + 4] = struct.pack(">I", child - start + 2)
            pages.append(bytes(page))
        line = {0x91: "みず*", 0x71: "*みず", 0x80: "+water"}[kind].encode("cp932")
        seed("freepwing-%02x" % kind, 0x02 | 0x08, line, pages)


def jis(text):
    return text.encode("iso2022_jp")[3:-3] if text else b""


def key(ascii):
    return b"".join(struct.pack(">H", 0x2361 + ord(c) - ord("a")) for c in ascii)


def pos(block, offset):
    return struct.pack(">IH", block, offset)


def header(flags, length, count):
    return bytes([flags, length]) + struct.pack(">H", count)


def hand():
    # Fixed pages (L = 8) under an upper page.
    upper = header(0x60, 8, 2) + key("ab").ljust(8, b"\0") + struct.pack(">I", 3) \
        + key("ba").ljust(8, b"\0") + struct.pack(">I", 4)
    leaf1 = header(0xC0, 8, 2) + key("aa").ljust(8, b"\0") + pos(9, 0) + key("ab").ljust(8, b"\0") + pos(9, 2)
    leaf2 = header(0xA0, 8, 2) + key("b").ljust(8, b"\0") + pos(9, 4) + key("ba").ljust(8, b"\0") + pos(9, 6)
    seed("fixed", 0x00, b"ab", [upper, leaf1, leaf2])
    # Grouped: a plain entry, a group of three members over a continuation.
    kaki, kata, gaki = jis("かき"), jis("カキ"), jis("がき")
    g1 = header(0xF0, 0, 7) + b"\0" + bytes([2]) + jis("あ") + pos(9, 0) \
        + b"\x80" + bytes([len(kaki)]) + b"\xab\xcd" + kaki \
        + b"\xc0" + bytes([len(kaki)]) + kaki + pos(9, 2) \
        + b"\xc0" + bytes([len(kata)]) + kata + pos(9, 4) + b"\0\0"
    g2 = header(0, 0, 0) + b"\xc0" + bytes([len(gaki)]) + gaki + pos(9, 6) \
        + b"\0" + bytes([2]) + jis("く") + pos(9, 8) + b"\0" + bytes([2]) + jis("け") + pos(9, 10)
    seed("grouped", 0x00, "がき".encode("cp932"), [g1, g2])
    # Word-grouped.
    w = header(0xF0, 0, 5) + b"\0" + bytes([6]) + key("cat") + pos(9, 0) + pos(1, 0) \
        + b"\x80" + bytes([6]) + b"\xde\xad\xbe\xef" + key("dog") + pos(2, 2) \
        + b"\xc0" + pos(9, 2) + b"\xc0" + pos(9, 4) \
        + b"\0" + bytes([6]) + key("fox") + pos(9, 6) + pos(1, 0)
    seed("word-grouped", 0x04, b"+dog", [w])
    # Variable pages with 6-byte tails.
    v = header(0xE0, 0, 3) + b"".join(bytes([4]) + key(k) + pos(9, i) for i, k in enumerate(["aa", "ab", "ac"]))
    seed("variable", 0x04, b"ab*", [v])
    # Keys close to a typed word that finds nothing, for the suggestions.
    def upper(ascii):
        return b"".join(struct.pack(">H", 0x2341 + ord(c) - ord("a")) for c in ascii)
    words = ["receive", "received", "relieve"]
    s = header(0xE0, 0, 3) + b"".join(bytes([2 * len(k)]) + upper(k) + pos(9, i) for i, k in enumerate(words))
    seed("suggestions", 0x04, b"recieve", [s])
    # Kana keys: the kana of a word typed in romaji, the dictionary form of an
    # inflected word, whose entry's text is read for its word class.
    k = header(0xE0, 0, 2) + bytes([4]) + jis("かく") + pos(1, 0) + bytes([4]) + jis("ねこ") + pos(1, 4)
    seed("romaji", 0x04, b"neko", [k])
    seed("inflected", 0x04, "かいた".encode("cp932"), [k])


if __name__ == "__main__":
    freepwing(sys.argv[1])
    hand()
