#!/usr/bin/env bash
# scripts/try.sh as a new user meets it, in dash and in bash, started from
# folders other than the checkout: the build's own output shows, every run
# gets a fresh demonstration machine (--keep keeps it), every menu option
# works on it and does what it says, the summary names what was made or
# changed on C: and A:, and extra arguments reach qinstall; --images makes
# the machine as disk images.
set -u
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib/need.sh"
qi_need dash dash
. "$(dirname "$0")/lib/work.sh"
qi_work try
. "$(dirname "$0")/lib/check.sh"
bin=${QI_BIN:?}
script=${QI_SRC:?}/scripts/try.sh
try=$bin/try
mkdir -p "$work/elsewhere"

# tryrun SHELL ARGS...: try.sh from a folder outside the checkout, on the
# test's build tree; its output in $out, its exit code in $rc.
tryrun() {
  local sh=$1; shift
  out=$(cd "$work/elsewhere" && QI_BUILD_DIR=$bin "$sh" "$script" "$@" </dev/null 2>&1)
  rc=$?
}
has() { grep -qF -- "$2" <<<"$out" && ok || bad "$1: no '$2' in the output:"$'\n'"$out"; }
hasnt() { grep -qF -- "$2" <<<"$out" && bad "$1: '$2' in the output:"$'\n'"$out" || ok; }
dostext() { tr -d '\r' <"$1"; }

