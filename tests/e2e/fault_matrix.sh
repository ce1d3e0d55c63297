#!/usr/bin/env bash
# Faults at every write-heavy step of qinstall and musqual, end to end: a full
# drive, a read-only drive, a missing drive, and the failure of the Nth host
# read, write (the drive full at that write), create, close, kernel copy,
# rename, fsync of a file, fsync of a directory and syncfs, injected through
# QINSTALL_FAULT for every N the run reaches.
#
# Each scenario first runs without faults, tracing its host calls; the trace
# names the step each numbered call belongs to (a scratch file's calls belong
# to the file it is renamed to; a source's reads to the file being written).
# After every faulty run:
#   - the exit code is one the program documents, never a crash;
#   - every file that existed before is unchanged, or what a run without
#     faults makes of it; C:\CONFIG.SYS and C:\AUTOEXEC.BAT change together
#     or not at all, and only while their backups hold them as they were; a
#     run that leaves them as they were leaves no backup of its own;
#   - a new file outside the game's directory is missing or whole (the boot
#     disk's two files on A: may be cut short); no scratch file is left;
#   - QUORVANE.SET is only there when every installed file is whole;
#   - nothing changed outside the drive folders (HOME and TMPDIR included);
#   - the run ends as the failing step's handling says (the table below).
# Finally every step must have met every kind of fault that can reach it.
# FM_ONLY=GLOB runs only the matching cases; KEEP=1 keeps the folders.
set -u
export LC_ALL=C.UTF-8
bin=$(cd "${QI_BIN:?QI_BIN must name the build directory}" && pwd)
src=$(cd "${QI_SRC:?QI_SRC must name the source directory}" && pwd)/sample
for p in qinstall musqual; do [ -x "$bin/$p" ] || { echo "FAIL: $bin/$p is missing"; exit 1; }; done
top=$(mktemp -d /tmp/qi-faults.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$top"' EXIT
work=$top
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"
runs=0

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'
restore_bat_hash=$(printf '%s\r\n' '@echo off' 'C:' 'cd \QUORVANE.CFG' 'copy config.sys ..' \
  'copy autoexec.bat ..' 'del config.sys' 'del autoexec.bat' | sha256sum | cut -d' ' -f1)

# The drives of each scenario, made fresh under $work/run.
setup() {  # setup SCENARIO
  local r=$work/run n f
  rm -rf "$r"
  mkdir -p "$r/c/DOS" "$r/a" "$r/beside" "$r/home"
  cp -r "$src" "$r/dist"
  printf 'a file of the user' >"$r/beside/KEEP.TXT"
  printf '%s' "$old_config" >"$r/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$r/c/AUTOEXEC.BAT"
  printf 'xms driver %.0s' {1..300} >"$r/c/DOS/HIMEM.SYS"
  printf 'keep me' >"$r/c/DOS/KEEP.TXT"
  case $1 in
    again)  # an earlier run left its settings directory, but no backups
      mkdir -p "$r/c/QUORVANE.CFG"
      for f in ENGLISH FRENCH DEUTSCH DUTCH; do printf 'old %s' "$f" >"$r/c/QUORVANE.CFG/$f.LNG"; done
      printf '1' >"$r/c/QUORVANE.CFG/QUORVANE.LNG"
      printf 'old himem' >"$r/c/QUORVANE.CFG/HIMEM.SYS" ;;
    opt1)
      mkdir -p "$r/c/UTIL"
      printf 'old floppy' >"$r/a/OLD.TXT"
      cat >"$r/c/UTIL/FORMAT.EXE" <<'EOS'
