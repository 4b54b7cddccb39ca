"""Font viewer cases: gaijiview and gaijishow with scripted answers on
standard input and DICSCREEN=png:, their pictures read back pixel by pixel.

Each picture is checked against what the grid must show, computed here from
the layout rules alone: every glyph cell holds its glyph (the viewer's colour
where a dot is inked, 0 elsewhere), cells without a glyph are blank, and the
labels, column digits and prompt are the text drawn with the console font
(read here with Python's own gzip, apart from the program's reader). Fonts
come from dicbook font and from FreePWING, which builds its gai16f and gai16h
from XBM files made at test time.
"""
import gzip
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

CONSOLE_FONT = "/usr/share/consolefonts/Uni2-VGA16.psf.gz"
TIMEOUT_S = 30


# ---- Reading the pictures and the console font ----

def read_png(path):
    """(width, height, palette, rows of pixel values) of an 8-bit indexed PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", []
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype == 3, f"bit depth {depth}, colour type {ctype}"
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, n, 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(w)
    for y in range(h):
        f = raw[y * (w + 1)]
        line = bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
        for x in range(w):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, palette, rows


_fonts = {}


def console_font(path=CONSOLE_FONT):
    """Code point -> 16 dot rows, from a PSF1 console font."""
    if path not in _fonts:
        data = gzip.open(path).read()
        assert data[:2] == b"\x36\x04"
        count = 512 if data[2] & 1 else 256
        height = data[3]
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        table, pos, g = {}, 4 + count * height, 0
        while g < count and pos + 1 < len(data):
            v = data[pos] | data[pos + 1] << 8
            pos += 2
            if v == 0xFFFF:
                g += 1
            elif v != 0xFFFE:
                table.setdefault(v, glyphs[g])
        _fonts[path] = table
    return _fonts[path]


# ---- What the grid must show ----

def next_code(c):
    c = (c + 1) & 0xFFFF
    if c & 0xFF == 0x7F:
        c = (c + 0xA2) & 0xFFFF
    return c


def grid(first, rows, label_offset):
    """Cells [(code, x, y)] in drawing order and texts [(col, row, text)]."""
    cells, texts = [], []
    for i in range(16):
        texts.append((6 + 2 * i, 0, "%X" % i))
        texts.append((45 + 2 * i, 0, "%X" % i))
    c = first
    for r in range(1, rows + 1):
        texts.append((1, r, "%04X" % ((c + label_offset) & 0xFFF0)))
        for k in range(c & 0x1F, 32):
            if k == 16:
                texts.append((40, r, "%04X" % ((c + label_offset) & 0xFFF0)))
            cells.append((c, 48 + 16 * k if k < 16 else 360 + 16 * (k - 16), 16 * r))
            n = next_code(c)
            jumped = n != ((c + 1) & 0xFFFF)
            c = n
            if jumped:
                break
    return cells, texts


def check_picture(png, wide, first, rows, glyphs, ink, label_offset, font_path=CONSOLE_FONT):
    """glyphs: list of 16 rows of ints (the dots, leftmost in the top bit of
    16 or 8 bits), in the order they are drawn from `first`. Returns problems."""
    w, h, palette, px = read_png(png)
    problems = []
    cells, texts = grid(first, rows, label_offset)
    dots = 16 if wide else 8
    drawn = set()
    for n, (code, x0, y0) in enumerate(cells):
        glyph = glyphs[n] if n < len(glyphs) else [0] * 16
        for i in range(16):
            for j in range(16):
                want = ink if j < dots and (glyph[i] >> (dots - 1 - j)) & 1 else 0
                got = px[y0 + i][x0 + j]
                if got != want:
                    problems.append(f"cell {code:04X} (glyph {n}) dot ({j},{i}): {got}, expected {want}")
                    break
            else:
                continue
            break
        drawn.add((x0, y0))
    # Cells of the grid area that no code reaches are blank.
    for r in range(1, rows + 1):
        for k in range(32):
            x0 = 48 + 16 * k if k < 16 else 360 + 16 * (k - 16)
            if (x0, 16 * r) in drawn:
                continue
            if any(px[16 * r + i][x0 + j] for i in range(16) for j in range(16)):
                problems.append(f"cell at ({x0},{16 * r}) should be blank")
    font = console_font(font_path) if font_path else None
    for col, row, text in texts:
        if font is None:  # no console font: the text cells stay blank
            if any(px[16 * row + i][8 * col + j] for i in range(16) for j in range(8 * len(text))):
                problems.append(f"text '{text}' at column {col}, row {row} should be blank")
            continue
        for t, ch in enumerate(text):
            bits = font[ord(ch)]
            for i in range(16):
                line = px[16 * row + i]
                for j in range(8):
                    on = (bits[i] >> (7 - j)) & 1
                    if (line[8 * (col + t) + j] != 0) != bool(on):
                        problems.append(f"text '{text}' at column {col}, row {row} differs")
                        break
                else:
                    continue
                break
    return (w, h, palette), problems[:5]


def text_at(png, col, row, length):
    """The text drawn at a text cell, read back with the console font."""
    _, _, _, px = read_png(png)
    font = console_font()
    out = ""
    for t in range(length):
        cell = [sum(((px[16 * row + i][8 * (col + t) + j] != 0) << (7 - j)) for j in range(8)) for i in range(16)]
        # The cursor's underline (two bottom rows) is not part of the text.
        match = [ch for ch in map(chr, range(32, 127)) if list(font[ord(ch)][:14]) == cell[:14]]
        out += match[0] if match else "?"
    return out


# ---- Fonts and runs ----

def random_glyphs(seed, count, wide):
    rnd = random.Random(seed)
    top = 0xFFFF if wide else 0xFF
    return [[rnd.randint(0, top) for _ in range(16)] for _ in range(count)]


def write_pattern_font(ctx, tmp, name, glyphs, wide=True, start=0xA121):
    dots = 16 if wide else 8
    lines = ["wide" if wide else "narrow", "start %04X" % start]
    for g in glyphs:
        lines += ["".join("#" if (row >> (dots - 1 - j)) & 1 else "." for j in range(dots)) for row in g]
        lines.append("")
    src = os.path.join(tmp, name + ".txt")
    open(src, "w").write("\n".join(lines))
    r = subprocess.run([os.path.join(ctx["bin"], "dicbook"), "font", src, os.path.join(tmp, name)],
                       capture_output=True)
    assert r.returncode == 0, r.stderr.decode()


def xbm(name, rows, wide):
    dots = 16 if wide else 8
    data = []
    for row in rows:
        for byte in range(dots // 8):
            v = (row >> (dots - 8 - 8 * byte)) & 0xFF
            data.append(int("{:08b}".format(v)[::-1], 2))  # XBM: leftmost dot in the low bit
    return (f"#define {name}_width {dots}\n#define {name}_height 16\n"
            f"static unsigned char {name}_bits[] = {{\n  " + ", ".join("0x%02x" % b for b in data) + "};\n")


def freepwing_fonts(ctx, tmp, count):
    """Builds the FreePWING test book with `count` more wide and narrow user
    characters; returns the glyphs of gai16f and gai16h in code order."""
    if not shutil.which("fpwmake"):
        raise RuntimeError("fpwmake not found (Debian package freepwing)")
    src = os.path.join(ctx["src"], "tests", "e2e", "freepwing")
    for f in os.listdir(src):
        shutil.copy(os.path.join(src, f), tmp)

    def read_xbm(path, wide):
        text = open(path).read()
        data = [int(v, 16) for v in text[text.index("{") + 1:text.index("}")].replace(",", " ").split()]
        per = 2 if wide else 1
        rows = []
        for i in range(16):
            v = 0
            for b in data[i * per:(i + 1) * per]:
                v = v << 8 | int("{:08b}".format(b)[::-1], 2)
            rows.append(v)
        return rows

    fonts = {}
    for wide, listing, prefix in ((True, "fullchar.txt", "w"), (False, "halfchar.txt", "n")):
        glyphs = [read_xbm(os.path.join(tmp, line.split()[1]), wide)
                  for line in open(os.path.join(tmp, listing)).read().splitlines() if line.strip()]
        extra = random_glyphs(len(prefix) * 1000 + count, count, wide)
        with open(os.path.join(tmp, listing), "a") as f:
            for n, rows in enumerate(extra):
                name = f"{prefix}{n}"
                open(os.path.join(tmp, name + ".xbm"), "w").write(xbm(name, rows, wide))
                f.write(f"{name}\t{name}.xbm\n")
        fonts[wide] = glyphs + extra
    r = subprocess.run(["fpwmake"], cwd=tmp, capture_output=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("fpwmake failed: " + (r.stdout + r.stderr).decode(errors="replace")[-800:])
    return fonts[True], fonts[False]


def run_viewer(ctx, tmp, program, keys, tag="shot", **extra_env):
    """Runs a viewer with keys on standard input; returns (result, pictures)."""
    for f in os.listdir(tmp):
        if f.startswith(tag) and f.endswith(".png"):
            os.remove(os.path.join(tmp, f))
    env = {"PATH": ctx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp,
           "LANG": "C.UTF-8", "DICCHARSET": "UTF-8", "DICSCREEN": f"png:{tmp}/{tag}%d.png"}
    env.update(extra_env)
    r = subprocess.run([os.path.join(ctx["bin"], program)], input=keys, cwd=tmp, env=env, capture_output=True,
                       timeout=TIMEOUT_S, start_new_session=True)
    shots = []
    n = 1
    while os.path.exists(os.path.join(tmp, f"{tag}{n}.png")):
        shots.append(os.path.join(tmp, f"{tag}{n}.png"))
        n += 1
    return r, shots


BANNER = "***** 辞典(EPwing)用外字フォント一覧  by Tavrin *****\n".encode()


def in_tmp(fn):
    def case(ctx):
        tmp = tempfile.mkdtemp(prefix="dic-viewer-")
        try:
            return fn(ctx, tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return case


def prompt_shot(answers, i):
    """The picture index at which answer i is asked for: each answer of n
    keys takes n + 1 pictures (the prompt, then one after each echoed key)."""
    return sum(len(a) + 1 for a in answers[:i])


# ---- The cases ----

@in_tmp
def gaijiview_freepwing_wide(ctx, tmp):
    wide, _ = freepwing_fonts(ctx, tmp, 300)
    r, shots = run_viewer(ctx, tmp, "gaijiview", b"GAI16F\r-1\r")
    if r.stdout != BANNER + b"Font name: \n":
        return False, f"stdout {r.stdout!r}"
    if len(shots) != 4:
        return False, f"{len(shots)} pictures, expected 4"
    (w, h, pal), problems = check_picture(shots[0], True, 0xA121, 24, wide, 15, 0)
    if (w, h, len(pal)) != (640, 480, 16) or pal[15] != (255, 255, 255) or pal[7] != (170, 170, 170):
        problems.append(f"picture {w}x{h} with {len(pal)} colours")
    prompt = text_at(shots[0], 0, 28, 20)
    if prompt != "Page number(1-9): 1 ":
        problems.append(f"prompt {prompt!r}")
    _, _, _, px = read_png(shots[0])
    if px[28 * 16 + 15][18 * 8] == 0 or px[28 * 16 + 15][19 * 8] != 0:
        problems.append("the cursor is not on the 1")
    return not problems, "\n".join(problems)


@in_tmp
def gaijishow_freepwing_narrow(ctx, tmp):
    _, narrow = freepwing_fonts(ctx, tmp, 500)
    r, shots = run_viewer(ctx, tmp, "gaijishow", b"gai16h\r<any>")
    if not shots:
        return False, "no picture"
    (w, h, pal), problems = check_picture(shots[0], False, 0xA121, 14, narrow, 3, 0x80)
    if (w, h, pal) != (640, 240, [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]):
        problems.append(f"picture {w}x{h} palette {pal}")
    if r.returncode != 0:
        problems.append(f"status {r.returncode}")
    return not problems, "\n".join(problems)


@in_tmp
def gaijishow_439_cells(ctx, tmp):
    # A wide font with more glyphs than the screen holds: 439 cells inked.
    glyphs = random_glyphs(439, 900, True)
    write_pattern_font(ctx, tmp, "WIDE", glyphs)
    r, shots = run_viewer(ctx, tmp, "gaijishow", b"wide\r\x1b[A")
    if len(shots) != 1:
        return False, f"{len(shots)} pictures"
    cells, _ = grid(0xA121, 14, 0)
    problems = []
    if len(cells) != 439 or cells[-1][0] != 0xA55F:
        problems.append(f"{len(cells)} cells up to {cells[-1][0]:04X}")
    _, more = check_picture(shots[0], True, 0xA121, 14, glyphs, 3, 0)
    problems += more
    _, _, _, px = read_png(shots[0])
    values = {v for row in px for v in row}
    if values != {0, 3}:
        problems.append(f"pixel values {values}")
    if r.returncode != 0:
        problems.append(f"status {r.returncode} (an arrow key ends the display)")
    return not problems, "\n".join(problems)


@in_tmp
def gaijishow_end_of_input(ctx, tmp):
    write_pattern_font(ctx, tmp, "f", random_glyphs(1, 3, False), wide=False)
    r, shots = run_viewer(ctx, tmp, "gaijishow", b"f\r")
    return r.returncode == 0 and len(shots) == 1, f"status {r.returncode}, {len(shots)} pictures"


@in_tmp
def gaijiview_pages(ctx, tmp):
    # 1000 wide glyphs: page 1 whole, page 2 with 248 cells inked, the rest blank.
    glyphs = random_glyphs(1000, 1000, True)
    write_pattern_font(ctx, tmp, "font", glyphs)
    page_glyphs = {p: glyphs[752 * (p - 1):752 * p] for p in range(1, 10)}
    runs = [
        # answers, the page shown after each (None: the viewer ended)
        (["", "5", "&3", "10", "32768", "-1"], [2, 5, 3, 1, 1, None]),
        (["9", "", "0", " 3", "+3", "3abc", "&A", "abc", "-7"], [9, 1, 2, 3, 3, 3, 1, 2, None]),
        (["2", "40000"], [2, None]),
    ]
    problems = []
    for answers, pages in runs:
        keys = b"font\r" + b"".join(a.encode() + b"\r" for a in answers)
        r, shots = run_viewer(ctx, tmp, "gaijiview", keys)
        want = prompt_shot(answers, len(answers)) + 1
        if len(shots) != want:
            problems.append(f"{answers}: {len(shots)} pictures, expected {want}")
            continue
        for i, page in enumerate(pages):
            if page is None:
                continue
            shot = shots[prompt_shot(answers, i + 1)]
            _, more = check_picture(shot, True, (0xA121 + 0x800 * (page - 1)) & 0xFFFF, 24, page_glyphs[page], 15, 0)
            problems += [f"after {answers[i]!r} (page {page}): {m}" for m in more]
            prompt = text_at(shot, 0, 28, 20)
            if prompt != f"Page number(1-9): {page} ":
                problems.append(f"after {answers[i]!r}: prompt {prompt!r}")
        if r.returncode != 0:
            problems.append(f"{answers}: status {r.returncode}")
    return not problems, "\n".join(problems[:8])


@in_tmp
def gaijiview_error_i(ctx, tmp):
    write_pattern_font(ctx, tmp, "font", random_glyphs(5, 10, True))
    answers = ["70000", "70000", "-1"]
    r, shots = run_viewer(ctx, tmp, "gaijiview", b"font\r" + b"".join(a.encode() + b"\r" for a in answers))
    problems = []
    first = shots[prompt_shot(answers, 1)]
    if text_at(first, 0, 29, 8) != "I error ":
        problems.append(f"row 29 reads {text_at(first, 0, 29, 8)!r}")
    _, _, _, px = read_png(first)
    if px[29 * 16 + 15][8 * 8] == 0:
        problems.append("the cursor is not after the message")
    # A second 70000 on the last row scrolls the screen up one text row.
    second = shots[prompt_shot(answers, 2)]
    if text_at(second, 0, 27, 17) != "Page number(1-9):" or text_at(second, 0, 29, 8) != "I error ":
        problems.append("the screen did not scroll at the last row")
    if r.returncode != 0:
        problems.append(f"status {r.returncode}")
    return not problems, "\n".join(problems)


@in_tmp
def gaijiview_end_of_input(ctx, tmp):
    write_pattern_font(ctx, tmp, "font", random_glyphs(2, 10, True))
    r, shots = run_viewer(ctx, tmp, "gaijiview", b"font\r\r")
    return r.returncode == 0 and len(shots) == 2, f"status {r.returncode}, {len(shots)} pictures"


@in_tmp
def narrow_page_two(ctx, tmp):
    # Page 2 of a narrow font begins with A921, glyph 752 (byte 12,032).
    glyphs = random_glyphs(12, 1600, False)
    write_pattern_font(ctx, tmp, "narrow", glyphs, wide=False)
    answers = ["2", "-1"]
    r, shots = run_viewer(ctx, tmp, "gaijiview", b"narrow\r2\r-1\r")
    problems = []
    _, more = check_picture(shots[0], False, 0xA121, 24, glyphs, 15, 0x80)
    problems += more
    _, more = check_picture(shots[prompt_shot(answers, 1)], False, 0xA921, 24, glyphs[752:], 15, 0x80)
    problems += more
    return not problems, "\n".join(problems)


@in_tmp
def names_and_errors(ctx, tmp):
    """The opening dialogue's answers through the binaries (no graphics)."""
    write_pattern_font(ctx, tmp, "WIDE", random_glyphs(3, 2, True))
    os.makedirs(os.path.join(tmp, "Fonts"))
    shutil.copy(os.path.join(tmp, "WIDE"), os.path.join(tmp, "Fonts", "a,b"))
    shutil.copy(os.path.join(tmp, "WIDE"), os.path.join(tmp, "Fonts", 'q"'))
    open(os.path.join(tmp, "big"), "wb").write(b"\0" * 8 + b"\x18\x18\xa1\x21" + b"\0" * 3000)
    open(os.path.join(tmp, "blank"), "wb").write(b"\0" * 8 + b"\x10\x10\xa1\x21" + b"\0" * 2036)
    prompt = b"Font name: "
    cases = [
        (b"\r", prompt + b"\nE error \n", 1),
        (b"nothing\r", prompt + b"\nE error \n", 1),
        (b"wide,x\r\x1b[A", prompt + b"\n", 0),
        (b"WIDE.\r\x1b[A", prompt + b"\n", 0),
        (b'"fonts\\a,b"\r\x1b[A', prompt + b"\n", 0),
        (b'"FONTS/Q"""\r\x1b[A', prompt + b"\n", 0),
        (b'"fonts\\a,b\r"wide"\r\x1b[A', prompt + b"\n$ error " + prompt + b"\n", 0),
        (b"big\r", prompt + b"\nend\n", 1),
        (b"blank\r\x1b[A", prompt + b"\n", 0),
        (b"", prompt, 0),
    ]
    problems = []
    for keys, out, status in cases:
        r, shots = run_viewer(ctx, tmp, "gaijishow", keys)
        if r.stdout != BANNER + out or r.returncode != status:
            problems.append(f"{keys!r}: status {r.returncode}, stdout {r.stdout[len(BANNER):]!r}")
        if status == 0 and keys and len(shots) != 1:
            problems.append(f"{keys!r}: {len(shots)} pictures")
    return not problems, "\n".join(problems)


