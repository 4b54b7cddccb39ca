# Sourced by case setups: builds a FreePWING book "honmon" in the case's
# temporary folder from the EDICT-style lines of edict.txt there (see
# fpwedict.pl), with fpwmake.
if ! command -v fpwmake >/dev/null 2>&1; then
  echo "fpwmake not found: the FreePWING cases need the Debian package freepwing" >&2
  exit 1
fi
cp "$SRC"/tests/e2e/freepwing/fpwedict.pl .
cat > Makefile <<'MAKEFILE'
FPWPARSER = fpwedict.pl
FPWPARSERFLAGS = edict.txt
SOURCES = edict.txt
include fpwutils.mk
MAKEFILE
if ! fpwmake > fpwmake.log 2>&1; then
  cat fpwmake.log >&2
  exit 1
fi
