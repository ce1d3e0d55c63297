#!/usr/bin/env bash
# The installation and option 2 at their edges, end to end, one section
# each. The installation runs through installprobe (qinstall's start,
# InstallGame, then one key wait that shows what it left on the screen),
# option 2 through qinstall itself.
set -u
export LC_ALL=C.UTF-8
probe=${QI_BIN:?}/tests/installprobe
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$probe" ] || { echo "SKIPPED: $probe is not built"; exit 77; }
. "$(dirname "$0")/lib/work.sh"
qi_work edges
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"

# twelve Backspaces erase the offered C:\QUORVANE\ (key-script text)
erase='\b\b\b\b\b\b\b\b\b\b\b\b'

fresh() {  # empty drives C:, A:, E: and an empty distribution
  rm -rf "$work/dist" "$work/c" "$work/a" "$work/e"
  mkdir -p "$work/dist" "$work/c" "$work/a" "$work/e"
}
list() { printf '%s\r\n' "$@" >"$work/dist/FILES.LST"; }
probe() {  # probe KEYS [OPTIONS...]: the installation; exit code in $rc
  local keys=$1; shift
  rm -f "$work/log"
  (cd "$work/dist" && "$probe" --drive "C=$work/c" --drive "A=$work/a" --country 44 "$@" \
    --keys "$keys" --screen-log "$work/log" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
# last: the snapshot of the last key wait (the probe's, after the installation)
last() { waits "$work/log"; }
# cells LOG N Y: the bar cells on row Y of snapshot N
cells() { row "$1" "$2" "$3" | grep -o '▒' | wc -l; }
# tree DIR: every entry below DIR, files with their size
tree() { (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( -type f -printf '%P=%s\n' \) | LC_ALL=C sort | tr '\n' ' '); }
blob() { head -c "$1" /dev/urandom >"$2"; }

# --- the bars at an exact half ------------------------------------------------
# The target E:\ holds CAP bytes, so that many of the listed files arrive and
# the progress box stays with its bars. 122880 of 851968 bytes is 7.5 cells of
# 52 exactly (8 cells), though its quotient in floating point times 52 falls
# just short of 7.5; 516096 of 851968 is 31.5 (32).
# sizes | cap | entry bar | total bar
bar_rows=(
  '851968|122880|8|8'
  '40960 811008|122880|5|8'
  '851968|516096|32|32'
  '100 851968|122980|8|8'
)
for r in "${bar_rows[@]}"; do
  IFS='|' read -r sizes cap want_entry want_total <<<"$r"
  fresh
  names=() i=0
  for s in $sizes; do
    i=$((i + 1))
    blob "$s" "$work/dist/F$i.DAT"
    names+=("F$i.DAT")
  done
  list "${names[@]}"
  probe "y${erase}E:\\\\\\r " --drive "E=$work/e,size=$cap"
  what="bars, files of $sizes bytes, $cap arrived"
  [ "$rc" = 0 ] && ok || bad "$what: exit $rc ($(cat "$work/err"))"
  n=$(last)
  row "$work/log" "$n" 12 | grep -qF '║ Installing Quorvane II to harddisk' && ok || bad "$what: no progress box"
  [ "$(cells "$work/log" "$n" 15)" = "$want_entry" ] && ok ||
    bad "$what: file bar of $(cells "$work/log" "$n" 15) cells, wanted $want_entry"
  [ "$(cells "$work/log" "$n" 18)" = "$want_total" ] && ok ||
    bad "$what: total bar of $(cells "$work/log" "$n" 18) cells, wanted $want_total"
done

# --- FILES.LST lines with ".", a leading "\" or a drive ---------------------------
# ".\Q2.EXE" is Q2.EXE of the distribution; "\DATA\" the subdirectory DATA
# (SourceDir or TargetDir followed by the line doubles the backslash, which
# DOS reads as one); a line with a drive names no path below the
# distribution and finds nothing. None of them makes the installation
# incomplete; a ".." part still does.
fresh
blob 5000 "$work/dist/Q2.EXE"
mkdir -p "$work/dist/DATA" "$work/dist/SOUND"
blob 3000 "$work/dist/DATA/MAPS.DAT"
blob 200 "$work/dist/DATA/X.DAT"
blob 300 "$work/dist/SOUND/SB.DRV"
printf 'the user\r\n' >"$work/c/AUTOEXEC.BAT"
want='AUTOEXEC.BAT=10 QUORVANE.CFG/ QUORVANE.CFG/QUORVANE.LNG=1 QUORVANE.CFG/QUORVANE.SET=12 QUORVANE/ QUORVANE/DATA/ QUORVANE/DATA/MAPS.DAT=3000 QUORVANE/DATA/X.DAT=200 QUORVANE/Q2.EXE=5000 QUORVANE/SOUND/ QUORVANE/SOUND/SB.DRV=300 '
list '.\Q2.EXE' '\DATA\' '\DATA\*.*' '.\SOUND\.\' 'SOUND\.\SB.DRV' 'C:\AUTOEXEC.BAT' 'D:Q2.EXE' \
  'C:\NEWDIR\' '/SOUND/./SB.DRV'
probe 'y\r  '
[ "$rc" = 0 ] && ok || bad "list forms: exit $rc ($(cat "$work/err"))"
row "$work/log" "$(last)" 12 | grep -qF '║ Installation complete' && ok ||
  bad "list forms: no completion box: '$(row "$work/log" "$(last)" 12)'"
[ "$(tree "$work/c")" = "$want" ] && ok || bad "list forms: drive C: holds '$(tree "$work/c")'"
cmp -s "$work/dist/DATA/MAPS.DAT" "$work/c/QUORVANE/DATA/MAPS.DAT" && ok || bad "list forms: DATA\\MAPS.DAT differs"
cmp -s "$work/dist/Q2.EXE" "$work/c/QUORVANE/Q2.EXE" && ok || bad "list forms: Q2.EXE differs"

# The name on the file line is the file's path below the distribution, as the
# copy uses it. A ".." line before keeps the progress box on the screen.
rm -rf "$work/c/QUORVANE" "$work/c/QUORVANE.CFG/QUORVANE.SET"
list '..\Q2.EXE' '.\Q2.EXE' '\DATA\.\*.*'
probe 'y\r '
n=$(last)
[ "$rc" = 0 ] && ok || bad "list with ..: exit $rc ($(cat "$work/err"))"
row "$work/log" "$n" 12 | grep -qF '║ Installing Quorvane II to harddisk' && ok ||
  bad "list with ..: not left incomplete: '$(row "$work/log" "$n" 12)'"
row "$work/log" "$n" 14 | grep -qF '║ File    DATA\X.DAT   ' && ok ||
  bad "list with ..: file line '$(row "$work/log" "$n" 14)'"

# --- a full path typed with ".." in it ----------------------------------------
# It is kept as typed: in the entry box (without the final backslash added
# to it), in QUORVANE.SET and in the levels made, C:\GAMES and then C:\GAMES\..\Q2, which is C:\Q2; the files land in
# C:\Q2, and a later run finds them there. ".." at the root stays on C:.
# typed | the host folders made below c/ | where the files land
target_rows=(
  'C:\GAMES\..\Q2|GAMES/ Q2/ Q2/DATA/|Q2'
  'C:\..\..\TOP\.\Q2|TOP/ TOP/Q2/ TOP/Q2/DATA/|TOP/Q2'
)
for r in "${target_rows[@]}"; do
  IFS='|' read -r typed dirs into <<<"$r"
  fresh
  blob 5000 "$work/dist/Q2.EXE"
  mkdir -p "$work/dist/DATA"
  blob 300 "$work/dist/DATA/MAPS.DAT"
  list 'Q2.EXE' 'DATA\' 'DATA\*.*'
  keys=${typed//\\/\\\\}
  probe "y${erase}${keys}\\r  "
  what="target $typed"
  [ "$rc" = 0 ] && ok || bad "$what: exit $rc ($(cat "$work/err"))"
  n=$(last)
  row "$work/log" "$n" 12 | grep -qF '║ Installation complete' && ok || bad "$what: not complete"
  row "$work/log" "$n" 8 | grep -qF "║ Install to $typed " && ok ||
    bad "$what: entry box '$(row "$work/log" "$n" 8)'"
  [ "$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = "$typed\\" ] && ok ||
    bad "$what: QUORVANE.SET holds '$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)'"
  [ "$(cd "$work/c" && find . -mindepth 1 -type d -not -name QUORVANE.CFG -printf '%P/\n' | LC_ALL=C sort | tr '\n' ' ')" = "$dirs " ] && ok ||
    bad "$what: folders made: $(cd "$work/c" && find . -mindepth 1 -type d -printf '%P/ ')"
  cmp -s "$work/dist/Q2.EXE" "$work/c/$into/Q2.EXE" && cmp -s "$work/dist/DATA/MAPS.DAT" "$work/c/$into/DATA/MAPS.DAT" &&
    ok || bad "$what: the files are not in c/$into"
  [ "$(ls "$work")" = "$(printf '%s\n' a c dist e err log out)" ] && ok || bad "$what: made outside the drives: $(ls "$work")"
  # A second run finds the game there: no question, the README (an empty
  # one here), then the probe's key; spare keys are harmless.
  probe '    '
  [ "$rc" = 0 ] && ok || bad "$what, second run: exit $rc ($(cat "$work/err"))"
  ! grep -qF 'Install (Y/N)' "$work/log" && ok || bad "$what, second run: the question was asked"
done

# --- option 2: start lines that do not fit on C: --------------------------------
# C: holds exactly what option 2 has written once it has the start lines,
# less 10 bytes: the new AUTOEXEC.BAT does not fit. Both startup files stay
# as they were, and the backups go, so that the option can be tried again.
old_autoexec=$'@ECHO OFF\r\nPATH C:\\DOS\r\n'
opt2() {  # opt2 KEYS [C-OPTIONS]
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c" "$work/a"
  cp -r "$src" "$work/dist"
  : >"$work/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c${2:-}" --drive "A=$work/a" --country 44 \
    --keys "$1" --screen-log "$work/log" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
c_bytes() { find "$work/c" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
# Without a limit, the installation declined: the start lines are the last
# thing written.
opt2 'ab2nxxxxx'
[ "$rc" = 0 ] && ok || bad "option 2: exit $rc ($(cat "$work/err"))"
cp "$work/c/AUTOEXEC.BAT" "$work/full.bat"
lines=$(( $(stat -c %s "$work/c/AUTOEXEC.BAT") - ${#old_autoexec} ))
[ "$lines" -gt 10 ] && ok || bad "option 2: $lines bytes of start lines"
room=$(( $(c_bytes) - 10 ))
# The red box, its key, 9 to leave the menu, then the README.
opt2 'ab2x9xxxxx' ",size=$room"
[ "$rc" = 0 ] && ok || bad "option 2 on a full C:: exit $rc ($(cat "$work/err"))"
grep -qF 'Unable to create backup files or new startup files' "$work/log" && ok ||
  bad "option 2 on a full C:: no failure box"
cmp -s <(printf '%s' "$old_autoexec") "$work/c/AUTOEXEC.BAT" && ok ||
  bad "option 2 on a full C:: AUTOEXEC.BAT holds '$(cat -A "$work/c/AUTOEXEC.BAT")'"
[ -e "$work/c/CONFIG.SYS" ] && [ ! -s "$work/c/CONFIG.SYS" ] && ok || bad "option 2 on a full C:: CONFIG.SYS changed"
[ ! -e "$work/c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" ] && ok ||
  bad "option 2 on a full C:: a backup is left"
[ -z "$(find "$work/c" -name '*.TMP')" ] && ok || bad "option 2 on a full C:: scratch files left"

qi_summary
