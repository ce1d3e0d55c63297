#!/usr/bin/env bash
# qinstall from start to end with temporary drives, a country code, a key
# script and the screen log: the language choice, the start screen, the
# settings directory, the language marker and the language files.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work spine
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"

fresh() {  # a new distribution and empty drives
  rm -rf "$work/dist" "$work/c" "$work/a"
  mkdir -p "$work/c" "$work/a"
  cp -r "$src" "$work/dist"
}
run() {  # run LOG ARGS...: qinstall in the distribution, exit code in $rc
  local log=$1; shift
  rm -f "$log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --screen-log "$log" "$@" \
    </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
marker() { od -An -tx1 "$work/c/QUORVANE.CFG/QUORVANE.LNG" 2>/dev/null | tr -d ' \n'; }

# Each run below leaves the startup menu with key 9, after a key for each of
# its two explanation screens: three key waits before the README.
menu='ab9'

# Each language from its country code: no menu, its marker byte, the four
# language files, its README (two pages, two keys), exit code 0 on a cleared
# LightGray-on-Black screen.
for case in 44:2c 49:31 33:21 31:1f; do
  code=${case%:*} byte=${case#*:}
  fresh
  run "$work/log" --country "$code" --keys "${menu}xx"
  [ "$rc" = 0 ] && ok || bad "country $code: exit $rc ($(cat "$work/err"))"
  [ "$(marker)" = "$byte" ] && ok || bad "country $code: marker '$(marker)', wanted $byte"
  for f in ENGLISH FRENCH DEUTSCH DUTCH; do
    cmp -s "$work/c/QUORVANE.CFG/$f.LNG" "$work/dist/LNG/$(ls "$work/dist/LNG" | grep -ix "$f.lng")" && ok ||
      bad "country $code: $f.LNG not copied"
  done
  [ "$(waits "$work/log")" = 5 ] && ok || bad "country $code: wanted the menu's 3 waits and the two README pages"
  row "$work/log" 4 4 | grep -q "║Quorvane II - " && ok || bad "country $code: README.$code not shown: '$(row "$work/log" 4 4)'"
  [ "$(row "$work/log" 6 1)" = "$(printf '%80s' '')" ] && ok || bad "country $code: screen not cleared"
  [ "$(attrs "$work/log" 6 1)" = "$(printf '07%.0s' {1..80})" ] && ok || bad "country $code: not LightGray on Black"
done

# Country 1: the language menu; keys that are no language digit are ignored.
fresh
run "$work/log" --country 1 --keys "x5\\r0<Left>3${menu}xx"
[ "$rc" = 0 ] && ok || bad "menu: exit $rc"
[ "$(row "$work/log" 1 1)" = "$(printf '%-80s' '1 - English')" ] && ok || bad "menu row 1: '$(row "$work/log" 1 1)'"
[ "$(row "$work/log" 1 4)" = "$(printf '%-80s' '4 - Nederlands')" ] && ok || bad "menu row 4"
[ "$(row "$work/log" 1 6)" = "$(printf '%-80s' '>')" ] && ok || bad "menu prompt: '$(row "$work/log" 1 6)'"
[ "$(waits "$work/log")" = 11 ] && ok || bad "menu: wanted 6 key waits, the startup menu's 3 and 2 README pages"
[ "$(marker)" = 21 ] && ok || bad "menu: 3 should choose French, marker $(marker)"
row "$work/log" 6 6 | grep -q '^> *$' && ok || bad "menu: a key was echoed"

# No locale and no --country: the query fails and the menu is shown.
fresh
rm -f "$work/log"
(cd "$work/dist" && env -u LC_ALL -u LC_MESSAGES -u LANG "$bin" --drive "C=$work/c" --drive "A=$work/a" \
  --screen-log "$work/log" --keys "2${menu}xx" </dev/null >/dev/null 2>&1)
[ "$(marker)" = 31 ] && ok || bad "no locale: menu and 2 should give German, marker $(marker)"

# A write-protected drive C: the settings directory cannot be made: the
# start screen with the blinking message, one key, exit code 1.
fresh
rm -f "$work/log"
(cd "$work/dist" && "$bin" --drive "C=$work/c,readonly" --drive "A=$work/a" --screen-log "$work/log" \
  --country 44 --keys 'x' </dev/null >/dev/null 2>&1)
rc=$?
[ "$rc" = 1 ] && ok || bad "read-only C: exit $rc, wanted 1"
title=" QUORVANE II Installer V1.00ML4        "
row "$work/log" 1 1 | grep -q "^$title" && ok || bad "title line: '$(row "$work/log" 1 1)'"
[ "$(attrs "$work/log" 1 1)" = "$(printf '71%.0s' {1..80})" ] && ok || bad "title line not Blue on LightGray"
shade=$(printf '░%.0s' {1..80}) yb=$(printf '1e%.0s' {1..80})
n=0
for y in $(seq 2 24); do
  [ "$(row "$work/log" 1 "$y")" = "$shade" ] && [ "$(attrs "$work/log" 1 "$y")" = "$yb" ] && n=$((n + 1))
done
[ "$n" = 23 ] && ok || bad "backdrop: $n of 23 rows are Yellow-on-Blue shade"
msg=" Cannot create directoy C:\\QUORVANE.CFG\\ - Press any key to exit"
[ "$(row "$work/log" 1 25)" = "$(printf '%-80s' "$msg")" ] && ok || bad "status line: '$(row "$work/log" 1 25)'"
[ "$(attrs "$work/log" 1 25)" = "$(printf '9c%.0s' {1..80})" ] && ok || bad "status line not blinking LightRed on Blue"
[ "$(attrs "$work/log" 2 25)" = "$(printf '07%.0s' {1..80})" ] && ok || bad "exit 1: screen not LightGray on Black"
[ -z "$(ls -A "$work/c")" ] && ok || bad "exit 1: something was written to C:"

# A plain file named QUORVANE.CFG counts as made: the run goes on quietly.
fresh
printf 'keep me' >"$work/c/QUORVANE.CFG"
run "$work/log" --country 49 --keys "${menu}xx"
[ "$rc" = 0 ] && ok || bad "plain file: exit $rc"
[ "$(cat "$work/c/QUORVANE.CFG")" = "keep me" ] && ok || bad "plain file changed"

qi_summary
