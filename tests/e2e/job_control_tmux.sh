#!/usr/bin/env bash
# Job control and signals, with qinstall in a real terminal (tmux, 80x25). The
# pane runs dash, which leaves the terminal's modes as a stopped or killed job
# left them (bash would put its own back), so what stty shows there is
# qinstall's doing.
#   - SIGTSTP, SIGTTIN and SIGTTOU at a key wait: the job stops with the shell
#     on the normal screen, icanon and echo on, the cursor shown; fg brings
#     back the alternate screen, repainted cell by cell (characters and
#     colours) as the screen log's last snapshot, and the keys still work.
#   - bg after a stop, and bg after SIGSTOP (which cannot be caught): in the
#     background the job gives the terminal back and stops again ("tty
#     output") instead of drawing over the shell; fg brings it back.
#   - SIGTSTP while the HIMEM.SYS search runs: after fg the whole screen is
#     back while the search still runs, not only at the next key wait.
#   - started in the background (&): it stops before it takes the terminal,
#     and takes it at fg.
#   - every signal whose default action ends the process, sent while a scratch
#     file (QInnnnnn.TMP, the new CONFIG.SYS) is being written: exit status
#     128+N, the terminal restored, no QInnnnnn.TMP left.
set -u
bin=${QI_BIN:?QI_BIN must name the build directory}/qinstall
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
src=${QI_SRC:?QI_SRC must name the source directory}

. "$(dirname "$0")/lib/tmux.sh"   # T, pane, fmt, wait_for, WORK; exits 77 without tmux
. "$(dirname "$0")/lib/screenlog.sh"   # waits, wait_waits on $log
qi_need dash dash

T respawn-pane -k -t qi "exec env -i PATH=$PATH HOME=/tmp LC_ALL=C.UTF-8 TERM=screen PS1='$ ' dash -i"
wait_for '^\$ ?$' || fail "dash did not start"
# No core files from SIGQUIT, SIGXCPU, SIGXFSZ.
T send-keys -t qi "ulimit -c 0; clear" Enter

