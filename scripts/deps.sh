#!/bin/sh
# Installs the Debian packages that building and testing need, when any is
# missing. Needs root (or sudo) the first time.
set -e
need="cmake ninja-build g++ libgtest-dev python3 freepwing edict libsqlite3-dev libpng-dev zlib1g-dev console-setup-linux $*"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
echo "Installing:$missing" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2
