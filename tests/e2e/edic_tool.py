#!/usr/bin/env python3
"""An independent EDIC packer and unpacker, written from the format alone, to
check dicbook's against.

  edic_tool.py sample OUT        write a plain image of varied sectors
  edic_tool.py pack PLAIN EDIC   greedy packer: absolute copy positions,
                                 overlapping copies, copies cut at 2048
  edic_tool.py unpack EDIC PLAIN unpacker
  edic_tool.py size PLAIN        the greedy packer's stream bytes

Format: "EDIC", then one table of 256 little-endian 32-bit file offsets per
256 sectors (0 = not stored), then one LZSS stream per sector. A flag byte
governs eight items, bit 0 first: 1 = a literal byte, 0 = two bytes B1 B2
copying (B2 % 32) + 3 bytes one at a time from output position
B1 * 8 + B2 // 32; a sector ends at its 2048th byte.
"""
import random
import struct
import sys

SECTOR = 2048


def greedy_stream(s):
    out = bytearray()
    items = []
    seen = {}  # 3-byte prefix -> earlier positions
    pos = 0

    def note(upto):
        for q in range(note.done, upto):
            if q + 3 <= SECTOR:
                seen.setdefault(s[q:q + 3], []).append(q)
        note.done = max(note.done, upto)
    note.done = 0

    while pos < SECTOR:
        note(pos)
        best_len, best_from = 0, 0
        # The longest earlier match, nearest first; overlapping copies are
        # allowed, and a copy that reaches the sector end is written with
        # length 34 (the decoder cuts it at 2048).
        for start in reversed(seen.get(s[pos:pos + 3], [])):
            n = 0
            while n < 34 and pos + n < SECTOR and s[start + n] == s[pos + n]:
                n += 1
            if pos + n == SECTOR and n >= 3:
                n = 34
            if n > best_len:
                best_len, best_from = n, start
                if n == 34:
                    break
        if best_len >= 3:
            items.append((0, bytes([best_from >> 3, ((best_from & 7) << 5) | (best_len - 3)])))
            pos += min(best_len, SECTOR - pos)
        else:
            items.append((1, bytes([s[pos]])))
            pos += 1
    for i in range(0, len(items), 8):
        group = items[i:i + 8]
        flags = 0
        for bit, (literal, _) in enumerate(group):
            flags |= literal << bit
        out.append(flags)
        for _, data in group:
            out += data
    return bytes(out)


def unpack_stream(data, at):
    out = bytearray()
    while len(out) < SECTOR:
        flags = data[at]
        at += 1
        for bit in range(8):
            if len(out) >= SECTOR:
                break
            if flags >> bit & 1:
                out.append(data[at])
                at += 1
            else:
                b1, b2 = data[at], data[at + 1]
                at += 2
                src = b1 * 8 + b2 // 32
                for _ in range(b2 % 32 + 3):
                    if len(out) >= SECTOR:
                        break
                    out.append(out[src])
                    src += 1
    return bytes(out)


def pack(plain):
    if len(plain) % SECTOR:
        plain += bytes(SECTOR - len(plain) % SECTOR)
    sectors = len(plain) // SECTOR
    tables = (sectors + 255) // 256
    offsets = [0] * (tables * 256)
    body = bytearray()
    base = 4 + 1024 * tables
    # Streams in reverse sector order, with junk between them: only the table
    # says where a stream is.
    for k in reversed(range(sectors)):
        body += b"\x5a" * (k % 3)
        offsets[k] = base + len(body)
        body += greedy_stream(plain[k * SECTOR:(k + 1) * SECTOR])
    return b"EDIC" + struct.pack("<%dI" % len(offsets), *offsets) + bytes(body)


def unpack(image):
    assert image[:4] == b"EDIC"
    first = min(o for o in struct.unpack_from("<256I", image, 4) if o)
    tables = (first - 4) // 1024
    offsets = struct.unpack_from("<%dI" % (tables * 256), image, 4)
    stored = [k for k, o in enumerate(offsets) if o]
    out = bytearray()
    for k in range(max(stored) + 1):
        out += unpack_stream(image, offsets[k]) if offsets[k] else bytes(SECTOR)
    return bytes(out)


def sample():
    r = random.Random(7)
    text = "辞書の本文と見出しを圧縮する。".encode("euc_jp")
    sectors = [bytes(SECTOR), bytes(r.randrange(256) for _ in range(SECTOR)), b"ab" * 1024,
               (text * 200)[:SECTOR], bytes([7]) * 2047 + b"x", bytes(range(256)) * 8]
    return b"".join(sectors * 50) + b"partial last sector"


def main(argv):
    cmd = argv[1]
    if cmd == "sample":
        open(argv[2], "wb").write(sample())
    elif cmd == "pack":
        open(argv[3], "wb").write(pack(open(argv[2], "rb").read()))
    elif cmd == "unpack":
        open(argv[3], "wb").write(unpack(open(argv[2], "rb").read()))
    elif cmd == "size":
        plain = open(argv[2], "rb").read()
        if len(plain) % SECTOR:
            plain += bytes(SECTOR - len(plain) % SECTOR)
        print(sum(len(greedy_stream(plain[i:i + SECTOR])) for i in range(0, len(plain), SECTOR)))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