# keys | what the summary says, ;-separated | a check of the drives afterwards
cases=(
  'ab9xx|made     C:\QUORVANE.CFG\RESTORE.BAT|untouched'
  'ab1\rxxxx|FORMAT A: /S: a stand-in;made     A:\HIMEM.SYS;made     A:\CONFIG.SYS;made     A:\AUTOEXEC.BAT;made     C:\QUORVANE\ and 18 files in it (the game)|bootdisk'
  'ab2y\rxxxx|changed  C:\CONFIG.SYS;changed  C:\AUTOEXEC.BAT;made     C:\QUORVANE.CFG\CONFIG.SYS;made     C:\QUORVANE.CFG\HIMEM.SYS;RESTORE.BAT puts C:\CONFIG.SYS and C:\AUTOEXEC.BAT back|patched'
  'ab3\rxxxx|changed  C:\CONFIG.SYS;changed  C:\AUTOEXEC.BAT;made     C:\QUORVANE.CFG\AUTOEXEC.BAT;RESTORE.BAT puts|minimal'
  'ab4xy\rxxxx|made     C:\QUORVANE.CFG\QUORVANE.SET;made     C:\QUORVANE\ and 18 files in it (the game)|untouched'
)
for sh in dash bash; do
  for c in "${cases[@]}"; do
    IFS='|' read -r keys says after <<<"$c"
    what="$sh, keys $keys"
    tryrun "$sh" --country 44 --keys "$keys"
    [ "$rc" = 0 ] && ok || bad "$what: exit $rc:"$'\n'"$out"
    # The build tool's own report (the tree is built: no work to do).
    grep -qE 'no work to do|Built target|\[[0-9]+/[0-9]+\]' <<<"$out" && ok ||
      bad "$what: the build's output is not shown:"$'\n'"$out"
    has "$what" "  C: $try/c"
    has "$what" "  A: $try/a"
    IFS=';' read -r -a lines <<<"$says"
    for l in "${lines[@]}"; do has "$what" "$l"; done
    case $after in
      untouched)
        dostext "$try/c/CONFIG.SYS" | grep -qx 'DEVICE=C:\\DOS\\EMM386.EXE NOEMS' && ok ||
          bad "$what: C:\\CONFIG.SYS changed"
        hasnt "$what" "CONFIG.SYS" ;;
      bootdisk)
        cmp -s "$try/a/HIMEM.SYS" "$try/c/DOS/HIMEM.SYS" && ok ||
          bad "$what: A:\\HIMEM.SYS is not C:\\DOS\\HIMEM.SYS"
        hasnt "$what" "C:\\CONFIG.SYS" ;;
      patched)
        dostext "$try/c/CONFIG.SYS" | grep -qx 'REM DEVICE=C:\\DOS\\EMM386.EXE NOEMS' && ok ||
          bad "$what: EMM386 not made a REM line"
        dostext "$try/c/CONFIG.SYS" | grep -qx 'REM DEVICEHIGH=C:\\DOS\\DOS-UP.SYS' && ok ||
          bad "$what: DOS-UP.SYS not made a REM line"
        dostext "$try/c/AUTOEXEC.BAT" | grep -qx 'PATH C:\\DOS' && ok ||
          bad "$what: the old AUTOEXEC.BAT lines are gone" ;;
      minimal)
        dostext "$try/c/QUORVANE.CFG/CONFIG.SYS" | grep -qx 'DEVICEHIGH=C:\\DOS\\DOS-UP.SYS' && ok ||
          bad "$what: the backup of CONFIG.SYS is not the old file" ;;
    esac
    # After options 2 and 3, the host command the summary gives puts the old
    # startup files back.
    case $after in patched | minimal)
      undo=$(grep -e '--restore' <<<"$out")
      "$sh" -c "$undo" >/dev/null 2>&1 && ok || bad "$what: the undo failed: $undo"
      dostext "$try/c/CONFIG.SYS" | grep -qx 'DEVICE=C:\\DOS\\EMM386.EXE NOEMS' && ok ||
        bad "$what: the undo did not put C:\\CONFIG.SYS back"
      [ ! -e "$try/c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$try/c/QUORVANE.CFG/AUTOEXEC.BAT" ] &&
        ok || bad "$what: the undo left the backups" ;;
    esac
  done

  # A fresh machine on every run; --keep runs on the last one.
  echo leftover >"$try/c/LEFTOVER.TXT"
  tryrun "$sh" --keep --country 44 --keys 'ab9xx'
  [ -f "$try/c/LEFTOVER.TXT" ] && ok || bad "$sh: --keep did not keep the drives"
  [ -f "$try/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "$sh: --keep lost the last installation"
  hasnt "$sh --keep" "LEFTOVER"
  hasnt "$sh --keep" "RESTORE.BAT" # there before the run, not changed by it
  tryrun "$sh" --country 44 --keys 'ab9xx'
  [ ! -e "$try/c/LEFTOVER.TXT" ] && [ ! -e "$try/c/QUORVANE" ] && ok ||
    bad "$sh: the next run did not start on a fresh machine"

  # The arguments reach qinstall: a wrong one is its usage error.
  tryrun "$sh" --no-such-option
  [ "$rc" = 2 ] && ok || bad "$sh: a bad qinstall option: exit $rc"
  has "$sh, a bad option" "--no-such-option"
  # Names in the arguments are relative to where try.sh was started, not to
  # sample/, where qinstall runs: the screen log lands there, the key file
  # and the extra drive's folder are found there.
  rm -rf "$work/elsewhere"/*
  mkdir -p "$work/elsewhere/extra"
  printf 'ab9xx' >"$work/elsewhere/keys.txt"
  tryrun "$sh" --country 44 --keys-file keys.txt --screen-log here.log --drive B=extra
  [ "$rc" = 0 ] && ok || bad "$sh: relative names: exit $rc:"$'\n'"$out"
  grep -q '^=== exit 0 ===$' "$work/elsewhere/here.log" 2>/dev/null && ok ||
    bad "$sh: the screen log is not where try.sh was started"
  [ ! -e "$QI_SRC/sample/here.log" ] && ok || bad "$sh: the screen log went into sample/"
  rm -f "$QI_SRC/sample/here.log"
  tryrun "$sh" --country=44 --keys-file=keys.txt --screen-log=there.log --drive=B=extra,readonly
  [ "$rc" = 0 ] && [ -s "$work/elsewhere/there.log" ] && ok ||
    bad "$sh: relative names in --option=value form: exit $rc:"$'\n'"$out"
  rm -f "$QI_SRC/sample/there.log"

  # And from inside the checkout, through a relative path.
  out=$(cd "$QI_SRC/tests" && QI_BUILD_DIR=$bin "$sh" ../scripts/try.sh --country 49 --keys 'ab9xx' \
    </dev/null 2>&1)
  rc=$?
  [ "$rc" = 0 ] && ok || bad "$sh: from tests/ by a relative path: exit $rc:"$'\n'"$out"
  [ "$(od -An -tu1 "$try/c/QUORVANE.CFG/QUORVANE.LNG" | tr -d ' ')" = 49 ] && ok ||
    bad "$sh: --country 49 did not reach qinstall"
done

# --images: the same machine as a partitioned hard-disk image and a floppy
# image; the report looks inside them, the stand-in FORMAT formats the
# floppy image, and the undo it gives works on the image.
if qi_want mformat mtools && qi_want mkfs.fat dosfstools && qi_want sfdisk fdisk &&
  qi_want xorriso xorriso; then
  export MTOOLS_SKIP_CHECK=1
  for sh in dash bash; do
    tryrun "$sh" --images --country 44 --keys 'ab1\rxxxx'
    [ "$rc" = 0 ] && ok || bad "$sh --images: exit $rc:"$'\n'"$out"
    has "$sh --images" "  C: $try/c.img (a hard disk"
    has "$sh --images" "  D: $try/q2cd.iso (the sample distribution as a CD image"
    has "$sh --images" "formatted the floppy image $try/a.img with mformat"
    has "$sh --images" "made     A:\CONFIG.SYS"
    has "$sh --images" "made     C:\QUORVANE\ and 18 files in it (the game)"
    [ ! -e "$try/c" ] && ok || bad "$sh --images: a C: folder beside the image"
    mtype -i "$try/a.img" ::/HIMEM.SYS 2>/dev/null | cmp -s - <(mtype -i "$try/c.img@@1048576" ::/DOS/HIMEM.SYS) &&
      ok || bad "$sh --images: A:\HIMEM.SYS is not C:\DOS\HIMEM.SYS"
    tryrun "$sh" --images --country 44 --keys 'ab2y\rxxxx'
    has "$sh --images, option 2" "changed  C:\CONFIG.SYS"
    undo=$(grep -e '--restore' <<<"$out")
    "$sh" -c "$undo" >/dev/null 2>&1 && ok || bad "$sh --images: the undo failed: $undo"
    mtype -i "$try/c.img@@1048576" ::/CONFIG.SYS | tr -d '\r' | grep -qx 'DEVICE=C:\\DOS\\EMM386.EXE NOEMS' &&
      ok || bad "$sh --images: the undo did not put C:\CONFIG.SYS back"
  done
fi
rm -rf "$try"
qi_summary