@in_tmp
def font_errors_and_home(ctx, tmp):
    """A font that does not open: a line naming it and the reason on standard
    error, then "E error" and a line feed; "~/" is the home directory."""
    write_pattern_font(ctx, tmp, "wide", random_glyphs(5, 3, True))
    os.makedirs(os.path.join(tmp, "home", "fonts"))
    shutil.copy(os.path.join(tmp, "wide"), os.path.join(tmp, "home", "fonts", "wide"))
    os.makedirs(os.path.join(tmp, "adir"))
    prompt = BANNER + b"Font name: \n"
    cases = [
        (b"missing\r", b"E error \n", b"gaijishow: missing: No such file or directory\n", 1),
        (b"adir\r", b"E error \n", b"gaijishow: adir: Is a directory\n", 1),
        (b"~/fonts/nothing\r", b"E error \n", b"gaijishow: ~/fonts/nothing: No such file or directory\n", 1),
        (b"~/fonts/wide\r\x1b[A", b"", b"", 0),
        (b"~/FONTS/WIDE\r\x1b[A", b"", b"", 0),
    ]
    problems = []
    for keys, out, err, status in cases:
        r, shots = run_viewer(ctx, tmp, "gaijishow", keys, HOME=os.path.join(tmp, "home"))
        if (r.stdout, r.stderr, r.returncode) != (prompt + out, err, status):
            problems.append(f"{keys!r}: status {r.returncode}, stdout {r.stdout[len(prompt):]!r}, "
                            f"stderr {r.stderr!r}")
        if status == 0 and len(shots) != 1:
            problems.append(f"{keys!r}: {len(shots)} pictures")
    return not problems, "\n".join(problems)


