#!/usr/bin/env bash
# qinstall's startup configuration from end to end, with temporary drives, a
# country code, a key script and the screen log: the Windows 95 path, both
# explanation screens and the menu in every language, key 9, option 4.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work menu
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"
note() { echo "NOTE: $*"; }

# has LOG N Y TEXT: row Y of snapshot N holds TEXT right after a left frame.
has() { row "$1" "$2" "$3" | grep -qF "║$4" && ok || bad "${5:-}snapshot $2 row $3: wanted '$4', got '$(row "$1" "$2" "$3")'"; }

fresh() {
  rm -rf "$work/dist" "$work/c" "$work/a"
  mkdir -p "$work/c" "$work/a"
  cp -r "$src" "$work/dist"
}
run() {  # run LOG ARGS...
  local log=$1; shift
  rm -f "$log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --screen-log "$log" "$@" \
    </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# Whether the installation to hard disk is built on this branch yet.
install_built=1
grep -q 'void InstallGame(bool) {}' "$QI_SRC/installer/install/install.cpp" && install_built=0

# --- Windows 95: the marker in C:\MSDOS.SYS ----------------------------------
fresh
{ printf '[Options]\r\nBootGUI=1\r\n;'; printf 'x%.0s' {1..70}; printf '\r\n'; } >"$work/c/MSDOS.SYS"
chmod 444 "$work/c/MSDOS.SYS"
run "$work/log" --country 44 --keys 'xxxxxx'
[ "$rc" = 0 ] && ok || bad "win95: exit $rc ($(cat "$work/err"))"
[ "$(row "$work/log" 1 25)" = "$(printf '%-80s' ' Windows95 detected')" ] && ok ||
  bad "win95: status line '$(row "$work/log" 1 25)'"
grep -qF 'will not run in V86 mode but needs XMS' "$work/log" && bad "win95: an explanation screen was shown" || ok
grep -qF 'Enter digit' "$work/log" && bad "win95: the menu was shown" || ok
grep -qF 'Install (Y/N)' "$work/log" && bad "win95: the installation asked" || ok
[ ! -e "$work/c/QUORVANE.CFG/RESTORE.BAT" ] && ok || bad "win95: RESTORE.BAT written"
if [ "$install_built" = 1 ]; then
  [ -f "$work/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "win95: the forced installation did not complete"
  cmp -s "$work/c/QUORVANE/Q2.EXE" "$work/dist/Q2.EXE" && ok || bad "win95: Q2.EXE not installed"
else
  note "win95: the installation to hard disk is not built yet; its effects are not checked"
fi

# --- no Windows 95: both screens and the menu, each language, key 9 ---------
# code | first explanation line | second screen's first line | first menu line | prompt
cases=(
  "44|Quorvane II will not run in V86 mode but needs XMS memory. Therefore|1) You can create a bootdisk with a minimal configuration needed|1) Create a bootdisk|Enter digit: "
  "49|Quorvane II kann nicht im V86 Modus laufen, benötigt aber XMS Speicher.|1) Sie können eine Bootdisk mit einer Minimalkonfiguration erstellen,|1) Bootdisk erstellen|Zahl eingeben: "
  "33|Quorvane II ne fonctionne pas en mode V86, mais il requiert de|1) Vous pouvez créer une disquette de démarrage avec ne|1) Créer une disquette de démarrage|Taper un chiffre : "
  "31|Quorvane II kan niet in V86-modus draaien maar heeft XMS-geheugen.|1) U kunt een opstartdiskette maken met de minimaal vereiste|1) Maak een opstartdiskette|Voer een getal in: "
)
restore=$(printf '@echo off\r\nC:\r\ncd \\QUORVANE.CFG\r\ncopy config.sys ..\r\ncopy autoexec.bat ..\r\ndel config.sys\r\ndel autoexec.bat\r\n' | od -An -tx1)
for c in "${cases[@]}"; do
  IFS='|' read -r code v86 opt1 menu1 prompt <<<"$c"
  fresh
  printf 'no marker here\r\n' >"$work/c/MSDOS.SYS"
  run "$work/log" --country "$code" --keys 'ab9xx'
  [ "$rc" = 0 ] && ok || bad "$code: exit $rc ($(cat "$work/err"))"
  [ "$(waits "$work/log")" = 5 ] && ok || bad "$code: wanted 2 screens, the menu and 2 README pages, got $(waits "$work/log") waits"
  row "$work/log" 1 25 | grep -q '^ .*Windows \?95' && ok || bad "$code: status line '$(row "$work/log" 1 25)'"
  has "$work/log" 1 4 " $v86" "$code: "
  [ "$(row "$work/log" 1 3 | cut -c1-9)" = "░░╔" ] && ok || bad "$code: first box not at column 3"
  has "$work/log" 2 4 " $opt1" "$code: "
  has "$work/log" 2 20 " " "$code: "
  has "$work/log" 3 4 " $menu1" "$code: "
  has "$work/log" 3 10 " $prompt" "$code: "
  [ "$(attrs "$work/log" 3 4 | cut -c11-12)" = 1e ] && ok || bad "$code: menu line 1 not Yellow on Blue"
  row "$work/log" 4 4 | grep -q '║Quorvane II - ' && ok || bad "$code: README not shown after key 9"
  [ "$(od -An -tx1 "$work/c/QUORVANE.CFG/RESTORE.BAT")" = "$restore" ] && ok || bad "$code: RESTORE.BAT"
  [ ! -e "$work/c/CONFIG.SYS" ] && [ ! -e "$work/c/AUTOEXEC.BAT" ] && ok || bad "$code: startup files made"
done

# --- keys that are no choice, a failed option in Green ------------------------
fresh
run "$work/log" --country 44 --keys 'ab5<Left>\r2x2x9xx'
[ "$rc" = 0 ] && ok || bad "keys: exit $rc ($(cat "$work/err"))"
n=$(waits "$work/log")
# The last menu before the README: option 2 failed (no C:\CONFIG.SYS), so its
# line is Green on Blue.
[ "$(attrs "$work/log" $((n - 2)) 5 | cut -c11-12)" = 12 ] && ok || bad "keys: option 2 not Green after its failure"
[ "$(attrs "$work/log" $((n - 2)) 4 | cut -c11-12)" = 1e ] && ok || bad "keys: option 1 not Yellow"
has "$work/log" $((n - 1)) 4 "Quorvane II - " "keys: "

# --- option 4: the advice, then the installation question ------------------
fresh
run "$work/log" --country 44 --keys 'ab4xnxxxx'
[ "$rc" = 0 ] && ok || bad "option 4: exit $rc ($(cat "$work/err"))"
has "$work/log" 4 14 " Remove any 386 memory manager like EMM386, QEMM386, 386max etc." "option 4: "
has "$work/log" 4 16 " instead. Quorvane II will NOT run in V86 mode." "option 4: "
has "$work/log" 4 18 " Press any key to continue" "option 4: "
has "$work/log" 4 4 " 1) Create a bootdisk" "option 4: the menu stays above the advice: "
[ ! -e "$work/c/CONFIG.SYS" ] && ok || bad "option 4: CONFIG.SYS made"
if [ "$install_built" = 1 ]; then
  has "$work/log" 5 4 " Quorvane II not found on harddisk. Install (Y/N) ? " "option 4: "
  [ "$(row "$work/log" 5 12)" = "$(printf '░%.0s' {1..80})" ] && ok || bad "option 4: rows 2 to 24 not repainted before the question"
else
  note "option 4: the installation to hard disk is not built yet; its question is not checked"
  row "$work/log" 5 4 | grep -q '║Quorvane II - ' && ok || bad "option 4: README not shown after the advice"
fi

qi_summary
