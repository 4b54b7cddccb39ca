#!/bin/sh
# Times dicbook export of a book to StarDict and to Yomitan and prints the
# wall time, the peak RSS and the output sizes:
#   sh bench/export_bench.sh BUILD [BOOK [MAP]]
# BOOK defaults to BUILD/edict.book (the whole EDICT) with BUILD/edict.map.
set -eu
build=$1
book=${2:-$build/edict.book}
map=${3:-$build/edict.map}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set -- --map "$map"
[ -f "$map" ] || set --
for format in stardict yomitan; do
  out=$work/$format
  [ $format = yomitan ] && out=$work/$format.zip
  /usr/bin/time -f "$format: %e s, peak RSS %M KB" \
    "$build/dicbook" export --$format "$@" "$book" "$out"
  if [ -d "$out" ]; then
    ls -l "$out" | awk 'NR > 1 { print "  " $NF ": " $5 " bytes" }'
  else
    echo "  $(basename "$out"): $(stat -c %s "$out") bytes"
  fi
done
