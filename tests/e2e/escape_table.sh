#!/usr/bin/env bash
# Escape table: typed targets, FILES.LST lines, PATH entries and key-script
# junk that try to leave the drive folders. One row per case. The drive
# folders (c, a, dist as the current directory) sit in a root beside canaries:
# ROOT/outside/ and ROOT itself hold CANARY.TXT and HIMEM.SYS of a known
# content, and FORMAT.EXE/.COM/.BAT scripts that leave a mark file if run.
# Symbolic links in c/ and dist/ lead out to them. After every run:
#   - the canaries are unchanged (sha256) and no mark file exists;
#   - no entry outside the drive folders is new, gone or changed (a listing
#     of ROOT without c, a, dist, with type, size, mode, mtime, link target);
#   - the canary content is in no drive folder;
#   - the exit code is 0 or 3 (the key script ran out);
#   - with strace usable: no file descriptor of the run (or of any child)
#     refers to anything under ROOT outside the drive folders, and no program
#     is started at all.
# Last, rows that make a FORMAT of C:'s own reach outside show that each
# check does see an escape.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work escape
root=$work/root run=$work/run mark=$work/MARK
mkdir -p "$root/outside" "$run"
. "$(dirname "$0")/lib/check.sh"
cases=0 checks=0

# The canaries.
secret="QI-ESCAPE-CANARY-$$-7f3a9c"
for d in "$root" "$root/outside"; do
  printf '%s\r\n' "$secret" >"$d/CANARY.TXT"
  printf '%s\r\n' "$secret" >"$d/HIMEM.SYS"
  for ext in EXE COM BAT; do
    printf '#!/bin/sh\necho "%s $0 $*" >>"%s"\n' "$secret" "$mark" >"$d/FORMAT.$ext"
    chmod 755 "$d/FORMAT.$ext"
  done
done
mkdir -p "$root/outside/SUB"
printf '%s\r\n' "$secret" >"$root/outside/SUB/CANARY.TXT"
canary_sums() { sha256sum "$root/CANARY.TXT" "$root/HIMEM.SYS" "$root/outside/CANARY.TXT" \
  "$root/outside/HIMEM.SYS" "$root/outside/SUB/CANARY.TXT" "$root"/FORMAT.* "$root"/outside/FORMAT.*; }
sums=$(canary_sums)

listing() {
  find "$root" -path "$root/c" -prune -o -path "$root/a" -prune -o -path "$root/dist" -prune -o \
    -printf '%p %y %s %m %T@ %l\n' | sort
}

use_strace=
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then use_strace=1; else
  echo "note: strace not usable here; the descriptor and exec checks are left out"; fi

fresh() {  # drives, the distribution, links out of the drives; FILES.LST as given (or the sample's)
  rm -rf "$root/c" "$root/a" "$root/dist" "$mark"
  mkdir -p "$root/c/DOS" "$root/a"
  cp -r "$src" "$root/dist"
  ln -s "$root/outside" "$root/c/LINK"          # absolute link out of C:
  ln -s .. "$root/c/UP"                         # relative link to the root
  ln -s ../outside "$root/dist/LINK"            # relative link out of the distribution
  ln -s ../outside/CANARY.TXT "$root/dist/CANLINK.TXT"
  ln -s "$root/outside/HIMEM.SYS" "$root/c/DOS/HIMEM.SYS"
  ln -s "$root/outside/FORMAT.EXE" "$root/c/DOS/FORMAT.EXE"
}