#!/bin/sh
# no A: mapped: nothing to format (and no write outside the drives)
[ -n "${QINSTALL_DRIVE_A:-}" ] || exit 1
echo system >"$QINSTALL_DRIVE_A/COMMAND.COM"
EOS
      chmod 755 "$r/c/UTIL/FORMAT.EXE" ;;
    win95)
      { printf '[Options]\r\n;'; printf 'x%.0s' {1..40}; printf '\r\n'; } >"$r/c/MSDOS.SYS" ;;
    musqual)
      rm -rf "${r:?}/c"/*
      mkdir -p "$r/c/OMD" "$r/c/MSD"
      for n in 1 2 3; do
        head -c $((20000 * n)) /dev/zero | tr '\0' "$n" >"$r/c/OMD/SONG$n.OMD"
        printf 'old song %s' "$n" >"$r/c/SONG$n.MSD"
      done ;;
  esac
}
keys_of() {
  case $1 in
    opt2|again) echo 'ab2y\rxxxxxxxx' ;;
    opt3) echo 'ab3\rxxxxxxxx' ;;
    # a failed option 1 shows its box and then the menu again: the key after
    # the box, then 9 leaves the menu; after a whole boot disk the 9 is only
    # a key of the README pager
    opt1) echo 'ab1\rx9xxxxxxxx' ;;
    win95) echo 'xxxxxxxx' ;;
  esac
}
# run SCENARIO FAULT [C-OPTS|none] [A-OPTS|none]: the exit code in $rc,
# stderr in $work/err, the screen log in $work/log.
run() {
  local sc=$1 fault=$2 copts=${3:-} aopts=${4:-} r=$work/run
  runs=$((runs + 1))
  rm -f "$work/log"
  : >"$work/log"
  if [ "$sc" = musqual ]; then
    (cd "$r/c" && HOME=$r/home TMPDIR=$r/home QINSTALL_FAULT=$fault timeout 30 "$bin/musqual" ON \
      </dev/null >"$work/out" 2>"$work/err")
    rc=$?
    return
  fi
  local drives=(--drive "C=$r/c$copts")
  [ "$copts" = none ] && drives=()
  [ "$aopts" = none ] || drives+=(--drive "A=$r/a$aopts")
  (cd "$r/dist" && HOME=$r/home TMPDIR=$r/home QINSTALL_FAULT=$fault timeout 30 "$bin/qinstall" \
    "${drives[@]}" --country 44 --env 'PATH=C:\UTIL' --screen-log "$work/log" \
    --keys "$(keys_of "$sc")" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# Every file under the run's folder: "path sha256", by path.
tree() { (cd "$work/run" && find . -type f -exec sha256sum {} + | awk '{print $2, $1}' | LC_ALL=C sort); }
# Everything outside the drives, directories and modes included.
entries() { (cd "$work/run" && find . -not -path './c*' -not -path './a*' -printf '%p %y %s %m\n' | LC_ALL=C sort); }
load() {  # load ARRAY FILE: path -> hash
  local -n _a=$1
  local p h
  _a=()
  while read -r p h; do _a[$p]=$h; done <"$2"
}
declare -A before_h reference_h after_h stepmap
c_bytes() { find "$work/run/c" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
# is_prefix FILE REFERENCE-FILE: FILE holds a beginning of REFERENCE-FILE
is_prefix() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2" && [ "$(stat -c %s "$1")" -le "$(stat -c %s "$2")" ]; }

# check_run SCENARIO WHAT: the invariants after one run.
check_run() {
  local sc=$1 what=$2 r=$work/run p h b want
  local allowed="0 1 3 4"
  [ "$sc" = musqual ] && allowed="0 2"
  [[ " $allowed " == *" $rc "* ]] && ok || bad "$what: exit $rc: $(grep -v 'injected fault\|host call' "$work/err" | head -2)"
  # An installation that did not finish says so, and only then is the exit code 4.
  if [ "$sc" != musqual ]; then
    grep -qE "$unfinished" "$work/err" && want=4 || want=0
    [ "$rc" != 0 ] && [ "$rc" != 4 ] || [ "$rc" = "$want" ] && ok ||
      bad "$what: exit $rc, and $(grep -cE "$unfinished" "$work/err") lines of an unfinished installation"
  fi
  grep -qE 'internal error|runtime error|Sanitizer' "$work/err" &&
    bad "$what: $(grep -E 'internal error|runtime error|Sanitizer' "$work/err" | head -1)"
  tree >"$work/after"
  load after_h "$work/after"
  [ "$(entries)" = "$outside" ] && ok || bad "$what: something changed outside the drives: $(diff <(entries) <(echo "$outside") | head -3)"
  # the files that were there before
  for p in "${!before_h[@]}"; do
    b=${before_h[$p]} h=${after_h[$p]:-}
    [ "$h" = "$b" ] && continue
    case $sc:$p in
      opt1:*|win95:*) ;;  # these change nothing that was there
      *:./c/CONFIG.SYS|*:./c/AUTOEXEC.BAT)
        # the new startup files, whole and both, with the old ones kept
        if [ -n "$h" ] && [ "$h" = "${reference_h[$p]:-}" ]; then
          for want in CONFIG.SYS AUTOEXEC.BAT; do
            [ "${after_h[./c/$want]:-}" = "${reference_h[./c/$want]:-}" ] ||
              bad "$what: $p replaced, but not C:\\$want"
            [ "${after_h[./c/QUORVANE.CFG/$want]:-}" = "${before_h[./c/$want]:-}" ] ||
              bad "$what: $p replaced, but the backup of $want does not hold the old one"
          done
          continue
        fi ;;
      *:./c/QUORVANE.CFG/*|musqual:./c/SONG?.MSD)
        # replaced only by whole copies
        [ -n "$h" ] && [ "$h" = "${reference_h[$p]:-}" ] && continue ;;
    esac
    bad "$what: $p lost or changed (${h:-missing})"
  done
  # the files that are new
  for p in "${!after_h[@]}"; do
    [ -n "${before_h[$p]:-}" ] && continue
    h=${after_h[$p]}
    case $p in
      *.TMP|*.tmp) bad "$what: scratch file $p left"; continue ;;
      ./c/QUORVANE/*) continue ;;  # a copy that fails ends that file; judged by QUORVANE.SET
      ./a/CONFIG.SYS|./a/AUTOEXEC.BAT)  # the boot disk's files may stop short
        [ -e "$work/ref/${p#./}" ] && is_prefix "$r/${p#./}" "$work/ref/${p#./}" && continue ;;
    esac
    want=${reference_h[$p]:-}
    # made by the menu after a failed look at MSDOS.SYS (no Windows 95)
    [ "$sc:$p" = win95:./c/QUORVANE.CFG/RESTORE.BAT ] && want=$restore_bat_hash
    [ "$h" = "$want" ] || bad "$what: new file $p is not whole (${want:-not made without faults})"
  done
  # the user's startup files as they were: no backup of this run is left
  if [ -n "${before_h[./c/CONFIG.SYS]:-}" ] && [ "${after_h[./c/CONFIG.SYS]:-}" = "${before_h[./c/CONFIG.SYS]}" ] &&
    [ "${after_h[./c/AUTOEXEC.BAT]:-}" = "${before_h[./c/AUTOEXEC.BAT]:-}" ]; then
    for p in ./c/QUORVANE.CFG/CONFIG.SYS ./c/QUORVANE.CFG/AUTOEXEC.BAT; do
      [ -z "${before_h[$p]:-}" ] && [ -n "${after_h[$p]:-}" ] &&
        bad "$what: the startup files are the user's, but the run left its backup $p"
    done
  fi
  if [ -e "$r/c/QUORVANE.CFG/QUORVANE.SET" ]; then
    for p in "${!reference_h[@]}"; do
      [[ $p == ./c/QUORVANE/* ]] || continue
      [ "${after_h[$p]:-}" = "${reference_h[$p]}" ] || { bad "$what: QUORVANE.SET written, but $p is not whole"; break; }
    done
  fi
}

# --- the steps, and what a failure in each must lead to ----------------------
# The step of a host call of the run without faults (awk over its trace:
# "KIND N STEP" lines). A scratch file's calls belong to the file it is
# renamed to; reads and closes of a source to the file being written; the
# fsync of a directory to the file last closed or renamed in it; a syncfs to
# the installation, or (of the drive's own folder) to the musqual copies.
classify() {
  awk '
    function step(p, inst) {
      if (p ~ /\/QUORVANE\.CFG\/(ENGLISH|FRENCH|DEUTSCH|DUTCH)\.LNG$/) return "language files"
      if (p ~ /\/QUORVANE\.CFG\/QUORVANE\.LNG$/) return "QUORVANE.LNG"
      if (p ~ /\/QUORVANE\.CFG\/QUORVANE\.SET$/) return "QUORVANE.SET"
      if (p ~ /\/QUORVANE\.CFG\/RESTORE\.BAT$/) return "RESTORE.BAT"
      if (p ~ /\/QUORVANE\.CFG\/(CONFIG\.SYS|AUTOEXEC\.BAT)$/) return "the backups"
      if (p ~ /\/QUORVANE\.CFG\/HIMEM\.SYS$/) return "HIMEM.SYS to C:\\QUORVANE.CFG"
      if (p ~ /\/run\/a\/HIMEM\.SYS$/) return "HIMEM.SYS to A:"
      if (p ~ /\/run\/c\/QUORVANE\//) { installed = 1; return "the installation" }
      # option 3 puts both new files in place once the installation is done
      if ((p ~ /\/run\/[ac]\/AUTOEXEC\.BAT$/ || p ~ /\/run\/c\/CONFIG\.SYS$/) && inst) return "start lines after the installation"
      if (p ~ /\/run\/c\/(CONFIG\.SYS|AUTOEXEC\.BAT)$/) return "new CONFIG.SYS and AUTOEXEC.BAT"
      if (p ~ /\/run\/a\/(CONFIG\.SYS|AUTOEXEC\.BAT)$/) return "the boot disk files"
      if (p ~ /\/run\/c\/SONG[0-9]\.MSD$/) return "the musqual copies"
      if (p ~ /\/dist\/FILES\.LST$/) return "the installation"
      if (p ~ /\/dist\/README\./) return "the README"
      return "-"
    }
    # a scratch file''s calls: the step of the file it is renamed to, as it
    # stood when each call was made (before or after the installation)
    function flush(from, to,   a, b, i, k) {
      k = split(pend[from], a, "\n")
      for (i = 1; i <= k; i++) if (a[i] != "") { split(a[i], b, " "); print b[1], b[2], step(to, b[3]) }
      delete pend[from]
    }
    function dir(p) { sub(/\/[^\/]*$/, "", p); return p }
    # cur: the file being written (created, until its close); open[p]: p
    # was written since it was opened (an append opens without a create);
    # last[d]: the step of the file last closed or renamed in directory d
    / host call: / {
      kind = $4; n = substr($5, 2); p = $0; sub(/^.* host call: [a-z]+ #[0-9]+ /, "", p)
      if (kind !~ /^(read|write|create|close|copyrange|rename|fsync|dirsync|syncfs)$/) next
      if (kind == "rename") {
        split(p, ft, " -> "); s = step(ft[2], installed); flush(ft[1], ft[2]); print kind, n, s
        last[dir(ft[2])] = s
        next
      }
      if (kind == "dirsync") { print kind, n, (p in last) ? last[p] : "-"; next }
      if (kind == "syncfs") { print kind, n, (p ~ /\/run\/c\/?$/) ? "the musqual copies" : "the installation"; next }
      if (kind == "create") cur = p
      if (kind == "create" || kind == "write" || kind == "copyrange") open[p] = 1
      if (kind == "read") {
        # a source read while a file is written is that file''s
        if (cur != "") { if (cur ~ /\.TMP$/) { pend[cur] = pend[cur] kind " " n " " installed "\n"; next } s = step(cur, installed) }
        else s = step(p, installed)
      } else if (kind == "close" && !(p in open)) {
        s = "a source closed"
      } else {
        if (kind == "close") { delete open[p]; if (p == cur) cur = "" }
        if (p ~ /\.TMP$/) { pend[p] = pend[p] kind " " n " " installed "\n"; next }
        s = step(p, installed)
        if (kind == "close") last[dir(p)] = s
      }
      print kind, n, s
    }
    END { for (f in pend) flush(f, "-") }'
}
box2='Unable to create backup files or new startup files'
box1='Unable to create bootdisk'
done_text='Installation complete'
# C: read-only or missing: C:\QUORVANE.CFG cannot be made, the blinking line
# on row 25, exit code 1 after a key (nothing else is tried)
nocfg='Cannot create directoy C:\QUORVANE.CFG\'
installed() { [ -e "$work/run/c/QUORVANE.CFG/QUORVANE.SET" ]; }
# what ends a run with exit code 4: the installation, or the startup files
# of options 1 and 3 after it
unfinished='^qinstall: (the installation into .* did not finish: |C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT were left as they were: |A:\\AUTOEXEC.BAT was left without the game.s start lines: )'

# judge SCENARIO KIND N: the failing step's handling.
judge() {
  local sc=$1 kind=$2 n=$3 s line
  s=${stepmap["$kind $n"]:--}
  line=$(grep -m1 'injected fault' "$work/err")
  echo "$s|$kind" >>"$top/hits"
  case $s in
    "language files"|"QUORVANE.LNG")  # passed over: the run goes on and installs
      [ "$rc" = 0 ] && installed && ok || bad "$sc $kind #$n ($s): not passed over (exit $rc)" ;;
    "the installation")  # the installation is not complete, not recorded, and said so
      ! installed && ! grep -qF "$done_text" "$work/log" && ok ||
        bad "$sc $kind #$n ($s): recorded or reported complete"
      grep -qE "$unfinished" "$work/err" && ok || bad "$sc $kind #$n ($s): not said on stderr" ;;
    "the backups"|"new CONFIG.SYS and AUTOEXEC.BAT")
      grep -qF "$box2" "$work/log" && ok || bad "$sc $kind #$n ($s): no failure box"
      [ "${after_h[./c/CONFIG.SYS]:-}" = "${before_h[./c/CONFIG.SYS]}" ] &&
        [ "${after_h[./c/AUTOEXEC.BAT]:-}" = "${before_h[./c/AUTOEXEC.BAT]}" ] && ok ||
        bad "$sc $kind #$n ($s): the startup files are not the user's" ;;
    "the boot disk files")
      grep -qF "$box1" "$work/log" && ok || bad "$sc $kind #$n ($s): no failure box" ;;
    "start lines after the installation")
      # nothing shown, the option completes without them (the user's startup
      # files as they were, the boot disk without its start lines), and the
      # host is told
      ! grep -qF -e "$box1" -e "$box2" "$work/log" && installed && ok ||
        bad "$sc $kind #$n ($s): a failure box, or not installed"
      if [ "$sc" = opt1 ] && [ "$rc" = 0 ] && cmp -s "$work/run/a/AUTOEXEC.BAT" "$work/ref/a/AUTOEXEC.BAT"; then
        ok  # the lines in place, only their directory not confirmed
      else
        [ "$rc" = 4 ] && grep -qE '^qinstall: (C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT were left as they were|A:\\AUTOEXEC.BAT was left without)' "$work/err" && ok ||
          bad "$sc $kind #$n ($s): exit $rc, or no line on stderr"
      fi
      if [ "$sc" = opt1 ]; then
        [ "$(cat "$work/run/a/AUTOEXEC.BAT" 2>/dev/null)" = $'@echo off\r' ] ||
          cmp -s "$work/run/a/AUTOEXEC.BAT" "$work/ref/a/AUTOEXEC.BAT" && ok ||
          bad "$sc $kind #$n ($s): A:\\AUTOEXEC.BAT holds a part of the start lines"
      else
        [ "${after_h[./c/AUTOEXEC.BAT]:-}" = "${before_h[./c/AUTOEXEC.BAT]}" ] && ok ||
          bad "$sc $kind #$n ($s): C:\\AUTOEXEC.BAT is not the user's"
      fi ;;
    "the musqual copies")  # the file named and exit 2, or another scratch name taken
      { [ "$rc" = 2 ] && grep -q '^musqual: cannot copy OMD\\SONG[0-9].OMD to SONG[0-9].MSD' "$work/err"; } ||
        [ "$rc" = 0 ] && ok || bad "$sc $kind #$n ($s): exit $rc, $(head -1 "$work/err")" ;;
    *) ;;  # HIMEM.SYS, QUORVANE.SET, RESTORE.BAT, the README: the run's own checks
  esac
  [ -n "$line" ] || bad "$sc $kind #$n: the fault did not fire"
}
# prepare SCENARIO: the reference run without faults (traced), then the state
# before.
prepare() {
  setup "$1"
  run "$1" trace
  [ "$rc" = 0 ] || bad "$1: the run without faults ends with $rc: $(grep -v 'host call' "$work/err" | head -2)"
  classify <"$work/err" >"$work/steps"
  stepmap=()
  local k n s
  while read -r k n s; do stepmap["$k $n"]=$s; done <"$work/steps"
  tree >"$work/reference"
  load reference_h "$work/reference"
  rm -rf "$work/ref"
  cp -a "$work/run" "$work/ref"
  ref_size=$(c_bytes)
  setup "$1"
  base_size=$(c_bytes)
  tree >"$work/before"
  load before_h "$work/before"
  outside=$(entries)
}
calls_of() { grep -c " host call: $2 #" "$work/err.ref"; }

# --- the matrix: scenario | fault | the exit code it must end with (- for any
# documented one) | a text the screen must show.
#   sweep:KIND   the Nth call of that kind fails, for every N the run reaches
#   size:levels  C: as big as what it holds, plus 2^k bytes, and its full
#                size less 2^k bytes
#   readonly:L, missing:L, size:A  that drive for the whole run
kinds="read write create close copyrange rename fsync dirsync syncfs"
cases=()
for sc in opt2 opt3 again opt1 win95; do
  for k in $kinds; do cases+=("$sc|sweep:$k|-|"); done
  cases+=("$sc|size:levels|-|")
done
for k in read write create close rename fsync dirsync syncfs; do cases+=("musqual|sweep:$k|-|"); done
cases+=(
  "opt2|readonly:C|1|$nocfg"  "opt2|missing:C|1|$nocfg"  "opt3|readonly:C|1|$nocfg"
  "opt1|readonly:C|1|$nocfg"  "win95|readonly:C|1|$nocfg"
  "opt1|readonly:A|0|$box1"   "opt1|missing:A|0|$box1"   "opt1|size:A|0|$box1"
  "opt2|readonly:A|0|$done_text"
)

run_case() {
  local c=$1 sc fault want_rc want_text kind n err size k l opts levels
  IFS='|' read -r sc fault want_rc want_text <<<"$c"
  prepare "$sc"
  case $fault in
    sweep:*)
      kind=${fault#sweep:} n=1 err=EIO
      [ "$kind" = write ] && err=ENOSPC
      while [ "$n" -lt 2000 ]; do
        [ -n "${stepmap["$kind $n"]:-}" ] || break  # the run without faults made no more
        setup "$sc"
        run "$sc" "$kind:$n:$err"
        check_run "$sc" "$sc $kind #$n"
        judge "$sc" "$kind" "$n"
        n=$((n + 1))
      done
      echo "$sc $kind $((n - 1))" >>"$top/sweeps" ;;
    size:levels)
      levels=$(for k in $(seq 0 20); do
        echo $((base_size + (1 << k))); echo $((ref_size - (1 << k)))
      done | awk -v lo="$base_size" -v hi="$ref_size" '$1 >= lo && $1 < hi' | sort -nu)
      for size in $base_size $levels; do
        setup "$sc"
        run "$sc" "" ",size=$size"
        check_run "$sc" "$sc size=$size"
      done ;;
    readonly:*|missing:*|size:A)
      setup "$sc"
      l=${fault#*:} opts=,readonly
      [ "${fault%%:*}" = missing ] && opts=none
      [ "$fault" = size:A ] && l=A opts=,size=8
      if [ "$l" = C ]; then run "$sc" "" "$opts"; else run "$sc" "" "" "$opts"; fi
      check_run "$sc" "$sc $fault"
      [ "$rc" = "$want_rc" ] && ok || bad "$sc $fault: exit $rc, wanted $want_rc"
      grep -qF "$want_text" "$work/log" && ok || bad "$sc $fault: no '$want_text' on the screen" ;;
  esac
}

# The cases run side by side, each in a folder of its own.
i=0
for c in "${cases[@]}"; do
  i=$((i + 1))
  [[ "$c" == ${FM_ONLY:-*} ]] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
  (
    work=$top/case$i
    mkdir -p "$work"
    passes=0 fails=0 runs=0
    run_case "$c"
    echo "$passes $fails $runs" >"$work/counts"
  ) >"$top/case$i.out" 2>&1 &
done
wait
for f in "$top"/case*.out; do cat "$f"; done
for f in "$top"/case*/counts; do
  read -r p f2 r <"$f"
  passes=$((passes + p)) fails=$((fails + f2)) runs=$((runs + r))
