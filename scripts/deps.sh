#!/bin/sh
# Installs the Debian packages that building and testing need, when any is
# missing (apt-get update first; as root, or through sudo). With everything
# present it does nothing and succeeds. Where there is no dpkg (not a Debian
# system) it checks the commands and libraries the build needs instead and
# names what is missing.
set -e
need="cmake ninja-build g++ pkg-config libgtest-dev libiso9660-dev python3 freepwing genisoimage edict libsqlite3-dev $*"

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
