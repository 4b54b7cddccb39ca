#!/bin/sh
# dicbook pack / unpack and dicbook edict: wall time and peak RSS, beside
# gzip -9 / gzip -dc and zstd -19 / zstd -dc in the same run:
#   bench/pack_bench.sh BUILD_DIR [OLD_DICBOOK]
# on the EDICT book (dicbook edict of /usr/share/edict/edict, Debian package
# edict) and on a 650 MiB image made of four copies of that book, 64 MiB of
# random sectors and zeros up to the end. With OLD_DICBOOK (a dicbook built
# from an earlier commit) its runs come beside, and their outputs are
# compared byte for byte with the new ones. Needs GNU time (/usr/bin/time)
# and zstd (Debian package zstd).
set -e
build=$(cd "$1" && pwd)
old=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}
edict=/usr/share/edict/edict
[ -r "$edict" ] || { echo "$edict not found (Debian package edict)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian package time)" >&2; exit 1; }
command -v zstd >/dev/null || { echo "zstd not found (Debian package zstd)" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pack-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# run LABEL OUT COMMAND...: the command with its standard output into OUT,
# then its wall time, peak RSS and the size of OUT.
run() {
  label=$1 out=$2
  shift 2
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" > "$out" 2> "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  read -r secs kb < "$tmp/time"
  printf '  %-24s %8.2f s %9d KiB RSS %12d bytes\n' "$label" "$secs" "$kb" "$(stat -c %s "$out")"
}
same() {
  cmp -s "$1" "$2" && echo "  $3: same bytes" || { echo "  $3: DIFFERENT" >&2; exit 1; }
}

echo "dicbook edict of the whole EDICT ($(wc -l < "$edict") lines)"
run "dicbook edict" /dev/null "$build/dicbook" edict "$edict" "$tmp/edict.book"
if [ -n "$old" ]; then
  run "old dicbook edict" /dev/null "$old" edict "$edict" "$tmp/old.book"
  same "$tmp/edict.book" "$tmp/old.book" "book"
  rm -f "$tmp/old.book"
fi

bench_image() {
  plain=$1
  echo "$2 ($(stat -c %s "$plain") bytes)"
  run "dicbook pack" /dev/null "$build/dicbook" pack "$plain" "$tmp/x.edic"
  echo "    (the EDIC image: $(stat -c %s "$tmp/x.edic") bytes)"
  run "dicbook unpack" /dev/null "$build/dicbook" unpack "$tmp/x.edic" "$tmp/x.plain"
  same "$plain" "$tmp/x.plain" "round trip"
  rm -f "$tmp/x.plain"
  if [ -n "$old" ]; then
    run "old dicbook pack" /dev/null "$old" pack "$plain" "$tmp/old.edic"
    same "$tmp/x.edic" "$tmp/old.edic" "EDIC image"
    rm -f "$tmp/old.edic"
    run "old dicbook unpack" /dev/null "$old" unpack "$tmp/x.edic" "$tmp/old.plain"
    rm -f "$tmp/old.plain"
  fi
  run "gzip -9" "$tmp/x.gz" gzip -9 -c "$plain"
  run "gzip -dc" /dev/null gzip -dc "$tmp/x.gz"
  run "zstd -19 (one thread)" "$tmp/x.zst" zstd -19 -T1 -q -c "$plain"
  run "zstd -dc" /dev/null zstd -dc -q "$tmp/x.zst"
  rm -f "$tmp/x.edic" "$tmp/x.gz" "$tmp/x.zst"
}

bench_image "$tmp/edict.book" "the EDICT book"

img="$tmp/650.img"
cat "$tmp/edict.book" "$tmp/edict.book" "$tmp/edict.book" "$tmp/edict.book" > "$img"
head -c $((64 << 20)) /dev/urandom >> "$img"
truncate -s $((650 << 20)) "$img"
rm -f "$tmp/edict.book"
bench_image "$img" "a 650 MiB image: four EDICT books, 64 MiB random, zeros"
