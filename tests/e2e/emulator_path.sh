#!/usr/bin/env bash
# The emulator user's whole path, as one run: the game's CD as an ISO image
# (made by xorriso) on D:, the machine's hard disk as a partitioned image on
# C: and its floppy as an image on A:, all three taken from a DOS
# emulator's configuration file (--conf); option 2 with the installation,
# started in a folder that lies on no drive, so that it runs from the CD.
# Then a real DOS (dos-run, which boots nothing but mounts the same three
# images) runs C:\AUTOEXEC.BAT: its start lines run the game (a stand-in
# that prints a line) from the CD and then C:\QUORVANE.CFG\RESTORE.BAT, and
# mtools finds the user's CONFIG.SYS and AUTOEXEC.BAT back byte for byte,
# the backups gone and the installed game whole. The hard disk passes
# fsck.fat -n before DOS ran; after it only lost clusters are let through.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
qi_need_dosrun
qi_need xorriso xorriso
. "$(dirname "$0")/lib/images.sh"
img_need
. "$(dirname "$0")/lib/work.sh"
qi_work emulator-path
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

# The CD: the sample distribution, its Q2.EXE a DOS program of 27 bytes
# that prints "QUORVANE STAND-IN" and ends (a .COM body: DOS runs a file
# without the EXE signature as one).
mkdir -p "$work/cd" "$work/c/DOS" "$work/a" "$work/elsewhere"
cp -r "$src"/. "$work/cd/"
printf '\xb4\x09\xba\x09\x01\xcd\x21\xcd\x20QUORVANE STAND-IN\r\n$' >"$work/cd/Q2.EXE"
xorriso -as mkisofs -quiet -V QUORVANE -o "$work/q2cd.iso" "$work/cd" 2>/dev/null ||
  { echo "FAIL: xorriso made no ISO"; exit 1; }
printf '%s' "$old_config" >"$work/c/CONFIG.SYS"
printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
printf 'xms driver' >"$work/c/DOS/HIMEM.SYS"
hd=$work/dos.img fd=$work/boot.ima
img_hd "$hd" "$work/c" && vol=$hd@@$img_off off=$img_off len=$img_len &&
  img_floppy "$fd" "$work/a" || { echo "FAIL: no images made"; exit 1; }
# The emulator's configuration names the three, as its [autoexec] mounts
# them (relative to the folder the emulator starts in: $work).
cat >"$work/dosbox.conf" <<'CONF'
[sdl]
fullscreen=false

[autoexec]
# the machine of this test
imgmount c dos.img -t hdd -fs fat
imgmount a boot.ima -t floppy
imgmount d q2cd.iso -t iso
boot -l c
CONF
sum_cd=$(sha256sum <"$work/q2cd.iso")

# Option 2, Enter on the offered directory, then the keys to the end.
(cd "$work" && "$bin" --conf dosbox.conf --country 44 --keys 'ab2y\rxxxxxxxx' --screen-log "$work/log" \
  </dev/null >"$work/out" 2>"$work/err")
rc=$?
check "option 2 from the CD image: exit $rc ($(cat "$work/err"))" [ "$rc" = 0 ]
grep -qF 'boot -l c' "$work/err" && ok || bad "the boot line is not named as passed over: $(cat "$work/err")"
check "the CD image is untouched" [ "$(sha256sum <"$work/q2cd.iso")" = "$sum_cd" ]
[ "$(mtype -i "$vol" ::/QUORVANE.CFG/QUORVANE.SET 2>/dev/null)" = 'C:\QUORVANE\' ] && ok ||
  bad "QUORVANE.SET does not name C:\\QUORVANE\\"
mtype -i "$vol" ::/AUTOEXEC.BAT 2>/dev/null | tr -d '\r' >"$work/new.autoexec"
grep -qx 'D:' "$work/new.autoexec" && grep -qx 'Q2.EXE' "$work/new.autoexec" && ok ||
  bad "the start lines do not run Q2.EXE from the CD: $(cat "$work/new.autoexec")"
for f in Q2.EXE DATA/MAPS.DAT; do
  mtype -i "$vol" "::/QUORVANE/$f" 2>/dev/null | cmp -s - "$work/cd/$f" && ok || bad "C:\\QUORVANE\\$f differs"
done
img_fsck "$hd" "$off" "$len" && ok || bad "C: is not clean after qinstall"

# DOS runs the start lines: the game, then RESTORE.BAT.
"$dosrun" --c "$hd" --a "$fd" --d "$work/q2cd.iso" --timeout 60 -- 'C:\AUTOEXEC.BAT' \
  >"$work/dos.out" 2>"$work/dos.err"
drc=$?
check "dos-run: exit $drc ($(cat "$work/dos.err"))" [ "$drc" = 0 ]
grep -qF 'QUORVANE STAND-IN' "$work/dos.out" && ok ||
  bad "the game did not run from the CD: $(tr -d '\r' <"$work/dos.out" | tail -5)"
mtype -i "$vol" ::/CONFIG.SYS 2>/dev/null | cmp -s - <(printf '%s' "$old_config") && ok ||
  bad "C:\\CONFIG.SYS is not the user's after RESTORE.BAT"
mtype -i "$vol" ::/AUTOEXEC.BAT 2>/dev/null | cmp -s - <(printf '%s' "$old_autoexec") && ok ||
  bad "C:\\AUTOEXEC.BAT is not the user's after RESTORE.BAT"
for f in CONFIG.SYS AUTOEXEC.BAT; do
  ! mdir -i "$vol" "::/QUORVANE.CFG/$f" >/dev/null 2>&1 && ok || bad "the backup $f is still there"
done
mtype -i "$vol" ::/QUORVANE/Q2.EXE 2>/dev/null | cmp -s - "$work/cd/Q2.EXE" && ok ||
  bad "the installed game changed under DOS"
img_fsck "$hd" "$off" "$len" lost && ok || bad "C: has more than lost clusters after DOS"

qi_summary
