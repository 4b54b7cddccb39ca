#!/bin/sh
# Writes a FreePWING book with pictures and a sound into the folder OUT:
#   build.sh OUT
# OUT/dog.bmp (3 x 2, 24 bits), OUT/cat.bmp, OUT/dog.jpg (ImageMagick) and
# OUT/bark.wav (a short WAVE, Python's wave module) are its sources, with
# OUT/huge.bmp (a header of 10000 x 10000 pixels and no more) and
# OUT/cut.bmp (dog.bmp cut short), and OUT/honmon the book file. The same
# book is installed as FreePWING installs it, the book directory
# OUT/mediabook (catalogs, media/data/honmon), and OUT/media.iso is an
# ISO 9660 image of that directory (genisoimage) when genisoimage is there. Exits 77 when fpwmake or ImageMagick's convert
# is missing.
set -eu
out=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in fpwmake convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: install the Debian packages freepwing and imagemagick" >&2
    exit 77
  fi
done
mkdir -p "$out"
rm -rf "$out/work" "$out/honmon"
cp "$here/Makefile" "$here/media.pl" "$out/"
cd "$out"
convert -size 3x2 xc:red -fill lime -draw 'point 1,0' -type TrueColor BMP3:dog.bmp
convert -size 2x2 xc:gray -type TrueColor BMP3:cat.bmp
convert -size 8x6 xc:blue -quality 90 dog.jpg
python3 -c '
import wave
w = wave.open("bark.wav", "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(22050)
w.writeframes(bytes(range(256)) * 2)
w.close()
'
python3 -c '
import struct
header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54, 0, 0, 54, 40, 10000, 10000, 1, 24, 0, 0, 0, 0, 0, 0)
open("huge.bmp", "wb").write(header)
open("cut.bmp", "wb").write(open("dog.bmp", "rb").read()[:60])
'
printf 'dogbmp dog.bmp\ndogjpg dog.jpg\ncatbmp cat.bmp\nhuge huge.bmp\ncut cut.bmp\n' > cgraph.txt
printf 'bark bark.wav\n' > sound.txt
if ! fpwmake > fpwmake.log 2>&1; then
  cat fpwmake.log >&2
  exit 1
fi
# The book directory: a top folder naming the subbook's folder, whose
# catalog lines (EUC-JP, as catdump reads them) give its title.
rm -rf top mediabook media.iso
mkdir -p top/media
cp Makefile media.pl cgraph.txt sound.txt ./*.bmp ./*.jpg ./*.wav top/media/
printf 'Title = "図版と音声"\nBookType = 0001\n' | iconv -f UTF-8 -t EUC-JP > top/media/catalogs.txt
printf 'SUBDIRS = media\nDIR = mediabook\ninclude fpwutils.mk\n' > top/Makefile
if ! (cd top && fpwmake INSTALLDIR=.. install) > install.log 2>&1; then
  cat install.log >&2
  exit 1
fi
if command -v genisoimage >/dev/null 2>&1; then
  genisoimage -quiet -o media.iso mediabook
fi
