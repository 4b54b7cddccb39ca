#!/usr/bin/env python3
"""dicbook export, to StarDict and to Yomitan, compared with dic --json.

For each book (the EDICT book of the build folder with its gaiji map, the
sample book with its references and gaiji, a book that FreePWING writes from
a slice of EDICT):
- StarDict: the files' structure (the counts of the .ifo, the order of the
  .idx and .syn, every text inside the .dict.dz, every chunk of its table
  inflated alone, every synonym leading to an entry), then 200 random
  headwords and readings looked up with `sdcv -n -e -j`: each gives exactly
  the texts of the entries that dic --json finds whose heading has it as
  headword or reading, in the book's order.
- Yomitan: the zip's files validated by the project's JSON schemas with
  npm's ajv (tests/yomitan_schemas/, when node and ajv are there), index.json, the banks' numbering and sizes, each
  row's shape, the rules, the tags, the same bytes from two runs, and for
  200 random headwords the rows' texts equal dic --json's; every reference
  is a ?query link to a headword of the book.
A malformed book gives a message, status 1 and no file. Without sdcv the
lookups are left out, without FreePWING its book, each with a note; on a
build without libzip the export must refuse, saying so, and the Yomitan
checks are skipped, saying why.
"""
import argparse
import gzip
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from libraries import built_without  # noqa: E402
import urllib.parse
import zipfile
import zlib

FAILURES = []
GETA = "\u3013"


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def split_heading(heading):
    """(headword, reading) of "READING【EXPRESSION】" or "EXPRESSION [READING]"."""
    if heading.endswith("】") and "【" in heading:
        at = heading.index("【")
        inside = heading[at + 1:-1]
        reading = heading[:at].rstrip(" ")
        if reading and inside and "【" not in inside and "】" not in inside:
            return inside, reading
        return heading, ""
    if heading.endswith("]") and " [" in heading:
        at = heading.index(" [")
        inside = heading[at + 2:-1]
        if at > 0 and inside and "[" not in inside and "]" not in inside:
            return heading[:at], inside
    return heading, ""


def sort_key(word):
    """StarDict's order: ASCII letters without case, then the bytes."""
    raw = word
    return (bytes(c + 32 if 65 <= c <= 90 else c for c in raw), raw)


def read_dictzip(path):
    """The data of a dictzip file, each chunk inflated alone from the table."""
    data = open(path, "rb").read()
    check(data[:4] == b"\x1f\x8b\x08\x04", f"{path}: a gzip header with an extra field")
    xlen = struct.unpack_from("<H", data, 10)[0]
    extra = data[12:12 + xlen]
    check(extra[:2] == b"RA", f"{path}: the RA subfield")
    _, version, chlen, chcnt = struct.unpack_from("<HHHH", extra, 2)
    sizes = struct.unpack_from(f"<{chcnt}H", extra, 10)
    at = 12 + xlen
    out = b""
    for size in sizes:
        d = zlib.decompressobj(-15)
        out += d.decompress(data[at:at + size]) + d.flush(zlib.Z_SYNC_FLUSH)
        at += size
    check(version == 1 and all(len(out[i:i + chlen]) for i in range(0, len(out), chlen)),
          f"{path}: version 1, {chcnt} chunks")
    check(out == gzip.decompress(data), f"{path}: the chunks give what gzip gives")
    return out


def read_export(folder):
    name = os.path.basename(folder)
    base = os.path.join(folder, name)
    ifo = open(base + ".ifo", encoding="utf-8").read().splitlines()
    check(ifo[0] == "StarDict's dict ifo file", "the .ifo's first line")
    fields = dict(line.split("=", 1) for line in ifo[1:])
    idx = open(base + ".idx", "rb").read()
    dict_data = read_dictzip(base + ".dict.dz")
    words, at = [], 0
    while at < len(idx):
        end = idx.index(b"\0", at)
        offset, size = struct.unpack_from(">II", idx, end + 1)
        words.append((idx[at:end], offset, size))
        at = end + 9
    check(int(fields["wordcount"]) == len(words), f"wordcount {len(words)}")
    check(int(fields["idxfilesize"]) == len(idx), "idxfilesize")
    check(all(o + s <= len(dict_data) for _, o, s in words), "every text inside the .dict.dz")
    check([sort_key(w) for w, _, _ in words] == sorted(sort_key(w) for w, _, _ in words),
          "the .idx in StarDict's order")
    syn = []
    if os.path.exists(base + ".syn"):
        data, at = open(base + ".syn", "rb").read(), 0
        while at < len(data):
            end = data.index(b"\0", at)
            syn.append((data[at:end], struct.unpack_from(">I", data, end + 1)[0]))
            at = end + 5
    check(int(fields.get("synwordcount", "0")) == len(syn), f"synwordcount {len(syn)}")
    check(all(n < len(words) for _, n in syn), "every synonym leads to an entry")
    check([sort_key(w) for w, _ in syn] == sorted(sort_key(w) for w, _ in syn),
          "the .syn in StarDict's order")
    return words, syn


