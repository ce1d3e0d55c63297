#!/usr/bin/env bash
# install_bench.sh [--figures] [--warmup N] [BUILD_DIR] [RUNS]
#
# The installation of the benchmark distribution (shared/bench/make-dist.sh,
# 100 files, 281 MiB, 7252 blocks) against `cp -r` of the same directory, in
# RUNS rounds (default 15) after N uncounted ones (default 2), the commands
# taking turns in an order that rotates (bench/rounds.py); each ratio is the
# median of the per-round ratios:
#   - on the disk of $QI_BENCH_DIR, against `cp -r` followed by `sync -f` of
#     the target (the same durability as the installation, which syncs
#     before it counts as complete), and against the bare `cp -r`; a fresh
#     target, `sync` and a warm page cache before every run;
#   - on a tmpfs ($QI_SHM_DIR, default /dev/shm), where syncing costs
#     nothing, against `cp -r`: without a terminal, and both on a
#     pseudo-terminal of 80x25 (script(1)).
# Then it installs once more on a pseudo-terminal: the bytes the
# installation sends to the terminal and the peak memory (maximum resident
# set) of the installing process.
#
#   --figures  `key value` lines instead of sentences (for scripts/bench.sh)
#   BUILD_DIR  holds tests/installprobe (default build-rel; build it with
#              cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#              cmake --build build-rel --target installprobe)
#
# The distribution is made once under $QI_BENCH_DIR (default /tmp/qi-bench)
# and reused, and copied to the tmpfs for the run; the targets go to
# directories of this run, removed at the end. Needs python3, script(1), and
# /usr/bin/time or python3 for the memory.
set -euo pipefail

figures=0 warmup=2
while [ $# -gt 0 ]; do
  case "$1" in
    --figures) figures=1; shift ;;
    --warmup) [ $# -ge 2 ] || { echo "install_bench: --warmup needs a count" >&2; exit 2; }; warmup=$2; shift 2 ;;
    -*) echo "usage: install_bench.sh [--figures] [--warmup N] [BUILD_DIR] [RUNS]" >&2; exit 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-rel}" && pwd)
runs=${2:-15}
probe=$build/tests/installprobe
[ -x "$probe" ] || { echo "install_bench: $probe is missing" >&2; exit 1; }
command -v script >/dev/null || { echo "install_bench: needs script(1) (util-linux)" >&2; exit 1; }
gen=${QI_MAKE_DIST:-$(cd "$here/.." && pwd)/shared/bench/make-dist.sh}
B=${QI_BENCH_DIR:-/tmp/qi-bench}
D=$B/dist
mkdir -p "$B"
if [ ! -f "$D/FILES.LST" ]; then  # made aside and moved, so a half-made one is never reused
  rm -rf "$D.new"
  bash "$gen" "$D.new" >/dev/null
  mv "$D.new" "$D"
fi
W=$(mktemp -d "$B/install.XXXXXX")
S=$(mktemp -d "${QI_SHM_DIR:-/dev/shm}/qi-install.XXXXXX")
trap 'rm -rf "$W" "$S"' EXIT
cp -r "$D" "$S/dist"

