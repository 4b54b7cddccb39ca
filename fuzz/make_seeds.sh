#!/bin/sh
# Writes the seed inputs of the fuzz targets with dicbook.
#   fuzz/make_seeds.sh BUILD_DIR
# edic/: small EDIC images. directory/: discs from their volume table on
# (sector 113), the form directory_fuzz takes.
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