# --- helpers ---------------------------------------------------------------------
job_pid() {  # the child of the pane's shell (or of PID), waited for up to 5 s
  local i p
  for ((i = 0; i < 100; i++)); do
    p=$(ps -o pid= --ppid "${1:-$(fmt '#{pane_pid}')}" | tr -d ' ' | head -n1)
    [ -n "$p" ] && { echo "$p"; return 0; }
    sleep 0.05
  done
  return 1
}
wait_state() {  # pid, first letter of ps's state (T stopped, S/R running)
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(ps -o stat= -p "$1" | cut -c1)" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_alt() {  # 0 or 1
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(fmt '#{alternate_on}')" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# The last snapshot of the screen log: 25 lines of text, 25 of colours.
snapshot() { awk '/^=== /{n = 0; next} {n++; line[n] = $0} END {for (i = 1; i <= 50; i++) print line[i]}' "$log"; }
# The pane's attribute bytes in the screen log's form: 25 lines of 160 hex
# digits. tmux carries its SGR state from row to row; ?? marks a cell in the
# terminal's default colours, which qinstall never leaves a cell in.
swap02() { echo $(( (($1 & 1) << 2) | ($1 & 2) | (($1 & 4) >> 2) )); }
pane_attrs() {
  local line text params p fg=-1 bg=-1 blink=0 row hex i k
  local -a parts ps
  while IFS= read -r line; do
    row=
    IFS=$'\e' read -ra parts <<<"$line"
    for ((i = 0; i < ${#parts[@]}; i++)); do
      text=${parts[i]}
      if ((i > 0)); then  # "[params m" then text
        params=${text:1}
        params=${params%%m*}
        text=${text#*m}
        IFS=';' read -ra ps <<<"${params:-0}"
        for p in "${ps[@]}"; do
          case $p in
            0 | "") fg=-1 bg=-1 blink=0 ;;
            5) blink=1 ;;
            25) blink=0 ;;
            3[0-7]) fg=$(swap02 $((p - 30))) ;;
            9[0-7]) fg=$(( $(swap02 $((p - 90))) + 8 )) ;;
            4[0-7]) bg=$(swap02 $((p - 40))) ;;
            39) fg=-1 ;;
            49) bg=-1 ;;
          esac
        done
      fi
      if ((fg < 0 || bg < 0)); then hex='??'; else printf -v hex '%02x' $(( blink << 7 | bg << 4 | fg )); fi
      for ((k = 0; k < ${#text}; k++)); do row+=$hex; done
    done
    echo "$row"
  done < <(T capture-pane -e -p -N -t qi)
}
# The pane shows the screen log's last snapshot, every cell; waits up to 5 s.
shows_snapshot() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(T capture-pane -p -N -t qi)" = "$(snapshot | head -n 25)" ] &&
      [ "$(pane_attrs)" = "$(snapshot | tail -n 25)" ] && return 0
    sleep 0.1
  done
  echo "--- pane against the last snapshot (< pane, > log) ---"
  diff <(T capture-pane -p -N -t qi) <(snapshot | head -n 25) | head -n 10
  diff <(pane_attrs) <(snapshot | tail -n 25) | head -n 6
  return 1
}
# In the pane's shell: icanon and echo are on.
n_stty=0
cooked() {
  n_stty=$((n_stty + 1))
  T send-keys -t qi "stty -a | tr -s ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo =stty$n_stty" Enter
  wait_for "^-?icanon -?echo =stty$n_stty\$" || return 1
  pane | grep -qx "icanon echo =stty$n_stty"
}
# Stopped: the normal screen with the shell, the cursor shown, a cooked
# terminal; the shell said why (rc=128+N of the signal that stopped it).
check_stopped() {  # what, pid, expected rc line
  wait_state "$2" T || fail "$1: the job did not stop"
  wait_alt 0 || fail "$1: the stopped job left the alternate screen on"
  [ "$(fmt '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden while stopped"
  wait_for "^$3\$" || fail "$1: the shell did not get the terminal back ($3)"
  cooked || fail "$1: icanon and echo are not on while stopped"
}
n_fg=0
foreground() {  # what: fg, then the screen back as the log has it
  n_fg=$((n_fg + 1))
  T send-keys -t qi "clear; fg; echo rc$n_fg=\$?" Enter
  wait_alt 1 || fail "$1: fg did not bring back the alternate screen"
  shows_snapshot || fail "$1: after fg the screen is not the log's last snapshot"
}

# --- drive C: for menu option 2 ----------------------------------------------------
# 20,000 directories before the HIMEM.SYS the search finds, so that the search
# takes a moment; small startup files.
mkdir -p "$WORK/c/DOS" "$WORK/a"
(cd "$WORK/c" && mkdir -p TREE/D{001..100}/E{001..200} ZZ)
printf 'xms driver' >"$WORK/c/ZZ/HIMEM.SYS"
printf 'DEVICE=C:\\DOS\\EMM386.EXE\r\nFILES=30\r\n' >"$WORK/c/CONFIG.SYS"
printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$WORK/c/AUTOEXEC.BAT"
log=$WORK/screen.log
cat >"$WORK/run.sh" <<EOF
cd "$src/sample" && exec "$bin" --drive "C=$WORK/c" --drive "A=$WORK/a" --country 44 --screen-log "$log" "\$@"
EOF
# A job that SIGINT ends takes the rest of the shell's command line with it,
# so the exit status of a killed run is noted by bash, which carries on.
cat >"$WORK/note.sh" <<EOF
cd "$src/sample" && "$bin" --drive "C=$WORK/c" --drive "A=$WORK/a" --country 44 "\$@"
echo \$? >"$WORK/status"
EOF

# --- stops at key waits --------------------------------------------------------
T send-keys -t qi "clear; sh $WORK/run.sh; echo rc0=\$?" Enter
pid=$(job_pid) || fail "qinstall did not start"
wait_waits 1 || fail "no first key wait"
wait_alt 1 || fail "the screen is not on the alternate screen"
shows_snapshot || fail "before any stop, the pane is not the log's snapshot"

kill -TSTP "$pid"
check_stopped "SIGTSTP" "$pid" "rc0=$((128 + $(kill -l TSTP)))"
foreground "SIGTSTP"
T send-keys -t qi a
wait_waits 2 || fail "the key after SIGTSTP was not taken"

kill -TTIN "$pid"
check_stopped "SIGTTIN" "$pid" "rc1=$((128 + $(kill -l TTIN)))"
foreground "SIGTTIN"
T send-keys -t qi b
wait_waits 3 || fail "the key after SIGTTIN was not taken"

# SIGTTOU, then bg: in the background the job stops again and leaves the
# terminal as the shell has it.
kill -TTOU "$pid"
check_stopped "SIGTTOU" "$pid" "rc2=$((128 + $(kill -l TTOU)))"
T send-keys -t qi "clear; bg" Enter
sleep 0.3
wait_state "$pid" T || fail "bg: the job runs in the background"
T send-keys -t qi "jobs" Enter
wait_for 'Stopped \(tty output\)' || fail "bg: the job did not stop again by SIGTTOU"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "bg: the job took the screen from the background"
cooked || fail "bg: the job changed the terminal's modes from the background"
foreground "SIGTTOU and bg"

# SIGTSTP while the search for HIMEM.SYS runs: the backups come first, so once
# they are there the work is under way.
T send-keys -t qi 2
end=$((SECONDS + 10))
while ((SECONDS < end)) && [ ! -e "$WORK/c/QUORVANE.CFG/AUTOEXEC.BAT" ]; do :; done
kill -TSTP "$pid"
check_stopped "SIGTSTP at work" "$pid" "rc3=$((128 + $(kill -l TSTP)))"
[ -e "$WORK/c/QUORVANE.CFG/HIMEM.SYS" ] && fail "the stop came after the search (make the tree larger)"
[ "$(waits)" = 3 ] || fail "the stop came after the work, at a key wait"
n_fg=$((n_fg + 1))
T send-keys -t qi "clear; fg; echo rc$n_fg=\$?" Enter
wait_alt 1 || fail "fg at work: no alternate screen"
title=$(snapshot | head -n 1)
for ((i = 0; i < 500; i++)); do
  top=$(T capture-pane -p -N -t qi | head -n 1)
  [ "$top" = "$title" ] && break
  sleep 0.01
done
[ -e "$WORK/c/QUORVANE.CFG/HIMEM.SYS" ] &&
  fail "the title row came back only after the search (no repaint while at work)"
[ "$top" = "$title" ] || fail "fg at work: the screen was not repainted"
wait_waits 4 || fail "the work did not go on to the installation question"
shows_snapshot || fail "at the installation question the screen is not the log's snapshot"

# SIGSTOP cannot be caught, so the screen stays; bg then continues the job in
# the background, which gives the terminal back there without hanging and
# stops again. The terminal is still raw for the shell meanwhile: the command
# ends with a line feed, not a CR.
kill -STOP "$pid"
wait_state "$pid" T || fail "SIGSTOP did not stop the job"
wait_for "rc$n_fg=$((128 + $(kill -l STOP)))" || fail "the shell did not see the SIGSTOP"
T send-keys -t qi "bg" C-j
wait_alt 0 || fail "SIGSTOP, bg: the screen was not given back in the background"
sleep 0.3
wait_state "$pid" T || fail "SIGSTOP, bg: the job runs in the background"
T send-keys -t qi "clear; jobs" Enter
wait_for 'Stopped \(tty output\)' || fail "SIGSTOP, bg: the job did not stop again by SIGTTOU"
cooked || fail "SIGSTOP, bg: the terminal is not cooked"
foreground "SIGSTOP and bg"

# The rest of the run, key by key: the installation and the README.
T send-keys -t qi y
wait_waits 5 || fail "no directory entry after y"
T send-keys -t qi Enter
wait_waits 6 || fail "the installation did not end in its completion box"
ended() { pane | grep -q "^rc$n_fg="; }
for ((i = 0; i < 20; i++)); do
  ended && break
  before=$(waits)
  T send-keys -t qi x
  for ((k = 0; k < 100; k++)); do
    ended || [ "$(waits)" -gt "$before" ] && break
    sleep 0.05
  done
  ((k < 100)) || fail "the key x was not taken at wait $before"
done
wait_for "^rc$n_fg=0\$" || fail "the run did not end with exit code 0"
[ -e "$WORK/c/QUORVANE.CFG/QUORVANE.SET" ] || fail "the installation was not recorded"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "left on the alternate screen at the end"
cooked || fail "the terminal is not cooked at the end"
echo "job_control_tmux: stops at three key waits and at work, bg twice, a whole run: passed"

# --- started in the background ------------------------------------------------------
# It stops before it takes the terminal, and takes it once brought to the
# foreground.
rm -f "$log"
T send-keys -t qi "clear; sh $WORK/run.sh &" Enter
pid=$(job_pid) || fail "started in the background: qinstall did not start"
wait_state "$pid" T || fail "started in the background: it did not stop"
T send-keys -t qi "jobs" Enter
wait_for 'Stopped \(tty output\)' || fail "started in the background: not stopped by SIGTTOU"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "started in the background: it took the screen"
cooked || fail "started in the background: it changed the terminal's modes"
foreground "started in the background"
T send-keys -t qi C-c
wait_for "^rc$n_fg=255\$" || fail "started in the background: Ctrl-C did not end it with 255"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "started in the background: left on the alternate screen"
cooked || fail "started in the background: the terminal is not cooked at the end"
echo "job_control_tmux: started in the background: passed"

# --- every signal that ends the process, while a scratch file is written ---------
# A long CONFIG.SYS, so that option 2's new one (QInnnnnn.TMP in C:\) is a while
# in the writing.
awk 'BEGIN { printf "DEVICE=C:\\DOS\\EMM386.EXE\r\nFILES=30\r\n";
             for (i = 1; i <= 300000; i++) printf "REM %06d a line of the user'"'"'s own settings\r\n", i }' \
  >"$WORK/config.big"
scratch() { find "$WORK/c" -iname 'QI*.TMP' -printf '%P '; }
# One run of option 2 that gets SIG once its new CONFIG.SYS is being written.
# Returns 1 when the run went by without the scratch file being seen (a busy
# machine can keep this script from looking for a while), to try again.
kill_while_writing() {  # sig
  local f seen= end
  rm -rf "$WORK/c/QUORVANE.CFG" "$WORK"/c/QI[0-9]*.TMP "$WORK/status"
  cp "$WORK/config.big" "$WORK/c/CONFIG.SYS"
  printf '@ECHO OFF\r\n' >"$WORK/c/AUTOEXEC.BAT"
  n=$((n + 1))
  T send-keys -t qi "clear; bash $WORK/note.sh --keys ab2; echo sig$n" Enter
  pid=$(job_pid) && pid=$(job_pid "$pid") || fail "SIG$1: qinstall did not start"
  end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    for f in "$WORK"/c/QI[0-9]*.TMP; do [ -e "$f" ] && seen=$f; done
    [ -n "$seen" ] && break
    kill -0 "$pid" 2>/dev/null || break
  done
  # Into the writing, past the moment of its creation (the file is known to
  # the handlers once it is there, not before).
  [ -n "$seen" ] && sleep 0.1
  if [ -z "$seen" ] || [ ! -e "$seen" ]; then
    kill -TERM "$pid" 2>/dev/null
    wait_for "^sig$n\$" || fail "SIG$1: a run that went by did not end"
    return 1
  fi
  kill "-$1" "$pid"
  wait_for "^sig$n\$" || fail "SIG$1: qinstall did not end"
}
n=0
signals=(USR1 USR2 PIPE ALRM VTALRM PROF XCPU XFSZ INT TERM HUP QUIT)
for sig in "${signals[@]}"; do
  tries=0
  until kill_while_writing "$sig"; do
    tries=$((tries + 1))
    ((tries < 3)) || fail "SIG$sig: three runs went by before their QInnnnnn.TMP was seen"
  done
  want=$((128 + $(kill -l "$sig")))
  [ "$(cat "$WORK/status")" = "$want" ] || fail "SIG$sig: exit status $(cat "$WORK/status"), not $want"
  wait_alt 0 || fail "SIG$sig: left on the alternate screen"
  [ "$(fmt '#{cursor_flag}')" = 1 ] || fail "SIG$sig: the cursor is hidden"
  cooked || fail "SIG$sig: icanon and echo are not back on"
  left=$(scratch)
  [ -z "$left" ] || fail "SIG$sig: scratch files left: $left"
  cmp -s "$WORK/c/CONFIG.SYS" "$WORK/config.big" || fail "SIG$sig: C:\\CONFIG.SYS changed"
done
echo "job_control_tmux: ${#signals[@]} terminating signals: passed"
