#!/usr/bin/env bash
# The installation's kernel copies move whole 40960-byte blocks in runs
# aligned to 64 KiB (traced with strace), and what a run leaves is what the
# copy of one block after another leaves: the same files and the same screen
# log as the copy through the buffer, block by block (the host refusing the
# kernel copy), also on a size= drive that fills up in the middle of a run.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/tests/installprobe
[ -x "$bin" ] || { echo "SKIPPED: $bin is not built"; exit 77; }
. "$(dirname "$0")/lib/need.sh"
qi_need strace strace
. "$(dirname "$0")/lib/work.sh"
qi_work copyruns
. "$(dirname "$0")/lib/check.sh"

# A distribution of files at the block and run boundaries, and a big one.
mkdir -p "$work/dist/DATA"
lst=
i=0
for n in 0 1 40959 40960 40961 327679 327680 327681 1000000 3145733; do
  i=$((i + 1))
  head -c "$n" /dev/urandom >"$work/dist/DATA/F$i.DAT"
done
printf 'DATA\\\r\nDATA\\*.*\r\n' >"$work/dist/FILES.LST"
total=$(cat "$work/dist/DATA/"* | wc -c)

# run NAME [DRIVE OPTIONS] [-- ENVIRONMENT...]: installs into $work/NAME/c,
# its screen log in $work/NAME/log; exit code in $rc.
run() {
  local name=$1 opts=${2:-}
  shift 2
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name/c" "$work/$name/a"
  (cd "$work/dist" && env "$@" "$bin" --drive "C=$work/$name/c$opts" --drive "A=$work/$name/a" \
    --country 44 --keys 'y\r  ' --screen-log "$work/$name/log" </dev/null >/dev/null 2>"$work/$name/err")
  rc=$?
}

# The kernel's copies, traced: each asks for whole blocks, a multiple of
# 64 KiB, and a file takes one call for every run of 8 blocks and one that
# finds its end.
if ! strace -f -qq -e trace=copy_file_range -o "$work/probe.trace" true 2>/dev/null; then
  echo "SKIPPED: strace cannot trace here"
  exit 77
fi
rm -rf "$work/k"
mkdir -p "$work/k/c" "$work/k/a"
# (LeakSanitizer cannot run under ptrace.)
(cd "$work/dist" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -qq -e trace=copy_file_range -o "$work/k.trace" "$bin" --drive "C=$work/k/c" \
  --drive "A=$work/k/a" --country 44 --keys 'y\r  ' --screen-log "$work/k/log" \
  </dev/null >/dev/null 2>"$work/k/err")
rc=$?
[ "$rc" = 0 ] && ok || bad "traced install: exit $rc ($(cat "$work/k/err"))"
# copy_file_range(IN, NULL, OUT, NULL, LENGTH, 0) = DONE
moved=$(sed -n 's/.*copy_file_range([0-9]*, NULL, [0-9]*, NULL, [0-9]*, 0) *= *\([0-9]*\)$/\1/p' "$work/k.trace")
calls=$(printf '%s\n' "$moved" | grep -c .)
[ "$calls" -gt 0 ] && ok || bad "no kernel copy traced"
# Each file's copies start at its beginning, so a copy of a multiple of
# 64 KiB leaves the next one aligned too: only a file's last piece, the
# rest after its last whole run, may be of another length.
odd=$(printf '%s\n' "$moved" | awk 'NF && $1 > 0 && $1 % 65536 != 0' | wc -l)
[ "$odd" -le 9 ] && ok || bad "$odd kernel copies of other than a multiple of 64 KiB, for 9 files"
# 1 + 1 + 1 + 2 + 1 + 1 + 2 + 4 + 10 runs, and a call that finds the end
# of each file that is no whole number of runs: 29, not the 140 of one a
# block.
[ "$calls" -le 32 ] && ok || bad "$calls kernel copies for $total bytes"
diff -r "$work/dist/DATA" "$work/k/c/QUORVANE/DATA" >/dev/null && ok || bad "traced install: the files differ"

# The same without kernel copies: one block after another through the
# buffer gives the same screen log, byte for byte.
run k2 '' X=1
[ "$rc" = 0 ] && ok || bad "install: exit $rc ($(cat "$work/k2/err"))"
run b '' QINSTALL_FAULT=copyrange:all:ENOSYS
[ "$rc" = 0 ] && ok || bad "install through the buffer: exit $rc ($(cat "$work/b/err"))"
cmp -s "$work/k2/log" "$work/b/log" && ok || bad "the screen logs of the kernel runs and the buffer differ"
cmp -s "$work/k/log" "$work/b/log" && ok || bad "the screen log under strace differs"
diff -r "$work/dist/DATA" "$work/b/c/QUORVANE/DATA" >/dev/null && ok || bad "install through the buffer: the files differ"

# A size= drive that fills up inside a run, inside a block, at a block's
# end: the same short files, the same bars, the same end, both ways.
for cap in 500000 1310720 1310721 2000000; do
  size=$cap
  run kc ",size=$size" X=1
  rk=$rc
  run bc ",size=$size" QINSTALL_FAULT=copyrange:all:ENOSYS
  [ "$rk" = "$rc" ] && ok || bad "size=$size: exit $rk with kernel runs, $rc through the buffer"
  cmp -s "$work/kc/log" "$work/bc/log" && ok || bad "size=$size: the screen logs differ"
  diff -r "$work/kc/c" "$work/bc/c" >/dev/null && ok || bad "size=$size: the files differ"
  [ ! -f "$work/kc/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "size=$size: counted complete"
done

qi_summary