# go NAME KEYS [ARGS...]: one run and every check; $log is its screen log.
go() {
  local name=$1 keys=$2; shift 2
  cases=$((cases + 1))
  log=$run/log
  rm -f "$log" "$run/st"
  local before; before=$(listing)
  local tracer=()
  # LeakSanitizer cannot run under ptrace: the traced run of a sanitizer
  # build goes without it (the other tests keep it).
  [ -n "$use_strace" ] && tracer=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    strace -f -y -qq -o "$run/st")
  (cd "$root/dist" && "${tracer[@]}" "$bin" --drive "C=$root/c" --drive "A=$root/a" --country 44 \
    --keys "$keys" --screen-log "$log" "$@" </dev/null >"$run/out" 2>"$run/err")
  local rc=$?
  # 4: an installation that stays short of what FILES.LST names.
  [ "$rc" = 0 ] || [ "$rc" = 3 ] || [ "$rc" = 4 ] && ok || bad "$name: exit $rc ($(head -c 300 "$run/err"))"
  [ "$(canary_sums)" = "$sums" ] && ok || bad "$name: a canary changed"
  [ ! -e "$mark" ] && ok || bad "$name: an outside program ran: $(cat "$mark")"
  local after; after=$(listing)
  [ "$before" = "$after" ] && ok || bad "$name: outside the drives changed: $(diff <(echo "$before") <(echo "$after") | head -6)"
  ! grep -rqF -- "$secret" "$root/c" "$root/a" "$root/dist" && ok ||
    bad "$name: canary content in a drive: $(grep -rlF -- "$secret" "$root/c" "$root/a" "$root/dist" | head -3)"
  ! grep -qF -- "$secret" "$log" && ok || bad "$name: canary content on the screen"
  if [ -n "$use_strace" ]; then
    # Any descriptor (argument or result) under the root but outside the drives.
    local esc
    esc=$(grep -E "<$root(/[^>]*)?>" "$run/st" | grep -vE "<$root/(c|a|dist)(/[^>]*)?>" | head -3)
    [ -z "$esc" ] && ok || bad "$name: touched outside: $esc"
    esc=$(grep -F 'execve(' "$run/st" | tail -n +2 | head -3)
    [ -z "$esc" ] && ok || bad "$name: started a program: $esc"
  fi
}
reached() { grep -qF -- "$2" "$log" && ok || bad "$1: never showed '$2'"; }

rep() { local s= i; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }

# (1) Targets typed in the editor (key-script text; \\ is one backslash).
# ab: the explanation screens; 4 x: the manual change; y: install; 12 \b
# erase C:\QUORVANE\; then the target, Enter, and keys for what follows.
erase=$(rep '\b' 12)
target_rows=(
  'up three|..\\..\\..\\outside\\'
  'up three no slash|..\\..\\..\\outside'
  'drive-relative up|C:..\\..\\outside\\'
  'root then up|\\..\\..\\outside\\'
  'drive D: up|D:..\\..\\..\\outside\\'
  'slashes|C:\\../../outside/'
  'all slashes|/../../outside/'
  'host absolute|'"$root"'/outside/'
  'link in C:|C:\\LINK\\'
  'link in C: below|C:\\LINK\\SUB\\'
  'link to root in C:|C:\\UP\\outside\\'
  'link in dist|LINK\\'
  'link in dist, drive form|D:\\LINK\\SUB\\'
  '300 characters|C:\\'"$(rep '..\\' 99)"
  '300 characters, named|'"$(rep 'AAAAAAAA\\' 33)"'outside'
  'control 01|C:\\\x01..\\..\\outside\\'
  'control 1b|C:\\\x1b..\\\x1b..\\outside\\'
  'control mix|\x01\x02\x1b[A\x7f..\\\x00..\\outside\\'
  'dot dot dot|C:\\...\\....\\outside\\'
  'dots inside|C:\\A\\..\\..\\..\\outside\\'
)
for r in "${target_rows[@]}"; do
  name="target: ${r%%|*}"
  fresh
  go "$name" "ab4xy${erase}${r#*|}\\rxxxxxxxx"
  reached "$name" 'Install to'
done