def dic_texts(args, book, book_map, word, headword_only=False, subbook=None):
    """The text the export gives word: the texts of the entries dic --json
    finds for it whose heading has it as headword or reading, in the order of
    the book, blank lines between them."""
    command = [os.path.join(args.bin, "dic"), "--json", "-f", book]
    if subbook:
        command += ["-D", str(subbook)]
    if book_map:
        command += ["-M", book_map]
    out = subprocess.run(command + [word], capture_output=True, env=args.env,
                         stdin=subprocess.DEVNULL).stdout.decode()
    texts = []
    for line in out.splitlines():
        hit = json.loads(line)
        if "text" not in hit or hit.get("heading") is None:
            continue
        lines = ["".join(p if isinstance(p, str) else GETA for p in l) if isinstance(l, list)
                 else l for l in hit["text"]]
        if headword_only:
            if split_heading(lines[0])[0] == word:
                texts.append("\n".join(lines))
        elif word in split_heading(lines[0]):
            texts.append(((hit["block"], hit["offset"]), "\n".join(lines)))
    if headword_only:
        return texts
    return ["\n\n".join(text for _, text in sorted(texts))] if texts else []


def sdcv_texts(args, folder, words):
    """sdcv's texts for each word, looked up in one run."""
    out = subprocess.run(["sdcv", "-n", "-e", "-j", "-x", "--data-dir", folder] + words,
                         capture_output=True, env=args.env, stdin=subprocess.DEVNULL)
    results = [json.loads(line) for line in out.stdout.decode().splitlines() if line.strip()]
    check(len(results) == len(words), f"sdcv answers each of the {len(words)} words")
    return [[r["definition"][1:] if r["definition"].startswith("\n") else r["definition"]
             for r in result] for result in results]


def check_book(args, name, book, book_map, work, subbook=None):
    folder = os.path.join(work, name)
    command = [os.path.join(args.bin, "dicbook"), "export", "--stardict"]
    if subbook:
        command += ["--subbook", str(subbook)]
    if book_map:
        command += ["--map", book_map]
    run = subprocess.run(command + [book, folder], capture_output=True, env=args.env,
                         stdin=subprocess.DEVNULL)
    check(run.returncode == 0, f"{name}: exported ({run.stderr.decode().strip()})")
    if run.returncode != 0:
        return
    words, syn = read_export(folder)
    if not args.sdcv:
        return
    rng = random.Random(28)
    chosen = [w.decode() for w, _, _ in rng.sample(words, min(100, len(words)))]
    chosen += [w.decode() for w, _ in rng.sample(syn, min(100, len(syn)))]
    chosen = [w for w in dict.fromkeys(chosen) if not w.startswith("-")]
    got = sdcv_texts(args, folder, chosen)
    wrong = [w for w, texts in zip(chosen, got) if texts != dic_texts(args, book, book_map, w, subbook=subbook)]
    check(not wrong and len(got) == len(chosen),
          f"{name}: sdcv gives dic --json's texts for {len(chosen)} headwords and readings"
          + (f" (not for {wrong[:5]})" if wrong else ""))


RULES = {"v1", "v5", "vk", "vs", "vz", "adj-i"}


def row_text(row):
    """The entry's text of a term row: its lines, the line breaks between."""
    content = row[5][0]["content"]
    lines, line = [], ""
    for piece in content:
        if isinstance(piece, dict) and piece.get("tag") == "br":
            lines.append(line)
            line = ""
        elif isinstance(piece, dict) and piece.get("tag") == "img":
            line += GETA  # a gaiji's glyph
        elif isinstance(piece, dict):
            line += piece["content"]
        else:
            line += piece
    return "\n".join(lines + [line])


