#!/usr/bin/env bash
# An installation that does not finish: the screens stay as they are, but
# the exit code is 4 and one line on stderr names why; a list that installs
# nothing records no game. One row a way for it to stop short, started from
# the distribution in C:\Q2SETUP as a user would, plus the menu options
# that install and the ends that keep their own codes.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work unfinished
. "$(dirname "$0")/lib/check.sh"

# A copy of every kernel copy is held up for a moment, so that a change of
# the source made meanwhile lands in the middle of that file's copy.
slow=()
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
  slow=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    strace -qq -o /dev/null -e trace=copy_file_range -e inject=copy_file_range:delay_enter=200000)
fi

u='qinstall: the installation into C:\\QUORVANE\\ did not finish: '
big='printf "Q2.EXE\r\nBIG.DAT\r\n" >c/Q2SETUP/FILES.LST; head -c 1048576 /dev/zero >c/Q2SETUP/BIG.DAT'
copying='until [ -e c/QUORVANE/BIG.DAT ]; do sleep 0.01; done'
at_menu='until grep -q "^=== wait 3 ===" log 2>/dev/null; do sleep 0.01; done'
win95='{ printf ";"; printf "x%.0s" {1..40}; } >c/MSDOS.SYS'

# name | set-up (in the run's folder) | options of C: | keys ("^": the keys
# after it wait for MEANWHILE, and all of them come on standard input) |
# meanwhile (in the run's folder, while the program runs) | slow copies |
# exit code | the stderr lines that must be there, "%" between two (ERE,
# whole lines; - none of an unfinished installation) | QUORVANE.SET
rows=(
  "complete|||ab4xy\\rxxxx||no|0|-|yes"
  "option 2 declined|||ab2xnxxxx||no|0|-|no"
  "a full disk||,size=+120000|||no|4|${u}DATA\\\\SPEECH\\.DAT: disk full \\([0-9]+ of 100000 bytes\\) \\(and [0-9]+ more files\\)|no"
  "a full disk, option 2||,size=+125000|ab2xy\\rxxxx||no|4|${u}DATA\\\\SPEECH\\.DAT: disk full \\([0-9]+ of 100000 bytes\\) \\(and [0-9]+ more files?\\)|no"
  "no FILES.LST|rm c/Q2SETUP/FILES.LST||||no|4|${u}FILES\\.LST not found in C:\\\\Q2SETUP|no"
  "a 0-byte FILES.LST|: >c/Q2SETUP/FILES.LST||||no|4|${u}FILES\\.LST names no file|no"
  "FILES.LST names files that are not there|printf 'GAME.EXE\\r\\nSOUND\\\\*.SND\\r\\n' >c/Q2SETUP/FILES.LST||||no|4|${u}FILES\\.LST names no file that is there: GAME\\.EXE not found in C:\\\\Q2SETUP|no"
  "the target is a file|printf x >c/QUORVANE||||no|4|${u}C:\\\\QUORVANE is a file|no"
  "the target on a write-protected drive|||ab4xy\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\bE:\\\\GAME\\rxxxx||no|4|qinstall: the installation into E:\\\\GAME\\\\ did not finish: cannot make the directory E:\\\\GAME: write-protected disk|no"
  "the target's directory on a write-protected drive|mkdir e/GAME||ab4xy\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\bE:\\\\GAME\\rxxxx||no|4|qinstall: the installation into E:\\\\GAME\\\\ did not finish: Q2\\.EXE: cannot be created: write-protected disk \\(and 17 more files\\)|no"
  "a source file shrinks during its copy|$big||ab4xy\\rxxxx^|$copying; truncate -s 300000 c/Q2SETUP/BIG.DAT|yes|4|${u}BIG\\.DAT: changed size while it was copied \\(300000 bytes copied, 1048576 listed\\)|no"
  "a source file grows during its copy|$big||ab4xy\\rxxxx^|$copying; head -c 5000 /dev/zero >>c/Q2SETUP/BIG.DAT|yes|4|${u}BIG\\.DAT: changed size while it was copied \\(1053576 bytes copied, 1048576 listed\\)|no"
  "the distribution renamed while the menu waits|||ab^4xy\\rxxxx|$at_menu; mv c/Q2SETUP c/Q2MOVED|no|4|${u}the distribution's directory C:\\\\Q2SETUP cannot be entered: path not found|no"
  "option 1, no FILES.LST|rm c/Q2SETUP/FILES.LST||ab1\\rxxxx||no|4|${u}FILES\\.LST not found in C:\\\\Q2SETUP|no"
  "option 3, no FILES.LST|rm c/Q2SETUP/FILES.LST||ab3\\rxxxx||no|4|${u}FILES\\.LST not found in C:\\\\Q2SETUP|no"
  "Windows 95, no FILES.LST|rm c/Q2SETUP/FILES.LST; $win95||\\rxxxx||no|4|${u}FILES\\.LST not found in C:\\\\Q2SETUP|no"
  "the key script runs out after it|rm c/Q2SETUP/FILES.LST||ab4xy\\r||no|3|${u}FILES\\.LST not found in C:\\\\Q2SETUP%qinstall: key script ended|no"
  "Ctrl-Break after it|rm c/Q2SETUP/FILES.LST||ab4xy\\r<Break>||no|255|${u}FILES\\.LST not found in C:\\\\Q2SETUP|no"
)

