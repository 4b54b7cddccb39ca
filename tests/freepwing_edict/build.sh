#!/bin/sh
# Writes a FreePWING book of EDICT lines into the folder OUT:
#   build.sh OUT [EDICT [all]]
# OUT/edict.txt is the slice of EDICT (EUC-JP) that the book is made of, and
# OUT/honmon the book file. The slice is every 700th line of the dictionary,
# the lines whose reading begins or ends with みず (up to 30 of each), up to
# 30 lines whose first gloss holds the word "water", up to 40 lines whose
# headword holds full-width Latin letters, and the lines of the verbs and
# adjectives whose inflected forms the tests search; with "all", the whole
# dictionary.
set -eu
out=$1
edict=${2:-/usr/share/edict/edict}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v fpwmake >/dev/null 2>&1; then
  echo "fpwmake not found: install the Debian package freepwing" >&2
  exit 1
fi
mkdir -p "$out"
rm -rf "$out/work" "$out/honmon"
cp "$here/Makefile" "$here/edict.pl" "$out/"
if [ "${3:-}" = all ]; then
  cp "$edict" "$out/edict.txt"
else
  # みず in EUC-JP is A4DF A4BA.
  mizu=$(printf '\244\337\244\272')
  words=$(printf '%s' '買う 書く 泳ぐ 話す 待つ 死ぬ 遊ぶ 読む 帰る 行く 食べる 見る 来る 為る 高い 寒い 静か 勉強 綺麗' |
    iconv -f UTF-8 -t EUC-JP)
  LC_ALL=C awk -v mizu="$mizu" -v words="$words" '
    BEGIN { n = split(words, w, " "); for (i = 1; i <= n; i++) inflected[w[i]] = 1 }
    NR > 1 && NR % 700 == 0 { print; next }
    $1 in inflected { print; next }
    $1 ~ /\243[\301-\332\341-\372]/ && letters < 40 { letters++; print; next }
    index($0, "[" mizu) && starts < 30 { starts++; print; next }
    index($0, mizu "]") && ends < 30 { ends++; print; next }
    / \/(\([^)]*\) *)*[^\/]*[^A-Za-z\/]water[^A-Za-z]/ && waters < 30 { waters++; print; next }
  ' "$edict" > "$out/edict.txt"
fi
cd "$out"
if ! fpwmake > fpwmake.log 2>&1; then
  cat fpwmake.log >&2
  exit 1
fi