def validate_schemas(args, name, zip_path, work):
    """The zip's files against the project's JSON schemas, with npm's ajv
    (found through NODE_PATH or in BUILD/npm: `npm install --prefix BUILD/npm
    ajv`); left out with a note when node or ajv is missing."""
    if shutil.which("node") is None:
        print("NOTE: node not found: the schema validation left out")
        return
    folder = os.path.join(work, name + "-unpacked")
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(folder)
    paths = [p for p in (os.environ.get("NODE_PATH", ""),
                         os.path.join(args.bin, "npm", "node_modules")) if p]
    run = subprocess.run(["node", os.path.join(args.src, "tests/yomitan_schemas/validate.js"),
                          folder], capture_output=True, stdin=subprocess.DEVNULL,
                         env=dict(args.env, NODE_PATH=os.pathsep.join(paths)))
    if run.returncode == 2:
        print("NOTE: ajv not found (npm install --prefix BUILD/npm ajv): "
              "the schema validation left out")
        return
    check(run.returncode == 0, f"{name}: the JSON schemas pass ({run.stdout.decode().strip()[-300:]})")


def yomitan_left_out(args, name, run):
    """True on a build without libzip, where the export must refuse, saying
    so (checked), and the part that reads its zip is skipped, saying why."""
    if not args.without_libzip:
        return False
    check(run.returncode == 1 and b"built without libzip" in run.stderr,
          f"{name}: without libzip the Yomitan export refused, saying so ({run.stderr!r})")
    print(f"SKIP {name}, Yomitan: {args.without_libzip}")
    return True


def check_yomitan(args, name, book, book_map, work, subbook=None):
    """The zip's files and rows, the same bytes twice, and for 200 random
    headwords the rows' texts equal dic --json's texts of their entries."""
    command = [os.path.join(args.bin, "dicbook"), "export", "--yomitan"]
    if book_map:
        command += ["--map", book_map]
    if subbook:
        command += ["--subbook", str(subbook)]
    out = os.path.join(work, name + ".zip")
    runs = [subprocess.run(command + [book, path], capture_output=True, env=args.env,
                           stdin=subprocess.DEVNULL) for path in (out, out + ".again")]
    if yomitan_left_out(args, name, runs[0]):
        return
    check(all(r.returncode == 0 for r in runs),
          f"{name}: exported to Yomitan ({runs[0].stderr.decode().strip()})")
    if any(r.returncode != 0 for r in runs):
        return
    check(open(out, "rb").read() == open(out + ".again", "rb").read(),
          f"{name}: the same book, the same bytes")
    with zipfile.ZipFile(out) as z:
        names = z.namelist()
        check(all("/" not in n for n in names), f"{name}: every file at the root")
        index = json.loads(z.read("index.json"))
        check(index.get("format") == 3 and isinstance(index.get("title"), str) and index["title"]
              and isinstance(index.get("revision"), str) and index.get("sequenced") is True,
              f"{name}: index.json {index}")
        if name == "sample":
            check("Copyright (C) 2024" in index.get("attribution", ""),
                  f"{name}: the copyright notice as attribution")
        # The EDRDG's book is Japanese in English; of the others nothing is known.
        languages = (index.get("sourceLanguage"), index.get("targetLanguage"))
        check(languages == (("ja", "en") if name == "edict" else (None, None)),
              f"{name}: the languages {languages}")
        banks = sorted(int(n[len("term_bank_"):-5]) for n in names if n.startswith("term_bank_"))
        check(banks == list(range(1, len(banks) + 1)) and banks, f"{name}: banks 1 to {len(banks)}")
        rows, sizes = [], []
        for n in banks:
            bank = json.loads(z.read(f"term_bank_{n}.json"))
            sizes.append(len(bank))
            rows += bank
        check(all(s == 10000 for s in sizes[:-1]) and 0 < sizes[-1] <= 10000,
              f"{name}: 10,000 rows a bank, the last {sizes[-1]}")
        shapes = [r for r in rows if not (
            len(r) == 8 and isinstance(r[0], str) and r[0] and isinstance(r[1], str)
            and isinstance(r[2], str) and isinstance(r[3], str) and isinstance(r[4], int)
            and isinstance(r[5], list) and len(r[5]) == 1
            and r[5][0].get("type") == "structured-content" and isinstance(r[6], int)
            and isinstance(r[7], str))]
        check(not shapes, f"{name}: every row's shape" + (f" (not {shapes[:2]})" if shapes else ""))
        bad_rules = {x for r in rows for x in r[3].split()} - RULES
        check(not bad_rules, f"{name}: only known rules ({sorted(bad_rules)[:5]})")
        check([r[6] for r in rows] == list(range(1, len(rows) + 1)), f"{name}: sequence 1 to N")
        tags = {t[0] for t in json.loads(z.read("tag_bank_1.json"))}
        check(all(t in tags for r in rows for t in (r[2] + " " + r[7]).split()),
              f"{name}: every tag in the tag bank")
    links = [p["href"] for r in rows for p in r[5][0]["content"]
             if isinstance(p, dict) and p.get("tag") == "a"]
    headwords = {r[0] for r in rows}
    unnamed = [h for h in links if not h.startswith("?query=")
               or urllib.parse.unquote(h[len("?query="):]) not in headwords]
    check(not unnamed, f"{name}: each of {len(links)} links names a headword of the book"
          + (f" (not {unnamed[:3]})" if unnamed else ""))
    if name == "sample":
        check(len(links) > 0, f"{name}: its references are links")
    validate_schemas(args, name, out, work)
    by_word = {}
    for r in rows:
        by_word.setdefault(r[0], []).append(row_text(r))
    rng = random.Random(28)
    chosen = [w for w in rng.sample(sorted(by_word), min(200, len(by_word))) if not w.startswith("-")]
    wrong = []
    for w in chosen:
        expected = dic_texts(args, book, book_map, w, headword_only=True, subbook=subbook)
        if sorted(by_word[w]) != sorted(expected):
            wrong.append(w)
    check(not wrong, f"{name}: the rows of {len(chosen)} headwords hold dic --json's texts"
          + (f" (not for {wrong[:5]})" if wrong else ""))
    check_scores(args, name, book, book_map, rows, subbook)
    return out, index, rows