done
declare -A hit
if [ -e "$top/hits" ]; then while read -r h; do hit[$h]=1; done <"$top/hits"; fi

# Every step met every kind of fault that can reach it.
need=(
  "language files|read write create close rename fsync dirsync"
  "QUORVANE.LNG|write create close rename fsync dirsync"
  "the installation|read create close copyrange syncfs"
  "QUORVANE.SET|write create close rename fsync dirsync"
  "RESTORE.BAT|write create close rename fsync dirsync"
  "the backups|read write create close fsync dirsync"
  "new CONFIG.SYS and AUTOEXEC.BAT|read write create close rename fsync dirsync"
  "HIMEM.SYS to C:\\QUORVANE.CFG|read write create close rename fsync dirsync"
  "HIMEM.SYS to A:|read write create close rename fsync dirsync"
  "the boot disk files|write create close fsync dirsync"
  "start lines after the installation|read write close fsync"
  # a group of copies is synced with the drive, each file on its own only
  # when that fails
  "the musqual copies|read write create close rename syncfs dirsync"
)
if [ -z "${FM_ONLY:-}" ]; then
  for e in "${need[@]}"; do
    IFS='|' read -r name kinds_needed <<<"$e"
    for kind in $kinds_needed; do
      [ -n "${hit["$name|$kind"]:-}" ] && ok || bad "step '$name' was never hit by a $kind fault"
    done
  done
  [ "$(wc -l <"$top/sweeps")" = 53 ] || bad "not every sweep ran"
fi
qi_summary "fault_matrix: ${#cases[@]} cases, ${#need[@]} steps, $runs runs; "
