#!/usr/bin/env bash
# Interrupted runs: qinstall is killed with SIGTERM (in tmux, with a terminal)
# and with SIGKILL (without one) at random points of an installation (option
# 4, then the installation question) and of option 2 (backups, the patched
# CONFIG.SYS, the appended AUTOEXEC.BAT, then the installation). After each
# kill:
#   - SIGTERM: the terminal is back (normal screen, icanon and echo);
#   - every file that was there before and lies outside the game's directory
#     is unchanged, except C:\CONFIG.SYS and C:\AUTOEXEC.BAT, which may have
#     changed only when their backups in C:\QUORVANE.CFG equal the originals;
#   - a following scripted run (option 4, then Y and Enter; only the README
#     when the killed run had already recorded the installation) completes it:
#     QUORVANE.SET written, every listed file equal to the distribution's.
# Scratch files (QInnnnnn.TMP): none may be left after SIGTERM;
# those a SIGKILL leaves are counted, not failed.
# ROUNDS (default 6) rounds per kind and signal; SEED (default 20261220).
set -u
bin=${QI_BIN:?QI_BIN must name the build directory}/qinstall
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
src=${QI_SRC:?QI_SRC must name the source directory}

. "$(dirname "$0")/lib/tmux.sh"   # T, pane, fmt, wait_for, WORK; exits 77 without tmux

ROUNDS=${ROUNDS:-6}
RANDOM=${SEED:-20261220}
. "$(dirname "$0")/lib/check.sh"
now_us() { local t; t=$(date +%s%N); echo $((t / 1000)); }

# --- the distribution: big enough that the copy takes a moment ---------------
dist=$WORK/dist
mkdist=$(qi_shared)/bench/make-dist.sh
if [ -f "$mkdist" ] && command -v python3 >/dev/null 2>&1; then
  bash "$mkdist" "$dist" "${SCALE:-0.3}" >/dev/null || { echo "FAIL: make-dist.sh"; exit 1; }
  how="make-dist.sh, scale ${SCALE:-0.3}"
else
  cp -r "$src/sample" "$dist"
  mkdir -p "$dist/BIG"
  for i in 1 2 3 4 5 6 7 8; do head -c $((4 << 20)) /dev/urandom >"$dist/BIG/PART$i.DAT"; done
  printf 'BIG\\\r\nBIG\\*.DAT\r\n' >>"$dist/FILES.LST"
  how="the sample plus 32 MB of data"
