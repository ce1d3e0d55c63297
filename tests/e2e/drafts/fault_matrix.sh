#!/usr/bin/env bash
# DRAFT, not run by ctest: runs in about 2 s, but the step bookkeeping (every
# step hit by every kind of fault) records almost nothing yet, option 3's
# C:\AUTOEXEC.BAT under size= and write faults is unexplained, partial boot
# disk files on A: need a rule, and musqual makes no copy-range call.
# Run by hand: QI_BIN=build QI_SRC=. bash tests/e2e/drafts/fault_matrix.sh
# Faults at every write-heavy step of qinstall and musqual, end to end: a full
# drive, a read-only drive, a missing drive, and the failure of the Nth host
# read, write, create, kernel copy and close (through QINSTALL_FAULT, every N
# from 1 until the run no longer reaches an Nth call). After every run:
#   - the exit code is one the program documents, never a crash;
#   - every file that existed before is unchanged, or (for the files a run is
#     meant to change) exactly what a run without faults makes of it, and a
#     changed C:\CONFIG.SYS or C:\AUTOEXEC.BAT is in its backup as it was;
#   - a new file outside the game's directory is either missing or whole
#     (what the run without faults writes); no scratch file is left;
#   - QUORVANE.SET is only there when every installed file is whole;
#   - nothing changed outside the drive folders.
# Then every step must have been hit by each kind of fault, and the runs that
# hit it must end as its failure handling says (the step table below).
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}
src=${QI_SRC:?}/sample
top=$(mktemp -d /tmp/qi-faults.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$top"' EXIT
work=$top
fails=0 passes=0 runs=0
ok() { passes=$((passes + 1)); }
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }
crlf() { local -n _out=$1; shift; printf -v _out '%s\r\n' "$@"; }

crlf old_config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
crlf old_autoexec '@ECHO OFF' 'PATH C:\DOS'
restore_bat=$(printf '@echo off\r\nC:\r\ncd \\QUORVANE.CFG\r\ncopy config.sys ..\r\ncopy autoexec.bat ..\r\ndel config.sys\r\ndel autoexec.bat\r\n')