def font_lines_of(ctx, tmp, args, env=None):
    """The gaiji font paths that dic -a shows for the first subbook."""
    r = subprocess.run([os.path.join(ctx["bin"], "dic"), "-a", "-D", "1"] + args, cwd=tmp, capture_output=True,
                       env=dict({"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "LANG": "C.UTF-8",
                                 "DICCHARSET": "UTF-8", "DICDRIVES": "", "DIC_SYSTEM_CONFIG": ""}, **(env or {})),
                       input=b"", timeout=TIMEOUT_S)
    return [line.split(": ", 1)[1] for line in r.stdout.decode().splitlines() if "gaiji font" in line]


@in_tmp
def fonts_on_discs(ctx, tmp):
    """What dic -a shows for a font of a book directory, of an ISO 9660 image
    and of a disc in a drive, gaijishow opens: the same picture as the font
    file itself gives. A name missing on the disc is said."""
    r = subprocess.run(["sh", "-e", "-c", '. "$SRC/tests/e2e/freepwing/twobook.sh" && '
                        "genisoimage -quiet -o disc.iso twobook"], cwd=tmp, capture_output=True,
                       env=dict(os.environ, SRC=ctx["src"], PATH=ctx["bin"] + os.pathsep + os.environ["PATH"]))
    if r.returncode != 0:
        return False, "setup: " + r.stderr.decode(errors="replace")[-500:]
    shown = {
        "book directory": font_lines_of(ctx, tmp, ["-f", "twobook"]),
        "image": font_lines_of(ctx, tmp, ["-f", "disc.iso"]),
        "drive": font_lines_of(ctx, tmp, [], {"DICDRIVES": f"E={tmp}/disc.iso"}),
    }
    problems = []
    want = {"book directory": "twobook/first/gaiji/gai16h", "image": "disc.iso:/FIRST/GAIJI/GAI16H.;1",
            "drive": "E:/FIRST/GAIJI/GAI16H.;1"}
    for kind, lines in shown.items():
        if len(lines) != 2 or not lines[0].endswith(want[kind]):
            problems.append(f"{kind}: dic -a shows {lines!r}")
    if problems:
        return False, "\n".join(problems)
    reference = {}
    for n, path in enumerate(shown["book directory"]):
        r, shots = run_viewer(ctx, tmp, "gaijishow", path.encode() + b"\r\x1b[A", tag=f"ref{n}-")
        if r.returncode != 0 or len(shots) != 1:
            return False, f"{path}: status {r.returncode}, {r.stderr!r}"
        reference[n] = open(shots[0], "rb").read()
    names = [(kind, n, path) for kind in ("image", "drive") for n, path in enumerate(shown[kind])]
    # The same fonts typed in small letters, without the version, in a book
    # directory copied off the disc as it is listed.
    shutil.copytree(os.path.join(tmp, "twobook", "first", "gaiji"), os.path.join(tmp, "copy", "GAIJI"))
    os.rename(os.path.join(tmp, "copy", "GAIJI", "gai16h"), os.path.join(tmp, "copy", "GAIJI", "GAI16H.;1"))
    names += [("image, any case", 0, "disc.iso:/first/gaiji/gai16h"),
              ("copied disc", 0, "copy/gaiji/gai16h")]
    for kind, n, path in names:
        r, shots = run_viewer(ctx, tmp, "gaijishow", path.encode() + b"\r\x1b[A", DICDRIVES=f"E={tmp}/disc.iso")
        if r.returncode != 0 or len(shots) != 1 or open(shots[0], "rb").read() != reference[n]:
            problems.append(f"{kind} {path}: status {r.returncode}, {len(shots)} pictures, {r.stderr!r}")
    errors = [
        ("disc.iso:/FIRST/GAIJI/NONE", b"gaijishow: disc.iso:/FIRST/GAIJI/NONE: no FIRST/GAIJI/NONE in the ISO 9660 image\n"),
        ("F:/FIRST/GAIJI/GAI16H", b"gaijishow: F:/FIRST/GAIJI/GAI16H: no drive F: in the drive table (DICDRIVES)\n"),
        ("E:/FIRST/GAIJI", b"gaijishow: E:/FIRST/GAIJI: FIRST/GAIJI is a directory in drive E:\n"),
    ]
    for path, err in errors:
        r, _ = run_viewer(ctx, tmp, "gaijishow", path.encode() + b"\r", DICDRIVES=f"E={tmp}/disc.iso")
        if r.returncode != 1 or r.stderr != err or not r.stdout.endswith(b"E error \n"):
            problems.append(f"{path}: status {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr!r}")
    return not problems, "\n".join(problems)


