#!/usr/bin/env bash
# --conf FILE: the drives of a DOSBox configuration's [autoexec] section. A
# run of menu option 1 on a folder C: (by ~), a floppy image A: (made with
# mformat), a FORMAT on a folder U: (relative to the current directory) and
# the file's D: overridden by --drive; its screen log, trees and the notes on
# stderr. qinstall --restore and musqual on the file's drives. The file's
# errors: one line on stderr, exit 2, nothing touched.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
musqual=${QI_BIN:?}/musqual
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/need.sh"
qi_need mformat mtools
qi_need mtype mtools
export MTOOLS_SKIP_CHECK=1
. "$(dirname "$0")/lib/work.sh"
qi_work conf
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"

home=$work/home c=$work/home/dos/c
mkdir -p "$c/DOS" "$work/tools"
printf 'xms' >"$c/DOS/HIMEM.SYS"
cp -r "$src" "$work/dist"
mformat -i "$work/floppy 1.ima" -f 1440 -C ::
printf '#!/bin/sh\nexit 0\n' >"$work/tools/FORMAT.COM"
chmod +x "$work/tools/FORMAT.COM"

conf=$work/dosbox.conf
cat >"$conf" <<EOF
[sdl]
fullscreen=false
# mount x /not/a/command
[autoexec]
@echo off
mount c ~/dos/c -freesize 200
imgmount A "$work/floppy 1.ima" -t floppy
mount d /media/no-such-cdrom -t cdrom
mount u ../tools
c:
EOF