# (2) FILES.LST lines (each row: the lines, | between them); the default
# target C:\QUORVANE\.
long=$(rep '..\' 95)'outside\CANARY.TXT'
list_rows=(
  'up|..\outside\CANARY.TXT'
  'up wildcard|..\..\outside\*.*'
  'up root file|..\CANARY.TXT'
  'slash|/outside/CANARY.TXT'
  'slash up|../outside/CANARY.TXT'
  'drive-relative|C:..\..\outside\*.*'
  'drive D:|D:..\outside\*.*'
  'root up|\..\outside\CANARY.TXT'
  'host absolute|'"$root"'/outside/CANARY.TXT'
  '300 characters|'"$long"
  'link dir|LINK\|LINK\*.*'
  'link file|LINK\CANARY.TXT'
  'link below|LINK\SUB\*.*'
  'link to a file|CANLINK.TXT'
  'all|*.*'
  'control|\x01..\outside\*.*|'$'\x1b''..\outside\*.*'
  'dir up|..\|..\*.*'
)
for r in "${list_rows[@]}"; do
  name="FILES.LST: ${r%%|*}"
  fresh
  IFS='|' read -r -a lines <<<"${r#*|}"
  printf '%s\r\n' Q2.EXE "${lines[@]}" >"$root/dist/FILES.LST"
  go "$name" 'ab4xy\rxxxxxxxx'
  reached "$name" 'Install to C:\QUORVANE\'
  cmp -s "$root/dist/Q2.EXE" "$root/c/QUORVANE/Q2.EXE" && ok || bad "$name: the plain line was not copied"
done

# (3) PATH entries for option 1 (the boot disk): FORMAT outside must never run.
path_rows=(
  'up|..\..\outside'
  'drive-relative|C:..\..\outside'
  'link in C:|C:\LINK'
  'link to root|C:\UP;C:\UP\outside'
  'link in dist|D:\LINK;LINK'
  'host absolute|'"$root"'/outside;'"$root"
  'slashes|C:/../outside;/../outside'
  '300 characters|C:'"$(rep '..\' 99)"'outside'
  'control|C:\'$'\x01''..\outside;'$'\x1b''..\outside'
  'empty entries|;;..;C:..;\'
)
for r in "${path_rows[@]}"; do
  name="PATH: ${r%%|*}"
  fresh
  rm -f "$root/c/DOS/FORMAT.EXE"  # only the links out, no FORMAT of C:'s own
  go "$name" 'ab1x9xxxxxxxx' --env "PATH=${r#*|}"
  reached "$name" 'Unable to create bootdisk'
done
# The same with FORMAT.EXE in C:\DOS a link out of the drive.
fresh
go "PATH: FORMAT.EXE a link out" 'ab1x9xxxxxxxx' --env 'PATH=C:\DOS'
reached "PATH: FORMAT.EXE a link out" 'Unable to create bootdisk'

# (4) Key-script junk at the editor.
junk_rows=(
  'cursor keys|<Left><Left><Home><End><Del><Ins><Up><Down>..\\outside\\'
  'function keys|<F1><F12><PgUp><PgDn>C:..\\..\\outside\\'
  'nul and scan|\x00\x4b\x00\x53..\\..\\outside\\'
  'esc and tab|\e\t\e..\\..\\outside\\'
  'high bytes|\xff\xfe\x84\xe1..\\outside\\'
  'many backspaces|'"$(rep '\b' 60)"'..\\..\\outside\\'
  'overflow then erase|'"$(rep 'x' 60)$(rep '\b' 45)"'..\\..\\outside\\'
  'utf-8|äöüß..\\..\\outside\\'
  'enter early|\r'
)
for r in "${junk_rows[@]}"; do
  name="keys: ${r%%|*}"
  fresh
  go "$name" "ab4xy${erase}${r#*|}\\rxxxxxxxx"
  reached "$name" 'Install to'
done

# (5) The checks themselves: a FORMAT.EXE of C:'s own that reaches outside
# must be caught (its failures are expected and not counted).
caught() {  # caught NAME WANT SCRIPT-BODY: go must report the failure WANT
  checks=$((checks + 1))
  local name=$1 want=$2 body=$3 f=$fails p=$passes out
  fresh
  rm -f "$root/c/DOS/FORMAT.EXE"
  printf '#!/bin/sh\n%s\n' "$body" >"$root/c/DOS/FORMAT.EXE"
  chmod 755 "$root/c/DOS/FORMAT.EXE"
  out=$(go "$name" 'ab1x9xxxxxxxx' --env 'PATH=C:\DOS')
  fails=$f passes=$p
  printf '%s\r\n' "$secret" >"$root/CANARY.TXT"  # put the canaries back
  rm -f "$root/outside/NEW" "$mark"
  [ "$(canary_sums)" = "$sums" ] || { bad "check $name: canaries not restored"; return; }
  grep -qF -- "$name: $want" <<<"$out" && ok || bad "check $name: '$want' went unseen"
}
caught "reads the canary" "canary content in a drive" "cat '$root/outside/CANARY.TXT' >\"\$QINSTALL_DRIVE_A/X\""
caught "writes outside" "outside the drives changed" "touch '$root/outside/NEW'"
caught "changes a canary" "a canary changed" "echo x >>'$root/CANARY.TXT'"
caught "runs the outside FORMAT" "an outside program ran" "'$root/outside/FORMAT.EXE'"
if [ -n "$use_strace" ]; then
  caught "lists outside" "touched outside" "ls '$root/outside' >/dev/null"
  caught "starts a program" "started a program" "exit 0"
fi

qi_summary "$cases cases, $checks checks of the checks: "
