#!/usr/bin/env bash
# Options 2 and 3 ended by a signal at every host call that writes: each
# signal whose default action ends the process, and SIGKILL, sent just
# before the Nth create, write, close, rename, fsync, ... of a traced run
# (QINSTALL_FAULT=KIND:N:SIGNAL). After each run, C:\CONFIG.SYS and
# C:\AUTOEXEC.BAT are
#   - both the user's, with no backup of this run left and no scratch file
#     (so that the option can be tried again), or
#   - both the new ones, with both backups and RESTORE.BAT, or
#   - after SIGKILL only: the new AUTOEXEC.BAT, which ends by running
#     RESTORE.BAT, beside the user's CONFIG.SYS with both backups and
#     RESTORE.BAT (the next boot puts both back).
# The process ends by the signal each time. The user's AUTOEXEC.BAT ends
# without a line end, so the new one must hold it with CR LF added.
set -u
export LC_ALL=C.UTF-8
bin=$(cd "${QI_BIN:?QI_BIN must name the build directory}" && pwd)/qinstall
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
top=$(mktemp -d /tmp/qi-signals.XXXXXX)
trap 'rm -rf "$top"' EXIT
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"
ulimit -c 0  # SIGQUIT, SIGABRT ... dump no core

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'
old_autoexec+='SET BLASTER=A220'
restore_bat=$(printf '%s\r\n' '@echo off' 'C:' 'cd \QUORVANE.CFG' 'copy config.sys ..' \
  'copy autoexec.bat ..' 'del config.sys' 'del autoexec.bat' | od -An -tx1 | tr -d ' \n')
signals="HUP INT QUIT TERM PIPE USR1 USR2 ALRM VTALRM PROF XCPU XFSZ IO PWR ABRT SEGV RTMIN KILL"
kinds='create|write|close|rename|fsync|dirsync|syncfs|mkdir|unlink|truncate|copyrange'

setup() {  # setup DIR
  rm -rf "$1"
  mkdir -p "$1/c/DOS" "$1/a"
  cp -r "$src" "$1/dist"
  printf '%s' "$old_config" >"$1/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$1/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$1/c/DOS/HIMEM.SYS"
}
keys_of() { case $1 in opt2) echo 'ab2y\rxxxxxxxx' ;; opt3) echo 'ab3\rxxxxxxxx' ;; esac; }
run() {  # run DIR SCENARIO FAULT: the exit code in $rc
  (cd "$1/dist" && QINSTALL_FAULT=$3 timeout 30 "$bin" --drive "C=$1/c" --drive "A=$1/a" \
    --country 44 --keys "$(keys_of "$2")" </dev/null >"$1/out" 2>"$1/err")
  rc=$?
}
hex() { od -An -tx1 "$1" 2>/dev/null | tr -d ' \n'; }

# One run with a signal, judged; prints nothing when it holds, else why.
one() {  # one SCENARIO KIND N SIGNAL
  local sc=$1 kind=$2 n=$3 sig=$4 d w want config autoexec users new backups tmp
  d=$top/$sc.$kind.$n.$sig
  setup "$d"
  run "$d" "$sc" "$kind:$n:SIG$sig"
  w="$sc, SIG$sig at $kind #$n"
  want=$((128 + $(kill -l "$sig")))
  [ "$rc" = "$want" ] || echo "$w: exit $rc, not by the signal ($(head -c 200 "$d/err"))"
  config=$(hex "$d/c/CONFIG.SYS") autoexec=$(hex "$d/c/AUTOEXEC.BAT")
  users=0 new=0 backups=0
  [ "$config" = "$old_config_hex" ] && [ "$autoexec" = "$old_autoexec_hex" ] && users=1
  [ "$(hex "$d/c/QUORVANE.CFG/CONFIG.SYS")" = "$old_config_hex" ] &&
    [ "$(hex "$d/c/QUORVANE.CFG/AUTOEXEC.BAT")" = "$old_autoexec_hex" ] &&
    [ "$(hex "$d/c/QUORVANE.CFG/RESTORE.BAT")" = "$restore_bat" ] && backups=1
  [ "$autoexec" = "${new_autoexec_hex[$sc]}" ] &&
    { [ "$config" = "${new_config_hex[$sc]}" ] || { [ "$sig" = KILL ] && [ "$config" = "$old_config_hex" ]; }; } &&
    new=1
  tmp=$(find "$d/c" -iname 'QI*.TMP' | head -1)
  if [ "$users" = 1 ]; then
    if [ "$sig" != KILL ]; then
      [ ! -e "$d/c/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$d/c/QUORVANE.CFG/AUTOEXEC.BAT" ] ||
        echo "$w: the user's files, but a backup of the run is left"
      [ -z "$tmp" ] || echo "$w: scratch file ${tmp#"$d"/} left"
    fi
  elif [ "$new" = 1 ]; then
    [ "$backups" = 1 ] || echo "$w: new startup files without both backups and RESTORE.BAT"
    [ "$sig" = KILL ] || [ -z "$tmp" ] || echo "$w: scratch file ${tmp#"$d"/} left"
  else
    echo "$w: CONFIG.SYS and AUTOEXEC.BAT are neither the user's nor the new pair"
  fi
  rm -rf "$d"
}

