#!/usr/bin/env bash
# qinstall --restore after options 2 and 3: the user's startup files back byte
# for byte and the backups gone, also under lower-case host names; one backup
# missing, none, a drive that cannot be written, the default drives, and the
# options that do not go with it.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work restore
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'

fresh() {  # fresh [lower]: drive C: as the user has it, the distribution beside it
  local config=CONFIG.SYS autoexec=AUTOEXEC.BAT
  [ "${1:-}" = lower ] && config=config.sys autoexec=autoexec.bat
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/a"
  printf '%s' "$old_config" >"$work/c/$config"
  printf '%s' "$old_autoexec" >"$work/c/$autoexec"
  printf 'xms' >"$work/c/DOS/HIMEM.SYS"
  cp -r "$src" "$work/dist"
}
declare -A keys=([2]='ab2y\rxxxx' [3]='ab3\rxxx')
option() {  # option KEY: that menu option, the installation and the README
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 \
    --keys "${keys[$1]}" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
restore() {  # restore [ARGS...]: qinstall --restore on the test's drives
  "$bin" --restore --drive "C=$work/c" --drive "A=$work/a" "$@" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
}
same() { cmp -s "$1" <(printf '%s' "$2"); }
changed() { not cmp -s "$1" <(printf '%s' "$2"); }
no_backups() { [ ! -e "$work/c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$work/c/QUORVANE.CFG/AUTOEXEC.BAT" ]; }
keep_c() { rm -rf "$work/c.before" && cp -a "$work/c" "$work/c.before"; }  # for diff -r
names() { (cd "$1" && ls -A | tr '\n' ' '); }
said() { grep -qxF "$2" "$1" || { echo "  $1: $(cat "$1")"; return 1; }; }

both='restored C:\CONFIG.SYS and C:\AUTOEXEC.BAT from C:\QUORVANE.CFG\, and removed the backups'
for key in 2 3; do
  fresh
  option "$key"
  check "option $key: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "option $key: CONFIG.SYS changed" changed "$work/c/CONFIG.SYS" "$old_config"
  check "option $key: AUTOEXEC.BAT changed" changed "$work/c/AUTOEXEC.BAT" "$old_autoexec"
  restore
  check "option $key, --restore: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "option $key, --restore: CONFIG.SYS back" same "$work/c/CONFIG.SYS" "$old_config"
  check "option $key, --restore: AUTOEXEC.BAT back" same "$work/c/AUTOEXEC.BAT" "$old_autoexec"
  check "option $key, --restore: no backups" no_backups
  check "option $key, --restore: RESTORE.BAT and HIMEM.SYS stay" \
    [ -f "$work/c/QUORVANE.CFG/RESTORE.BAT" ] && [ -f "$work/c/QUORVANE.CFG/HIMEM.SYS" ]
  check "option $key, --restore: what it did" said "$work/out" "$both"
  check "option $key, --restore: nothing on stderr" [ ! -s "$work/err" ]
  check "option $key, --restore: no scratch file" [ -z "$(find "$work/c" -name 'QI*.TMP')" ]
  # Option 2 runs again, as it refuses to while backups are there.
  if [ "$key" = 2 ]; then
    option 2
    check "option 2 again after --restore: exit $rc" [ "$rc" = 0 ]
    check "option 2 again after --restore: backups made" same "$work/c/QUORVANE.CFG/CONFIG.SYS" "$old_config"
  fi
done

# Lower-case startup files: the same files are replaced, no upper-case copy
# appears beside them.
fresh lower
option 2
check "lower case, option 2: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
restore
check "lower case, --restore: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "lower case, --restore: config.sys back" same "$work/c/config.sys" "$old_config"
check "lower case, --restore: autoexec.bat back" same "$work/c/autoexec.bat" "$old_autoexec"
check "lower case, --restore: no second file ($(names "$work/c"))" \
  [ "$(names "$work/c")" = "DOS QUORVANE QUORVANE.CFG autoexec.bat config.sys " ]
check "lower case, --restore: no backups" no_backups

# One backup missing: the other is restored, and the run says so.
fresh
option 2
rm "$work/c/QUORVANE.CFG/AUTOEXEC.BAT"
cp "$work/c/AUTOEXEC.BAT" "$work/autoexec.new"
restore
check "one backup: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "one backup: CONFIG.SYS back" same "$work/c/CONFIG.SYS" "$old_config"
check "one backup: AUTOEXEC.BAT left as it is" cmp -s "$work/c/AUTOEXEC.BAT" "$work/autoexec.new"
check "one backup: said" said "$work/out" 'no backup of C:\AUTOEXEC.BAT in C:\QUORVANE.CFG\: left as it is'
check "one backup: backup removed" no_backups

# None: nothing to restore, exit 1, nothing touched.
keep_c
restore
check "no backups: exit $rc" [ "$rc" = 1 ]
check "no backups: said" said "$work/err" \
  'qinstall: nothing to restore: there is no C:\QUORVANE.CFG\CONFIG.SYS or C:\QUORVANE.CFG\AUTOEXEC.BAT'
check "no backups: nothing on stdout" [ ! -s "$work/out" ]
check "no backups: C: unchanged" diff -r "$work/c.before" "$work/c"

# A drive that cannot be written: the copy fails, the backups stay.
fresh
option 2
keep_c
for how in readonly size=1; do
  "$bin" --restore --drive "C=$work/c,$how" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  check "$how drive: exit $rc $(cat "$work/err")" [ "$rc" = 5 ]
  check "$how drive: said" grep -q '^qinstall: cannot copy C:\\QUORVANE.CFG\\CONFIG.SYS over C:\\CONFIG.SYS: .*; the backups stay in C:\\QUORVANE.CFG\\$' "$work/err"
  check "$how drive: C: unchanged" diff -r "$work/c.before" "$work/c"
done

# The default drives, as a run without --drive has them; none are made.
fresh
option 2
mkdir -p "$work/home"
mv "$work/c" "$work/home/c"
QINSTALL_HOME=$work/home "$bin" --restore </dev/null >"$work/out" 2>"$work/err"
rc=$?
check "default drives: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "default drives: CONFIG.SYS back" same "$work/home/c/CONFIG.SYS" "$old_config"
check "default drives: no A: made" [ ! -e "$work/home/a" ]
QINSTALL_HOME=$work/nohome "$bin" --restore </dev/null >"$work/out" 2>"$work/err"
rc=$?
check "no default C:: exit $rc" [ "$rc" = 1 ]
check "no default C:: nothing made" [ ! -e "$work/nohome" ]

# The options of a run's screen and keys: a usage error, nothing touched.
fresh
option 2
keep_c
for extra in "--keys x" "--screen-log $work/log" "--country 44"; do
  # shellcheck disable=SC2086
  restore $extra
  check "--restore $extra: exit $rc" [ "$rc" = 2 ]
  check "--restore $extra: said" grep -q '^qinstall: --restore takes no' "$work/err"
  check "--restore $extra: C: unchanged" diff -r "$work/c.before" "$work/c"
done
check "no screen log made" [ ! -e "$work/log" ]

qi_summary