fi
(cd "$dist" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$WORK/dist.sums"

# --- drive C: as the user has it ----------------------------------------------
# Long startup files and a tree of 1600 directories before the HIMEM.SYS the
# search finds, so that option 2's backups, its CONFIG.SYS rewrite, its append
# and the search take a moment too, not only the copy.
awk 'BEGIN { printf "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nDEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\nFILES=30\r\n";
             for (i = 1; i <= 30000; i++) printf "REM %05d a line of the user'"'"'s own settings\r\n", i }' \
  >"$WORK/config.orig"
awk 'BEGIN { printf "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\UTIL\r\n";
             for (i = 1; i <= 20000; i++) printf "REM %05d the user'"'"'s own start line\r\n", i }' \
  >"$WORK/autoexec.orig"
fresh() {
  rm -rf "$WORK/c" "$WORK/a"
  mkdir -p "$WORK/c/DOS" "$WORK/c/UTIL" "$WORK/c/GAMES/OLD" "$WORK/c/WINDOWS" "$WORK/a" \
    "$WORK"/c/TREE/D{01..40}/E{01..40}
  cp "$WORK/config.orig" "$WORK/c/CONFIG.SYS"
  cp "$WORK/autoexec.orig" "$WORK/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$WORK/c/WINDOWS/HIMEM.SYS"
  printf 'emm driver' >"$WORK/c/DOS/EMM386.EXE"
  printf 'shell' >"$WORK/c/COMMAND.COM"
  printf 'notes\r\n' >"$WORK/c/UTIL/NOTES.TXT"
  printf 'level 3\r\n' >"$WORK/c/TREE/D40/E40/SAVE.DAT"
  head -c 70000 /dev/zero | tr '\0' 's' >"$WORK/c/GAMES/OLD/SAVE.DAT"
}
fresh
(cd "$WORK/c" && find . -type f ! -name CONFIG.SYS ! -name AUTOEXEC.BAT -print0 | sort -z |
  xargs -0 sha256sum) >"$WORK/c.sums"

# Key scripts: the normal run of each kind, to its end (README pages and all).
readme_keys=$(printf 'x%.0s' {1..100})
printf '%s' "ab4xy\\rx$readme_keys" >"$WORK/keys.install"    # option 4: advice, Y, Enter, completion box
printf '%s' "ab2y\\rxx$readme_keys" >"$WORK/keys.option2"    # option 2: Y, Enter, completion, success box
args=(--drive "C=$WORK/c" --drive "A=$WORK/a" --country 44)

# --- the checks after a killed run ---------------------------------------------
scratch_seen=0
outside_intact() {  # what: pre-existing files outside C:\QUORVANE
  local what=$1 f
  (cd "$WORK/c" && sha256sum -c --quiet "$WORK/c.sums" >/dev/null 2>&1) ||
    bad "$what: a file on C: changed: $(cd "$WORK/c" && sha256sum -c --quiet "$WORK/c.sums" 2>&1 | head -3)"
  (cd "$dist" && sha256sum -c --quiet "$WORK/dist.sums" >/dev/null 2>&1) ||
    bad "$what: the distribution changed"
  for f in CONFIG.SYS:config AUTOEXEC.BAT:autoexec; do
    if cmp -s "$WORK/c/${f%:*}" "$WORK/${f#*:}.orig"; then ok
    elif cmp -s "$WORK/c/QUORVANE.CFG/${f%:*}" "$WORK/${f#*:}.orig"; then ok
    else bad "$what: C:\\${f%:*} changed and its backup is not the original"
    fi
  done
}
scratch_names=""
count_scratch() {  # tag: counts the scratch files on C: and notes where they are
  local f k=0
  while IFS= read -r f; do k=$((k + 1)); scratch_names+=" $1:C:\\${f//\//\\}"; done \
    < <(cd "$WORK/c" && find . -type f -iname 'QI[0-9]*.TMP' | sed 's|^\./||')
  echo "$k"
}
# Where a kill landed, seen from what it left: the settings directory, the
# startup files, the game's files, the record.
declare -A phases
note_phase() {  # kind
  local p
  if [ ! -d "$WORK/c/QUORVANE.CFG" ]; then p="before C:\\QUORVANE.CFG"
  elif [ -e "$WORK/c/QUORVANE.CFG/QUORVANE.SET" ]; then p="after QUORVANE.SET"
  elif [ -d "$WORK/c/QUORVANE" ]; then
    if [ -z "$(find "$WORK/c/QUORVANE" -type f | head -1)" ]; then p="copy: no file yet"; else p="copy: mid-way"; fi
  elif [ "$1" = install ]; then p="settings directory, no copy yet"
  elif [ -e "$WORK/c/QUORVANE.CFG/HIMEM.SYS" ]; then p="option 2: HIMEM.SYS fetched, no copy yet"
  elif ! cmp -s "$WORK/c/AUTOEXEC.BAT" "$WORK/autoexec.orig"; then p="option 2: AUTOEXEC.BAT appended (or part), HIMEM.SYS search"
  elif ! cmp -s "$WORK/c/CONFIG.SYS" "$WORK/config.orig"; then p="option 2: CONFIG.SYS replaced"
  elif [ -e "$WORK/c/QUORVANE.CFG/CONFIG.SYS" ]; then p="option 2: backups (some or all)"
  else p="settings directory, no backup yet"
  fi
  phases[$p]=$((${phases[$p]:-0} + 1))
}
follow_up() {  # what: a normal run completes the installation
  local what=$1 keys=keys.install rc f n=0 diff=0 had_set=
  [ -e "$WORK/c/QUORVANE.CFG/QUORVANE.SET" ] && { had_set=1; set_rounds=$((set_rounds + 1)); }
  (cd "$dist" && "$bin" "${args[@]}" --keys-file "$WORK/$keys" </dev/null >"$WORK/out" 2>"$WORK/err")
  rc=$?
  check "$what: the following run (${had_set:+README only, }exit $rc): $(head -c 300 "$WORK/err")" [ "$rc" = 0 ]
  check "$what: QUORVANE.SET after the following run" \
    [ "$(cat "$WORK/c/QUORVANE.CFG/QUORVANE.SET" 2>/dev/null)" = 'C:\QUORVANE\' ]
  # The game's files: each copy equal to its source, 100 of them (make-dist)
  # or every listed file of the fallback.
  # (the copies have upper-case names; the sample's sources may not)
  local s
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    s=$(cd "$dist" && find . -ipath "$f" -type f | head -1)
    cmp -s "$WORK/c/QUORVANE/$f" "$dist/${s:-$f}" || { diff=$((diff + 1)); echo "  differs: $f"; }
  done < <(cd "$WORK/c/QUORVANE" 2>/dev/null && find . -type f ! -iname 'QI[0-9]*.TMP' -print0)
  check "$what: $diff game files differ from the distribution" [ "$diff" = 0 ]
  check "$what: $n game files installed, wanted $want_files" [ "$n" = "$want_files" ]
  outside_intact "$what (after the following run)"
}

# How many files a complete installation copies, and how long a normal run of
# each kind takes (the kill points are drawn from 0 to that time).
fresh
(cd "$dist" && "$bin" "${args[@]}" --keys-file "$WORK/keys.install" </dev/null >/dev/null 2>&1)
want_files=$(find "$WORK/c/QUORVANE" -type f | wc -l)
[ -e "$WORK/c/QUORVANE.CFG/QUORVANE.SET" ] && [ "$want_files" -ge 20 ] ||
  { echo "FAIL: the normal installation did not complete ($want_files files)"; exit 1; }

# Runs in the pane: the installer's pid goes to a file, then it execs.
run_in_pane() {  # tag keysfile
  rm -f "$WORK/pid"
  T send-keys -t qi "cd $dist && sh -c 'echo \$\$ >\"\$0.t\" && mv \"\$0.t\" \"\$0\" && exec \"\$@\"' $WORK/pid $bin ${args[*]} --keys-file $WORK/$2 2>$WORK/err.tty; echo \"rc$1=\$?\"" Enter
  local i
  for ((i = 0; i < 2000; i++)); do [ -s "$WORK/pid" ] && break; sleep 0.002; done
  pid=$(cat "$WORK/pid" 2>/dev/null)
  [ -n "$pid" ] || { bad "$1: the installer did not start in the pane"; return 1; }
}
duration_us() {  # kind tty|plain: one normal run's length
  local t0 t1 i
  fresh
  if [ "$2" = tty ]; then
    run_in_pane "cal$1" "keys.$1" || return 1
    t0=$(now_us)
    for ((i = 0; i < 10000; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.001; done
  else
    t0=$(now_us)
    (cd "$dist" && "$bin" "${args[@]}" --keys-file "$WORK/keys.$1" </dev/null >/dev/null 2>&1)
  fi
  t1=$(now_us)
  echo $((t1 - t0))
}
clear_pane() { T send-keys -t qi clear Enter; T clear-history -t qi; sleep 0.05; }

declare -A dur
for kind in install option2; do
  for mode in tty plain; do
    dur[$kind.$mode]=$(duration_us "$kind" "$mode")
    [ "$mode" = tty ] && { wait_for "^rccal$kind=0\$" || bad "calibration $kind in the pane: $(pane | grep rccal)"; clear_pane; }
  done
done
echo "distribution: $how, $want_files files; normal runs (ms): install ${dur[install.tty]%???} (tty) ${dur[install.plain]%???} (plain), option 2 ${dur[option2.tty]%???} (tty) ${dur[option2.plain]%???} (plain)"

rand_us() {  # 0 .. $1
  echo $(( (RANDOM * 32768 + RANDOM) % ($1 + 1) ))
}
hits=0 late=0 set_rounds=0
declare -A rcs

# --- SIGTERM with a terminal ---------------------------------------------------
term_round() {  # kind n
  local kind=$1 n=$2 tag="term-$1-$2" d rc st
  fresh
  d=$(rand_us "${dur[$kind.tty]}")
  run_in_pane "$tag" "keys.$kind" || return
  sleep "$(printf '%d.%06d' $((d / 1000000)) $((d % 1000000)))"
  if kill -TERM "$pid" 2>/dev/null; then hits=$((hits + 1)); else late=$((late + 1)); fi
  if ! wait_for "^rc$tag=[0-9]+\$"; then
    bad "$tag: the installer did not end after SIGTERM (kill at $((d / 1000)) ms)"
    kill -KILL "$pid" 2>/dev/null; wait_for "^rc$tag=" ; T send-keys -t qi 'stty sane' Enter
    return
  fi
  rc=$(pane | sed -n "s/^rc$tag=//p" | tail -1)
  rcs[$rc]=$((${rcs[$rc]:-0} + 1))
  check "$tag: left on the alternate screen (rc $rc, kill at $((d / 1000)) ms)" [ "$(fmt '#{alternate_on}')" = 0 ]
  T send-keys -t qi "echo \"st$tag: \$(stty -a | tr -s ' ;' '\\n\\n' | grep -xE 'icanon|echo' | sort | tr '\\n' ' ')\"" Enter
  wait_for "^st$tag: " || bad "$tag: the shell did not answer after the kill"
  st=$(pane | sed -n "s/^st$tag: //p" | tail -1)
  check "$tag: terminal not restored (stty: '$st', rc $rc)" [ "${st% }" = "echo icanon" ]
  outside_intact "$tag"
  note_phase "$kind"
  # the signal handler removes the scratch file being written
  count_scratch "$tag" >"$WORK/k"; st=$(cat "$WORK/k")
  check "$tag: $st scratch file(s) left after SIGTERM:$scratch_names" [ "$st" = 0 ]
  follow_up "$tag"
  clear_pane
}

# --- SIGKILL without one ----------------------------------------------------------
kill_round() {  # kind n
  local kind=$1 n=$2 tag="kill-$1-$2" d st
  fresh
  d=$(rand_us "${dur[$kind.plain]}")
  (cd "$dist" && exec "$bin" "${args[@]}" --keys-file "$WORK/keys.$kind" </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep "$(printf '%d.%06d' $((d / 1000000)) $((d % 1000000)))"
  if kill -KILL "$pid" 2>/dev/null; then hits=$((hits + 1)); else late=$((late + 1)); fi
  wait "$pid" 2>/dev/null
  outside_intact "$tag"
  note_phase "$kind"
  count_scratch "$tag" >"$WORK/k"; st=$(cat "$WORK/k"); [ "$st" = 0 ] || scratch_seen=$((scratch_seen + st))
  follow_up "$tag"
}

for ((n = 1; n <= ROUNDS; n++)); do
  for kind in install option2; do
    term_round "$kind" "$n"
    kill_round "$kind" "$n"
  done
done

# A run that is surely in the middle: waiting at the first explanation screen
# with the terminal raw and on the alternate screen, then SIGTERM.
fresh
T send-keys -t qi "cd $dist && sh -c 'echo \$\$ >\"\$0.t\" && mv \"\$0.t\" \"\$0\" && exec \"\$@\"' $WORK/pid $bin ${args[*]}; echo \"rcwait=\$?\"" Enter
wait_for 'Quorvane II will not run in V86 mode' || bad "waiting run: the explanation screen did not come"
check "waiting run: not on the alternate screen" [ "$(fmt '#{alternate_on}')" = 1 ]
mode=$(stty -a -F "$(fmt '#{pane_tty}')" 2>/dev/null | tr -s ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | sort | tr '\n' ' ')
check "waiting run: the terminal is not raw while it waits ($mode)" [ "$mode" = "-echo -icanon " ]
kill -TERM "$(cat "$WORK/pid")"
wait_for '^rcwait=[0-9]+$' || bad "waiting run: did not end after SIGTERM"
check "waiting run: left on the alternate screen" [ "$(fmt '#{alternate_on}')" = 0 ]
T send-keys -t qi "echo \"stwait: \$(stty -a | tr -s ' ;' '\\n\\n' | grep -xE 'icanon|echo' | sort | tr '\\n' ' ')\"" Enter
wait_for '^stwait: echo icanon ?$' || bad "waiting run: terminal not restored: $(pane | grep '^stwait')"
outside_intact "waiting run"
follow_up "waiting run"

rc_list=""; for k in "${!rcs[@]}"; do rc_list+=" $k:${rcs[$k]}"; done
echo "rounds: $ROUNDS per kind and signal ($((4 * ROUNDS)) killed runs, $hits hit a running installer, $late came after its end); SIGTERM exit codes:$rc_list"
echo "killed runs that had already recorded the installation: $set_rounds"
echo "where the kills landed:"; for k in "${!phases[@]}"; do echo "  $k: ${phases[$k]}"; done
echo "scratch files left by killed runs: $scratch_seen${scratch_names:+ (}${scratch_names# }${scratch_names:+)}"
qi_summary
