#!/usr/bin/env bash
# Scratch files that SIGKILL leaves behind are removed by the next run, and
# only those: musqual killed in the middle of a big set file, then run again
# in the same game directory; qinstall killed in the middle of a language
# file's copy into C:\QUORVANE.CFG, then run again to an installation into
# C:\QUORVANE, where a killed musqual left its scratch file too. Each file
# removed is named on stderr, one line each; a scratch file that a live
# process holds (flock(1)), a directory of such a name and a link to a file
# stay.
set -u
qinstall=${QI_BIN:?}/qinstall
musqual=$QI_BIN/musqual
src=${QI_SRC:?}/sample
for b in "$qinstall" "$musqual"; do [ -x "$b" ] || { echo "missing $b"; exit 1; }; done
. "$(dirname "$0")/lib/need.sh"
qi_need flock util-linux
. "$(dirname "$0")/lib/work.sh"
qi_work leftscratch
. "$(dirname "$0")/lib/check.sh"

held_pid=
cleanup() {
  [ -n "$held_pid" ] && kill "$held_pid" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# scratch_of DIR: the names of the scratch files in DIR, sorted.
scratch_of() { (cd "$1" && find . -maxdepth 1 -type f -iname 'QI??????.TMP' -printf '%f\n' | sort); }
# kill_in DIR PID: waits until PID, a program started in the background,
# has written into a scratch file in DIR, then kills it with SIGKILL and
# reaps it; the name of the scratch file it left in $left ("" when PID ended
# first). The program is stopped (SIGSTOP) before the look that decides: a
# file seen while it runs may be renamed, and the next not begun, by the
# time the kill lands on a loaded machine.
kill_in() {
  local i f
  left=
  for ((i = 0; i < 20000 && ${#left} == 0; i++)); do
    for f in "$1"/QI??????.TMP; do [ -s "$f" ] && left=${f##*/}; done
    if [ -n "$left" ]; then
      kill -STOP "$2" 2>/dev/null
      left=
      for f in "$1"/QI??????.TMP; do [ -s "$f" ] && left=${f##*/}; done
      [ -n "$left" ] && break
      kill -CONT "$2" 2>/dev/null
    fi
    kill -0 "$2" 2>/dev/null || break
    sleep 0.001
  done
  kill -KILL "$2" 2>/dev/null
  wait "$2" 2>/dev/null
  [ -n "$left" ] && left=$(scratch_of "$1")
}
# big FILE: 96 MiB, enough that copying it takes a moment.
big() { head -c $((96 << 20)) /dev/urandom >"$1"; }

# --- musqual ----------------------------------------------------------------
g=$work/game
mkdir -p "$g/OMD"
big "$g/OMD/BIG.OMD"
printf 'small' >"$g/OMD/A.OMD"
(cd "$g" && exec "$musqual" ON) >"$work/out" 2>"$work/err" </dev/null &
kill_in "$g" $!
check "musqual: killed with a scratch file in the game's directory" [ -n "$left" ]
check "musqual: the scratch file is left behind" [ "$(scratch_of "$g")" = "$left" ]
# What is not a file a killed run left: a live process's scratch file, a
# directory and a link of such names.
flock --no-fork "$g/QI999999.TMP" sleep 300 &
held_pid=$!
# Held once a lock of our own cannot be had.
for ((i = 0; i < 500; i++)); do flock -n "$g/QI999999.TMP" true || break; sleep 0.01; done
mkdir "$g/QI999998.TMP"
ln -s OMD/A.OMD "$g/QI999997.TMP"
(cd "$g" && "$musqual" ON) >"$work/out" 2>"$work/err" </dev/null
rc=$?
check "musqual again: exit 0 ($rc)" [ "$rc" = 0 ]
# A kill may cut a group of copies: each scratch file of it is named.
# shellcheck disable=SC2086
check "musqual again: the removal named on stderr ($(head -c 300 "$work/err"))" cmp -s "$work/err" \
  <(printf 'musqual: removed %s, left by a run that did not finish\n' $left)
for f in $left; do check "musqual again: the left $f is gone" not [ -e "$g/$f" ]; done
check "musqual again: the held one stays" [ -f "$g/QI999999.TMP" ]
check "musqual again: the directory stays" [ -d "$g/QI999998.TMP" ]
check "musqual again: the link stays" [ -L "$g/QI999997.TMP" ]
check "musqual again: the set copied" cmp -s "$g/OMD/BIG.OMD" "$g/BIG.MSD"
kill "$held_pid" 2>/dev/null
wait "$held_pid" 2>/dev/null
held_pid=
rm -rf "$g/QI999998.TMP" "$g/QI999997.TMP" "$g/QI999999.TMP"

# --- qinstall -----------------------------------------------------------------
c=$work/c
mkdir -p "$c" "$work/a"
cp -r "$src" "$work/dist"
big "$work/dist/LNG/french.LNG"
keys='ab4xy\r'$(printf 'x%.0s' {1..30})
run_qinstall() {  # in a subshell of its own, which becomes qinstall
  cd "$work/dist" && exec "$qinstall" --drive "C=$c" --drive "A=$work/a" --country 44 \
    --keys "$keys" >"$work/out" 2>"$work/err" </dev/null
}
(run_qinstall) &
kill_in "$c/QUORVANE.CFG" $!
cfg_left=$left
check "qinstall: killed with a scratch file in C:\\QUORVANE.CFG" [ -n "$cfg_left" ]
check "qinstall: the scratch file is left behind" [ "$(scratch_of "$c/QUORVANE.CFG")" = "$cfg_left" ]
# The game's directory, where a killed musqual left its scratch file; and
# C:\, where the startup files' scratch files go.
mkdir -p "$c/QUORVANE/OMD"
big "$c/QUORVANE/OMD/BIG.OMD"
(cd "$c/QUORVANE" && exec "$musqual" ON) >/dev/null 2>&1 </dev/null &
kill_in "$c/QUORVANE" $!
game_left=$left
check "musqual in the game's directory: killed with a scratch file" [ -n "$game_left" ]
rm -rf "$c/QUORVANE/OMD"
printf 'half a CONFIG.SYS' >"$c/qi000001.tmp"

(run_qinstall)
rc=$?
check "qinstall again: exit 0 ($rc)" [ "$rc" = 0 ]
check "qinstall again: installed" [ -f "$c/QUORVANE.CFG/QUORVANE.SET" ]
{
  printf 'qinstall: removed C:\\QI000001.TMP, left by a run that did not finish\n'
  printf 'qinstall: removed C:\\QUORVANE.CFG\\%s, left by a run that did not finish\n' "$cfg_left"
  printf 'qinstall: removed C:\\QUORVANE\\%s, left by a run that did not finish\n' "$game_left"
} >"$work/want"
check "qinstall again: each removal named on stderr" cmp -s "$work/err" "$work/want"
[ "$fails" = 0 ] || { diff "$work/want" "$work/err" | sed 's/^/  | /'; }
check "qinstall again: no scratch file anywhere" [ -z "$(find "$c" -iname 'QI??????.TMP')" ]
check "qinstall again: the language file whole" cmp -s "$work/dist/LNG/french.LNG" "$c/QUORVANE.CFG/FRENCH.LNG"

qi_summary "left scratch files: "
