"""Scripted keys: text with <name> key notation, turned into the bytes an
xterm-compatible terminal sends.

Literal text is encoded in the case's charset. Names (case-insensitive):
<esc> <cr> <lf> <tab> <bs> <del> <ins> <home> <end> <pgup> <pgdn> <up> <down>
<left> <right> <F1>..<F12>, with S-, C-, A- prefixes (<S-F1>, <C-F12>),
<A-0>..<A-9>, <A-minus>, <C-d>, <lt> for a literal '<'.
"""
import re

ESC = b"\x1b"
_FKEYS = {1: b"P", 2: b"Q", 3: b"R", 4: b"S"}
_FTILDE = {5: 15, 6: 17, 7: 18, 8: 19, 9: 20, 10: 21, 11: 23, 12: 24}
_NAV = {"home": b"\x1b[H", "end": b"\x1b[F", "up": b"\x1b[A", "down": b"\x1b[B",
        "right": b"\x1b[C", "left": b"\x1b[D", "ins": b"\x1b[2~", "del": b"\x1b[3~",
        "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~"}
_PLAIN = {"esc": ESC, "cr": b"\r", "lf": b"\n", "tab": b"\t", "bs": b"\x7f", "lt": b"<",
          "a-minus": b"\x1b-"}


def key_bytes(name):
    low = name.lower()
    if low in _PLAIN:
        return _PLAIN[low]
    if low in _NAV:
        return _NAV[low]
    m = re.fullmatch(r"a-([0-9])", low)
    if m:
        return ESC + m.group(1).encode()
    m = re.fullmatch(r"c-([a-z])", low)
    if m:
        return bytes([ord(m.group(1)) - 0x60])
    m = re.fullmatch(r"((?:[sca]-)*)f([0-9]+)", low)
    if m:
        mods = m.group(1)
        n = int(m.group(2))
        mod = 1 + ("s-" in mods) * 1 + ("a-" in mods) * 2 + ("c-" in mods) * 4
        if n in _FKEYS:
            return (b"\x1bO" + _FKEYS[n]) if mod == 1 else (b"\x1b[1;%d" % mod + _FKEYS[n])
        if n in _FTILDE:
            code = _FTILDE[n]
            return (b"\x1b[%d~" % code) if mod == 1 else (b"\x1b[%d;%d~" % (code, mod))
    raise ValueError(f"unknown key <{name}>")


def parse(text, codec="utf-8"):
    out = bytearray()
    pos = 0
    for m in re.finditer(r"<([^<>\s]+)>", text):
        out += text[pos:m.start()].encode(codec)
        out += key_bytes(m.group(1))
        pos = m.end()
    out += text[pos:].encode(codec)
    return bytes(out)
