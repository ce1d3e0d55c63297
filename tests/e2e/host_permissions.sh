#!/usr/bin/env bash
# Host permissions that only an unprivileged user meets: a drive folder that
# is not writable, a distribution directory that cannot be listed, files that
# cannot be read, a target that cannot be written. qinstall and musqual run
# as uid 65534 (setpriv, else runuser as nobody; as any other user, as that
# user) on scratch folders opened up for it. After every run:
#   - the exit code, and what the screen log shows (the blinking line, the
#     red box, the completion box);
#   - QUORVANE.SET only after a complete installation;
#   - every file that was there before is there, byte for byte.
set -u
export LC_ALL=C.UTF-8
bin=$(cd "${QI_BIN:?QI_BIN must name the build directory}" && pwd)
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)/sample
for p in qinstall musqual; do [ -x "$bin/$p" ] || { echo "FAIL: $bin/$p is missing"; exit 1; }; done

work=$(mktemp -d /tmp/qi-perms.XXXXXX)
cleanup() { chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
chmod 755 "$work"

# Who runs the programs. Root passes every permission check, so it drops to
# an ordinary user; anyone else already is one.
if [ "$(id -u)" != 0 ]; then
  owner=$(id -u):$(id -g)
  as_user() { "$@"; }
elif command -v setpriv >/dev/null 2>&1; then
  owner=65534:65534
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
elif command -v runuser >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  owner=$(id -u nobody):$(id -g nobody)
  as_user() { runuser -u nobody -- "$@"; }
else
  echo "SKIPPED: running as root, and neither setpriv nor runuser can drop privileges"
  exit 77
fi
# The programs must be reachable for that user wherever the build lies.
mkdir "$work/bin"
cp "$bin/qinstall" "$bin/musqual" "$work/bin/"
chmod 755 "$work/bin" "$work/bin/qinstall" "$work/bin/musqual"
mkdir "$work/probe"
chown "$owner" "$work/probe"
chmod 555 "$work/probe"
if as_user sh -c ": >'$work/probe/x'" 2>/dev/null; then
  echo "SKIPPED: the unprivileged user still passes permission checks here"
  exit 77
fi

# The screen log is written by the user.
mkdir "$work/logs"
chown "$owner" "$work/logs"
log=$work/logs/screen.log

. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"

# The snapshot that first shows TEXT, or nothing.
first_with() { awk -v t="$2" '/^=== /{k++; n=0; next} {n++} n<=25 && index($0, t) {print k; exit}' "$1"; }

r=$work/run
# The drives and the distribution of one case, owned by the user.
lay() {
  chmod -R u+rwX "$r" 2>/dev/null; rm -rf "$r"
  mkdir -p "$r/c/DOS" "$r/a"
  cp -r "$src" "$r/dist"
  printf 'DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n' >"$r/c/CONFIG.SYS"
  printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$r/c/AUTOEXEC.BAT"
  printf 'xms driver %.0s' {1..300} >"$r/c/DOS/HIMEM.SYS"
  (cd "$r" && eval "$1")
  chown -R "$owner" "$r"
  # Every file there now, to be found unchanged after the run.
  (cd "$r" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before"
}
# Every file of the manifest is still there with its bytes, but for those
# that match the extended regular expression $1.
unchanged() {
  local list=$work/before
  if [ -n "${1:-}" ]; then grep -Ev "  \./($1)\$" "$work/before" >"$work/keep"; list=$work/keep; fi
  (cd "$r" && sha256sum -c --quiet "$list" 2>&1)
}

# --- qinstall ------------------------------------------------------------------
# Each case: files laid (as the owner, in the case's folder) | permissions
# set after that | keys | exit code | what the screen log shows | QUORVANE.SET
# written | a further check, run in the case's folder (the marker of English
# in QUORVANE.LNG is the byte 44, a comma).
#   blink: the last wait shows the blinking line on row 25 (LightRed, blink,
#          on Blue), and nothing else was asked;
#   red:   a wait shows the red failure box of options 2 and 3;
#   done:  the completion box;  none: no completion box, no red box.
# Keys: ab leave the explanation screens, 4 or 2 or 3 choose, x leaves a box,
# y answers the question, \r takes C:\QUORVANE\, 9 leaves the menu, and the
# rest page the README (spare keys are harmless); \b erases a character of
# the offered directory.
erase='\b\b\b\b\b\b\b\b\b\b\b\b'
cases=(
  "C: not writable||chmod 555 c|x|1|blink|no|[ ! -e c/QUORVANE.CFG ]"
  "C: not writable, the settings directory there|mkdir c/QUORVANE.CFG|chmod 555 c|ab9xxxx|0|none|no|[ \"\$(cat c/QUORVANE.CFG/QUORVANE.LNG)\" = , ]"
  "C: not writable, a file of the settings directory's name|printf x >c/QUORVANE.CFG|chmod 555 c|ab9xxxx|0|none|no|[ \"\$(cat c/QUORVANE.CFG)\" = x ]"
  "DATA cannot be listed||chmod 000 dist/DATA|ab4xy\\rxxxx|4|none|no|cmp -s dist/Q2.CFG c/QUORVANE/Q2.CFG"
  "DATA listed, its entries cannot be looked at||chmod 444 dist/DATA|ab4xy\\rxxxx|4|none|no|cmp -s dist/Q2.CFG c/QUORVANE/Q2.CFG"
  "a subdirectory of DATA cannot be listed|mkdir dist/DATA/SUB; printf s >dist/DATA/SUB/S.DAT; printf 'DATA\\\\SUB\\\\\\r\\nDATA\\\\SUB\\\\*.*\\r\\n' >>dist/FILES.LST|chmod 000 dist/DATA/SUB|ab4xy\\rxxxx|4|none|no|cmp -s dist/Q2.CFG c/QUORVANE/Q2.CFG"
  "the game's program unreadable, an older copy in the target|mkdir -p c/QUORVANE; printf 'old game' >c/QUORVANE/Q2.EXE|chmod 000 dist/Q2.EXE|ab4xy\\rxxxx|4|none|no|cmp -s dist/Q2.CFG c/QUORVANE/Q2.CFG"
  "the game's program unreadable, none in the target||chmod 000 dist/Q2.EXE|ab4xy\\rxxxx|4|none|no|[ ! -e c/QUORVANE/Q2.EXE ] && cmp -s dist/Q2.CFG c/QUORVANE/Q2.CFG"
  "FILES.LST unreadable||chmod 000 dist/FILES.LST|ab4xy\\rxxxx|4|none|no|[ -z \"\$(ls -A c/QUORVANE)\" ]"
  "the target not writable|mkdir -p c/QUORVANE; printf keep >c/QUORVANE/OLD.TXT|chmod 555 c/QUORVANE|ab4xy\\rxxxx|4|none|no|[ \"\$(ls c/QUORVANE)\" = OLD.TXT ]"
  "the target's parent not writable|mkdir c/QUORVANE.CFG c/GAMES|chmod 555 c c/GAMES|ab4xy${erase}C:\\\\GAMES\\\\Q2\\rxxxx|4|none|no|[ ! -e c/GAMES/Q2 ]"
  "CONFIG.SYS unreadable, option 2||chmod 000 c/CONFIG.SYS|ab2x9xxxx|0|red|no|[ ! -e c/QUORVANE.CFG/CONFIG.SYS ]"
  "CONFIG.SYS unreadable, option 3||chmod 000 c/CONFIG.SYS|ab3x9xxxx|0|red|no|[ ! -e c/QUORVANE.CFG/CONFIG.SYS ] && [ ! -e c/QUORVANE ]"
  "AUTOEXEC.BAT unreadable, option 2||chmod 000 c/AUTOEXEC.BAT|ab2x9xxxx|0|red|no|[ ! -e c/QUORVANE.CFG/CONFIG.SYS ]"
  "C: not writable, option 2|mkdir c/QUORVANE.CFG|chmod 555 c|ab2x9xxxx|0|red|no|[ ! -e c/QUORVANE.CFG/CONFIG.SYS ]"
  "C: not writable, option 3|mkdir c/QUORVANE.CFG|chmod 555 c|ab3x9xxxx|0|red|no|[ ! -e c/QUORVANE.CFG/CONFIG.SYS ]"
  "the HIMEM.SYS walk passes over what it cannot enter, option 2|mkdir c/AAA c/BBB; printf 'not this one' >c/AAA/HIMEM.SYS; printf 'nor this one' >c/BBB/HIMEM.SYS|chmod 000 c/AAA; chmod 444 c/BBB|ab2y\\rxxxxx|0|done|yes|cmp -s c/DOS/HIMEM.SYS c/QUORVANE.CFG/HIMEM.SYS && cmp -s dist/Q2.EXE c/QUORVANE/Q2.EXE"
)
# Pre-existing files that a case may change: the language files, the
# marker and the startup files that a completed option rewrites.
may_change='c/QUORVANE\.CFG/[A-Z]+\.LNG|c/CONFIG\.SYS|c/AUTOEXEC\.BAT'

for c in "${cases[@]}"; do
  IFS='|' read -r name files perms keys want_rc screen record check <<<"$c"
  lay "$files"
  (cd "$r" && eval "$perms")
  rm -f "$log"
  (cd "$r/dist" && HOME=$r as_user "$work/bin/qinstall" --drive "C=$r/c" --drive "A=$r/a" \
     --country 44 --keys "$keys" --screen-log "$log" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
  chmod -R u+rwX "$r"
  [ "$rc" = "$want_rc" ] && ok || bad "$name: exit $rc, wanted $want_rc ($(head -c 300 "$work/err"))"

  [ -f "$log" ] || : >"$log"
  n=$(waits "$log")
  done_at=$(first_with "$log" 'Installation complete')
  red_at=$(first_with "$log" 'Unable to create backup files or new startup files.')
  case $screen in
    blink)
      [ "$n" = 1 ] && ok || bad "$name: $n key waits, wanted the one of the message"
      [ "$(row "$log" "$n" 25)" = "$(printf '%-80s' ' Cannot create directoy C:\QUORVANE.CFG\ - Press any key to exit')" ] && ok ||
        bad "$name: row 25 '$(row "$log" "$n" 25)'"
      [ "$(attrs "$log" "$n" 25)" = "$(printf '9c%.0s' {1..80})" ] && ok ||
        bad "$name: row 25 not blinking LightRed on Blue: $(attrs "$log" "$n" 25 | cut -c1-20)"
      ;;
    red)
      [ -n "$red_at" ] && ok || bad "$name: no failure box"
      [ -n "$red_at" ] && [ "$(attrs "$log" "$red_at" 14 | cut -c11-150)" = "$(printf '4e%.0s' {1..70})" ] && ok ||
        bad "$name: the failure box is not Yellow on Red"
      ;;
    done)
      [ -n "$done_at" ] && ok || bad "$name: no completion box"
      [ -z "$red_at" ] && ok || bad "$name: a failure box"
      ;;
    none)
      [ -z "$done_at" ] && ok || bad "$name: the completion box was shown"
      [ -z "$red_at" ] && ok || bad "$name: a failure box"
      ;;
  esac
  if [ "$record" = yes ]; then
    [ "$(cat "$r/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ] && ok || bad "$name: no QUORVANE.SET"
  else
    [ ! -e "$r/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "$name: QUORVANE.SET written"
  fi
  if [ "$screen" = done ]; then out=$(unchanged "$may_change"); else out=$(unchanged); fi
  [ -z "$out" ] && ok || bad "$name: files lost or changed: $out"
  (cd "$r" && eval "$check") && ok || bad "$name: $check"
  [ -z "$(find "$r" -name 'QI*.TMP')" ] && ok || bad "$name: scratch files left: $(find "$r" -name 'QI*.TMP')"
done

# --- musqual -------------------------------------------------------------------
# In a game directory G holding the two sets and an older copy of each MSD
# file. Each case: permissions | exit code | what stderr names | the files
# that may change.
mcases=(
  "the set directory cannot be listed|chmod 000 G/OMD|2|OMD\\*.OMD|"
  "the set directory listed, its entries cannot be looked at|chmod 444 G/OMD|2|OMD\\*.OMD|"
  "a set file unreadable|chmod 000 G/OMD/SONG1.OMD|2|OMD\\SONG1.OMD|G/SONG[23]\\.MSD"
  "the game directory not writable|chmod 555 G|2|OMD\\SONG1.OMD|"
)
for c in "${mcases[@]}"; do
  IFS='|' read -r name perms want_rc names may <<<"$c"
  lay "mkdir G; cp -r dist/OMD dist/MSD G/; for s in 1 2 3; do printf 'old %s' \$s >G/SONG\$s.MSD; done"
  (cd "$r" && eval "$perms")
  (cd "$r/G" && as_user "$work/bin/musqual" ON </dev/null >"$work/out" 2>"$work/err")
  rc=$?
  chmod -R u+rwX "$r"
  [ "$rc" = "$want_rc" ] && ok || bad "musqual, $name: exit $rc, wanted $want_rc"
  grep -qF "musqual: cannot " "$work/err" && grep -qF -- "$names" "$work/err" && ok ||
    bad "musqual, $name: stderr does not name $names: '$(cat "$work/err")'"
  out=$(unchanged "$may")
  [ -z "$out" ] && ok || bad "musqual, $name: files lost or changed: $out"
  [ -z "$(find "$r/G" -name 'QI*.TMP')" ] && ok || bad "musqual, $name: scratch files left"
done

qi_summary