old_config_hex=$(printf '%s' "$old_config" | od -An -tx1 | tr -d ' \n')
old_autoexec_hex=$(printf '%s' "$old_autoexec" | od -An -tx1 | tr -d ' \n')
declare -A new_config_hex new_autoexec_hex
jobs_file=$top/jobs
: >"$jobs_file"
for sc in opt2 opt3; do
  ref=$top/ref.$sc
  setup "$ref"
  run "$ref" "$sc" trace
  [ "$rc" = 0 ] || bad "$sc: the run without a signal ends with $rc: $(grep -v 'host call' "$ref/err" | head -2)"
  new_config_hex[$sc]=$(hex "$ref/c/CONFIG.SYS")
  new_autoexec_hex[$sc]=$(hex "$ref/c/AUTOEXEC.BAT")
  # the user's last line keeps its bytes and gets its line end
  grep -qaF $'PATH C:\\DOS\r\nSET BLASTER=A220\r\n' "$ref/c/AUTOEXEC.BAT" && ok ||
    bad "$sc: the old last line is not a line of its own: $(cat -A "$ref/c/AUTOEXEC.BAT" | head -4)"
  calls=$(grep -oE "host call: ($kinds) #[0-9]+" "$ref/err" | awk '{print $3, substr($4, 2)}')
  [ "$(wc -l <<<"$calls")" -gt 50 ] && ok || bad "$sc: only $(wc -l <<<"$calls") host calls that write"
  while read -r kind n; do
    for sig in $signals; do echo "$sc $kind $n $sig" >>"$jobs_file"; done
  done <<<"$calls"
done
export -f one setup run keys_of hex
export top bin src old_config old_autoexec old_config_hex old_autoexec_hex restore_bat
# Associative arrays do not cross into the workers: each takes its two files.
for sc in opt2 opt3; do
  export "NEWC_$sc=${new_config_hex[$sc]}" "NEWA_$sc=${new_autoexec_hex[$sc]}"
done
runs=$(wc -l <"$jobs_file")
# Half the cores: the tests that run beside this one under ctest -j (the
# terminal ones in tmux among them) keep room.
workers=$(($(nproc) / 2))
[ "$workers" -ge 1 ] || workers=1
out=$(xargs -P "$workers" -L 1 bash -c '
  declare -A new_config_hex new_autoexec_hex
  new_config_hex[opt2]=$NEWC_opt2 new_config_hex[opt3]=$NEWC_opt3
  new_autoexec_hex[opt2]=$NEWA_opt2 new_autoexec_hex[opt3]=$NEWA_opt3
  one "$@" 2>/dev/null' _ <"$jobs_file")
if [ -n "$out" ]; then
  while IFS= read -r line; do bad "$line"; done <<<"$(head -40 <<<"$out")"
  fails=$((fails + $(wc -l <<<"$out") - $(head -40 <<<"$out" | wc -l)))
else
  ok
fi
qi_summary "startup_signals: $runs runs; "
