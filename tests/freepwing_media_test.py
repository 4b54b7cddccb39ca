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
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FAILURES = []

# Into a pipe one hit starts with its heading: no empty result line.
DOG = [
    "dog",
    "(n) dog",
    "[picture 1]a red dog and [picture 2]a blue dog",
    "[sound 1]its bark",
    "a loyal animal",
]
CAT = ["cat", "(n) cat", "[picture 1]a cat"]
BAD = ["bad", "[picture 1]huge[picture 2]cut and on"]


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


def check_media(name, hit, book, media=None):
    """The JSON objects of the pictures and the sound: their kind, format and
    size, and at their position in the book file (or in media, the file
    that holds them) the source's bytes (a picture after its 8-byte header;
    a sound without the RIFF header's 12 bytes, which FreePWING leaves
    out)."""
    honmon = read(media or os.path.join(book, "honmon"))
    want = [("picture", "bmp", "dog.bmp", 8, 0), ("picture", "jpeg", "dog.jpg", 8, 0),
            ("sound", "wave", "bark.wav", 0, 12)]
    got = hit.get("pictures", []) + hit.get("sounds", [])
    check(len(got) == len(want), f"{name}, --json: {len(want)} pictures and sounds: {got!r}")
    for item, (kind, form, source, header, dropped) in zip(got, want):
        data = read(os.path.join(book, source))[dropped:]
        at = (item["block"] - 1) * 2048 + item["offset"] + header
        check(item["kind"] == kind and item["format"] == form and item.get("size") == len(data)
              and honmon[at:at + len(data)] == data,
              f"{name}, --json: {source} as {item!r}")


def pixels(path):
    """The RGB pixels of a picture file, as ImageMagick decodes it."""
    return subprocess.run(["convert", path, "rgb:-"], capture_output=True, check=True).stdout


def said(out, what):
    """The paths of the lines "WHAT N: PATH" that dic wrote, by N."""
    paths = {}
    for line in out.splitlines():
        head, _, path = line.partition(": ")
        if head.startswith(what + " ") and path.startswith("/"):
            paths[int(head.split()[1])] = path
    return paths


