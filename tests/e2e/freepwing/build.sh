# Sourced by the setups of the freepwing-* cases: builds the FreePWING test
# book "honmon" (with its gaiji fonts gai16h and gai16f) in the case's
# temporary folder with fpwmake.
if ! command -v fpwmake >/dev/null 2>&1; then
  echo "fpwmake not found: the freepwing-* cases need the Debian package freepwing" >&2
  exit 1
fi
cp "$SRC"/tests/e2e/freepwing/* .
if ! fpwmake > fpwmake.log 2>&1; then
  cat fpwmake.log >&2
  exit 1
fi
