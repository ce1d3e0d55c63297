#!/usr/bin/env bash
# musqual_bench.sh [--figures] [--warmup N] [--files N] [BUILD_DIR] [RUNS]
#
# `musqual ON` over a game directory whose OMD\ holds N set files (default
# 5000, each 1 to 24 KiB, made once under $QI_BENCH_DIR/musqual-N) against
# `cp` of the same files into a fresh directory, followed by `sync -f` of it
# unless $QI_BENCH_DIR is on a tmpfs (musqual's copies are durable, as the
# installation's are), in RUNS rounds (default 3)
# after N uncounted ones (default 1), taking turns (bench/rounds.py); the
# ratio is the median of the per-round ratios. Before every run the MSD
# files musqual made and cp's target are removed.
#
#   --figures  `key value` lines (for scripts/bench.sh); cp_ms is the
#              yardstick's time, with its sync where there is one
#   BUILD_DIR  holds musqual (default build-rel)
set -euo pipefail

figures=0 warmup=1 files=5000
while [ $# -gt 0 ]; do
  case "$1" in
    --figures) figures=1; shift ;;
    --warmup) [ $# -ge 2 ] || { echo "musqual_bench: --warmup needs a count" >&2; exit 2; }; warmup=$2; shift 2 ;;
    --files) [ $# -ge 2 ] || { echo "musqual_bench: --files needs a count" >&2; exit 2; }; files=$2; shift 2 ;;
    -*) echo "usage: musqual_bench.sh [--figures] [--warmup N] [--files N] [BUILD_DIR] [RUNS]" >&2; exit 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-rel}" && pwd)
runs=${2:-3}
musqual=$build/musqual
[ -x "$musqual" ] || { echo "musqual_bench: $musqual is missing" >&2; exit 1; }
B=${QI_BENCH_DIR:-/tmp/qi-bench}
G=$B/musqual-$files
if [ ! -d "$G/OMD" ]; then  # made aside and moved, so a half-made one is never reused
  rm -rf "$G.new"
  mkdir -p "$G.new/OMD"
  python3 - "$G.new/OMD" "$files" <<'PY'
import os, random, sys
d, n = sys.argv[1], int(sys.argv[2])
r = random.Random(4711)
for i in range(n):
    size = r.randint(1024, 24576)
    with open(os.path.join(d, f"S{i:07d}.OMD"), "wb") as f:
        f.write(r.getrandbits(8 * size).to_bytes(size, "little"))
PY
  mv "$G.new" "$G"
fi
W=$(mktemp -d "$B/musqual.XXXXXX")
# On a tmpfs nothing reaches a disk: there the yardstick is cp alone.
yard="cp OMD/*.OMD $(printf '%q' "$W/t/")" yard_name="cp"
if [ "$(stat -f -c %T "$B")" != tmpfs ]; then
  yard+=" && sync -f $(printf '%q' "$W/t")" yard_name="cp + sync -f"
fi
trap 'rm -rf "$W"; rm -f "$G"/*.MSD' EXIT
q() { printf '%q ' "$@"; }

python3 "$here/bench/rounds.py" --rounds "$runs" --warmup "$warmup" --cwd "$G" \
  --prepare "rm -f ./*.MSD; $(q rm -rf "$W/t"); $(q mkdir -p "$W/t")" \
  --check "musqual=[ \$(ls | grep -c '\.MSD\$') = $files ]" \
  "cp=$yard" \
  "musqual=$(q "$musqual") ON" >"$W/rounds" ||
  { echo "musqual_bench: musqual failed" >&2; exit 1; }
fig() { awk -v k="$1" '$1 == k { print $2; exit }' "$W/rounds"; }
if [ "$figures" = 1 ]; then
  printf 'files %s\nruns %s\nwarmup %s\ncp_ms %s\nmusqual_ms %s\nratio %s\nsynced %s\n' \
    "$files" "$runs" "$warmup" "$(fig cp_ms)" "$(fig musqual_ms)" "$(fig musqual_ratio)" \
    "$([ "$yard_name" = cp ] && echo 0 || echo 1)"
else
  echo "$files set files: $yard_name $(fig cp_ms) ms, musqual ON $(fig musqual_ms) ms: $(fig musqual_ratio) x $yard_name ($runs rounds after $warmup)"
fi