def check_commands(name, dic, honmon, book, tmp):
    """/pic and /play at the prompt, the book opened from honmon: the files
    they write or hand to a player."""
    os.mkdir(tmp)
    files = os.path.join(tmp, "files")
    os.mkdir(files)
    # No player on $PATH: the sound is written to a file.
    env = dict(os.environ, TMPDIR=files, PATH=os.path.join(tmp, "nothing"))
    typed = b"dog\n/pic 1\n/pic 2\n/play 1\n/pic 3\n/play 2\n/play x\n"
    result = subprocess.run([dic, "-f", honmon], input=typed, capture_output=True, env=env,
                            timeout=60)
    out, err = result.stdout.decode("cp932"), result.stderr.decode("cp932")
    pictures, sounds = said(out, "Picture"), said(out, "Sound")
    check(sorted(pictures) == [1, 2] and sorted(sounds) == [1], f"{name}: /pic and /play say where: {out!r}")
    check(all(p.startswith(files + "/") for p in list(pictures.values()) + list(sounds.values())),
          f"{name}: the files are in $TMPDIR")
    if 1 in pictures:
        check(pictures[1].endswith(".png") and read(pictures[1])[:8] == b"\x89PNG\r\n\x1a\n"
              and pixels(pictures[1]) == pixels(os.path.join(book, "dog.bmp")),
              f"{name}: /pic 1: the bitmap as a PNG of its pixels")
    if 2 in pictures:
        check(pictures[2].endswith(".jpg")
              and read(pictures[2]) == read(os.path.join(book, "dog.jpg")),
              f"{name}: /pic 2: the JPEG as stored")
    if 1 in sounds:
        check(sounds[1].endswith(".wav") and read(sounds[1]) == read(os.path.join(book, "bark.wav")),
              f"{name}: /play 1 without a player: the WAVE file whole")
    check("No picture 3 on the page" in err and "No sound 2 on the page" in err
          and "No sound x on the page" in err, f"{name}: numbers not on the page are said: {err!r}")

    # A player on $PATH gets the WAVE file, and the file is gone after it.
    players = os.path.join(tmp, "players")
    os.mkdir(players)
    got = os.path.join(tmp, "played.wav")
    with open(os.path.join(players, "paplay"), "w") as f:
        f.write(f"#!/bin/sh\ncp \"$1\" '{got}'\necho \"$1\" > '{got}.name'\n")
    os.chmod(os.path.join(players, "paplay"), 0o755)
    env = dict(os.environ, TMPDIR=files, PATH=players + ":/usr/bin:/bin")
    result = subprocess.run([dic, "-f", honmon], input=b"dog\n/play 1\n", capture_output=True,
                            env=env, timeout=60)
    out = result.stdout.decode("cp932")
    played = os.path.exists(got) and read(got) == read(os.path.join(book, "bark.wav"))
    check("Sound 1: playing with paplay" in out and played, f"{name}: /play 1 through paplay: {out!r}")
    if played:
        check(not os.path.exists(read(got + ".name").decode().strip()),
              f"{name}: the played file is removed")

    # A player that fails: the WAVE file is kept and named.
    failing = os.path.join(tmp, "failing")
    os.mkdir(failing)
    with open(os.path.join(failing, "pw-play"), "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    os.chmod(os.path.join(failing, "pw-play"), 0o755)
    result = subprocess.run([dic, "-f", honmon], input=b"dog\n/play 1\n", capture_output=True,
                            env=dict(env, PATH=failing + ":/usr/bin:/bin"), timeout=60)
    err = result.stderr.decode("cp932")
    head, _, kept = err.partition("Sound 1: pw-play failed; the WAVE file is kept: ")
    kept = kept.split("\n")[0]
    check(kept.startswith(files + "/") and os.path.exists(kept)
          and read(kept) == read(os.path.join(book, "bark.wav")),
          f"{name}: a failing player leaves the WAVE file, named: {err!r}")

    # A bitmap too large and one cut short are said; the next command runs.
    result = subprocess.run([dic, "-f", honmon], input=b"bad\n/pic 1\n/pic 2\n/pic 9\n",
                            capture_output=True, env=env, timeout=60)
    err = result.stderr.decode("cp932")
    check("Picture 1: too large" in err and "Picture 2: truncated" in err
          and "No picture 9 on the page" in err, f"{name}: malformed pictures are said: {err!r}")


def split_book(book, hit, tmp):
    """The installed book directory with its pictures and sounds in files of
    their own: its catalog made type 2, its subbook's second part naming
    PICTURES and SOUNDS (found as data/pictures and data/sounds, copies of
    the book file), and every picture's and sound's bytes zeroed in the book
    file itself, so that only those files hold them. Returns the directory
    and the pictures file."""
    top = os.path.join(tmp, "splitbook")
    shutil.copytree(os.path.join(book, "mediabook"), top)
    with open(os.path.join(top, "catalogs"), "rb") as f:
        catalog = bytearray(f.read())
    count = int.from_bytes(catalog[0:2], "big")
    catalog[3] = 2
    second = bytearray(164)
    second[12:20] = b"PICTURES"
    second[20:28] = b"SOUNDS\0\0"
    catalog = catalog[: 16 + 164 * count] + second * count
    catalog += bytes(-len(catalog) % 2048)
    with open(os.path.join(top, "catalogs"), "wb") as f:
        f.write(catalog)
    data = os.path.join(top, "media", "data")
    honmon = bytearray(read(os.path.join(data, "honmon")))
    for copy in ("pictures", "sounds"):
        with open(os.path.join(data, copy), "wb") as f:
            f.write(honmon)
    for item in hit.get("pictures", []) + hit.get("sounds", []):
        at = (item["block"] - 1) * 2048 + item["offset"]
        end = at + item["size"] + (8 if item["kind"] == "picture" else 0)
        honmon[at:end] = bytes(end - at)
    with open(os.path.join(data, "honmon"), "wb") as f:
        f.write(honmon)
    return top, os.path.join(data, "pictures")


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
        # The book file, the book directory FreePWING installs, and an ISO
        # 9660 image of that directory.
        sources = [("book file", honmon), ("book directory", os.path.join(book, "mediabook"))]
        if os.path.exists(os.path.join(book, "media.iso")):
            sources.append(("ISO image", os.path.join(book, "media.iso")))
        else:
            print("SKIP ISO image: genisoimage is missing")
        status, out = run(dic, "--json", "-f", honmon, "dog")
        hits = [json.loads(line) for line in out.decode().splitlines() if '"text"' in line]
        split, split_media = split_book(book, hits[0], tmp) if hits else (None, None)
        media_files = {}
        if split:
            sources.append(("split book directory", split))
            media_files["split book directory"] = split_media
            if os.path.exists(os.path.join(book, "media.iso")):
                iso = os.path.join(tmp, "split.iso")
                subprocess.run(["genisoimage", "-quiet", "-o", iso, split], check=True)
                sources.append(("split ISO image", iso))
                media_files["split ISO image"] = split_media
        for name, source in sources:
            for word, want in (("dog", DOG), ("cat", CAT), ("bad", BAD)):
                status, out = run(dic, "-t", "-f", source, word)
                lines = out.decode("cp932").split("\n")
                check(status == 0 and lines[: len(want)] == want and not any(lines[len(want):]),
                      f"{name}, {word}: the whole text with its marks, and no more: {lines!r}")
            status, out = run(dic, "--json", "-f", source, "dog")
            hits = [json.loads(line) for line in out.decode().splitlines() if '"text"' in line]
            check(status == 0 and len(hits) == 1 and hits[0]["text"] == DOG,
                  f"{name}, --json: the whole text with its marks: {out!r}")
            if hits:
                check_media(name, hits[0], book, media_files.get(name))
            check_commands(name, dic, source, book, os.path.join(tmp, name.replace(" ", "-")))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
