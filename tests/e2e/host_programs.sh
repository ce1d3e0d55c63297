#!/usr/bin/env bash
# Which host programs the boot disk option runs, and the start directory's
# own drive. qinstall runs a FORMAT only where the user pointed at it: in a
# directory of the DOS PATH given with --env, on a drive given with --drive,
# and only an ELF file or a #! script with an execute bit. The start
# directory, when it lies outside every --drive, is a read-only drive (D:),
# like the CD-ROM it stands for.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
probe=${QI_BIN:?}/tests/hostprobe
src=${QI_SRC:?}/sample
for p in "$bin" "$probe"; do [ -x "$p" ] || { echo "FAIL: $p is missing"; exit 1; }; done
. "$(dirname "$0")/lib/work.sh"
qi_work hostprog
. "$(dirname "$0")/lib/check.sh"

canary=$work/RAN   # what a formatter writes when it runs: its argument count and arguments
elf=
for e in /bin/echo /usr/bin/echo; do
  [ "$(head -c 4 "$e" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] && { elf=$e; break; }
done

fresh() {  # the drives and the distribution, as a user would have them
  rm -rf "$work/c" "$work/a" "$work/tools" "$work/dist" "$canary"
  mkdir -p "$work/c/DOS" "$work/a" "$work/tools"
  printf 'xms' >"$work/c/DOS/HIMEM.SYS"
  cp -r "$src" "$work/dist"
}
# put KIND MODE FILE: a formatter of one kind; MODE x gives it execute bits.
put() {
  case $1 in
    script) printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$#" "$*" >"%s"\n' "$canary" >"$3" ;;
    elf) cp "$elf" "$3" ;;
    # a DOS program: the MZ header, then bytes a shell would happily run
    mz) { printf 'MZ\x90\x00\x03\x00\x00\x00\n'; printf 'echo 2 >"%s"\n' "$canary"; } >"$3" ;;
    text) printf 'echo 2 >"%s"\n' "$canary" >"$3" ;;
  esac
  if [ "$2" = x ]; then chmod 755 "$3"; else chmod 644 "$3"; fi
}
# run KEYS [ARGS...]: qinstall in the distribution; $rc, $work/log, out, err
run() {
  local keys=$1; shift
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 \
    --screen-log "$work/log" --keys "$keys" "$@" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# --- option 1: which FORMAT runs ---------------------------------------------
# name | where the formatter lies | kind | mode | DOS PATH (- none) | --drive D for the distribution | ran?
rows=(
  'in the distribution, no PATH|dist|script|x|-|no|no'
  'in the distribution, PATH names its implicit drive|dist|script|x|D:\|no|no'
  'in the distribution given as --drive D, no PATH|dist|script|x|-|yes|no'
  'in the distribution given as --drive D, PATH=D:\|dist|script|x|D:\|yes|yes'
  'a #! script along PATH on a --drive|tools|script|x|U:\|no|yes'
  'an ELF program along PATH on a --drive|tools|elf|x|U:\|no|yes'
  'a DOS program (MZ) along PATH on a --drive|tools|mz|x|U:\|no|no'
  'text without #! along PATH on a --drive|tools|text|x|U:\|no|no'
  'a #! script without an execute bit|tools|script|-|U:\|no|no'
  'along PATH in a subdirectory of C:|c/DOS|script|x|C:\TOOLS;C:\DOS|no|yes'
)
for r in "${rows[@]}"; do
  IFS='|' read -r name where kind mode path dist_drive want <<<"$r"
  if [ "$kind" = elf ] && [ -z "$elf" ]; then echo "note: no ELF echo here; '$name' left out"; continue; fi
  fresh
  put "$kind" "$mode" "$work/$where/FORMAT.COM"
  args=(--drive "U=$work/tools")
  [ "$path" = - ] || args+=(--env "PATH=$path")
  [ "$dist_drive" = yes ] && args+=(--drive "D=$work/dist")
  # The two explanation screens, option 1, Enter on the offered directory,
  # then the completion box and the README.
  run 'ab1\rxxxxxx' "${args[@]}"
  check "$name: exit $rc $(head -c 200 "$work/err")" [ "$rc" = 0 ]
  # Whether FORMAT ran or could not start, the option goes on: no red box,
  # the boot disk's files and the game.
  check "$name: no failure box" not grep -q 'Unable to create bootdisk' "$work/log"
  check "$name: A:\\CONFIG.SYS written" [ -f "$work/a/CONFIG.SYS" ]
  check "$name: the game installed" cmp -s "$work/dist/Q2.EXE" "$work/c/QUORVANE/Q2.EXE"
  # A FORMAT that was found but not run is named on stderr at the end.
  if [ "$want" = yes ]; then check "$name: no note" not grep -q '^qinstall: not run' "$work/err"
  else check "$name: a note ($(cat "$work/err"))" grep -q '^qinstall: not run: .*FORMAT.COM (' "$work/err"; fi
  if [ "$kind" = elf ]; then
    # echo's words land on qinstall's standard output
    if [ "$want" = yes ]; then check "$name: ran with A: /S" grep -qx 'A: /S' "$work/out"
    else check "$name: not run" not grep -q 'A: /S' "$work/out"; fi
  elif [ "$want" = yes ]; then
    check "$name: ran with its two arguments ($(cat "$canary" 2>/dev/null))" \
      [ "$(cat "$canary" 2>/dev/null)" = '2|A: /S' ]
  else
    check "$name: not run ($(cat "$canary" 2>/dev/null))" [ ! -e "$canary" ]
  fi
done

# Without --drive, C: and A: are the default folders: not given either, so a
# FORMAT along PATH there is not run, and the note says why.
fresh
mkdir -p "$work/home/c/DOS" "$work/home/a"
put script x "$work/home/c/DOS/FORMAT.COM"
(cd "$work/dist" && QINSTALL_HOME=$work/home "$bin" --country 44 --env 'PATH=C:\DOS' \
  --screen-log "$work/log" --keys 'ab1\rxxxxxx' </dev/null >"$work/out" 2>"$work/err")
rc=$?
check "default drives: exit $rc" [ "$rc" = 0 ]
check "default drives: not run ($(cat "$canary" 2>/dev/null))" [ ! -e "$canary" ]
check "default drives: the boot disk all the same" [ -f "$work/home/a/CONFIG.SYS" ]
check "default drives: the note ($(cat "$work/err"))" \
  grep -qxF 'qinstall: not run: C:\DOS\FORMAT.COM (on a drive not given with --drive)' "$work/err"
rm -rf "$work/home"

# The guide's host script for a folder floppy, as written there.
fresh
mkdir -p "$work/qi-tools"
printf '#!/bin/sh\n# a folder floppy needs no formatting\nexit 0\n' >"$work/qi-tools/FORMAT.COM"
chmod +x "$work/qi-tools/FORMAT.COM"
run 'ab1\rxxxx' --drive "U=$work/qi-tools" --env 'PATH=U:\'
check "guide example: exit $rc" [ "$rc" = 0 ]
check "guide example: boot disk" [ -f "$work/a/AUTOEXEC.BAT" ]
check "guide example: installation complete" grep -q '║ Installation complete' "$work/log"
rm -rf "$work/qi-tools"

# --- the start directory's drive --------------------------------------------
listing() { (cd "$work/dist" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }

# A file written in the start directory: 150 (write-protected) on the
# implicit drive, written when the folder is given with --drive.
fresh
before=$(listing)
(cd "$work/dist" && "$probe" --drive "C=$work/c" --keys 'fq' --screen-log "$work/log" \
  </dev/null >/dev/null 2>&1)
check "probe: the write is refused with 150" grep -q 'FILE=150' "$work/log"
check "probe: the distribution unchanged" [ "$(listing)" = "$before" ]
(cd "$work/dist" && "$probe" --drive "C=$work/c" --drive "D=$work/dist" --keys 'fq' \
  --screen-log "$work/log" </dev/null >/dev/null 2>&1)
check "probe with --drive D: written" grep -q 'FILE=0' "$work/log"
check "probe with --drive D: the file" [ -f "$work/dist/PROBE.TXT" ]

# A target on the start directory's drive, typed at the editor (option 4,
# yes, twelve Backspaces erase C:\QUORVANE\): no directory can be made there,
# nothing is copied and the installation is not complete.
erase=$(printf '\\b%.0s' {1..12})
fresh
before=$(listing)
run "ab4xy${erase}D:\\\\NEWDIR\\r$(printf 'x%.0s' {1..8})"
check "target D:\\NEWDIR: exit $rc" [ "$rc" = 4 ]
check "target D:\\NEWDIR: said why" grep -qxF \
  'qinstall: the installation into D:\NEWDIR\ did not finish: cannot make the directory D:\NEWDIR: write-protected disk' "$work/err"
check "target D:\\NEWDIR: typed" grep -q 'Install to D:\\NEWDIR' "$work/log"
check "target D:\\NEWDIR: nothing written into the distribution" [ "$(listing)" = "$before" ]
[ "$(listing)" = "$before" ] || diff <(echo "$before") <(listing) | head -5
check "target D:\\NEWDIR: not complete" not grep -q 'Installation complete' "$work/log"
check "target D:\\NEWDIR: no QUORVANE.SET" [ ! -e "$work/c/QUORVANE.CFG/QUORVANE.SET" ]
fresh
run "ab4xy${erase}D:\\\\NEWDIR\\r$(printf 'x%.0s' {1..8})" --drive "D=$work/dist"
check "target D:\\NEWDIR with --drive D: exit $rc" [ "$rc" = 0 ]
check "target D:\\NEWDIR with --drive D: installed" cmp -s "$work/dist/Q2.EXE" "$work/dist/NEWDIR/Q2.EXE"
check "target D:\\NEWDIR with --drive D: recorded" \
  [ "$(cat "$work/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'D:\NEWDIR\' ]

qi_summary