# The drives of each scenario, made fresh under $work/run.
setup() {  # setup SCENARIO
  local r=$work/run n f
  rm -rf "$r"
  mkdir -p "$r/c/DOS" "$r/a" "$r/beside"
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
      cat >"$r/c/UTIL/FORMAT.EXE" <<'EOF'
#!/bin/sh
# no A: mapped: nothing to format (and no write outside the drives)
[ -n "${QINSTALL_DRIVE_A:-}" ] || exit 1
echo system >"$QINSTALL_DRIVE_A/COMMAND.COM"
EOF
      chmod 755 "$r/c/UTIL/FORMAT.EXE" ;;
    win95)
      { printf '[Options]\r\n;'; printf 'x%.0s' {1..40}; printf '\r\n'; } >"$r/c/MSDOS.SYS" ;;
    musqual)
      rm -rf "$r/c"/*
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
# run SCENARIO FAULT [C-OPTS] [A-OPTS|none]: the exit code in $rc, stderr in
# $work/err, the screen log in $work/log.
run() {
  local sc=$1 fault=$2 copts=${3:-} aopts=${4:-} r=$work/run
  runs=$((runs + 1))
  rm -f "$work/log"
  if [ "$sc" = musqual ]; then
    (cd "$r/c" && QINSTALL_FAULT=$fault timeout 20 "$bin/musqual" ON </dev/null >"$work/out" 2>"$work/err")
    rc=$?
    return
  fi
  local drives=(--drive "C=$r/c$copts")
  [ "$copts" = none ] && drives=()
  [ "$aopts" = none ] || drives+=(--drive "A=$r/a$aopts")
  (cd "$r/dist" && QINSTALL_FAULT=$fault timeout 20 "$bin/qinstall" "${drives[@]}" --country 44 \
    --env 'PATH=C:\UTIL' --screen-log "$work/log" --keys "$(keys_of "$sc")" \
    </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# Every file under the run's folder: "path sha256", by path.
tree() { (cd "$work/run" && find . -type f -exec sha256sum {} + | awk '{print $2, $1}' | LC_ALL=C sort); }
entries() { (cd "$work/run" && find . -not -path './c*' -not -path './a*' -printf '%p %y %s %m\n' | LC_ALL=C sort); }
load() {  # load ARRAY FILE: path -> hash
  local -n _a=$1
  local p h
  _a=()
  while read -r p h; do _a[$p]=$h; done <"$2"
}
declare -A before_h reference_h after_h
c_bytes() { find "$work/run/c" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

# The files a run may change: the startup files, and the settings
# directory's copies (replaced only by whole copies), the music set.
changeable() {
  case $1 in
    ./c/CONFIG.SYS|./c/AUTOEXEC.BAT|./c/QUORVANE.CFG/*|./c/SONG?.MSD) return 0 ;;
  esac
  return 1
}

# check_run SCENARIO WHAT: the invariants after one run.
check_run() {
  local sc=$1 what=$2 r=$work/run p h b want
  local allowed="0 1 3"
  [ "$sc" = musqual ] && allowed="0 2"
  [[ " $allowed " == *" $rc "* ]] && ok || bad "$what: exit $rc: $(grep -v 'injected fault' "$work/err" | head -2)"
  grep -qE 'internal error|runtime error|AddressSanitizer|LeakSanitizer' "$work/err" &&
    bad "$what: $(grep -E 'internal error|runtime error|Sanitizer' "$work/err" | head -1)"
  tree >"$work/after"
  load after_h "$work/after"
  [ "$(entries)" = "$outside" ] && ok || bad "$what: something changed outside the drives: $(diff <(entries) <(echo "$outside") | head -3)"
  # the files that were there before
  for p in "${!before_h[@]}"; do
    b=${before_h[$p]} h=${after_h[$p]:-}
    [ "$h" = "$b" ] && continue
    if changeable "$p" && [ -n "$h" ] && [ "$h" = "${reference_h[$p]:-}" ]; then
      case $p in
        ./c/CONFIG.SYS|./c/AUTOEXEC.BAT)
          want=./c/QUORVANE.CFG/${p#./c/}
          [ "${after_h[$want]:-}" = "$b" ] ||
            { bad "$what: $p replaced, but its backup does not hold it"; continue; } ;;
      esac
      continue
    fi
    bad "$what: $p lost or changed (${h:-missing})"
  done
  # the files that are new
  for p in "${!after_h[@]}"; do
    [ -n "${before_h[$p]:-}" ] && continue
    h=${after_h[$p]}
    case $p in
      *.TMP|*.tmp) bad "$what: scratch file $p left"; continue ;;
      ./c/QUORVANE/*) continue ;;  # a copy that fails ends that file; judged by QUORVANE.SET
    esac
    want=${reference_h[$p]:-}
    [ "$h" = "$want" ] || bad "$what: new file $p is not whole (${want:-not made without faults})"
  done
  if [ -e "$r/c/QUORVANE.CFG/QUORVANE.SET" ]; then
    [ "$(cat "$r/c/QUORVANE.CFG/QUORVANE.SET")" = 'C:\QUORVANE\' ] || bad "$what: QUORVANE.SET holds $(od -c "$r/c/QUORVANE.CFG/QUORVANE.SET" | head -1)"
    for p in "${!reference_h[@]}"; do
      [[ $p == ./c/QUORVANE/* ]] || continue
      [ "${after_h[$p]:-}" = "${reference_h[$p]}" ] || { bad "$what: QUORVANE.SET written, but $p is not whole"; break; }
    done
  fi
}

# --- the steps, and what a failure in each must lead to -----------------------
# step @ path of the faulty call (an ERE on the injected fault's line) @
#   handling: silent (the run still installs the game), noset (no
#   QUORVANE.SET), box2 (the red box of options 2 and 3), box1 (the boot disk's
#   red box), musqual (exit 2, the file named on stderr)
steps=(
  "language files@/QUORVANE\.CFG/(ENGLISH|FRENCH|DEUTSCH|DUTCH|QICOPY[0-9]+)\.(LNG|TMP)$@silent"
  "QUORVANE.LNG@/QUORVANE\.CFG/QUORVANE\.LNG$@silent"
  "the installation@/c/QUORVANE/@noset"
  "QUORVANE.SET@/QUORVANE\.CFG/QUORVANE\.SET$@any"
  "RESTORE.BAT@/QUORVANE\.CFG/RESTORE\.BAT$@any"
  "the backups@/QUORVANE\.CFG/(CONFIG\.SYS|AUTOEXEC\.BAT)$@box2"
  "new CONFIG.SYS and AUTOEXEC.BAT@/c/(QINEW[0-9]+\.TMP|CONFIG\.SYS|AUTOEXEC\.BAT)$@box2"
  "HIMEM.SYS to C:\\QUORVANE.CFG@/QUORVANE\.CFG/HIMEM\.SYS$@any"
  "HIMEM.SYS to A:@/a/(QICOPY[0-9]+\.TMP|HIMEM\.SYS)$@any"
  "the boot disk files@/a/(CONFIG\.SYS|AUTOEXEC\.BAT)$@box1"
  "musqual's copies@/c/(MSQ[0-9]+\.TMP|SONG[0-9]\.MSD)$@musqual"
)
box2='Unable to create backup files or new startup files'
box1='Unable to create bootdisk'
# C: read-only or missing: C:\QUORVANE.CFG cannot be made, the blinking line
# on row 25, exit code 1 after a key (nothing else is tried)
nocfg='Cannot create directoy C:\QUORVANE.CFG\'

# judge SCENARIO KIND: which step the injected fault hit, and its handling.
judge() {
  local sc=$1 kind=$2 line s name re handling i
  line=$(grep -m1 'injected fault' "$work/err") || return
  for i in "${!steps[@]}"; do
    IFS='@' read -r name re handling <<<"${steps[$i]}"
    [[ "$line" =~ $re ]] || continue
    [ "$kind" = read ] && [ "$handling" != musqual ] && handling=any  # a read of a source file
    echo "$i $kind" >>"$top/hits"
    case $handling in
      silent)
        # a failed language file or QUORVANE.LNG is passed over
        [ "$sc" = opt2 ] || [ "$sc" = again ] || [ "$sc" = opt3 ] || [ "$sc" = opt1 ] || [ "$sc" = win95 ] || continue
        [ -e "$work/run/c/QUORVANE.CFG/QUORVANE.SET" ] || bad "$sc $kind ($line): not passed over, no installation" ;;
      noset)
        [ -e "$work/run/c/QUORVANE.CFG/QUORVANE.SET" ] && bad "$sc $kind ($line): QUORVANE.SET written"
        grep -q 'Installation complete' "$work/log" && bad "$sc $kind ($line): completion box" ;;
      box2)
        grep -qF "$box2" "$work/log" || bad "$sc $kind ($line): no failure box" ;;
      box1)
        # before the installation: the box; the start lines appended after
        # it may fail unseen
        grep -qF "$box1" "$work/log" || grep -q 'Installation complete' "$work/log" || bad "$sc $kind ($line): no failure box" ;;
      musqual)
        [ "$rc" = 2 ] && grep -q '^musqual: cannot copy OMD\\SONG[0-9].OMD to SONG[0-9].MSD' "$work/err" ||
          bad "$sc $kind ($line): exit $rc, $(head -1 "$work/err")" ;;
    esac
    return
  done
}
# prepare SCENARIO: the state before, the reference run without faults.
prepare() {
  setup "$1"
  run "$1" ""
  [ "$rc" = 0 ] || bad "$1: the run without faults ends with $rc: $(head -2 "$work/err")"
  tree >"$work/reference"
  load reference_h "$work/reference"
  ref_size=$(c_bytes)
  setup "$1"
  base_size=$(c_bytes)
  tree >"$work/before"
  load before_h "$work/before"
  outside=$(entries)
}

# --- the matrix: scenario | fault (sweep:KIND, size:BYTES-ABOVE-USE, readonly:L, missing:L)
#   | the exit code it must end with (- for any documented one) | a text the screen must show
cases=(
  "opt2|sweep:read|-|"   "opt2|sweep:write|-|"  "opt2|sweep:create|-|"  "opt2|sweep:close|-|"  "opt2|sweep:copyrange|-|"
  "opt3|sweep:read|-|"   "opt3|sweep:write|-|"  "opt3|sweep:create|-|"  "opt3|sweep:close|-|"  "opt3|sweep:copyrange|-|"
  "again|sweep:read|-|"  "again|sweep:write|-|" "again|sweep:create|-|" "again|sweep:close|-|" "again|sweep:copyrange|-|"
  "opt1|sweep:read|-|"   "opt1|sweep:write|-|"  "opt1|sweep:create|-|"  "opt1|sweep:close|-|"  "opt1|sweep:copyrange|-|"
  "win95|sweep:read|-|"  "win95|sweep:write|-|" "win95|sweep:create|-|" "win95|sweep:close|-|" "win95|sweep:copyrange|-|"
  "musqual|sweep:read|-|" "musqual|sweep:write|-|" "musqual|sweep:create|-|" "musqual|sweep:close|-|"
  "musqual|sweep:copyrange|-|" "musqual|sweep:rename|-|"
  "opt2|size:sweep|-|"  "opt3|size:sweep|-|"  "again|size:sweep|-|"  "opt1|size:sweep|-|"  "win95|size:sweep|-|"
  "opt2|readonly:C|1|$nocfg"  "opt2|missing:C|1|$nocfg"
  "opt1|readonly:A|0|$box1"  "opt1|missing:A|0|$box1"  "opt1|size:A|0|$box1"
  "opt2|readonly:A|0|Installation complete"  "win95|readonly:C|1|$nocfg"
)

run_case() {
  local c=$1 sc fault want_rc want_text kind n m t full used size k l opts
  IFS='|' read -r sc fault want_rc want_text <<<"$c"
  prepare "$sc"
  case $fault in
    sweep:*)
      # N = 1, 2, 3, 5, 8, 13, ... until the run makes fewer such calls
      kind=${fault#sweep:} n=1 m=1
      while [ "$n" -lt 400 ]; do
        setup "$sc"
        run "$sc" "$kind:$n:EIO"
        grep -q 'injected fault' "$work/err" || break
        check_run "$sc" "$sc $kind #$n"
        judge "$sc" "$kind"
        t=$((n + m)) m=$n n=$t
      done
      [ "$n" -gt 1 ] && ok || bad "$sc: no $kind call to fail" ;;
    size:sweep)
      # from no room at all to room for all but a byte, in 6 steps
      full=$ref_size used=$base_size
      for k in $(seq 0 5); do
        size=$((used + (full - used - 1) * k / 5))
        setup "$sc"
        run "$sc" "" ",size=$size"
        check_run "$sc" "$sc size=$size"
        [ "$want_rc" = - ] || [ "$rc" = "$want_rc" ] || bad "$sc size=$size: exit $rc"
      done ;;
    readonly:*|missing:*|size:A)
      setup "$sc"
      l=${fault#*:} opts=,readonly
      [ "${fault%%:*}" = missing ] && opts=none
      [ "$fault" = size:A ] && l=A opts=,size=8
      if [ "$l" = C ]; then run "$sc" "" "$opts"; else run "$sc" "" "" "$opts"; fi
      check_run "$sc" "$sc $fault"
      [ "$rc" = "$want_rc" ] && ok || bad "$sc $fault: exit $rc, wanted $want_rc"
      [ -z "$want_text" ] || grep -qF "$want_text" "$work/log" && ok || bad "$sc $fault: no '$want_text' on the screen" ;;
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

# every step met every kind of fault that can reach it
need_kinds() {
  case $1 in
    "RESTORE.BAT"|"QUORVANE.LNG"|"QUORVANE.SET") echo "write create close" ;;
    "the installation") echo "read create close copyrange" ;;
    "musqual's copies") echo "read create close copyrange" ;;
    *) echo "read write create close" ;;
  esac
}
for i in "${!steps[@]}"; do
  IFS='@' read -r name _ _ <<<"${steps[$i]}"
  for kind in $(need_kinds "$name"); do
    [ -n "${hit["$i $kind"]:-}" ] && ok || bad "step '$name' was never hit by a $kind fault"
  done
done

echo "fault_matrix: ${#cases[@]} cases, ${#steps[@]} steps, $runs runs; $passes passed, $fails failed"
[ "$fails" = 0 ]
