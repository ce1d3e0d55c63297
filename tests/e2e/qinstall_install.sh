#!/usr/bin/env bash
# The installation to hard disk from start to end: a scripted install of
# sample/ through installprobe (qinstall's start, then InstallGame, then one
# key wait that records what the installation left on the screen), checked
# through the screen log and the files it leaves.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/tests/installprobe
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "SKIPPED: $bin is not built"; exit 77; }
. "$(dirname "$0")/lib/work.sh"
qi_work install
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"

# has LOG N Y TEXT: row Y of snapshot N holds TEXT
has() { row "$1" "$2" "$3" | grep -qF -- "$4"; }

fresh() {
  rm -rf "$work/dist" "$work/c" "$work/a"
  mkdir -p "$work/c" "$work/a"
  cp -r "$src" "$work/dist"
}
run() {  # run KEYS [DRIVE OPTIONS...]: exit code in $rc
  local keys=$1; shift
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c${1:-}" --drive "A=$work/a" --country 44 \
    --keys "$keys" --screen-log "$work/log" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# A first installation: Y, Enter on the default, a key at the completion box,
# one for the probe.
fresh
run 'y\r  '
[ "$rc" = 0 ] && ok || bad "install: exit $rc ($(cat "$work/err"))"
[ "$(waits "$work/log")" = 4 ] && ok || bad "install: $(waits "$work/log") key waits, wanted 4"
has "$work/log" 1 4 'Quorvane II not found on harddisk. Install (Y/N) ? ' && ok || bad "install: no prompt"
has "$work/log" 2 4 'Install (Y/N) ? Y' && ok || bad "install: the key is not echoed"
has "$work/log" 2 8 '║ Install to C:\QUORVANE\' && ok || bad "install: no entry box"
has "$work/log" 3 12 '║ Installation complete' && ok || bad "install: no completion box"
has "$work/log" 3 14 '║ Press any key to continue' && ok || bad "install: completion box without its prompt"
[ "$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ] && ok ||
  bad "install: QUORVANE.SET holds '$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)'"
[ "$(stat -c %s "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 12 ] && ok || bad "install: QUORVANE.SET is not 12 bytes"
# Every file FILES.LST names, byte for byte, in its own directory level.
# The sample's language files have mixed-case names; the copies have the
# upper-case names of the list's search.
for f in Q2.EXE Q2.CFG SONG1.MSD SONG2.MSD SONG3.MSD LNG/ENGLISH.LNG \
         DATA/MAPS.DAT DATA/SPEECH.DAT OMD/SONG1.OMD OMD/SONG3.OMD MSD/SONG2.MSD; do
  cmp -s "$work/dist/$f" "$work/c/QUORVANE/$f" && ok || bad "install: $f differs"
done
for f in french.LNG dutch.LNG deutsch.LNG; do
  cmp -s "$work/dist/LNG/$f" "$work/c/QUORVANE/LNG/${f^^}" && ok || bad "install: LNG/${f^^} differs"
done
[ -f "$work/c/QUORVANE/DATA/EMPTY.DAT" ] && [ ! -s "$work/c/QUORVANE/DATA/EMPTY.DAT" ] && ok || bad "install: empty file"
[ "$(find "$work/c/QUORVANE" -type f | wc -l)" = 18 ] && ok || bad "install: $(find "$work/c/QUORVANE" -type f | wc -l) files, wanted 18"
diff -r "$src" "$work/dist" >/dev/null && ok || bad "install: the distribution changed"

# A second run finds the game: no question, the README (two pages, a key
# each), then the screen cleared at the probe's wait, the record unchanged,
# exit 0.
run '   '
[ "$rc" = 0 ] && ok || bad "second run: exit $rc ($(cat "$work/err"))"
[ "$(waits "$work/log")" = 3 ] && ok || bad "second run: $(waits "$work/log") key waits, wanted 3"
! grep -qF 'Install (Y/N)' "$work/log" && ok || bad "second run: the question was asked"
has "$work/log" 1 4 '║Quorvane II - sample distribution' && ok || bad "second run: no README: '$(row "$work/log" 1 4)'"
[ "$(row "$work/log" 3 4)" = "$(printf '%80s' '')" ] && ok || bad "second run: screen not cleared"
[ "$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET")" = 'C:\QUORVANE\' ] && ok || bad "second run: record changed"

# A drive C: too small for the game: the copy goes on to the last entry and
# ends without the completion box; the progress box stays with its bars.
fresh
run 'y\r ' ',size=60K'
[ "$rc" = 0 ] && ok || bad "full drive: exit $rc ($(cat "$work/err"))"
[ "$(waits "$work/log")" = 3 ] && ok || bad "full drive: $(waits "$work/log") key waits, wanted 3"
has "$work/log" 3 12 '║ Installing Quorvane II to harddisk' && ok || bad "full drive: no progress box"
has "$work/log" 3 14 '║ File    MSD\SONG3.MSD' && ok || bad "full drive: not the last entry shown: '$(row "$work/log" 3 14)'"
has "$work/log" 3 17 '║ Total' && ok || bad "full drive: no total label"
# 60 KiB less the settings directory's files, of the 160 KiB listed: 20 cells.
row "$work/log" 3 18 | grep -q '║ ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ ' && ok || bad "full drive: total bar '$(row "$work/log" 3 18)'"
[ ! -e "$work/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "full drive: QUORVANE.SET written"

qi_summary
