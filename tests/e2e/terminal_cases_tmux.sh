#!/usr/bin/env bash
# qinstall on the terminals that are not the plain case (tmux):
#   - TERM=dumb and TERM unset: exit 2 before anything is touched, with a
#     message that names --keys; the terminal untouched;
#   - standard output to a file or a pipe while standard input is the
#     terminal: the screen is drawn on the terminal, nothing into the file;
#   - a terminal smaller than 80x25: a notice that fits the width (60 and 30
#     columns), typed keys held until 80x25 is back and then acted on;
#     Ctrl-C still ends the run.
set -u
bin=${QI_BIN:?QI_BIN must name the build directory}/qinstall
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
src=${QI_SRC:?QI_SRC must name the source directory}

. "$(dirname "$0")/lib/tmux.sh"   # T, pane, fmt, wait_for, WORK; exits 77 without tmux
. "$(dirname "$0")/lib/screenlog.sh"   # waits, wait_waits on $log

log=$WORK/screen.log
fresh() { rm -rf "$WORK/c" "$WORK/a" "$log"; mkdir -p "$WORK/c" "$WORK/a"; }
T send-keys -t qi "cd $src/sample" Enter
run="$bin --drive C=$WORK/c --drive A=$WORK/a --country 44"
n=0
start() {  # shell text before the command, after it; the run's tag is rc$n
  n=$((n + 1))
  T send-keys -t qi "clear; $1 $run $2; echo rc$n=\${PIPESTATUS[0]}" Enter
}
ended() { pane | grep -q "^rc$n="; }
cooked() {
  T send-keys -t qi "clear; stty -a | tr -s ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo =stty$n" Enter
  wait_for "^-?icanon -?echo =stty$n\$" && pane | grep -qx "icanon echo =stty$n"
}
# Keys one at a time, each taken at a key wait, until the run ends.
to_the_end() {  # key
  local i k before
  for ((i = 0; i < 30; i++)); do
    ended && break
    before=$(waits)
    T send-keys -t qi "$1"
    for ((k = 0; k < 100; k++)); do
      ended || [ "$(waits)" -gt "$before" ] && break
      sleep 0.05
    done
    ((k < 100)) || fail "run $n: the key $1 was not taken at wait $before"
  done
}

# --- TERM=dumb, TERM unset ------------------------------------------------------
for how in "env TERM=dumb" "env -u TERM"; do
  fresh
  start "$how" "--screen-log $log 2>$WORK/err"
  wait_for "^rc$n=" || fail "$how: qinstall did not end"
  pane | grep -qx "rc$n=2" || fail "$how: exit code is not 2"
  grep -q -- '--keys' "$WORK/err" || fail "$how: the message does not name --keys: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$how: not one line on stderr: $(cat "$WORK/err")"
  [ "$(fmt '#{alternate_on}')" = 0 ] || fail "$how: the alternate screen was entered"
  [ -e "$log" ] && fail "$how: the screen log was made"
  [ -e "$WORK/c/QUORVANE.CFG" ] && fail "$how: C:\\QUORVANE.CFG was made"
  cooked || fail "$how: the terminal's modes changed"
done
echo "terminal_cases_tmux: TERM=dumb and TERM unset refused"

# --- standard output not the terminal ---------------------------------------------
for out in ">$WORK/out" "| cat >$WORK/out"; do
  fresh
  start "" "--screen-log $log $out"
  wait_waits 1 || fail "stdout $out: no first key wait"
  wait_for '^ QUORVANE II Installer' || fail "stdout $out: the screen is not drawn on the terminal"
  [ "$(fmt '#{alternate_on}')" = 1 ] || fail "stdout $out: not on the alternate screen"
  T send-keys -t qi a b 9
  to_the_end x
  wait_for "^rc$n=0\$" || fail "stdout $out: exit code is not 0"
  [ -s "$WORK/out" ] && fail "stdout $out: the screen went to standard output: $(head -c 80 "$WORK/out" | od -c | head -3)"
  [ "$(fmt '#{alternate_on}')" = 0 ] || fail "stdout $out: left on the alternate screen"
  cooked || fail "stdout $out: the terminal is not cooked at the end"
done
echo "terminal_cases_tmux: the screen on the terminal with standard output elsewhere"

# --- too small a terminal -----------------------------------------------------------
notice_fits() {  # columns rows
  local i row
  for ((i = 0; i < 100; i++)); do
    row=$(pane | head -n 1)
    case $row in *"$1x$2"*) break ;; esac
    sleep 0.05
  done
  case $row in *80x25*"$1x$2"*) ;; *) fail "at $1x$2 the notice is not whole: '$row'" ;; esac
  ((${#row} <= $1)) || fail "at $1x$2 the notice is wider than the terminal: '$row'"
  [ -z "$(pane | sed 1d | tr -d ' \n')" ] || fail "at $1x$2 more than the notice is shown"
}
fresh
start "" "--screen-log $log"
wait_waits 1 || fail "small: no first key wait"
T resize-window -t qi -x 60 -y 20
notice_fits 60 20
[ "$(pane | head -n 1)" = "qinstall needs 80x25; this terminal is 60x20" ] || fail "the notice at 60x20"
T send-keys -t qi a
sleep 0.5
[ "$(waits)" = 1 ] || fail "a key typed at 60x20 was acted on unseen"
T resize-window -t qi -x 30 -y 20
notice_fits 30 20
T send-keys -t qi b
sleep 0.5
[ "$(waits)" = 1 ] || fail "a key typed at 30x20 was acted on unseen"
T resize-window -t qi -x 80 -y 25
wait_waits 3 || fail "the held keys were not acted on at 80x25"
sleep 0.3
[ "$(waits)" = 3 ] || fail "more than the two held keys were acted on"
[ "$(T capture-pane -p -N -t qi)" = "$(awk '/^=== /{n = 0; next} {n++; line[n] = $0} END {for (i = 1; i <= 25; i++) print line[i]}' "$log")" ] ||
  fail "after the held keys the screen is not the log's last snapshot"
# Ctrl-C is the way out, small or not.
T resize-window -t qi -x 60 -y 20
notice_fits 60 20
T send-keys -t qi C-c
wait_for "^rc$n=" || fail "Ctrl-C at 60x20 did not end the run"
pane | grep -qx "rc$n=255" || fail "Ctrl-C at 60x20: exit code is not 255"
T resize-window -t qi -x 80 -y 25
cooked || fail "the terminal is not cooked after Ctrl-C"
echo "terminal_cases_tmux: the size notice, held keys, Ctrl-C while small"