def check_scores(args, name, book, book_map, rows, subbook):
    """The rows of one reading score higher the earlier dic --json lists
    their entries (the book's order under the reading), for 50 random
    readings; (P) entries above the rest."""
    by_reading = {}
    for r in rows:
        if r[1]:
            by_reading.setdefault(r[1], []).append(r)
    rng = random.Random(28)
    wrong = []
    for reading in rng.sample(sorted(by_reading), min(50, len(by_reading))):
        command = [os.path.join(args.bin, "dic"), "--json", "-f", book]
        if book_map:
            command += ["-M", book_map]
        if subbook:
            command += ["-D", str(subbook)]
        out = subprocess.run(command + [reading], capture_output=True, env=args.env,
                             stdin=subprocess.DEVNULL).stdout.decode()
        listed = []
        for line in out.splitlines():
            hit = json.loads(line)
            if "text" in hit:
                text = "\n".join("".join(p if isinstance(p, str) else GETA for p in l)
                                 if isinstance(l, list) else l for l in hit["text"])
                listed.append(text)
        scores = {row_text(r): r[4] for r in by_reading[reading]}
        # The order alone, the bonus of (P) taken off; each (P) entry above
        # every other.
        order = [scores[t] - (301 if "(P)" in t else 0) for t in listed if t in scores]
        common = [v for t, v in scores.items() if "(P)" in t]
        other = [v for t, v in scores.items() if "(P)" not in t]
        if (order != sorted(order, reverse=True) or len(set(order)) != len(order)
                or (common and other and min(common) <= max(other))):
            wrong.append(reading)
    check(not wrong, f"{name}: the scores follow the book's order under a reading"
          + (f" (not for {wrong[:5]})" if wrong else ""))


def read_font(path):
    """A gaiji font file's glyphs by code, read from its layout: the dots
    across and down at bytes 8 and 9, the first code at 10 and the count at
    12 (high byte first), the glyphs from 2048 on, codes 21h to 7Eh a row."""
    data = open(path, "rb").read()
    width, height = data[8], data[9]
    start, count = struct.unpack_from(">HH", data, 10)
    size = width // 8 * height
    glyphs, code = {}, start
    for i in range(count):
        glyphs[code] = data[2048 + i * size:2048 + (i + 1) * size]
        code += 1
        if code & 0xFF == 0x7F:
            code += 0xA2
    return glyphs