for row in "${rows[@]}"; do
  IFS='|' read -r name prep copts keys meanwhile slowly want_rc lines record <<<"$row"
  if [ "$slowly" = yes ] && [ ${#slow[@]} = 0 ]; then
    echo "note: $name: passed over (strace cannot trace here)"
    continue
  fi
  r=$work/run
  rm -rf "$r"
  mkdir -p "$r/c" "$r/a" "$r/e" "$r/u"
  cp -r "$src" "$r/c/Q2SETUP"
  printf 'DEVICE=C:\\DOS\\HIMEM.SYS\r\n' >"$r/c/CONFIG.SYS"
  printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$r/c/AUTOEXEC.BAT"
  printf '#!/bin/sh\nexit 0\n' >"$r/u/FORMAT.COM"
  chmod 755 "$r/u/FORMAT.COM"
  (cd "$r" && eval "$prep")
  # size=+N: N bytes more than C: holds before the run.
  case $copts in
    ,size=+*) copts=",size=$(($(find "$r/c" -type f -printf '%s\n' | awk '{s += $1} END {print s}') + ${copts#,size=+}))" ;;
  esac
  [ -n "$keys" ] || keys='ab4xy\rxxxx'
  args=(--drive "C=$r/c$copts" --drive "A=$r/a" --drive "E=$r/e,readonly" --drive "U=$r/u"
        --env 'PATH=U:\' --country 44 --screen-log "$r/log")
  wrap=()
  [ "$slowly" = yes ] && wrap=("${slow[@]}")
  if [ -z "$meanwhile" ]; then
    (cd "$r/c/Q2SETUP" && timeout 60 "${wrap[@]}" "$bin" "${args[@]}" --keys "$keys" \
      </dev/null >"$r/out" 2>"$r/err")
    rc=$?
  else
    mkfifo "$r/keys"
    (cd "$r/c/Q2SETUP" && timeout 60 "${wrap[@]}" "$bin" "${args[@]}" <"$r/keys" >"$r/out" 2>"$r/err") &
    pid=$!
    exec 3>"$r/keys"
    printf '%b' "${keys%%^*}" >&3
    (cd "$r" && timeout 30 bash -c "$meanwhile")
    printf '%b' "${keys#*^}" >&3
    exec 3>&-
    wait "$pid"
    rc=$?
  fi

  [ "$rc" = "$want_rc" ] && ok || bad "$name: exit $rc, wanted $want_rc ($(head -c 300 "$r/err"))"
  if [ "$lines" = - ]; then
    ! grep -q 'did not finish' "$r/err" && ok || bad "$name: said '$(cat "$r/err")'"
  else
    # The lines in this order, and nothing else on stderr.
    want=$(tr '%' '\n' <<<"$lines")
    [ "$(wc -l <"$r/err")" = "$(wc -l <<<"$want")" ] && ok || bad "$name: stderr: $(cat "$r/err")"
    n=0
    while IFS= read -r pattern; do
      n=$((n + 1))
      sed -n "${n}p" "$r/err" | grep -qxE -- "$pattern" && ok ||
        bad "$name: line $n is '$(sed -n "${n}p" "$r/err")', wanted /$pattern/"
    done <<<"$want"
  fi
  if [ "$record" = yes ]; then
    [ "$(cat "$r/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ] && ok ||
      bad "$name: no QUORVANE.SET"
  else
    [ ! -e "$r/c/QUORVANE.CFG/QUORVANE.SET" ] && ok || bad "$name: QUORVANE.SET written"
  fi
  # The last snapshot is the end, with the run's own code.
  grep -qx "=== exit $rc ===" "$r/log" && ok || bad "$name: the screen log does not end with exit $rc"
done

qi_summary "${#rows[@]} cases: "
