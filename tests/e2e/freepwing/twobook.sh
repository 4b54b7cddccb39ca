# Sourced by case setups: a FreePWING book directory of two subbooks,
# installed as FreePWING installs it, at ./twobook:
#   twobook/catalogs
#   twobook/first/data/honmon, twobook/first/gaiji/gai16h, gai16f
#   twobook/second/data/honmon
# The first subbook is the book of build.sh, the second the small one in
# second.txt.
if ! command -v fpwmake >/dev/null 2>&1; then
  echo "fpwmake not found: the cases need the Debian package freepwing" >&2
  exit 1
fi
mkdir -p fpwsrc/first fpwsrc/second
(cd "$SRC"/tests/e2e/freepwing && cp *.xbm *char.txt dict.txt fpwtest.pl Makefile "$OLDPWD"/fpwsrc/first/)
cp "$SRC"/tests/e2e/freepwing/fpwtest.pl "$SRC"/tests/e2e/freepwing/Makefile fpwsrc/second/
cp "$SRC"/tests/e2e/freepwing/second.txt fpwsrc/second/dict.txt
: > fpwsrc/second/halfchar.txt
: > fpwsrc/second/fullchar.txt
# Each subbook's catalog lines, in EUC-JP as catdump reads them.
printf 'Title = "ＦｒｅｅＰＷＩＮＧ試験辞書"\nBookType = 0001\nHanGaiji = "GAI16H"\nZenGaiji = "GAI16F"\n' |
  iconv -f UTF-8 -t EUC-JP > fpwsrc/first/catalogs.txt
printf 'Title = "第二の試験辞書"\nBookType = 0001\n' | iconv -f UTF-8 -t EUC-JP > fpwsrc/second/catalogs.txt
printf 'SUBDIRS = first second\nDIR = twobook\ninclude fpwutils.mk\n' > fpwsrc/Makefile
if ! (cd fpwsrc && fpwmake INSTALLDIR=.. install) > fpwmake.log 2>&1; then
  cat fpwmake.log >&2
  exit 1
fi
