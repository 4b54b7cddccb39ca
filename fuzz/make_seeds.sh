#!/bin/sh
# Writes the seed inputs of the fuzz targets with dicbook.
#   fuzz/make_seeds.sh BUILD_DIR
# edic/: small EDIC images. directory/: discs from their volume table on
# (sector 113), the form directory_fuzz takes. index_table/ and catalog/:
# books and discs after the zero byte that selects the raw form. body_text/:
# body text of books with every kind of markup, after a settings byte and a
# width byte. The other seeds (map files, configuration files, typed bytes,
# the bitmaps of bmp/ made with ImageMagick,
# and what longer runs found) are kept as they are.
set -e
bin="$1/dicbook"
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'A dictionary entry, a heading and a reference. ' > "$tmp/t"
for i in 1 2 3 4 5 6; do cat "$tmp/t" "$tmp/t" > "$tmp/u"; mv "$tmp/u" "$tmp/t"; done
head -c 6000 "$tmp/t" > "$tmp/text.img"
head -c 2048 /dev/zero > "$tmp/zero.img"
head -c 2048 /dev/urandom > "$tmp/noise.img"
{ head -c 2000 "$tmp/t"; head -c $((258 * 2048)) /dev/zero; } > "$tmp/groups.img"
for f in text zero noise groups; do "$bin" pack "$tmp/$f.img" "$here/seeds/edic/$f.edic"; done
head -c 700 "$tmp/t" > "$tmp/small.book"
"$bin" disc "$tmp/d1" --book "Sample=$tmp/small.book" HONMON="$tmp/text.img"
"$bin" disc "$tmp/d2" --catalog2 --book "First=$tmp/zero.img" --book "Second=$tmp/small.book"
"$bin" disc "$tmp/d3" CATALOG1="$tmp/small.book"
for d in d1 d2 d3; do tail -c +$((113 * 2048 + 1)) "$tmp/$d" > "$here/seeds/directory/$d.disc"; done

# index_table/: a zero byte (the book as it stands) and a book with two
# multi-index tables, one with a wrong entry count, one without a menu.
cat > "$tmp/multi.txt" <<'SRC'
@entry a
@heading いぬ
dog
@menu
menu
@copyright
(C)
@multi
@group かな
90 00 00 00 2 1
70 00 00 00 2 1
30 00 00 00 2 1
@group 英字
92 01 00 00 2 1
40 00 00 00 2 1
@multi
@group 漢字
50 00 00 00 2 1
A0 00 00 00 2 1
@index
91 00 00 00 2 1
B1 00 00 00 2 1
5F 00 00 00 2 1
SRC
printf '@entry-count 300\n' | cat - "$tmp/multi.txt" > "$tmp/count.txt"
printf '@entry a\ntext\n@index\n80 00 00 00 2 1\nFF 00 00 00 2 1\n' > "$tmp/self.txt"
mkdir -p "$here/seeds/index_table" "$here/seeds/catalog"
for f in multi count self; do
  "$bin" book "$tmp/$f.txt" "$tmp/$f.book"
  { printf '\000'; cat "$tmp/$f.book"; } > "$here/seeds/index_table/$f.book"
done
# catalog/: a zero byte, then a disc from its volume table on.
"$bin" disc "$tmp/c1" --book "Multi=$tmp/multi.book" --book "Self=$tmp/self.book" --book "Small=$tmp/small.book"
"$bin" disc "$tmp/c2" --catalog2 --book "Count=$tmp/count.book" --book "Text=$tmp/text.img"
for d in c1 c2; do { printf '\000'; tail -c +$((113 * 2048 + 1)) "$tmp/$d"; } > "$here/seeds/catalog/$d.disc"; done

# body_text/: a flag byte (the decoder settings), a width byte, then body
# text from block 1: the entries of books written from book sources with
# every kind of markup, read with several settings.
mkdir -p "$here/seeds/body_text"
cat > "$tmp/codes.txt" <<'SRC'
@ascii narrow
@entry a
@heading あ【亜】
(n) text with a {ref:b|reference} and caf{gaiji:A121} {gaiji:A122}
{indent:2}例: indented {narrow}ﾊﾝｶｸ{/narrow} and {gaiji:B121}
{indent:1}→ {ref:b}い{/ref}
@entry b
@heading い
second entry, one line
@entry c
@heading う
{indent:3}deep
SRC
"$bin" book "$tmp/codes.txt" "$tmp/codes.book"
"$bin" book "$here/../sample/sample.txt" "$tmp/sample.book"
# width 80 (0x50), 40 (0x28) and 10 (0x0A); settings: none, entry, extract,
# koujien and menu, continuation and a 23-line page.
for src in codes sample; do
  for flags in 00 01 08 10 22 47 8C; do
    for width in 50 28 0A; do
      { printf "\\$(printf %03o 0x$flags)\\$(printf %03o 0x$width)"; tail -c +2049 "$tmp/$src.book" | head -c 6000; } \
        > "$here/seeds/body_text/$src-$flags-$width"
    done
  done
done

# iso9660/: small ISO 9660 images of a book directory of two subbooks (a
# catalogs file, two small book files, two gaiji fonts), written by
# genisoimage, plain and with Rock Ridge names, from sector 16 on; and one
# whose /FIRST directory sector is all FFh bytes.
mkdir -p "$tmp/iso/first/data" "$tmp/iso/first/gaiji" "$tmp/iso/second/data" "$tmp/iso/second/gaiji"
python3 - "$tmp/iso/catalogs" <<'PY'
import sys
def entry(title, directory, full=b"", half=b""):
    e = bytearray(164)
    e[0:2] = b"\x00\x01"
    t = title.encode("euc-jp")
    e[2:2 + len(t)] = bytes(c & 0x7F for c in t)
    e[82:90] = directory.ljust(8)
    e[100:100 + len(full)] = full
    e[132:132 + len(half)] = half
    return bytes(e)
body = b"\x00\x02\x00\x01" + bytes(12)
body += entry("試験辞書", b"first", b"GAI16F", b"GAI16H") + entry("第二の辞書", b"second")
open(sys.argv[1], "wb").write(body.ljust(2048, b"\x00"))
PY
cp "$tmp/codes.book" "$tmp/iso/first/data/honmon"
cp "$tmp/small.book" "$tmp/iso/second/data/honmon"
head -c 100 /dev/zero > "$tmp/iso/first/gaiji/gai16f"
head -c 100 /dev/zero > "$tmp/iso/first/gaiji/gai16h"
mkdir -p "$here/seeds/iso9660"
genisoimage -quiet -no-pad -o "$tmp/plain.iso" "$tmp/iso"
genisoimage -quiet -no-pad -R -o "$tmp/rock.iso" "$tmp/iso"
for f in plain rock; do tail -c +$((16 * 2048 + 1)) "$tmp/$f.iso" > "$here/seeds/iso9660/$f.iso"; done
python3 - "$tmp/plain.iso" "$here/seeds/iso9660/first-all-ff.iso" "$here/seeds/book_directory/iso-first-all-ff" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
root = int.from_bytes(d[16 * 2048 + 158:16 * 2048 + 162], "little") * 2048
at = root
while d[at] and d[at + 33:at + 33 + d[at + 32]] != b"FIRST":
    at += d[at]
first = int.from_bytes(d[at + 2:at + 6], "little") * 2048
d[first:first + 2048] = b"\xff" * 2048
open(sys.argv[2], "wb").write(d[16 * 2048:])
open(sys.argv[3], "wb").write(b"\x01" + d[16 * 2048:])
PY
