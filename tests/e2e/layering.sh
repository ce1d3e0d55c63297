#!/usr/bin/env bash
# The layers, read from the tree: every project include of every folder
# below must follow an edge of the table; any other is listed and fails.
#
#   base < host < image < dos,  base < console < term,  all of them < program;
#   installer/ and musqual/ use console, dos and base, and their mains the
#   program entries alone.
#
# Besides, the folders that must reach the host only through host/ include
# no system header of the host (files, processes, signals, terminals).
set -u
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)
. "$(dirname "$0")/lib/check.sh"

# folder: the folders it may include, besides itself
declare -A may=(
  [platform/base]=''
  [platform/host]='platform/base'
  [platform/image]='platform/host platform/base'
  [platform/dos]='platform/image platform/host platform/base'
  [platform/console]='platform/base'
  # the terminal hands its restore to the host's signal handlers
  [platform/term]='platform/console platform/host platform/base'
  [platform/program]='platform/term platform/dos platform/image platform/console platform/host platform/base'
  [installer]='platform/console platform/dos platform/base'
  [musqual]='platform/console platform/dos platform/base'
)
# System headers through which a layer would reach the host itself.
host_system='unistd\.h|fcntl\.h|dirent\.h|termios\.h|poll\.h|signal\.h|csignal|spawn\.h|sys/[a-z_/]*\.h|filesystem|fstream'
no_host_headers='platform/base platform/image platform/dos platform/console installer musqual'

folder_of() {  # the table's folder of a file (installer/startup/x.cpp: installer)
  case $1 in
    installer/*) echo installer ;;
    musqual/*) echo musqual ;;
    platform/*) echo "${1%/*}" ;;
  esac
}
files=0 edges=0
while IFS= read -r -d '' f; do
  rel=${f#"$src"/}
  from=$(folder_of "$rel")
  [ -n "${may[$from]+x}" ] || { bad "$rel: its folder $from is not in the table"; continue; }
  files=$((files + 1))
  while IFS= read -r inc; do
    to=${inc%/*}
    edges=$((edges + 1))
    case $to in installer | installer/* | musqual) to=$(folder_of "$inc") ;; esac
    [ "$to" = "$from" ] && { ok; continue; }
    [[ " ${may[$from]} " == *" $to "* ]] && { ok; continue; }
    # the programs' mains hand over to the program entries
    case $rel:$inc in installer/main.cpp:platform/program/entry.h | musqual/main.cpp:platform/program/entry.h) ok; continue ;; esac
    bad "$rel includes $inc ($from -> $to is not an edge of the layers)"
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$f")
  if [[ " $no_host_headers " == *" $from "* ]]; then
    while IFS= read -r line; do
      bad "$rel reaches the host itself: $line"
    done < <(grep -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($host_system)>" "$f")
  fi
done < <(find "$src/platform" "$src/installer" "$src/musqual" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
[ "$files" -gt 0 ] || { echo "FAIL: no sources found under $src"; exit 1; }
qi_summary "layering: $files files, $edges includes; "
