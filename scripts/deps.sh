#!/bin/sh
# Installs the Debian packages that building and testing need, when any is
# missing. Needs root (or sudo) the first time.
set -e
# Building: the compiler and tools; SDL2 (the font viewers' window), libpng
# (their PNG pictures), zlib (compressed console fonts, kitty graphics in the
# terminal), the console font they draw text with, SQLite (beside the search
# in its benchmark).
build="cmake ninja-build g++ libsdl2-dev libpng-dev zlib1g-dev console-setup-linux libsqlite3-dev"
# Testing: GoogleTest, the end-to-end runner, FreePWING's book writer, EDICT
# (build/edict.book, the search tests and benchmarks); for the presenter tests
# Xvfb, xdotool, xwd (x11-apps), ImageMagick, xterm (sixel graphics), kitty
# (kitty graphics) and tmux (half blocks).
tests="libgtest-dev python3 freepwing edict xvfb xdotool x11-apps imagemagick xterm kitty tmux"
need="$build $tests $*"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
echo "Installing:$missing" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2
