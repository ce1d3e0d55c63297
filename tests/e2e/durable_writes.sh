#!/usr/bin/env bash
# Writes that survive a power cut, seen in the host calls of real runs
# (QINSTALL_FAULT=trace): every file replaced through a scratch file is on
# the disk (fsync) before it takes its name, and the name is on the disk (an
# fsync of its directory) before the program does anything else; a failing
# fsync is a failed write that leaves the old file.
set -u
export LC_ALL=C.UTF-8
bin=$(cd "${QI_BIN:?QI_BIN must name the build directory}" && pwd)
src=${QI_SRC:?QI_SRC must name the source directory}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work durable
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

fresh() {
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/c/UTIL" "$work/a"
  printf '%s' "$old_config" >"$work/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$work/c/DOS/HIMEM.SYS"
  printf '#!/bin/sh\nexit 0\n' >"$work/c/UTIL/FORMAT.EXE"
  chmod 755 "$work/c/UTIL/FORMAT.EXE"
  cp -r "$src" "$work/dist"
}
qi() {  # qi FAULT KEYS: stderr in $work/err, the screen log in $work/log
  rm -f "$work/log"
  (cd "$work/dist" && QINSTALL_FAULT=$1 "$bin/qinstall" --drive "C=$work/c" --drive "A=$work/a" \
    --country 44 --env 'PATH=C:\UTIL' --screen-log "$work/log" --keys "$2" \
    </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
# The traced calls as "KIND N PATH" lines.
calls() { sed -n 's/^[a-z]*: host call: \([a-z]*\) #\([0-9]*\) /\1 \2 /p' "$work/err"; }

# Every rename of a scratch file: the scratch file was committed after its
# last write, and the next step is the fsync of the directory it landed in.
# Prints what is wrong, one line each; the number of such renames last.
replace_order() {
  calls | awk '
    function dir(p) { sub(/\/[^\/]*$/, "", p); return p }
    { kind = $1; p = $0; sub(/^[a-z]+ [0-9]+ /, "", p) }
    # the next step that changes anything, or makes it durable
    want != "" && kind ~ /^(create|write|copyrange|truncate|rename|unlink|mkdir|fsync|dirsync|syncfs)$/ {
      if (kind != "dirsync" || p != want) print "after " what ": " kind " " p ", not dirsync " want
      want = ""
    }
    kind == "write" || kind == "copyrange" { synced[p] = 0 }
    kind == "create" { synced[p] = 0 }
    kind == "fsync" { synced[p] = 1 }
    kind == "rename" {
      split(p, ft, " -> ")
      if (ft[1] !~ /\/QI[0-9]+\.TMP$/) next
      n++
      if (!synced[ft[1]]) print ft[2] ": renamed into place before its data was committed"
      want = dir(ft[2]); what = "the rename to " ft[2]
    }
    END { if (want != "") print "after " what ": nothing, not dirsync " want; print n + 0 }'
}

# The order of the steps that keep the user's files through a crash, and
# that everything written outside the game's directory is on the disk when
# the run ends (files written in place committed after their last write,
# directories committed after the last entry made in them). Prints what is
# wrong, one line each.
startup_order() {
  calls | awk -v c="$work/c" -v a="$work/a" '
    function dir(p) { sub(/\/[^\/]*$/, "", p); return p }
    function game(p) { return index(p, c "/QUORVANE/") == 1 || p == c "/QUORVANE" }
    { kind = $1; p = $0; sub(/^[a-z]+ [0-9]+ /, "", p); to = p }
    kind == "rename" { split(p, ft, " -> "); to = ft[2] }
    # RESTORE.BAT in place and on the disk before a startup file changes
    kind == "rename" && to == c "/QUORVANE.CFG/RESTORE.BAT" { restore = 1 }
    kind == "dirsync" && p == c "/QUORVANE.CFG" && restore == 1 { restore = 2 }
    # the backups in place and on the disk before C:\CONFIG.SYS is replaced
    kind == "rename" && to ~ "^" c "/QUORVANE.CFG/(CONFIG.SYS|AUTOEXEC.BAT)$" { backups++; backed = 0 }
    kind == "dirsync" && p == c "/QUORVANE.CFG" && backups == 2 { backed = 1 }
    (kind == "rename" || kind == "write" || kind == "create") && to ~ "^(" c "|" a ")/(CONFIG.SYS|AUTOEXEC.BAT)$" {
      if (restore != 2 && index(to, c) == 1) print to " changed before RESTORE.BAT was on the disk"
      if (to == c "/CONFIG.SYS" && kind == "rename" && !backed) print "C:\\CONFIG.SYS replaced before both backups were on the disk"
      if (to == c "/AUTOEXEC.BAT" && kind == "rename" && !backed) print "C:\\AUTOEXEC.BAT replaced before both backups were on the disk"
    }
    # C:\AUTOEXEC.BAT, which ends by running RESTORE.BAT, replaced and on
    # the disk before C:\CONFIG.SYS is replaced
    kind == "rename" && to == c "/AUTOEXEC.BAT" { autoexec = 1 }
    kind == "dirsync" && p == c && autoexec == 1 { autoexec = 2 }
    kind == "rename" && to == c "/CONFIG.SYS" && autoexec != 2 { print "C:\\CONFIG.SYS replaced before the new C:\\AUTOEXEC.BAT was on the disk" }
    # in-place writes and new entries outside the game directory
    (kind == "write" || kind == "create") && !game(p) && p !~ /\.TMP$/ { dirty[p] = 1 }
    kind == "fsync" { delete dirty[p] }
    (kind == "create" || kind == "rename" || kind == "mkdir") && !game(to) && to !~ /\.TMP$/ { entries[dir(to)] = 1 }
    kind == "dirsync" { delete entries[p] }
    # the game files on the disk before QUORVANE.SET is written
    (kind == "write" || kind == "copyrange") && game(p) { gamedirty = 1 }
    kind == "syncfs" { gamedirty = 0 }
    kind == "create" && gamedirty && dir(p) == c "/QUORVANE.CFG" && p ~ /\.TMP$/ { setscratch = p }
    kind == "rename" && to == c "/QUORVANE.CFG/QUORVANE.SET" && gamedirty { print "QUORVANE.SET written before the game files were on the disk" }
    END {
      for (f in dirty) print f " not committed after its last write"
      for (d in entries) if (d != c && d != a) print d " not committed after its last new entry"
      for (d in entries) if (d == c || d == a) print d " not committed after its last new entry"
    }'
}

# Options 2, 3 and 1, traced: each replacement in order, and the order of
# the startup files, the boot disk and the installation.
for sc in "2y" "3" "1"; do
  fresh
  qi trace "ab${sc}\\rxxxxxxxx"
  check "option $sc: exit $rc: $(grep -v 'host call' "$work/err" | head -2)" [ "$rc" = 0 ]
  out=$(replace_order)
  n=$(tail -1 <<<"$out")
  problems=$(sed '$d' <<<"$out")
  check "option $sc: $problems" [ -z "$problems" ]
  # the language files, QUORVANE.LNG, RESTORE.BAT, HIMEM.SYS, QUORVANE.SET,
  # the AUTOEXEC.BAT that gets the start lines and, for options 2 and 3, the
  # backups and CONFIG.SYS
  want=9
  [ "$sc" = 2y ] && want=12
  [ "$sc" = 3 ] && want=12
  check "option $sc: $n files replaced through scratch files, wanted $want" [ "$n" = "$want" ]
  problems=$(startup_order)
  check "option $sc: $problems" [ -z "$problems" ]
  check "option $sc: installed" [ -e "$work/c/QUORVANE.CFG/QUORVANE.SET" ]
done

# A set file whose commit fails: the old file stays, the failure is named,
# and the other files are still copied.
rm -rf "$work/m"
mkdir -p "$work/m/OMD"
for n in 1 2; do
  printf 'new song %s' "$n" >"$work/m/OMD/SONG$n.OMD"
  printf 'old song %s' "$n" >"$work/m/SONG$n.MSD"
done
(cd "$work/m" && QINSTALL_FAULT=syncfs:1:EIO,fsync:1:EIO "$bin/musqual" ON </dev/null >"$work/out" 2>"$work/err")
rc=$?
check "musqual: exit $rc, wanted 2" [ "$rc" = 2 ]
check "musqual: $(head -1 "$work/err")" \
  grep -q '^musqual: cannot copy OMD\\SONG1.OMD to SONG1.MSD: disk write error$' "$work/err"
check "musqual: the old SONG1.MSD stays" [ "$(cat "$work/m/SONG1.MSD")" = 'old song 1' ]
check "musqual: SONG2.MSD copied" [ "$(cat "$work/m/SONG2.MSD")" = 'new song 2' ]
check "musqual: no scratch file left" [ -z "$(find "$work/m" -name '*.TMP')" ]

qi_summary "durable_writes: "