@in_tmp
def gaijiview_in_a_terminal(ctx, tmp):
    """In a pty: the font name typed and edited at the terminal, the page
    answers echoed into the screen, the terminal modes unchanged after."""
    import pty_cases
    glyphs = random_glyphs(21, 1600, True)
    write_pattern_font(ctx, tmp, "font", glyphs)
    env = pty_cases.env_for(ctx, tmp, DICSCREEN=f"png:{tmp}/t%d.png")
    with pty_cases.Pty([os.path.join(ctx["bin"], "gaijiview")], env, tmp) as t:
        problems = []
        if not t.read_until(b"Font name: "):
            return False, f"no prompt: {t.output!r}"
        t.send(b"fonx\x7ft\r")  # a typo mended with Backspace
        time.sleep(0.3)
        t.send(b"2\r")
        time.sleep(0.3)
        t.send(b"-1\r")
        status = t.wait()
        if status != 0:
            problems.append(f"status {status}")
        if b"fon" not in t.output or b"\x1b" in t.output.split(b"Font name: ")[0]:
            problems.append(f"output {t.output!r}")
        if differs := t.modes_differ():
            problems.append(differs)
    shots = [os.path.join(tmp, f"t{n}.png") for n in range(1, 7)]
    if not all(os.path.exists(p) for p in shots) or os.path.exists(os.path.join(tmp, "t7.png")):
        return False, "expected 6 pictures: " + " ".join(sorted(os.listdir(tmp)))
    _, more = check_picture(shots[2], True, 0xA921, 24, glyphs[752:], 15, 0)
    problems += more
    if text_at(shots[1], 18, 28, 1) != "2":
        problems.append("the answer was not echoed into the screen")
    return not problems, "\n".join(problems)


