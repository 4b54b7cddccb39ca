# Shell helpers for case setups: small books and discs written with dicbook.
# Source it from a setup script: . "$SRC/tests/e2e/books.sh"

# lines N TEXT: N text lines "TEXT 1" .. "TEXT N".
lines() {
  i=1
  while [ "$i" -le "$1" ]; do echo "$2 $i"; i=$((i + 1)); done
}

# book FILE TITLE COPYRIGHT_LINES MENU_LINES: a book with two entries, a
# copyright notice and a menu of the given lengths (0: none).
book() {
  {
    echo "@entry first"
    echo "@heading $2 見出し"
    echo "$2 本文"
    if [ "$3" -gt 0 ]; then echo "@copyright"; lines "$3" "著作権"; fi
    if [ "$4" -gt 0 ]; then echo "@menu"; lines "$4" "メニュー"; fi
  } > "$1.txt"
  dicbook book "$1.txt" "$1"
}
