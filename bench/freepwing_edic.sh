#!/bin/sh
# Reading a FreePWING book's EDIC image through the sector cache, beside
# gzip -dc of the same plain book:
#   bench/freepwing_edic.sh BUILD_DIR [LINES]
# writes a FreePWING book from the first LINES (5000) entries of EDICT
# (/usr/share/edict/edict, Debian package edict) with fpwmake (package
# freepwing) and the parser of the end-to-end cases, packs it with
# `dicbook pack`, and runs `edic_bench PLAIN EDIC` on the two.
set -e
build=$(cd "$1" && pwd)
lines=${2:-5000}
here=$(cd "$(dirname "$0")/.." && pwd)
edict=/usr/share/edict/edict
command -v fpwmake >/dev/null || { echo "fpwmake not found (Debian package freepwing)" >&2; exit 1; }
[ -r "$edict" ] || { echo "$edict not found (Debian package edict)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$here"/tests/e2e/freepwing/* "$tmp"
# EDICT lines "WORD [READING] /gloss/gloss/" become entries found by the word
# and the reading, headed "READING【WORD】", with the glosses as their text.
tail -n +2 "$edict" | head -n "$lines" | iconv -f EUC-JP -t UTF-8 | awk '
BEGIN { print "@copyright"; print "EDICT, Electronic Dictionary Research and Development Group (CC BY-SA 4.0)." }
{
  gsub(/[{}]/, "")
  word = $1; reading = ""
  if ($2 ~ /^\[/) { reading = $2; gsub(/[][]/, "", reading) }
  gloss = substr($0, index($0, "/") + 1); sub(/\/$/, "", gloss); gsub(/\//, "; ", gloss)
  printf "@entry e%d %s%s\n", NR, word, (reading != "" ? " " reading : "")
  print (reading != "" ? reading : "") "【" word "】"
  print gloss
}' > "$tmp/dict.txt"
(cd "$tmp" && fpwmake > fpwmake.log 2>&1) || { cat "$tmp/fpwmake.log" >&2; exit 1; }
"$build/dicbook" pack "$tmp/honmon" "$tmp/honmon.edic"
echo "FreePWING book of $lines EDICT lines"
"$build/edic_bench" "$tmp/honmon" "$tmp/honmon.edic"
