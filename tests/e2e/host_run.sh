#!/usr/bin/env bash
# The host layer as a user meets it: options, drives, key scripts, standard
# input, the screen log, exit codes and program execution. Runs the probe
# program without a terminal.
set -u
probe=${QI_BIN:?}/tests/hostprobe
[ -x "$probe" ] || { echo "missing $probe"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work e2e
. "$(dirname "$0")/lib/check.sh"

# expect NAME WANT_RC: runs the rest of the line, keeps stdout/stderr in files
expect() {
  local name=$1 want=$2; shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  if [ "$rc" = "$want" ]; then ok; else
    bad "$name: exit $rc, wanted $want"; sed 's/^/  stderr: /' "$work/err" | head -5
  fi
}
has() {  # has NAME FILE TEXT
  if grep -qF -- "$3" "$2"; then ok; else bad "$1: '$3' not in $(basename "$2")"; sed 's/^/  | /' "$2" | head -8; fi
}
hasnt() {
  if grep -qF -- "$3" "$2"; then bad "$1: '$3' in $(basename "$2")"; else ok; fi
}

mkdir -p "$work/c/DOS" "$work/a" "$work/dist/lng" "$work/c/Program Files"
cd "$work/dist" || exit 1

# Bad options: exit 2, a message naming the option, the usage, nothing made.
export QINSTALL_HOME=$work/home
expect "unknown option" 2 "$probe" --frobnicate
has "unknown option" "$work/err" "qinstall: unknown option: --frobnicate"
has "unknown option usage" "$work/err" "Usage: qinstall"
expect "missing drive dir" 2 "$probe" --drive "C=$work/nope"
has "missing drive dir" "$work/err" "no such directory"
expect "bad key script" 2 "$probe" --keys 'ab<Nope>'
has "bad key script" "$work/err" "bad key script"
expect "bad key script, bad log dir" 2 "$probe" --screen-log "$work/no/such/log"
[ -e "$work/home" ] && bad "bad options made $work/home" || ok
expect "help" 0 "$probe" --help
has "help" "$work/out" "--drive L=DIR"
expect "version" 0 "$probe" --version
has "version" "$work/out" "qinstall 1.0.0"

drives=(--drive "C=$work/c" --drive "a=$work/a")

# A key script that ends cleanly, with the screen log.
log=$work/screen.log
expect "script q" 0 "$probe" "${drives[@]}" --country 49 --env 'path=C:\DOS' --keys 'q' --screen-log "$log"
has "start dir" "$log" "DIR=D:\\"
has "country" "$log" "COUNTRY=49"
has "env" "$log" 'PATH=C:\DOS'
has "log heading" "$log" "=== wait 1 ==="
has "log exit" "$log" "=== exit 0 ==="
if [ "$(grep -c '^===' "$log")" = 2 ] && [ "$(wc -l <"$log")" = 102 ]; then ok; else
  bad "screen log: wanted 2 snapshots of 51 lines, got $(wc -l <"$log") lines"; fi
rows_ok=1 n=0
while IFS= read -r line; do
  n=$((n + 1))
  if [ $n -ge 2 ] && [ $n -le 26 ]; then [ "$(LC_ALL=C.UTF-8 bash -c 'printf %s "${#1}"' _ "$line")" = 80 ] || rows_ok=0; fi
  if [ $n -ge 27 ] && [ $n -le 51 ]; then [[ $line =~ ^[0-9a-f]{160}$ ]] || rows_ok=0; fi
done <"$log"
[ $rows_ok = 1 ] && ok || bad "screen log rows are not 80 characters and 160 hex digits"

# The script runs out: exit 3, a message, a final snapshot, the log appended.
expect "script ends" 3 "$probe" "${drives[@]}" --keys 'ab<Left>' --screen-log "$log"
has "script ends" "$work/err" "qinstall: key script ended"
has "script ends log" "$log" "=== exit 3 ==="
has "keys shown" "$log" "[97][98][0][75]"
has "wait counted from 1" "$log" "=== wait 4 ==="

# Ctrl-Break: ^C on the screen, exit 255.
expect "break" 255 "$probe" "${drives[@]}" --keys 'a<Break>b' --screen-log "$work/break.log"
has "break shows ^C" "$work/break.log" "[97]^C"
hasnt "break drops later keys" "$work/break.log" "[98]"
expect "halt 1" 1 "$probe" "${drives[@]}" --keys 'h'

# Standard input that is not a terminal is decoded like a terminal's keys.
printf 'ab\033[Dq' | "$probe" "${drives[@]}" --screen-log "$work/stdin.log" >/dev/null 2>"$work/err"
rc=$?; [ $rc = 0 ] && ok || bad "stdin keys: exit $rc"
has "stdin keys" "$work/stdin.log" "[97][98][0][75]"
printf 'a' | "$probe" "${drives[@]}" >/dev/null 2>"$work/err"
rc=$?; [ $rc = 3 ] && ok || bad "stdin end: exit $rc"
has "stdin end" "$work/err" "standard input ended"

# The start directory inside a drive is that drive and the path below it.
mkdir -p "$work/c/Games/Q2"
(cd "$work/c/Games/Q2" && "$probe" "${drives[@]}" --keys 'fq' --screen-log "$work/in.log" >/dev/null 2>&1)
has "start inside C:" "$work/in.log" 'DIR=C:\GAMES\Q2'
[ -f "$work/c/Games/Q2/PROBE.TXT" ] && ok || bad "file written in the start directory"
(cd "$work/c/Program Files" && "$probe" "${drives[@]}" --keys 'q' >/dev/null 2>"$work/err")
rc=$?; [ $rc = 2 ] && ok || bad "non-8.3 start directory: exit $rc"
has "non-8.3 start directory" "$work/err" "not a valid 8.3 name"

# Default drives: made under QINSTALL_HOME on first use, said once.
expect "default drives" 0 "$probe" --keys 'q'
[ -d "$work/home/c" ] && [ -d "$work/home/a" ] && ok || bad "default drives not made"
has "default drives said" "$work/err" "made $work/home/c"
expect "default drives again" 0 "$probe" --keys 'q'
hasnt "default drives said once" "$work/err" "made"
# With --drive given, A: unmapped is not ready and C: unmapped does not exist.

# A program found along PATH runs with the command tail split at blanks, in
# the host directory of the DOS current directory, told where the drives are.
cat >"$work/c/DOS/format.exe" <<'SH'
#!/bin/sh
printf '%s|%s|%s|%s\n' "$1" "$2" "$(pwd)" "$QINSTALL_DRIVE_A" >"$QINSTALL_DRIVE_A/formatted"
exit 4
SH
chmod +x "$work/c/DOS/format.exe"
expect "exec" 0 "$probe" "${drives[@]}" --env 'PATH=C:\DOS' --keys 'xq' --screen-log "$work/exec.log"
if [ "$(cat "$work/a/formatted" 2>/dev/null)" = "A:|/S|$work/dist|$work/a" ]; then ok; else
  bad "exec: the program saw '$(cat "$work/a/formatted" 2>/dev/null)'"; fi
has "exec result" "$work/exec.log" 'EXEC=C:\DOS\FORMAT.EXE 0 4'
chmod -x "$work/c/DOS/format.exe"
rm -f "$work/a/formatted"
expect "exec not runnable" 0 "$probe" "${drives[@]}" --env 'PATH=C:\DOS' --keys 'xq' --screen-log "$work/exec2.log"
[ -e "$work/a/formatted" ] && bad "a file without exec bit was run" || ok
has "exec not runnable" "$work/exec2.log" 'EXEC=C:\DOS\FORMAT.EXE 11'

qi_summary
