#!/usr/bin/env bash
# The README's guide for emulator users, run as written: every shell block
# marked `<!-- guide: run -->` (or `<!-- guide: run, keys 'KEYS' -->`, whose
# KEYS, in printf's notation, are the block's standard input: what a user
# types) is taken from README.md itself and the blocks run one after the
# other in one shell, in dash and in bash, from a fresh folder with a
# scratch HOME and qinstall on the PATH. Only the CD's folder
# /media/cdrom/Q2 stands for the bundled sample (of which the disk-image
# guide makes its CD image). Then their results are
# checked, and so is the host command the option table gives for undoing
# option 2.
set -u
. "$(dirname "$0")/lib/need.sh"
qi_need dash dash
# The disk-image guide's tools.
qi_need xorriso xorriso
qi_need mformat mtools
qi_need mkfs.fat dosfstools
qi_need sfdisk fdisk
. "$(dirname "$0")/lib/work.sh"
qi_work guide
. "$(dirname "$0")/lib/check.sh"
readme=${QI_SRC:?}/README.md
bin=${QI_BIN:?}
# A copy of the sample stands for the CD, so that nothing the guide runs can
# reach the checkout.
sample=$work/cdrom
cp -r "$QI_SRC/sample" "$sample"

# The marked blocks as one script, each block in braces with its keys as
# standard input, followed by a line with its number and exit status.
mkdir -p "$work/keys"
awk -v keys="$work/keys" '
  /^<!-- guide: run/ {
    marked = 1; n++; k = keys "/" n
    if (match($0, /keys \047[^\047]*\047/))
      printf "%s", substr($0, RSTART + 6, RLENGTH - 7) >(k ".fmt")
    next
  }
  marked && /^```/ && !inside { inside = 1; print "{"; next }
  inside && /^```/ {
    inside = 0; marked = 0
    printf "} <\"%s\"\necho \"guide block %d: exit $?\"\n", k, n
    next
  }
  inside { print }
' "$readme" >"$work/guide.sh"
for fmt in "$work"/keys/*.fmt; do
  [ -e "$fmt" ] || continue
  # shellcheck disable=SC2059
  printf "$(cat "$fmt")" >"${fmt%.fmt}"
done
blocks=$(grep -c '^echo "guide block' "$work/guide.sh")
for ((i = 1; i <= blocks; i++)); do [ -e "$work/keys/$i" ] || : >"$work/keys/$i"; done
[ "$blocks" -ge 4 ] && ok || bad "README.md: $blocks marked guide blocks, wanted at least 4"
grep -qF /media/cdrom/Q2 "$work/guide.sh" && ok || bad "the guide copies no /media/cdrom/Q2"
sed -i "s|/media/cdrom/Q2|'$sample'|g" "$work/guide.sh"

# The undo of option 2 on the host, from the option table.
undo=$(grep '^| 2 ' "$readme" | sed -n 's/.*on the host: `\([^`]*\)`.*/\1/p')
[ -n "$undo" ] && ok || bad "no host command to undo option 2 in the option table"

