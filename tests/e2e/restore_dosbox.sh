#!/usr/bin/env bash
# qinstall --restore leaves drive C: as RESTORE.BAT, run by a real DOS
# command interpreter (DOSBox, through the dos-run tool), leaves it: after
# options 2 and 3, with the startup files in lower case on the host, and
# with one backup missing.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/need.sh"
qi_need_dosrun

. "$(dirname "$0")/lib/work.sh"
qi_work restore-dosbox
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

# Each case: the menu option, the case of the startup files' host names, and
# a backup removed before the restore ("-" for none).
cases=('2 upper -' '3 upper -' '2 lower -' '2 upper AUTOEXEC.BAT' '2 upper CONFIG.SYS')
declare -A keys=([2]='ab2y\rxxxx' [3]='ab3\rxxx')
for c in "${cases[@]}"; do
  read -r key names gone <<<"$c"
  config=CONFIG.SYS autoexec=AUTOEXEC.BAT
  [ "$names" = lower ] && config=config.sys autoexec=autoexec.bat
  rm -rf "$work/c" "$work/a" "$work/dist" "$work/dos" "$work/host"
  mkdir -p "$work/c/DOS" "$work/a"
  printf '%s' "$old_config" >"$work/c/$config"
  printf '%s' "$old_autoexec" >"$work/c/$autoexec"
  cp -r "$src" "$work/dist"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 \
    --keys "${keys[$key]}" </dev/null >/dev/null 2>"$work/err")
  rc=$?
  check "$c: option $key: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  [ "$gone" = - ] || rm "$work/c/QUORVANE.CFG/$gone"
  cp -a "$work/c" "$work/dos"
  cp -a "$work/c" "$work/host"

  if "$dosrun" --c "$work/dos" --timeout 60 -- 'C:\QUORVANE.CFG\RESTORE.BAT' >"$work/dos.out" 2>"$work/dos.err"; then
    ok
  else
    bad "$c: RESTORE.BAT did not run: $(cat "$work/dos.err")"
  fi
  "$bin" --restore --drive "C=$work/host" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  check "$c: --restore: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "$c: the same files as RESTORE.BAT leaves" diff -r "$work/dos" "$work/host"
done

qi_summary