@in_tmp
def gaijishow_key_in_a_terminal(ctx, tmp):
    """In a pty: an arrow key (an escape sequence) or a lone Escape ends
    gaijishow, and the terminal modes are as before."""
    import pty_cases
    write_pattern_font(ctx, tmp, "font", random_glyphs(3, 20, True))
    problems = []
    for key in (b"\x1b[A", b"\x1b", b"q"):
        env = pty_cases.env_for(ctx, tmp, DICSCREEN="none")
        with pty_cases.Pty([os.path.join(ctx["bin"], "gaijishow")], env, tmp) as t:
            if not t.read_until(b"Font name: "):
                return False, f"no prompt: {t.output!r}"
            t.send(b"font\r")
            time.sleep(0.5)
            if t.proc.poll() is not None:
                problems.append(f"{key!r}: ended before the key")
                continue
            t.send(key)
            status = t.wait(5)
            if status != 0:
                problems.append(f"{key!r}: status {status}")
            if differs := t.modes_differ():
                problems.append(f"{key!r}: {differs}")
    return not problems, "\n".join(problems)


@in_tmp
def console_font_choice(ctx, tmp):
    """DICFONT: another 8x16 console font draws the text; a font of another
    size, or none, is said on standard error and leaves the text blank while
    the glyphs are shown as ever."""
    glyphs = random_glyphs(33, 500, True)
    write_pattern_font(ctx, tmp, "font", glyphs)
    other = "/usr/share/consolefonts/Lat15-Terminus16.psf.gz"
    problems = []
    cases = [
        (other, other, b""),
        ("/usr/share/consolefonts/Lat15-Terminus12x6.psf.gz", None, b"console font of 6x12 dots: text needs an 8x16 font\n"),
        (f"{tmp}/missing.psf", None, f"DICFONT: {tmp}/missing.psf: cannot be opened\n".encode()),
    ]
    for dicfont, drawn_with, stderr in cases:
        r, shots = run_viewer(ctx, tmp, "gaijishow", b"font\r ", DICFONT=dicfont)
        if r.returncode != 0 or r.stderr != stderr or len(shots) != 1:
            problems.append(f"{dicfont}: status {r.returncode}, stderr {r.stderr!r}, {len(shots)} pictures")
            continue
        _, more = check_picture(shots[0], True, 0xA121, 14, glyphs, 3, 0, font_path=drawn_with)
        problems += [f"{dicfont}: {m}" for m in more]
    return not problems, "\n".join(problems)


