#!/usr/bin/env bash
# install_bench.sh [--figures] [--warmup N] [BUILD_DIR] [RUNS]
#
# The installation of the benchmark distribution (shared/bench/make-dist.sh,
# 100 files, 281 MiB, 7252 blocks) against `cp -r` of the same directory
# followed by `sync -f` of the target (its file system synced: the same
# durability as the installation, which syncs before it counts as complete),
# and against the bare `cp -r`, in the same run: a fresh target and a warm
# page cache before every run, the three taking turns, RUNS rounds (default
# 15) after N uncounted ones (default 2). Prints the median wall times and
# the ratios,
# then installs once more on a pseudo-terminal of 80x25 (script(1)): the
# bytes the installation sends to the terminal and the peak memory (maximum
# resident set) of the installing process.
#
#   --figures  `key value` lines instead of sentences (for scripts/bench.sh)
#   BUILD_DIR  holds tests/installprobe (default build-rel; build it with
#              cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#              cmake --build build-rel --target installprobe)
#
# The distribution is made once under $QI_BENCH_DIR (default /tmp/qi-bench)
# and reused; the targets go to a directory of this run beside it, removed
# at the end. Needs script(1), and /usr/bin/time or python3 for the memory.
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
trap 'rm -rf "$W"' EXIT

warm() { cat "$D"/*.* "$D"/*/*.* "$D"/*/*/*.* >/dev/null; }
fresh() { rm -rf "$W/t" "$W/c" "$W/a"; mkdir -p "$W/c" "$W/a"; sync; warm; }
now() { date +%s%N; }
keys='y\r  '  # Y at the question, Enter on the default, a key at the end, one for the probe
args=(--drive "C=$W/c" --drive "A=$W/a" --country 44 --keys "$keys")
install() { (cd "$D" && "$probe" "${args[@]}"); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
done_ok() { [ "$(cat "$W/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ]; }

cp_us=() cs_us=() in_us=()
for ((i = -warmup; i < runs; i++)); do
  fresh; s=$(now); cp -r "$D" "$W/t"; e=$(now)
  [ "$i" -ge 0 ] && cp_us+=($(( (e - s) / 1000 )))
  fresh; s=$(now); cp -r "$D" "$W/t"; sync -f "$W/t"; e=$(now)
  [ "$i" -ge 0 ] && cs_us+=($(( (e - s) / 1000 )))
  fresh; s=$(now)
  install </dev/null >/dev/null 2>"$W/err" || { echo "install_bench: the installation failed: $(cat "$W/err")" >&2; exit 1; }
  e=$(now)
  [ "$i" -ge 0 ] && in_us+=($(( (e - s) / 1000 )))
done
done_ok || { echo "install_bench: the installation did not complete" >&2; exit 1; }
cpm=$(printf '%s\n' "${cp_us[@]}" | median)
csm=$(printf '%s\n' "${cs_us[@]}" | median)
inm=$(printf '%s\n' "${in_us[@]}" | median)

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
done_ok || { echo "install_bench: the installation on a terminal did not complete" >&2; exit 1; }
# script(1) puts a line of its own before what the program wrote, and a
# newline and a line after it.
term=$(( $(stat -c %s "$W/typescript") - $(head -n 1 "$W/typescript" | wc -c) - $(tail -n 1 "$W/typescript" | wc -c) - 1 ))
peak_kib=$(tail -n 1 "$W/peak")

if [ "$figures" = 1 ]; then
  awk -v c="$cpm" -v cs="$csm" -v q="$inm" -v n="$runs" -v w="$warmup" -v t="$term" -v p="$peak_kib" 'BEGIN {
    printf "runs %d\nwarmup %d\ncp_ms %.1f\ncp_sync_ms %.1f\ninstall_ms %.1f\nratio %.3f\nratio_cp %.3f\nterminal_bytes %d\npeak_kib %d\n",
      n, w, c / 1000, cs / 1000, q / 1000, q / cs, q / c, t, p }'
else
  awk -v c="$cpm" -v cs="$csm" -v q="$inm" -v n="$runs" -v t="$term" -v p="$peak_kib" 'BEGIN {
    printf "cp -r:        median %.1f ms (%d runs)\n", c / 1000, n
    printf "cp -r + sync: median %.1f ms (%d runs)\n", cs / 1000, n
    printf "installation: median %.1f ms (%d runs, no terminal)\n", q / 1000, n
    printf "ratio:        %.2f against cp -r + sync, %.2f against cp -r\n", q / cs, q / c
    printf "terminal:     %d bytes\n", t
    printf "peak memory:  %d KiB\n", p }'
fi
