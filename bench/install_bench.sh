#!/usr/bin/env bash
# install_bench.sh [BUILD_DIR] [RUNS]
#
# The installation of the benchmark distribution (shared/bench/make-dist.sh,
# 100 files, 281 MiB, 7252 blocks) against `cp -r` of the same directory,
# in the same run: a fresh target and a warm page cache before every run,
# cp and the installation taking turns. Prints the median wall times and
# their ratio, then one installation under a pseudo-terminal (script(1)):
# the bytes it sends to the terminal and its peak memory.
#
# BUILD_DIR holds tests/installprobe (default build-rel; build it with
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-rel --target installprobe).
# The distribution is made once under $QI_BENCH_DIR (default /tmp/qi-bench).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-rel}" && pwd)
runs=${2:-15}
probe=$build/tests/installprobe
[ -x "$probe" ] || { echo "install_bench: $probe is missing" >&2; exit 1; }
gen=${QI_MAKE_DIST:-$(cd "$(dirname "$0")/../.." && pwd)/shared/bench/make-dist.sh}
B=${QI_BENCH_DIR:-/tmp/qi-bench}
D=$B/dist
mkdir -p "$B"
[ -f "$D/FILES.LST" ] || "$gen" "$D" >/dev/null

warm() { cat "$D"/*.* "$D"/*/*.* "$D"/*/*/*.* >/dev/null; }
fresh() { rm -rf "$B/t" "$B/c" "$B/a"; mkdir -p "$B/c" "$B/a"; sync; warm; }
now() { date +%s%N; }
install() {  # the keys: Y at the question, Enter on the default, a key at the end, one for the probe
  (cd "$D" && "$probe" --drive "C=$B/c" --drive "A=$B/a" --country 44 --keys 'y\r  ' "$@")
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

cp_ms=() in_ms=()
for ((i = -2; i < runs; i++)); do  # two warm-up rounds
  fresh; s=$(now); cp -r "$D" "$B/t"; e=$(now)
  [ "$i" -ge 0 ] && cp_ms+=($(( (e - s) / 1000 )))
  fresh; s=$(now); install </dev/null >/dev/null 2>"$B/err" || { echo "install_bench: the installation failed: $(cat "$B/err")" >&2; exit 1; }; e=$(now)
  [ "$i" -ge 0 ] && in_ms+=($(( (e - s) / 1000 )))
done
[ "$(cat "$B/c/QUORVANE.CFG/QUORVANE.SET")" = 'C:\QUORVANE\' ] || { echo "install_bench: the installation did not complete" >&2; exit 1; }
cpm=$(printf '%s\n' "${cp_ms[@]}" | median)
inm=$(printf '%s\n' "${in_ms[@]}" | median)
awk -v c="$cpm" -v q="$inm" -v n="$runs" 'BEGIN {
  printf "cp -r:        median %.1f ms (%d runs)\n", c / 1000, n
  printf "installation: median %.1f ms (%d runs, no terminal)\n", q / 1000, n
  printf "ratio:        %.2f\n", q / c }'

# On a pseudo-terminal: everything the installation draws is sent.
fresh
script -qfec "/usr/bin/time -f 'peak memory: %M KiB' -o $B/time.txt bash -c 'cd $D && $probe --drive C=$B/c --drive A=$B/a --country 44 --keys \"y\\\\r  \"'" "$B/typescript" </dev/null >/dev/null
echo "terminal:     $(stat -c %s "$B/typescript") bytes"
cat "$B/time.txt"
