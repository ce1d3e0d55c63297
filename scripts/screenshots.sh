#!/bin/sh
# Makes the pictures of qinstall's screens that the README shows, from the
# program's own screen log: builds qinstall in build/ (QI_BUILD_DIR=DIR for
# another tree) and runs scripts/screenshots.py, which writes one SVG a
# scene into docs/screens/ (or OUTDIR). Needs python3, and strace for the
# picture of the installation under way.
#
#   scripts/screenshots.sh [OUTDIR [--logs DIR]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QI_BUILD_DIR:-$top/build}
out=$top/docs/screens
if [ $# -gt 0 ]; then
  out=$1
  shift
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null 2>&1; then
    cmake -S "$top" -B "$build" -G Ninja
  else
    cmake -S "$top" -B "$build"
  fi
fi
cmake --build "$build" --target qinstall
exec python3 "$top/scripts/screenshots.py" --qinstall "$build/qinstall" --out "$out" "$@"
