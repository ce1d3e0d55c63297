#!/usr/bin/env bash
# Startup menu options 1, 2 and 3 through qinstall with a key script: the files
# they leave on drives C: and A:, and their boxes in the screen log.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work options
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"
. "$(dirname "$0")/lib/text.sh"

attr() { snap "$1" "$2" | sed -n "$((25 + $4))p" | cut -c "$((2 * $3 - 1))-$((2 * $3))"; }  # LOG N X Y

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

fresh() {  # drives with the user's startup files, HIMEM.SYS in C:\DOS, the distribution
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/a"
  printf '%s' "$old_config" >"$work/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
  printf 'xms' >"$work/c/DOS/HIMEM.SYS"
  cp -r "$src" "$work/dist"
}
run() {  # run LOG KEYS [ARGS...]
  local log=$1 keys=$2; shift 2
  rm -f "$log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 --screen-log "$log" \
    --keys "$keys" "$@" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
is() { [ "$(cat "$1")" = "$2" ] || { echo "  $1: $(od -c "$1" | head -5)"; return 1; }; }
bytes() { [ "$(od -An -c "$1")" = "$(printf '%s' "$2" | od -An -c)" ]; }

# The explanation screens take a key each; the menu comes at wait 3.
pre=ab
# The installation that options 1, 2 and 3 reach: Enter takes C:\QUORVANE\,
# and a key for its completion box.
inst='\rx'

# Option 2: backups, the patched CONFIG.SYS, the start lines, the installation
# (asked at wait 4, accepted; complete at wait 6), the success box (wait 7).
fresh
run "$work/log" "${pre}2y${inst}xxx"
check "option 2: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "option 2: the installation asks" grep -q '║ Quorvane II not found on harddisk\. Install (Y/N) ? ' <(row "$work/log" 4 4)
check "option 2: installation complete" grep -q '║ Installation complete' <(row "$work/log" 6 12)
check "option 2: the game installed" cmp -s "$work/dist/Q2.EXE" "$work/c/QUORVANE/Q2.EXE"
check "option 2: success box" grep -q '║ All changes have been made. Reset the machine now to start' <(row "$work/log" 7 14)
check "option 2: success box frame" grep -q '^░░╔═' <(row "$work/log" 7 13)
check "option 2: box blue" [ "$(attr "$work/log" 7 5 14)" = 1e ]
crlf new_config 'DOS = HIGH' 'DEVICE=C:\QUORVANE.CFG\HIMEM.SYS' 'DEVICE=C:\DOS\HIMEM.SYS' \
  'REM DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
check "option 2: new CONFIG.SYS" bytes "$work/c/CONFIG.SYS" "$new_config"
crlf tail_lines 'D:' 'CD \' 'set q2dir=c:\quorvane.cfg' 'Q2.EXE' 'C:\QUORVANE.CFG\RESTORE.BAT'
check "option 2: AUTOEXEC.BAT appended" bytes "$work/c/AUTOEXEC.BAT" "$old_autoexec$tail_lines"
check "option 2: CONFIG.SYS backup" bytes "$work/c/QUORVANE.CFG/CONFIG.SYS" "$old_config"
check "option 2: AUTOEXEC.BAT backup" bytes "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" "$old_autoexec"
check "option 2: HIMEM.SYS" bytes "$work/c/QUORVANE.CFG/HIMEM.SYS" xms
check "option 2: README after" grep -q "║Quorvane II - " <(row "$work/log" 8 4)

# Option 2 again with the backups still there: the failure box, the option in
# Green, and C:\CONFIG.SYS (now the patched one) is not overwritten by the
# older backup.
cp "$work/c/CONFIG.SYS" "$work/patched"
run "$work/log" "${pre}2x29xx"
check "option 2 again: exit $rc" [ "$rc" = 0 ]
check "option 2 again: failure box" grep -q '║ Unable to create backup files or new startup files\.' <(row "$work/log" 4 14)
check "option 2 again: box red" [ "$(attr "$work/log" 4 6 14)" = 4e ]
check "option 2 again: prompt" grep -q '║ Press any key' <(row "$work/log" 4 17)
check "option 2 again: Green in the menu" [ "$(attr "$work/log" 5 7 5)" = 12 ]
check "option 2 again: option 1 stays Yellow" [ "$(attr "$work/log" 5 7 4)" = 1e ]
check "option 2 again: a disabled 2 only redraws the menu" [ "$(waits "$work/log")" = 8 ]
check "option 2 again: C:\\CONFIG.SYS kept" cmp -s "$work/c/CONFIG.SYS" "$work/patched"
check "option 2 again: backup kept" bytes "$work/c/QUORVANE.CFG/CONFIG.SYS" "$old_config"

# Option 3: minimal files; the installation without its question (the entry
# box at wait 4, complete at wait 5); no box of its own, the README follows.
fresh
run "$work/log" "${pre}3${inst}xx"
check "option 3: exit $rc" [ "$rc" = 0 ]
check "option 3: no question" not grep -q 'Install (Y/N)' "$work/log"
check "option 3: entry box" grep -q '║ Install to C:\\QUORVANE\\' <(row "$work/log" 4 8)
check "option 3: installation complete" grep -q '║ Installation complete' <(row "$work/log" 5 12)
check "option 3: the game installed" cmp -s "$work/dist/Q2.EXE" "$work/c/QUORVANE/Q2.EXE"
crlf want 'DOS=HIGH' 'DEVICE=C:\QUORVANE.CFG\HIMEM.SYS'
check "option 3: CONFIG.SYS" bytes "$work/c/CONFIG.SYS" "$want"
head -c 11 "$work/c/AUTOEXEC.BAT" >"$work/first"
check "option 3: AUTOEXEC.BAT first line" bytes "$work/first" $'@echo off\r\n'
crlf tail_lines 'set q2dir=c:\quorvane.cfg' 'q2.exe' 'c:' 'cd\quorvane.cfg' 'restore.bat'
check "option 3: start lines end with RESTORE.BAT" bytes <(tail -c "${#tail_lines}" "$work/c/AUTOEXEC.BAT") "$tail_lines"
crlf want '@echo off' 'C:' 'cd \QUORVANE'
check "option 3: start lines reach the game's directory" bytes "$work/c/AUTOEXEC.BAT" "$want$tail_lines"
check "option 3: backups" bytes "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" "$old_autoexec"
check "option 3: HIMEM.SYS" bytes "$work/c/QUORVANE.CFG/HIMEM.SYS" xms
check "option 3: README next" grep -q "║Quorvane II - " <(row "$work/log" 6 4)

# Option 3 with a read-only AUTOEXEC.BAT: the failure box, and C:\CONFIG.SYS,
# replaced already, is put back.
fresh
chmod 444 "$work/c/AUTOEXEC.BAT"
run "$work/log" "${pre}3x9xx"
check "option 3 fails: box" grep -q '║ Unable to create backup files or new startup files\.' <(row "$work/log" 4 14)
check "option 3 fails: CONFIG.SYS put back" bytes "$work/c/CONFIG.SYS" "$old_config"
check "option 3 fails: AUTOEXEC.BAT kept" bytes "$work/c/AUTOEXEC.BAT" "$old_autoexec"
check "option 3 fails: Green" [ "$(attr "$work/log" 5 7 6)" = 12 ]

# Option 1: FORMAT.EXE along the DOS PATH, run with "A: /S" in the source
# directory; HIMEM.SYS and the two files on A:.
fresh
mkdir -p "$work/c/UTIL"
cat >"$work/c/UTIL/FORMAT.EXE" <<'EOF'
#!/bin/sh
printf '%s\n' "$#" "$@" "$(pwd)" >"$QINSTALL_DRIVE_C/FORMAT.RAN"
echo system >"$QINSTALL_DRIVE_A/COMMAND.COM"
exit 1
EOF
chmod 755 "$work/c/UTIL/FORMAT.EXE"
run "$work/log" "${pre}1${inst}xx" --env 'PATH=C:\DOS;C:\UTIL'
check "option 1: exit $rc" [ "$rc" = 0 ]
check "option 1: installation complete" grep -q '║ Installation complete' <(row "$work/log" 5 12)
check "option 1: the game installed" cmp -s "$work/dist/Q2.EXE" "$work/c/QUORVANE/Q2.EXE"
check "option 1: FORMAT ran with A: /S" is "$work/c/FORMAT.RAN" "$(printf '2\nA:\n/S\n%s' "$(cd "$work/dist" && pwd -P)")"
check "option 1: what FORMAT put there stays" is "$work/a/COMMAND.COM" system
crlf want dos=high device=himem.sys
check "option 1: A:\\CONFIG.SYS" bytes "$work/a/CONFIG.SYS" "$want"
head -c 11 "$work/a/AUTOEXEC.BAT" >"$work/first"
check "option 1: A:\\AUTOEXEC.BAT" bytes "$work/first" $'@echo off\r\n'
check "option 1: start lines" grep -q $'^set q2dir=c:\\\\quorvane.cfg\r$' "$work/a/AUTOEXEC.BAT"
crlf want '@echo off' 'C:' 'cd \QUORVANE' 'set q2dir=c:\quorvane.cfg' 'q2.exe'
check "option 1: start lines reach the game's directory" bytes "$work/a/AUTOEXEC.BAT" "$want"
check "option 1: HIMEM.SYS on A:" bytes "$work/a/HIMEM.SYS" xms
check "option 1: C: untouched" bytes "$work/c/CONFIG.SYS" "$old_config"
check "option 1: README next" grep -q "║Quorvane II - " <(row "$work/log" 6 4)

# Option 1 without FORMAT anywhere: the failure box; option 1 can be chosen
# again (still Yellow), and then a write-protected disk fails it too.
fresh
run "$work/log" "${pre}1x9xx"
check "option 1 fails: box" grep -q '║ Unable to create bootdisk\. Use a new floppy-disk' <(row "$work/log" 4 14)
check "option 1 fails: line 2" grep -q '║ if the format program reported an error while working\.' <(row "$work/log" 4 15)
check "option 1 fails: box red" [ "$(attr "$work/log" 4 6 14)" = 4e ]
check "option 1 fails: still Yellow" [ "$(attr "$work/log" 5 7 4)" = 1e ]
check "option 1 fails: A: empty" [ -z "$(ls -A "$work/a")" ]
fresh
mkdir -p "$work/c/DOS"
printf '#!/bin/sh\nexit 0\n' >"$work/c/DOS/FORMAT.COM"
chmod 755 "$work/c/DOS/FORMAT.COM"
rm -f "$work/log"
(cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a,readonly" --country 44 --env 'PATH=C:\DOS' \
  --screen-log "$work/log" --keys "${pre}1x9xx" </dev/null >/dev/null 2>&1)
check "option 1 read-only A: box" grep -q '║ Unable to create bootdisk\.' <(row "$work/log" 4 14)
check "option 1 read-only A: nothing written" [ -z "$(ls -A "$work/a")" ]

qi_summary
