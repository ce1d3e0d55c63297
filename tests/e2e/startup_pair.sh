#!/usr/bin/env bash
# Options 2 and 3 as a user meets them: C:\CONFIG.SYS and C:\AUTOEXEC.BAT
# change together or not at all, whatever ends the run, and what they become
# is a sound pair of startup files.
#   - Ctrl-Break during option 3's installation, and a C: too small for it:
#     both files the user's, no backup left;
#   - option 2 on an AUTOEXEC.BAT whose last line has no line end, ends in
#     LF alone or in a Ctrl-Z: the start lines follow on a line of their own;
#   - a failed option 2 (no AUTOEXEC.BAT) leaves no backup, so that it works
#     once the file is there;
#   - a CONFIG.SYS line of 328 characters is kept whole.
set -u
export LC_ALL=C.UTF-8
bin=$(cd "${QI_BIN:?QI_BIN must name the build directory}" && pwd)/qinstall
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work startup-pair
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf autoexec '@ECHO OFF' 'PATH C:\DOS' 'SET BLASTER=A220 I5 D1' 'LH MOUSE'
box='Unable to create backup files or new startup files'

fresh() {  # fresh CONFIG AUTOEXEC: drive C: as the user has it
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/a"
  cp -r "$src" "$work/dist"
  printf '%s' "$1" >"$work/c/CONFIG.SYS"
  [ "$2" = - ] || printf '%s' "$2" >"$work/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$work/c/DOS/HIMEM.SYS"
}
run() {  # run KEYS [C-OPTIONS]: exit code in $rc, stderr in $work/err
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c${2:-}" --drive "A=$work/a" --country 44 \
    --keys "$1" --screen-log "$work/log" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
same() { cmp -s "$1" <(printf '%s' "$2"); }
no_backups() { [ ! -e "$work/c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" ]; }
users() {  # users WHAT CONFIG AUTOEXEC: both files as they were, no backup, no scratch file
  check "$1: CONFIG.SYS is the user's" same "$work/c/CONFIG.SYS" "$2"
  check "$1: AUTOEXEC.BAT is the user's ($(head -c 60 "$work/c/AUTOEXEC.BAT" | cat -A))" \
    same "$work/c/AUTOEXEC.BAT" "$3"
  check "$1: no backup left" no_backups
  check "$1: no scratch file left" [ -z "$(find "$work/c" -iname 'QI*.TMP')" ]
}

# --- interrupted or unfinished option 3 ----------------------------------------
# Ctrl-Break at the installation's completion box: the files the user had.
fresh "$config" "$autoexec"
run 'ab3\r<Break>'
check "option 3, Ctrl-Break: exit $rc" [ "$rc" = 255 ]
users "option 3, Ctrl-Break" "$config" "$autoexec"
# C: too small for the game, by a little and by much: the installation stops
# short (exit 4), and the pair is the user's, with a line on stderr when the
# start lines did not fit after it, or both new files with both backups.
for size in 150K 100K 60K; do
  fresh "$config" "$autoexec"
  run 'ab3\rxxxxxxxxx' ",size=$size"
  w="option 3, C: of $size"
  check "$w: exit $rc, not 4" [ "$rc" = 4 ]
  check "$w: no box of its own" not grep -qF "$box" "$work/log"
  if same "$work/c/CONFIG.SYS" "$config"; then
    users "$w" "$config" "$autoexec"
    check "$w: stderr says so ($(cat "$work/err"))" \
      grep -q '^qinstall: C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT were left as they were' "$work/err"
  else
    check "$w: the new AUTOEXEC.BAT is whole ($(cat -A "$work/c/AUTOEXEC.BAT" | tr '\n' ' '))" \
      grep -qax 'restore.bat.' "$work/c/AUTOEXEC.BAT"
    check "$w: both backups" same "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" "$autoexec"
  fi
done

# --- the start lines after the user's last line ------------------------------
lines=$'D:\r\nCD \\\r\nset q2dir=c:\\quorvane.cfg\r\nQ2.EXE\r\nC:\\QUORVANE.CFG\\RESTORE.BAT\r\n'
whats=('no line end' 'LF alone' 'a Ctrl-Z after the last line' 'CR LF')
olds=($'@ECHO OFF\r\nSET BLASTER=A220' $'@ECHO OFF\nSET BLASTER=A220\n'
  $'@ECHO OFF\r\nSET BLASTER=A220\x1a' $'@ECHO OFF\r\nSET BLASTER=A220\r\n')
wants=($'@ECHO OFF\r\nSET BLASTER=A220\r\n' $'@ECHO OFF\nSET BLASTER=A220\n\r\n'
  $'@ECHO OFF\r\nSET BLASTER=A220\r\n' $'@ECHO OFF\r\nSET BLASTER=A220\r\n')
for i in "${!whats[@]}"; do
  what=${whats[$i]} old=${olds[$i]} want=${wants[$i]}
  fresh "$config" "$old"
  run 'ab2nxxxxx'
  check "option 2, $what: exit $rc" [ "$rc" = 0 ]
  check "option 2, $what: AUTOEXEC.BAT is $(cat -A "$work/c/AUTOEXEC.BAT" | tr '\n' ' ')" \
    same "$work/c/AUTOEXEC.BAT" "$want$lines"
  check "option 2, $what: the backup is exact" same "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" "$old"
done

# --- a failed option can be tried again -----------------------------------------
fresh "$config" -
run 'ab2x9xxxx'
check "option 2, no AUTOEXEC.BAT: the red box" grep -qF "$box" "$work/log"
check "option 2, no AUTOEXEC.BAT: no backup of CONFIG.SYS left" [ ! -e "$work/c/QUORVANE.CFG/CONFIG.SYS" ]
printf '%s' "$autoexec" >"$work/c/AUTOEXEC.BAT"
run 'ab2nxxxxx'
check "option 2 again, with AUTOEXEC.BAT: exit $rc" [ "$rc" = 0 ]
check "option 2 again: no red box" not grep -qF "$box" "$work/log"
check "option 2 again: the backups" same "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" "$autoexec"
check "option 2 again: AUTOEXEC.BAT changed" grep -qa 'RESTORE.BAT' "$work/c/AUTOEXEC.BAT"

# --- a long CONFIG.SYS line ---------------------------------------------------------
shell="SHELL=C:\\DOS\\COMMAND.COM C:\\DOS\\ /E:1024 /P $(printf 'X%.0s' {1..280})"
crlf long "$shell" 'FILES=30'
[ "${#shell}" -gt 300 ] && ok || bad "the SHELL= line is only ${#shell} characters"
fresh "$long" "$autoexec"
run 'ab2nxxxxx'
check "option 2, long line: exit $rc" [ "$rc" = 0 ]
check "option 2, long line: kept whole" grep -qaxF "$shell"$'\r' "$work/c/CONFIG.SYS"

qi_summary