dostext() { tr -d '\r' <"$1"; }
for sh in dash bash; do
  home=$work/home-$sh
  mkdir -p "$home" "$work/fresh-$sh"
  c=$home/dos/c a=$home/dos/floppy
  out=$(cd "$work/fresh-$sh" &&
    env -i HOME="$home" PATH="$bin:/usr/bin:/bin" LANG=en_GB.UTF-8 "$sh" "$work/guide.sh" \
      </dev/null 2>&1)
  what="$sh"
  for ((i = 1; i <= blocks; i++)); do
    grep -qx "guide block $i: exit 0" <<<"$out" && ok ||
      bad "$what: block $i did not end with exit 0; the output's end:"$'\n'"$(tail -n 30 <<<"$out")"
  done
  # The interactive run (key 9) made the settings folder only.
  [ -f "$c/QUORVANE.CFG/RESTORE.BAT" ] && ok || bad "$what: no C:\\QUORVANE.CFG\\RESTORE.BAT"
  # The unattended installation printed its exit code 0 and installed.
  grep -qx '0' <<<"$out" && ok || bad "$what: the unattended run did not print exit code 0"
  [ "$(cat "$c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ] && ok ||
    bad "$what: QUORVANE.SET does not name C:\\QUORVANE\\"
  cmp -s "$c/QUORVANE/Q2.EXE" "$sample/Q2.EXE" && ok || bad "$what: Q2.EXE not installed"
  [ -f "$c/Q2SETUP/install.log" ] && ok || bad "$what: no install.log in C:\\Q2SETUP"
  # The awk command shows the snapshots' text.
  grep -qx '=== exit 0 ===' <<<"$out" && ok || bad "$what: the screen log's text shows no exit 0"
  grep -qF '║ Installation complete' <<<"$out" && ok ||
    bad "$what: the screen log's text shows no completion box"
  # Option 1 with the FORMAT stand-in: the boot disk's files, and no
  # HIMEM.SYS, since this C: has none.
  [ -x "$home/qi-tools/FORMAT.COM" ] && ok || bad "$what: no FORMAT stand-in"
  dostext "$a/CONFIG.SYS" 2>/dev/null | grep -qix 'device=himem.sys' && ok ||
    bad "$what: no A:\\CONFIG.SYS"
  [ -f "$a/AUTOEXEC.BAT" ] && ok || bad "$what: no A:\\AUTOEXEC.BAT"
  [ ! -e "$a/HIMEM.SYS" ] && ok || bad "$what: A:\\HIMEM.SYS although C: has none"
  grep -F 'qinstall: not run:' <<<"$out" && bad "$what: FORMAT was not run" || ok

  # The disk-image guide: option 2 from the CD image into the hard-disk
  # image, its checks, then the restore from the host.
  vm=$home/vm
  grep -qx 'qinstall: 0' <<<"$out" && ok || bad "$what: the install from the CD image did not end with 0"
  grep -qF 'boot -l c' <<<"$out" && ok || bad "$what: the boot line is not named as passed over"
  [ "$(MTOOLS_SKIP_CHECK=1 mtype -i "$vm/dos.img@@1M" ::/QUORVANE.CFG/QUORVANE.SET 2>/dev/null)" = \
    'C:\QUORVANE\' ] && ok || bad "$what: the image's QUORVANE.SET does not name C:\\QUORVANE\\"
  MTOOLS_SKIP_CHECK=1 mtype -i "$vm/dos.img@@1M" ::/QUORVANE/Q2.EXE 2>/dev/null | cmp -s - "$sample/Q2.EXE" &&
    ok || bad "$what: Q2.EXE not installed into the image"
  MTOOLS_SKIP_CHECK=1 mtype -i "$vm/dos.img@@1M" ::/CONFIG.SYS 2>/dev/null | cmp -s - "$vm/config.sys" &&
    ok || bad "$what: the restore did not put the image's CONFIG.SYS back"
  ! MTOOLS_SKIP_CHECK=1 mdir -i "$vm/dos.img@@1M" ::/QUORVANE.CFG/CONFIG.SYS >/dev/null 2>&1 && ok ||
    bad "$what: the restore left the image's backups"

  # Option 2 over startup files of the test's own, then the table's undo.
  printf 'DEVICE=C:\\DOS\\EMM386.EXE\r\nFILES=30\r\n' >"$c/CONFIG.SYS"
  printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$c/AUTOEXEC.BAT"
  cp "$c/CONFIG.SYS" "$work/config.old"
  cp "$c/AUTOEXEC.BAT" "$work/autoexec.old"
  (cd "$c/Q2SETUP" && "$bin/qinstall" --drive C="$c" --drive A="$a" --country 44 \
    --keys 'ab2y\rxxxxx' </dev/null >/dev/null 2>&1)
  rc=$?
  [ "$rc" = 0 ] && ok || bad "$what: option 2: exit $rc"
  dostext "$c/AUTOEXEC.BAT" | grep -qx 'CD \\Q2SETUP' && ok ||
    bad "$what: the start lines do not change to the setup folder C:\\Q2SETUP"
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" "$sh" -c "$undo" >/dev/null 2>&1
  rc=$?
  [ "$rc" = 0 ] && ok || bad "$what: the undo command ended with $rc: $undo"
  cmp -s "$c/CONFIG.SYS" "$work/config.old" && cmp -s "$c/AUTOEXEC.BAT" "$work/autoexec.old" && ok ||
    bad "$what: the undo did not put CONFIG.SYS and AUTOEXEC.BAT back"
  [ ! -e "$c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$c/QUORVANE.CFG/AUTOEXEC.BAT" ] && ok ||
    bad "$what: the undo left the backups"
done
qi_summary