warm() { cat "$D"/*.* "$D"/*/*.* "$D"/*/*/*.* >/dev/null; }
fresh() { rm -rf "$W/t" "$W/c" "$W/a"; mkdir -p "$W/c" "$W/a"; sync; warm; }
keys='y\r  '  # Y at the question, Enter on the default, a key at the end, one for the probe
args=(--drive "C=$W/c" --drive "A=$W/a" --country 44 --keys "$keys")
done_ok() { [ "$(cat "$1/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ]; }
q() { printf '%q ' "$@"; }
# A command that fails unless the installation into DIR completed.
done_cmd() { printf '[ "$(cat %q)" = %q ]' "$1/c/QUORVANE.CFG/QUORVANE.SET" 'C:\QUORVANE\'; }
rounds=(python3 "$here/bench/rounds.py" --rounds "$runs" --warmup "$warmup")

# On the disk.
"${rounds[@]}" --prepare "$(q rm -rf "$W/t" "$W/c" "$W/a"); $(q mkdir -p "$W/c" "$W/a"); sync; $(q cat "$D"/*.* "$D"/*/*.* "$D"/*/*/*.*) >/dev/null" \
  "cp_sync=$(q cp -r "$D" "$W/t") && $(q sync -f "$W/t")" \
  "cp=$(q cp -r "$D" "$W/t")" \
  "install=cd $(q "$D") && $(q "$probe" "${args[@]}") && $(done_cmd "$W")" >"$W/disk" ||
  { echo "install_bench: the installation on the disk failed" >&2; exit 1; }

# On the tmpfs, without a terminal and on one.
sargs=(--drive "C=$S/c" --drive "A=$S/a" --country 44 --keys "$keys")
onpty() { q script -qfec "stty cols 80 rows 25; $1" /dev/null; }
"${rounds[@]}" --prepare "$(q rm -rf "$S/t" "$S/c" "$S/a"); $(q mkdir -p "$S/c" "$S/a")" \
  "cp=$(q cp -r "$S/dist" "$S/t")" \
  "install=cd $(q "$S/dist") && $(q "$probe" "${sargs[@]}") && $(done_cmd "$S")" >"$W/shm" ||
  { echo "install_bench: the installation on the tmpfs failed" >&2; exit 1; }
"${rounds[@]}" --prepare "$(q rm -rf "$S/t" "$S/c" "$S/a"); $(q mkdir -p "$S/c" "$S/a")" \
  "cp=$(onpty "exec $(q cp -r "$S/dist" "$S/t")")" \
  "install=$(onpty "cd $(q "$S/dist") && $(q "$probe" "${sargs[@]}") && $(done_cmd "$S")")" >"$W/pty" ||
  { echo "install_bench: the installation on a pseudo-terminal failed" >&2; exit 1; }
# fig FILE KEY
fig() { awk -v k="$2" '$1 == k { print $2; exit }' "$W/$1"; }

# On a pseudo-terminal of 80x25: everything the installation draws is sent.
# The peak memory is that of the installing process (GNU time, or else
# python3's rusage of its child).
if [ -x /usr/bin/time ]; then
  measure=(/usr/bin/time -f %M -o "$W/peak")
else
  measure=(python3 -c 'import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(rc)' "$W/peak")
fi
{
  echo 'stty cols 80 rows 25'
  printf 'cd %q && exec' "$D"; printf ' %q' "${measure[@]}" "$probe" "${args[@]}"; echo
} >"$W/onpty"
fresh
script -qfec "bash $W/onpty" "$W/typescript" </dev/null >/dev/null
done_ok "$W" || { echo "install_bench: the installation on a terminal did not complete" >&2; exit 1; }
# script(1) puts a line of its own before what the program wrote, and a
# newline and a line after it.
term=$(( $(stat -c %s "$W/typescript") - $(head -n 1 "$W/typescript" | wc -c) - $(tail -n 1 "$W/typescript" | wc -c) - 1 ))
peak_kib=$(tail -n 1 "$W/peak")

ratio_cp=$(awk -v a="$(fig disk install_ms)" -v b="$(fig disk cp_ms)" 'BEGIN { printf "%.3f", a / b }')
if [ "$figures" = 1 ]; then
  cat <<EOF
runs $runs
warmup $warmup
cp_ms $(fig disk cp_ms)
cp_sync_ms $(fig disk cp_sync_ms)
install_ms $(fig disk install_ms)
ratio $(fig disk install_ratio)
ratio_cp $ratio_cp
shm_cp_ms $(fig shm cp_ms)
shm_install_ms $(fig shm install_ms)
shm_ratio $(fig shm install_ratio)
pty_cp_ms $(fig pty cp_ms)
pty_install_ms $(fig pty install_ms)
pty_ratio $(fig pty install_ratio)
terminal_bytes $term
peak_kib $peak_kib
EOF
else
  cat <<EOF
disk:  cp -r + sync -f $(fig disk cp_sync_ms) ms, cp -r $(fig disk cp_ms) ms, installation $(fig disk install_ms) ms: $(fig disk install_ratio) x cp + sync ($ratio_cp x cp)
tmpfs: cp -r $(fig shm cp_ms) ms, installation $(fig shm install_ms) ms: $(fig shm install_ratio) x cp
pty:   cp -r $(fig pty cp_ms) ms, installation $(fig pty install_ms) ms: $(fig pty install_ratio) x cp (both under script(1), on the tmpfs)
terminal: $term bytes; peak memory: $peak_kib KiB ($runs rounds after $warmup)
EOF
fi
