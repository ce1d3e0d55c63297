#!/usr/bin/env bash
# What musqual costs as its set grows, counted in host listings of the game's
# directory (QINSTALL_FAULT=trace), not timed: each file written there must
# not make every later lookup list the growing directory again, or a run
# takes time that grows with the square of the files. Once with new files
# and once replacing them; each run must copy every file.
set -u
bin=${QI_BIN:?}/musqual
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work musqlist
. "$(dirname "$0")/lib/check.sh"

files=300
d=$work/game
. "$(dirname "$0")/lib/sets.sh"
qi_game_with_sets "$d" "$files"
dir=$(cd "$d" && pwd -P)

for round in new replacing; do
  (cd "$d" && QINSTALL_FAULT=trace "$bin" ON) >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  check "$round: exit 0" [ "$rc" = 0 ]
  check "$round: one dot per file" [ "$(tr -d '\r\n' <"$work/out" | wc -c)" = "$files" ]
  check "$round: every file copied" cmp -s "$d/OMD/S$files.OMD" "$d/S$files.MSD"
  lists=$(grep -c "^musqual: host call: list #[0-9]* $dir\$" "$work/err")
  set_lists=$(grep -c "^musqual: host call: list #[0-9]* $dir/OMD\$" "$work/err")
  # At most one listing after each of the two changes a file makes there
  # (the scratch file, the rename), whatever the disk's speed; the listing
  # of the set directory once, by the search.
  check "$round: $lists listings of the game's directory for $files files" \
    [ "$lists" -le $((2 * files + 10)) ]
  check "$round: $set_lists listings of the set directory" [ "$set_lists" -le 1 ]
done
check "no scratch file left" [ -z "$(find "$d" -iname '*.tmp')" ]

qi_summary "musqual_listings: "