run() {  # run CMD ARGS...: in $work/dist with HOME=$home; $rc, $work/out, $work/err
  (cd "$work/dist" && HOME=$home "$@" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
stderr_is() {  # stderr_is NAME LINE...
  local name=$1; shift
  if cmp -s "$work/err" <(printf '%s\n' "$@"); then ok; else
    bad "$name: stderr"; printf '  want: %s\n' "$@"; sed 's/^/  got:  /' "$work/err"; fi
}

# --- a run of option 1 on the file's drives --------------------------------
run "$bin" --conf "$conf" --drive "D=$work/dist" --env 'PATH=U:\' --country 44 \
  --keys 'ab1\rxxxx' --screen-log "$work/log"
check "option 1: exit $rc" [ "$rc" = 0 ]
stderr_is "option 1" \
  "qinstall: --conf $conf: line 5 passed over: @echo off" \
  "qinstall: --conf $conf: line 6 passed over: -freesize 200" \
  "qinstall: --conf $conf: line 8 passed over (--drive D: given): mount d /media/no-such-cdrom -t cdrom" \
  "qinstall: --conf $conf: line 10 passed over: c:"
check "option 1: installation complete" grep -q '║ Installation complete' <(row "$work/log" 5 12)
check "option 1: the game on the folder C:" cmp -s "$work/dist/Q2.EXE" "$c/QUORVANE/Q2.EXE"
check "option 1: C:\\QUORVANE.CFG" [ -f "$c/QUORVANE.CFG/QUORVANE.SET" ]
check "option 1: the floppy image A:" \
  [ "$(mdir -b -i "$work/floppy 1.ima" :: | sort | tr '\n' ' ')" = '::/AUTOEXEC.BAT ::/CONFIG.SYS ::/HIMEM.SYS ' ]
check "option 1: HIMEM.SYS from C:" [ "$(mtype -i "$work/floppy 1.ima" ::/HIMEM.SYS)" = xms ]
check "option 1: nothing else made" \
  [ "$(cd "$work" && echo *)" = "dist dosbox.conf err floppy 1.ima home log out tools" ]

# --- --restore on the file's C: ------------------------------------------
printf 'old config' >"$c/QUORVANE.CFG/CONFIG.SYS"
printf 'old autoexec' >"$c/QUORVANE.CFG/AUTOEXEC.BAT"
run "$bin" --restore --conf "$conf" --drive "D=$work/dist"
check "restore: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "restore: CONFIG.SYS back" [ "$(cat "$c/CONFIG.SYS")" = 'old config' ]
check "restore: the file's notes" grep -q "^qinstall: --conf $conf: line 10 passed over: c:$" "$work/err"

# --- musqual on the file's drives ------------------------------------------
run "$musqual" --conf "$conf" --drive "D=$work/tools" --cd 'C:\QUORVANE' ON
check "musqual: exit $rc" [ "$rc" = 0 ]
check "musqual: the OMD set" cmp -s "$c/QUORVANE/OMD/SONG1.OMD" "$c/QUORVANE/SONG1.MSD"
check "musqual: its notes" grep -q "^musqual: --conf $conf: line 6 passed over: -freesize 200$" "$work/err"
run "$musqual" --drive "C=$work/dist" --conf "$conf" --drive "D=$work/tools" ON
check "musqual: --drive C: overrides the file's" cmp -s "$work/dist/OMD/SONG1.OMD" "$work/dist/SONG1.MSD"

# --- the file's errors: one line, exit 2, nothing touched --------------------
tree() { (cd "$work" && find home dist tools "floppy 1.ima" -printf '%p %s %T@\n' | sort); }
before=$(tree)
refused() {  # refused NAME MESSAGE CONF-TEXT: qinstall and musqual both refuse it
  local name=$1 message=$2
  printf '%s' "$3" >"$work/bad.conf"
  for prog in qinstall musqual; do
    if [ $prog = qinstall ]; then
      run "$bin" --conf "$work/bad.conf" --keys 'ab4' --screen-log "$work/bad.log"
    else
      run "$musqual" --conf "$work/bad.conf" ON
    fi
    check "$name ($prog): exit $rc" [ "$rc" = 2 ]
    stderr_is "$name ($prog)" "$prog: --conf $work/bad.conf: $message"
  done
  rm -f "$work/bad.conf"
  check "$name: nothing touched" [ "$(tree)" = "$before" ] && check "$name: no screen log" not [ -e "$work/bad.log" ]
}
refused "no [autoexec]" "no [autoexec] section" $'[sdl]\nmount c /tmp\n'
refused "missing folder" "line 3: no such folder: $work/nothere" $'[autoexec]\n\nmount c '"$work"$'/nothere\n'
refused "missing image" "line 2: no such image file: $home/no.img" $'[autoexec]\nimgmount c ~/no.img -t hdd\n'
refused "image for mount" "line 2: $work/floppy 1.ima is a file, not a folder (imgmount mounts an image)" \
  $'[autoexec]\nmount a "'"$work"$'/floppy 1.ima"\n'
refused "no letter" "line 2: no drive letter: $c" $'[autoexec]\nmount '"$c"$'\n'
refused "no path" "line 2: no folder" $'[autoexec]\nmount c -t dir\n'
refused "no drive at all" "its [autoexec] section mounts no drive" $'[autoexec]\nc:\n'
for prog in "$bin" "$musqual"; do
  arg=; [ "$prog" = "$musqual" ] && arg=ON
  run "$prog" --conf "$work/none.conf" $arg
  check "missing file: exit $rc" [ "$rc" = 2 ]
  stderr_is "missing file" "${prog##*/}: --conf: cannot read $work/none.conf: No such file or directory"
  run "$prog" --conf "$work" $arg
  stderr_is "a folder" "${prog##*/}: --conf: $work is a directory"
done
if [ "$(id -u)" != 0 ]; then
  printf '[autoexec]\nmount c /tmp\n' >"$work/secret.conf"
  chmod 000 "$work/secret.conf"
  run "$bin" --conf "$work/secret.conf"
  stderr_is "unreadable file" "qinstall: --conf: cannot read $work/secret.conf: Permission denied"
  rm -f "$work/secret.conf"
fi
run "$bin" --conf "$conf" --conf "$conf"
check "--conf twice: exit $rc, the usage" [ "$rc" = 2 ] && grep -q '^Usage: qinstall' "$work/err"
check "errors: nothing touched" [ "$(tree)" = "$before" ]

qi_summary