def png_glyph(data):
    """The dots of a grey-and-alpha PNG (an opaque black pixel inked) as a
    font stores them, rows of bits, the leftmost the top bit: the chunks read,
    the rows unfiltered, with nothing of the writer's."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG signature")
    at, idat = 8, b""
    while at < len(data):
        n, kind = struct.unpack_from(">I4s", data, at)
        chunk = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + n
    if (depth, colour) != (8, 4):
        return None
    raw, stride, bpp = zlib.decompress(idat), width * 2, 2
    previous, out, at = bytearray(stride), b"", 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = row
        bits = 0
        for x in range(width):
            inked = row[2 * x + 1] == 255 and row[2 * x] == 0
            check(row[2 * x + 1] in (0, 255), "each pixel opaque or transparent")
            bits = bits << 1 | inked
        out += bits.to_bytes(width // 8, "big")
    return out


def check_glyphs(name, zip_path, rows, wide, narrow):
    """Every inline picture of the rows is a file of the zip holding the glyph
    of its gaiji's code in the font (wide and narrow: glyphs by code), an em
    high and as wide as the glyph."""
    images = [p for r in rows for p in r[5][0]["content"]
              if isinstance(p, dict) and p.get("tag") == "img"]
    check(images, f"{name}: its gaiji as pictures")
    with zipfile.ZipFile(zip_path) as z:
        names = set(z.namelist())
        for image in images:
            path = image["path"]
            half = path.startswith("gaiji_half_")
            code = int(path[-8:-4], 16)
            font = narrow if half else wide
            check(path in names and code in font
                  and png_glyph(z.read(path)) == font[code]
                  and (image["width"], image["height"], image["sizeUnits"]) ==
                  (0.5 if half else 1, 1, "em") and image["appearance"] == "monochrome",
                  f"{name}: {path} the glyph of its font, an em high")


def check_languages(args, book, work):
    """--source-language and --target-language into index.json; a code that is
    none, or the options with --stardict, a usage message and status 2."""
    dicbook = os.path.join(args.bin, "dicbook")
    out = os.path.join(work, "languages.zip")
    cases = [(["--yomitan", "--source-language", "ja", "--target-language", "de"], 0),
             (["--yomitan", "--target-language", "EN"], 2),
             (["--yomitan", "--source-language", "j"], 2),
             (["--stardict", "--source-language", "ja"], 2),
             (["--stardict", "--font", book], 2)]
    for options, status in cases:
        run = subprocess.run([dicbook, "export"] + options + [book, out], capture_output=True,
                             env=args.env, stdin=subprocess.DEVNULL)
        if options[0] == "--yomitan" and status == 0 and yomitan_left_out(args, "languages", run):
            continue
        check(run.returncode == status, f"{' '.join(options)}: status {status} ({run.returncode})")
        if status == 0 and run.returncode == 0:
            with zipfile.ZipFile(out) as z:
                index = json.loads(z.read("index.json"))
            check((index.get("sourceLanguage"), index.get("targetLanguage")) == ("ja", "de"),
                  f"the languages given: {index}")


def check_book_directories(args, work):
    """A FreePWING book directory of two subbooks, as a folder and as an ISO
    image (genisoimage): each subbook exported to both formats (--subbook N)
    and compared with dic --json's, titled by the catalog; the first
    subbook's gaiji as the glyphs of its fonts; a third subbook, a message."""
    source = os.path.join(work, "twobook-source")
    os.mkdir(source)
    built = subprocess.run(["sh", "-c", '. "$SRC/tests/e2e/freepwing/twobook.sh"'], cwd=source,
                           env=dict(args.env, SRC=os.path.abspath(args.src)), capture_output=True,
                           stdin=subprocess.DEVNULL)
    if built.returncode != 0:
        print("NOTE: FreePWING's book directory not built: left out (" +
              built.stderr.decode().strip()[:200] + ")")
        return
    folder = os.path.join(source, "twobook")
    books = [("folder", folder)]
    if shutil.which("genisoimage"):
        iso = os.path.join(source, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", iso, folder], check=True,
                       stdin=subprocess.DEVNULL)
        books.append(("iso", iso))
    else:
        print("NOTE: genisoimage not found: the ISO image left out")
    wide = read_font(os.path.join(folder, "first/gaiji/gai16f"))
    narrow = read_font(os.path.join(folder, "first/gaiji/gai16h"))
    titles = ["ＦｒｅｅＰＷＩＮＧ試験辞書", "第二の試験辞書"]
    for form, book in books:
        for subbook in (1, 2):
            name = f"twobook-{form}-{subbook}"
            check_book(args, name, book, "", work, subbook)
            result = check_yomitan(args, name, book, "", work, subbook)
            if not result:
                continue
            out, index, rows = result
            check(index["title"] == titles[subbook - 1], f"{name}: titled {index['title']}")
            if subbook == 1:
                check_glyphs(name, out, rows, wide, narrow)
        run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--stardict",
                              "--subbook", "3", book, os.path.join(work, "third")],
                             capture_output=True, env=args.env, stdin=subprocess.DEVNULL)
        check(run.returncode == 1 and run.stderr.decode() == f"dicbook export: {book}: no "
              "subbook 3\n" and not os.path.exists(os.path.join(work, "third")),
              f"{form}: no subbook 3 ({run.stderr.decode().strip()})")


