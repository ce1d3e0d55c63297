#!/usr/bin/env bash
# What qinstall writes into a disk image, used by a real DOS (DOSBox, through
# the dos-run tool, which mounts the image itself): after option 2 on a
# hard-disk image, RESTORE.BAT run by DOS puts C:\CONFIG.SYS and
# C:\AUTOEXEC.BAT back byte for byte and deletes the backups, and DOS reads
# the installed game's files as they are; after option 1 with a floppy
# image as A:, DOS lists the boot disk's files and reads its CONFIG.SYS and
# AUTOEXEC.BAT byte for byte. The volumes pass fsck.fat -n
# before DOS ran; after it only lost clusters (DOSBox's own FAT driver
# leaves some) are let through.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
qi_need_dosrun
. "$(dirname "$0")/lib/images.sh"
img_need
. "$(dirname "$0")/lib/work.sh"
qi_work image-dosbox
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

# fresh: the user's C: as a FAT16 hard-disk image ($hd, its volume $vol),
# an empty floppy image $fd, the distribution and a FORMAT on U:.
fresh() {
  rm -rf "$work/c" "$work/a" "$work/u" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/a" "$work/u"
  printf '%s' "$old_config" >"$work/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$work/c/DOS/HIMEM.SYS"
  cp -r "$src" "$work/dist"
  printf '#!/bin/sh\nexec mformat -f 1440 -v QBOOT -i "$QINSTALL_DRIVE_A" ::\n' >"$work/u/FORMAT.EXE"
  chmod 755 "$work/u/FORMAT.EXE"
  hd=$work/hd.img fd=$work/fd.img
  img_hd "$hd" "$work/c" && vol=$hd@@$img_off off=$img_off len=$img_len &&
    img_floppy "$fd" "$work/a" || { echo "FAIL: no images made"; exit 1; }
}
qinstall() {  # qinstall KEYS: exit code in $rc
  (cd "$work/dist" && "$bin" --drive "C=$hd" --drive "A=$fd" --drive "U=$work/u" --env 'PATH=U:\' \
    --country 44 --keys "$1" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
dos() {  # dos LINE [dos-run options]: LINE run by DOS, its output in $out
  local line=$1
  shift
  "$dosrun" --c "$hd" "$@" --timeout 60 -- "$line" >"$work/dos.out" 2>"$work/dos.err"
  local drc=$?
  out=$(tr -d '\r' <"$work/dos.out")
  [ "$drc" = 0 ] || { echo "  dos-run exit $drc: $(cat "$work/dos.err")"; return 1; }
}
holds() { mtype -i "$1" "$2" 2>/dev/null | cmp -s - <(printf '%s' "$3"); }
gone() { ! mdir -i "$vol" "$1" >/dev/null 2>&1; }

# --- option 2, then RESTORE.BAT ------------------------------------------------------
fresh
qinstall 'ab2y\rxxxx'
check "option 2: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "option 2: RESTORE.BAT written" mtype -i "$vol" '::/QUORVANE.CFG/RESTORE.BAT' >/dev/null 2>&1
check "option 2: CONFIG.SYS changed" not holds "$vol" ::/CONFIG.SYS "$old_config"
check "option 2: the backup of CONFIG.SYS" holds "$vol" ::/QUORVANE.CFG/CONFIG.SYS "$old_config"
check "option 2: the backup of AUTOEXEC.BAT" holds "$vol" ::/QUORVANE.CFG/AUTOEXEC.BAT "$old_autoexec"
img_fsck "$hd" "$off" "$len" && ok || bad "option 2: C: is not clean before DOS ran"
if dos 'C:\QUORVANE.CFG\RESTORE.BAT'; then ok; else bad "RESTORE.BAT did not run"; fi
check "RESTORE.BAT: CONFIG.SYS is the user's ($(mtype -i "$vol" ::/CONFIG.SYS 2>&1 | head -c 80 | cat -A))" \
  holds "$vol" ::/CONFIG.SYS "$old_config"
check "RESTORE.BAT: AUTOEXEC.BAT is the user's" holds "$vol" ::/AUTOEXEC.BAT "$old_autoexec"
check "RESTORE.BAT: the backup of CONFIG.SYS is gone" gone ::/QUORVANE.CFG/CONFIG.SYS
check "RESTORE.BAT: the backup of AUTOEXEC.BAT is gone" gone ::/QUORVANE.CFG/AUTOEXEC.BAT
img_fsck "$hd" "$off" "$len" lost && ok || bad "RESTORE.BAT: C: has more than lost clusters after DOS"
# DOS reads the game's files as qinstall wrote them: a copy made by DOS of
# the largest, read back by mtools.
if dos 'copy C:\QUORVANE\DATA\SPEECH.DAT C:\SPEECH.CPY'; then ok; else bad "DOS's copy did not run"; fi
check "DOS's copy of SPEECH.DAT differs ($out)" \
  cmp -s <(mtype -i "$vol" ::/SPEECH.CPY 2>&1) "$src/DATA/SPEECH.DAT"
img_fsck "$hd" "$off" "$len" lost && ok || bad "DOS's copy: C: has more than lost clusters after DOS"
mdel -i "$vol" ::/SPEECH.CPY
# qinstall reads the image DOS wrote: nothing is left to restore.
"$bin" --restore --drive "C=$hd" </dev/null >"$work/out" 2>"$work/err"
rc=$?
check "--restore after RESTORE.BAT: exit $rc, not 1 ($(cat "$work/err"))" [ "$rc" = 1 ]

# --- option 1 on a floppy image ---------------------------------------------------------
fresh
qinstall 'ab1\rxxxxxxxx'
check "option 1: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
img_fsck "$fd" 0 1474560 && ok || bad "option 1: A: is not clean before DOS ran"
mapfile -t names < <(mdir -b -i "$fd" :: 2>/dev/null | sed 's|^::/||')
check "option 1: the boot disk has files (${names[*]})" [ "${#names[@]}" -gt 0 ]
if dos 'dir A:' --a "$fd"; then
  ok
  for f in "${names[@]}"; do
    base=${f%%.*} ext=${f#"$base"} ext=${ext#.}
    check "dir A: does not list $f ($out)" grep -qiE "^$base +$ext( |$)" <<<"$out"
  done
else
  bad "dir A: did not run"
fi
# DOS reads the boot disk's startup files as qinstall wrote them: copied
# by DOS onto C:, they come out of the hard disk byte for byte.
for f in CONFIG.SYS AUTOEXEC.BAT; do
  mtype -i "$fd" "::/$f" >"$work/floppy.$f" 2>/dev/null
  check "option 1: A:\\$f is empty or missing" [ -s "$work/floppy.$f" ]
done
if dos 'COPY A:\CONFIG.SYS C:\BOOTCFG.SYS' --a "$fd" && dos 'COPY A:\AUTOEXEC.BAT C:\BOOTAUT.BAT' --a "$fd"; then
  mtype -i "$vol" ::/BOOTCFG.SYS 2>/dev/null | cmp -s - "$work/floppy.CONFIG.SYS" && ok ||
    bad "DOS does not read A:\\CONFIG.SYS as qinstall wrote it"
  mtype -i "$vol" ::/BOOTAUT.BAT 2>/dev/null | cmp -s - "$work/floppy.AUTOEXEC.BAT" && ok ||
    bad "DOS does not read A:\\AUTOEXEC.BAT as qinstall wrote it"
else
  bad "COPY from A: did not run"
fi
img_fsck "$fd" 0 1474560 lost && ok || bad "option 1: A: has more than lost clusters after DOS"

qi_summary
