#!/bin/sh
# Installs the Debian packages that building and running dic need, when any is
# missing (apt-get update first; as root, or through sudo); with --test also
# the tools the tests use. Other words name more packages to install. With
# everything present it does nothing and succeeds. Where there is no dpkg (not
# a Debian system) it checks the commands and libraries the build needs
# instead and names what is missing.
set -e
# Building: the compiler and tools; libiso9660 (ISO 9660 discs and images);
# SDL2 (the font viewers' window), libpng (their PNG pictures), zlib
# (compressed console fonts, kitty graphics in the terminal), the console font
# they draw text with, SQLite (full-text search), MeCab and its IPA dictionary
# in UTF-8 (dictionary forms of inflected keywords), libzip (the zip of
# dicbook export --yomitan), libchafa and libjpeg (a book's pictures drawn in
# the terminal); GoogleTest and python3, since the default configuration
# builds the tests too.
build="cmake ninja-build g++ pkg-config libiso9660-dev libsdl2-dev libpng-dev zlib1g-dev console-setup-linux libsqlite3-dev libmecab-dev mecab-ipadic-utf8 libzip-dev libchafa-dev libjpeg-dev libgtest-dev python3"
# The dictionaries the build writes as books: EDICT (build/edict.book; the IPA
# dictionary, mecab-ipadic, gives its word costs, which order its entries, and
# JMdict's priority codes, dict-freedict-jpn-eng, put its common words first;
# without them the book is ordered without them), ENAMDICT and KANJIDIC
# (build/enamdict.book, build/kanjidic.book).
books="edict mecab-ipadic dict-freedict-jpn-eng enamdict kanjidic"
# Testing (--test): FreePWING's book writer, genisoimage (ISO 9660 images of
# book directories), jq (reads dic's --json lines in a case); for the
# presenter tests Xvfb, xdotool, xwd (x11-apps), ImageMagick, xterm (sixel
# graphics), kitty (kitty graphics) and tmux (half blocks); clang-format-14,
# the formatter whose output .ci/run checks; sdcv (reads back the StarDict
# export); the DICT client, dictd and dictfmt and curl (the DICT server's peers
# in its tests and benchmark).
tests="clang-format-14 freepwing genisoimage jq xvfb xdotool x11-apps imagemagick xterm kitty tmux sdcv dict dictd dictfmt curl"
need="$build $books"
for word in "$@"; do
  if [ "$word" = --test ]; then
    need="$need $tests"
  else
    need="$need $word"
  fi
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  missing=""
  for c in cmake ninja c++ pkg-config python3; do
    command -v "$c" >/dev/null 2>&1 || missing="$missing $c"
  done
  if command -v pkg-config >/dev/null 2>&1; then
    pkg-config --exists libiso9660 || missing="$missing libiso9660"
  fi
  [ -z "$missing" ] && exit 0
  echo "deps.sh: no dpkg here; install these with the system's package manager:$missing" >&2
  exit 1
fi

missing=""
for p in $need; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
  echo "deps.sh: these Debian packages are missing and there is no apt-get to install them:$missing" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
echo "Installing:$missing" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2