def check_font_option(args, sample, sample_map, work):
    """--font adds a font of dicbook's to a book file: the sample's unmapped
    crest (A125) becomes its glyph; mapped gaiji stay text."""
    patterns = os.path.join(work, "crest.txt")
    font = os.path.join(work, "crest.fnt")
    glyph = ["################"] + ["#..#..#..#..#..#"] * 14 + ["################"]
    open(patterns, "w").write("wide\nstart A125\n" + "\n".join(glyph) + "\n")
    subprocess.run([os.path.join(args.bin, "dicbook"), "font", patterns, font], check=True,
                   stdin=subprocess.DEVNULL)
    out = os.path.join(work, "crest.zip")
    run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--yomitan", "--map",
                          sample_map, "--font", font, sample, out], capture_output=True,
                         env=args.env, stdin=subprocess.DEVNULL)
    if yomitan_left_out(args, "--font", run):
        return
    check(run.returncode == 0, f"--font: exported ({run.stderr.decode().strip()})")
    if run.returncode != 0:
        return
    with zipfile.ZipFile(out) as z:
        rows = [r for n in z.namelist() if n.startswith("term_bank_")
                for r in json.loads(z.read(n))]
        check(sorted(n for n in z.namelist() if n.endswith(".png")) == ["gaiji_A125.png"],
              "--font: the one unmapped gaiji's picture")
    check_glyphs("--font", out, rows, read_font(font), {})
    # A font that is none: a message, no zip.
    run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--yomitan", "--font",
                          patterns, sample, out + ".bad"], capture_output=True, env=args.env,
                         stdin=subprocess.DEVNULL)
    check(run.returncode == 1 and run.stderr.decode().startswith(f"dicbook export: {patterns}: ")
          and not os.path.exists(out + ".bad"), f"--font of no font: a message "
          f"({run.stderr.decode().strip()})")


def kanjidic_rows(path):
    """The kanji_bank rows that a KANJIDIC file's lines give, read from the
    file itself: readings in katakana the on, the others the kun (before T1),
    nanori after T1, the meanings in braces, the first S and B, G, F, the JIS
    and Unicode codes."""
    grades = {1: "jouyou kyouiku", 2: "jouyou kyouiku", 3: "jouyou kyouiku",
              4: "jouyou kyouiku", 5: "jouyou kyouiku", 6: "jouyou kyouiku", 8: "jouyou",
              9: "jinmeiyou", 10: "jinmeiyou"}
    rows = {}
    for line in open(path, encoding="euc-jp", errors="replace"):
        if line.startswith("#") or not line.strip():
            continue
        meanings = [m for m in line[line.find("{"):].strip()[1:-1].split("} {")] if "{" in line else []
        fields = line[:line.find("{")].split() if "{" in line else line.split()
        kanji, jis = fields[0], fields[1].upper()
        on, kun, nanori, stats, mode = [], [], [], {}, "readings"
        for token in fields[2:]:
            first = token.lstrip("-.")[:1]
            if token in ("T1", "T2"):
                mode = {"T1": "names", "T2": "radical names"}[token]
            elif first and "\u3040" <= first <= "\u30ff":
                if mode == "names":
                    nanori.append(token)
                elif mode == "readings":
                    (on if "\u30a0" <= first <= "\u30ff" else kun).append(token)
            elif token[0] in "SB" and token[0] not in stats:
                stats[token[0]] = str(int(token[1:]))
            elif token[0] in "GF":
                stats[token[0]] = str(int(token[1:]))
            elif token[0] == "U":
                stats["U"] = token[1:].upper()
        row_stats = {}
        if nanori:
            row_stats["nanori"] = "、".join(nanori)
        if "S" in stats and stats["S"] != "0":
            row_stats["strokes"] = stats["S"]
        grade = int(stats.get("G", "0"))
        if grade in grades:
            row_stats["grade"] = str(grade)
        if stats.get("F", "0") != "0":
            row_stats["freq"] = stats["F"]
        if stats.get("B", "0") != "0":
            row_stats["radical"] = stats["B"]
        row_stats["jis208"] = jis
        if "U" in stats:
            row_stats["ucs"] = stats["U"].rjust(4, "0")
        rows[kanji] = [kanji, " ".join(on), " ".join(kun), grades.get(grade, ""), meanings,
                       row_stats]
    return rows


