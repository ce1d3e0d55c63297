#!/usr/bin/env bash
# What musqual asks of the kernel for each file it copies, traced with
# strace: the copy must stay within a small multiple of what cp needs, with
# no call that repeats one just made. Each file still gets its data synced
# before the rename and its directory synced after it (for a group of files
# at once), and the set files and the old copies stay as they were. Needs
# strace.
set -u
bin=${QI_BIN:?}/musqual
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
qi_need strace strace
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "SKIPPED: strace cannot trace here"
  exit 77
fi
. "$(dirname "$0")/lib/work.sh"
qi_work musqcalls
. "$(dirname "$0")/lib/check.sh"

files=200
d=$work/game
. "$(dirname "$0")/lib/sets.sh"
qi_game_with_sets "$d" "$files"
dir=$(cd "$d" && pwd -P)

# The calls one file may cost: opening the set file (through the known set
# directory: 4 calls and the stat of the file), the scratch file's name found
# and the file made (one stat of the game's directory for all of it), the
# copy, the rename (the syncs are the group's). The scratch file's
# mark of use takes three: a second descriptor, its lock, and its close once
# the file has its name. Replacing looks at the old copy twice more.
for round in new replacing; do
  if [ "$round" = new ]; then limit=30; else limit=32; fi
  t=$work/$round.trace
  (cd "$d" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -o "$t" "$bin" ON) >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  check "$round: exit 0" [ "$rc" = 0 ]
  check "$round: every file copied" cmp -s "$d/OMD/S$files.OMD" "$d/S$files.MSD"
  # The calls of one file: from the dot of the file before it to its own.
  # A listing of a directory the layer just changed is made again when the
  # step of the host's clock is not over yet (more often on a slow machine
  # or under a sanitizer), and a sanitizer's runtime takes memory from the
  # kernel: both depend on the timing, so the file looked at is the one that
  # cost the fewest calls of the files in the middle of the run.
  awk -v from=50 -v to=150 -v out="$work/one" '
    function done_file() {
      if (n >= from && n <= to && (best == "" || calls < best)) { best = calls; text = seg }
      calls = 0; seg = ""
    }
    /^[0-9]+ +write\(1, "\.", 1\)/ { n++; done_file(); next }
    / (mmap|munmap|mprotect|madvise|brk)\(/ { next }
    { seg = seg $0 "\n"; calls++ }
    END { printf "%s", text > out; print best }' "$t" >"$work/best"
  one=$(cat "$work/best")
  renames=$(grep -c 'renameat2\?(' "$t")
  check "$round: one rename per file ($renames)" [ "$renames" = "$files" ]
  # The files go to the disk in groups: the data of a group's files (one
  # sync of the drive), then their renames, then the directory that holds
  # their new names; a few groups for the whole set.
  order=$(awk '/ syncfs\(/ { printf "S" } / renameat2?\(/ { printf "R" } / fsync\(/ { printf "F" }' "$t")
  groups=$(grep -c ' syncfs(' "$t")
  check "$round: each group synced, renamed, its directory synced" \
    grep -Eqx '(SR+F)+' <<<"$order"
  check "$round: $groups groups for $files files" [ "$groups" -ge 1 -a $((4 * groups)) -le "$files" ]
  # A rename within one directory opens that directory once.
  path_opens=$(grep -c 'O_PATH' "$work/one")
  check "$round: directory descriptors for one rename: $path_opens" [ "$path_opens" -le 1 ]
  # A file opened for reading or writing is not asked for its flags and set
  # again: the flags it gets are known.
  check "$round: no flags query" not grep -q 'F_GETFL' "$t"
  # The game's directory is checked once by each step that looks in it (the
  # scratch file made, the rename with its two names) and once after each
  # change the layer makes there, to keep its listing.
  game_stats=$(grep -c "newfstatat(AT_FDCWD, \"$dir\"," "$work/one")
  check "$round: stats of the game's directory for one file: $game_stats" [ "$game_stats" -le 4 ]
  check "$round: $one calls for one file" [ "$one" -le $limit ]
  if [ "$one" -gt $limit ] || [ "$game_stats" -gt 4 ]; then sed 's/^/  | /' "$work/one"; fi
done
check "no scratch file left" [ -z "$(find "$d" -iname '*.tmp')" ]
check "set files untouched" [ "$(cat "$d/OMD/S7.OMD")" = "set file 7" ]
qi_summary "musqual host calls: "