def pattern_glyphs(path, dots):
    """The glyphs of a pattern text, read here from its dot rows: lists of 16
    rows of ints, leftmost dot in the top bit."""
    rows = [line.strip() for line in open(path, encoding="utf-8")]
    rows = [r for r in rows if len(r) == dots and set(r) <= {"#", "."}]
    assert len(rows) % 16 == 0, f"{path}: {len(rows)} dot rows"
    ints = [int(r.replace("#", "1").replace(".", "0"), 2) for r in rows]
    return [ints[i:i + 16] for i in range(0, len(ints), 16)]


@in_tmp
def sample_book_fonts(ctx, tmp):
    # The sample book's directory that the build writes: dic -a lists its two
    # fonts, and the viewers show each glyph of sample/glyphs*.txt at its code.
    book = os.path.join(ctx["bin"], "sample-book")
    fonts = font_lines_of(ctx, tmp, ["-f", book])
    want = [os.path.join(book, "gaiji", "gai16f"), os.path.join(book, "gaiji", "gai16h")]
    if fonts != want:
        return False, f"dic -a lists {fonts}, expected {want}"
    problems = []
    for program, font, pattern, wide, rows, ink, offset in (
            ("gaijiview", want[0], "glyphs.txt", True, 24, 15, 0),
            ("gaijishow", want[1], "glyphs-narrow.txt", False, 14, 3, 0x80)):
        glyphs = pattern_glyphs(os.path.join(ctx["src"], "sample", pattern), 16 if wide else 8)
        keys = font.encode() + (b"\r-1\r" if program == "gaijiview" else b"\r<any>")
        r, shots = run_viewer(ctx, tmp, program, keys)
        if r.returncode != 0 or not shots:
            problems.append(f"{program}: status {r.returncode}, {len(shots)} pictures")
            continue
        _, found = check_picture(shots[0], wide, 0xA121, rows, glyphs, ink, offset)
        problems += [f"{program} {pattern}: {p}" for p in found]
    return not problems, "\n".join(problems)


CASES = [
    ("gaijiview-freepwing-gai16f", gaijiview_freepwing_wide),
    ("gaijishow-freepwing-gai16h", gaijishow_freepwing_narrow),
    ("gaijishow-439-cells", gaijishow_439_cells),
    ("gaijishow-end-of-input", gaijishow_end_of_input),
    ("gaijiview-pages", gaijiview_pages),
    ("gaijiview-error-i", gaijiview_error_i),
    ("gaijiview-end-of-input", gaijiview_end_of_input),
    ("gaijiview-narrow-page-2", narrow_page_two),
    ("viewer-font-names", names_and_errors),
    ("viewer-font-errors-and-home", font_errors_and_home),
    ("viewer-fonts-on-discs", fonts_on_discs),
    ("gaijiview-in-a-terminal", gaijiview_in_a_terminal),
    ("gaijishow-key-in-a-terminal", gaijishow_key_in_a_terminal),
    ("viewer-console-font", console_font_choice),
    ("viewer-sample-book-fonts", sample_book_fonts),
]