def check_kanjidic(args, work):
    """The KANJIDIC book as a kanji dictionary: kanji_bank_N.json of 10,000
    rows at most, no term bank, every tag and figure name in the tag bank,
    the schemas, and 200 random kanji of the KANJIDIC file each its row."""
    book = os.path.join(args.bin, "kanjidic.book")
    if not os.path.exists(book):
        print("NOTE: no kanjidic.book in the build folder: left out")
        return
    out = os.path.join(work, "kanjidic.zip")
    run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--yomitan", book, out],
                         capture_output=True, env=args.env, stdin=subprocess.DEVNULL)
    if yomitan_left_out(args, "kanjidic", run):
        return
    check(run.returncode == 0, f"kanjidic: exported ({run.stderr.decode().strip()})")
    if run.returncode != 0:
        return
    with zipfile.ZipFile(out) as z:
        names = z.namelist()
        banks = sorted(int(n[len("kanji_bank_"):-5]) for n in names if n.startswith("kanji_bank_"))
        check(banks == list(range(1, len(banks) + 1)) and banks
              and not [n for n in names if n.startswith("term_bank_")],
              f"kanjidic: kanji banks 1 to {len(banks)}, no term bank")
        rows = [r for n in banks for r in json.loads(z.read(f"kanji_bank_{n}.json"))]
        check(all(len(json.loads(z.read(f"kanji_bank_{n}.json"))) <= 10000 for n in banks),
              "kanjidic: 10,000 rows a bank at most")
        index = json.loads(z.read("index.json"))
        tags = {t[0] for t in json.loads(z.read("tag_bank_1.json"))}
    check((index.get("sourceLanguage"), index.get("targetLanguage")) == ("ja", "en"),
          "kanjidic: Japanese in English")
    check(all(t in tags for r in rows for t in r[3].split() + list(r[5])),
          "kanjidic: every tag and figure in the tag bank")
    validate_schemas(args, "kanjidic", out, work)
    source = "/usr/share/edict/kanjidic"
    if not os.path.exists(source):
        print("NOTE: no /usr/share/edict/kanjidic: the rows not compared with it")
        return
    expected = kanjidic_rows(source)
    by_kanji = {r[0]: r for r in rows}
    check(len(by_kanji) == len(rows) == len(expected), f"kanjidic: {len(rows)} kanji, each once")
    chosen = random.Random(28).sample(sorted(expected), min(200, len(expected)))
    wrong = [k for k in chosen if by_kanji.get(k) != expected[k]]
    check(not wrong, f"kanjidic: 200 kanji's rows as the KANJIDIC file gives them"
          + (f" (not {[(by_kanji.get(k), expected[k]) for k in wrong[:2]]})" if wrong else ""))


def check_outputs(args, book, work):
    """The zip written through a pipe is the zip written to a file; a folder
    that is not there, a message."""
    dicbook = os.path.join(args.bin, "dicbook")
    out = os.path.join(work, "to-file.zip")
    run = subprocess.run([dicbook, "export", "--yomitan", book, out], capture_output=True,
                         env=args.env, stdin=subprocess.DEVNULL)
    if yomitan_left_out(args, "the outputs", run):
        return
    piped = subprocess.run(f'"{dicbook}" export --yomitan "{book}" - | cat', shell=True,
                           capture_output=True, env=args.env, stdin=subprocess.DEVNULL)
    check(run.returncode == 0 and piped.stdout == open(out, "rb").read(),
          "the zip through a pipe, the same bytes")
    missing = os.path.join(work, "no-such-folder", "x.zip")
    for form, target in (("--yomitan", missing), ("--stardict", os.path.join(missing, "x"))):
        run = subprocess.run([dicbook, "export", form, book, target], capture_output=True,
                             env=args.env, stdin=subprocess.DEVNULL)
        check(run.returncode == 1 and run.stderr.decode().startswith("dicbook export: ")
              and "No such file or directory" in run.stderr.decode()
              and run.stderr.count(b"\n") == 1,
              f"{form} into a missing folder: a message ({run.stderr.decode().strip()})")
        if form == "--stardict":
            # The folder's own problem, not the temporary file's.
            check(run.stderr.decode() == f"dicbook export: {target}: No such file or directory\n",
                  f"--stardict into a missing folder names it ({run.stderr.decode().strip()})")


