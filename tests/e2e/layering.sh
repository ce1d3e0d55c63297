#!/usr/bin/env bash
# The installer and musqual reach the host only through the console and the
# DOS services: no file under installer/ or musqual/ includes a header of the
# host side of the platform or a system header of the host. The programs'
# mains hand over through the program entry header alone.
set -u
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)
. "$(dirname "$0")/lib/check.sh"
files=0
# The platform headers that speak only console and DOS terms: the console's
# and the DOS layer's, and the one that makes a message safe to print.
allowed='(console|dos)/[a-z0-9_]+|host/printable'
# System headers through which a program would reach the host itself.
host_system='unistd\.h|fcntl\.h|dirent\.h|termios\.h|signal\.h|csignal|sys/[a-z_/]*\.h|filesystem|fstream'
while IFS= read -r -d '' f; do
  files=$((files + 1))
  rel=${f#"$src"/}
  ok=$allowed
  case $rel in installer/main.cpp | musqual/main.cpp) ok="$allowed|host/entry" ;; esac
  while IFS= read -r line; do
    bad "$rel includes a host header: $line"
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$f" |
    grep -Ev "\"platform/($ok)\.h\"" |
    grep -E "\"platform/|<($host_system)>")
done < <(find "$src/installer" "$src/musqual" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
[ "$files" -gt 0 ] || { echo "FAIL: no sources found under $src"; exit 1; }
echo "$files files, $fails host includes"
[ "$fails" -eq 0 ]
