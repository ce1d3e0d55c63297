#!/usr/bin/env bash
# Runs the fuzz targets, each for SECONDS (default 60), all at once, each on
# its own copy of its seed corpus; prints libFuzzer's last line per target.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Targets are the names in tests/fuzz/*_fuzz.cpp (key_decoder, dos_resolve,
# ...); none given means all. The build goes to build-fuzz (clang, QI_FUZZ).
# A target's work directory is build-fuzz/fuzz-runs/<target>/: corpus/ grows
# there, log.txt is its output, and crash-*/timeout-* files are what it found;
# copy such a file into tests/fuzz/corpus/<target>/ once the bug is fixed, so
# the test suite replays it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
secs=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then secs=$1; shift; fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in "$src"/tests/fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); targets+=("$n"); done
fi
build=$src/build-fuzz
CXX=${CXX:-clang++} cmake -S "$src" -B "$build" -G Ninja -DQI_FUZZ=ON -DQI_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
pids=()
for t in "${targets[@]}"; do
  [[ -x $build/${t}_fuzz ]] || { echo "no target $t" >&2; exit 2; }
  run=$build/fuzz-runs/$t
  mkdir -p "$run/corpus"
  cp -n "$src"/tests/fuzz/corpus/"$t"/* "$run/corpus/" 2>/dev/null || true
  args=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [[ -f $src/tests/fuzz/$t.dict ]] && args+=(-dict="$src/tests/fuzz/$t.dict")
  (cd "$run" && "$build/${t}_fuzz" "${args[@]}" corpus >log.txt 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then r=ok; else r=FAILED; status=1; fi
  log=$build/fuzz-runs/$t/log.txt
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  echo "$t: $r  $last"
  [[ $r == ok ]] || grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$log" | head -5 || true
done
exit $status