def check_malformed(args, good_book, work):
    """A book cut short and one with a broken index: a message, status 1 and
    no file; an old export in the folder stays."""
    data = open(good_book, "rb").read()
    cases = {"cut-short": data[:len(data) // 3],
             "no-index-table": b"\0" * 2048 + data[2048:]}
    missing = os.path.join(work, "missing.book")
    run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--stardict", missing,
                          os.path.join(work, "bad-missing")], capture_output=True, env=args.env,
                         stdin=subprocess.DEVNULL)
    check(run.returncode == 1 and run.stderr.decode() == f"dicbook export: cannot open {missing} "
          "as a book: No such file or directory\n", f"a missing book: why, in one message "
          f"({run.stderr.decode().strip()})")
    for name, bytes_ in cases.items():
        book = os.path.join(work, name + ".book")
        open(book, "wb").write(bytes_)
        folder = os.path.join(work, "bad-" + name)
        os.mkdir(folder)
        old = os.path.join(folder, "bad-" + name + ".ifo")
        open(old, "w").write("old\n")
        run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--stardict", book,
                              folder], capture_output=True, env=args.env,
                             stdin=subprocess.DEVNULL)
        lines = run.stderr.decode().strip().splitlines()
        check(run.returncode == 1 and len(lines) == 1 and lines[0].startswith("dicbook export: "),
              f"{name}: one message, dicbook's, and status 1 ({lines})")
        check(sorted(os.listdir(folder)) == ["bad-" + name + ".ifo"]
              and open(old).read() == "old\n", f"{name}: no file written, the old one kept")
        out = os.path.join(work, "bad-" + name + ".zip")
        run = subprocess.run([os.path.join(args.bin, "dicbook"), "export", "--yomitan", book, out],
                             capture_output=True, env=args.env, stdin=subprocess.DEVNULL)
        check(run.returncode == 1 and run.stderr.decode().startswith("dicbook export: ")
              and run.stderr.count(b"\n") == 1 and not os.path.exists(out) and not [n for n in os.listdir(work) if ".zip" in n
                                                   and n.startswith("bad-" + name)],
              f"{name}: no Yomitan zip, a message and status 1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--src", required=True)
    args = parser.parse_args()
    args.without_libzip = built_without({"bin": args.bin}, "libzip")
    args.sdcv = shutil.which("sdcv") is not None
    if not args.sdcv:
        print("NOTE: sdcv not found (the Debian package sdcv): StarDict lookups left out")
    with tempfile.TemporaryDirectory() as work:
        args.env = dict(os.environ, HOME=work, XDG_CACHE_HOME=os.path.join(work, "cache"),
                        XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C.UTF-8")
        edict = os.path.join(args.bin, "edict.book")
        if os.path.exists(edict):
            check_book(args, "edict", edict, os.path.join(args.bin, "edict.map"), work)
            check_yomitan(args, "edict", edict, os.path.join(args.bin, "edict.map"), work)
            check_malformed(args, edict, work)
        else:
            print("NOTE: no edict.book in the build folder: left out")
        sample = os.path.join(args.bin, "sample.book")
        if os.path.exists(sample):
            # References and gaiji, mapped and not.
            sample_map = os.path.join(args.src, "sample/sample.map")
            check_book(args, "sample", sample, sample_map, work)
            check_yomitan(args, "sample", sample, sample_map, work)
            check_languages(args, sample, work)
            check_font_option(args, sample, sample_map, work)
            check_outputs(args, sample, work)
        fpw = os.path.join(work, "fpw")
        built = subprocess.run(["sh", os.path.join(args.src, "tests/freepwing_edict/build.sh"),
                                fpw], capture_output=True, stdin=subprocess.DEVNULL)
        if built.returncode == 0:
            check_book(args, "freepwing", os.path.join(fpw, "honmon"), "", work)
            check_yomitan(args, "freepwing", os.path.join(fpw, "honmon"), "", work)
        else:
            print("NOTE: FreePWING's book not built: left out (" +
                  built.stderr.decode().strip()[:200] + ")")
        check_book_directories(args, work)
        check_kanjidic(args, work)
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
