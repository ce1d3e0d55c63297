#!/usr/bin/env bash
# termdemo in a real terminal (tmux, 80x25): the picture, its colours, the size
# notice, and the terminal's state after every way out (a key, the end of a
# key script, Ctrl-C, SIGTERM).
set -u
BIN=${QI_BIN:?QI_BIN must name the build directory}/tests/termdemo
[ -x "$BIN" ] || { echo "FAIL: $BIN is missing"; exit 1; }

. "$(dirname "$0")/lib/tmux.sh"

row() { pane | sed -n "${1}p"; }

# The attribute tmux shows for each column of a row, as "fg/bg/blink" (39 and
# 49 for the defaults), one column a line. tmux writes its own SGR forms and
# carries them over from row to row, so the rows above are parsed too.
attrs() {
  local line fg=39 bg=49 blink=0 i c params p y=0
  while IFS= read -r line; do
    y=$((y + 1))
    i=0
    while ((i < ${#line})); do
      c=${line:i:1}
      if [ "$c" = $'\e' ]; then
        params=${line:i+2}
        params=${params%%m*}
        i=$((i + 3 + ${#params}))
        IFS=';' read -ra ps <<<"${params:-0}"
        for p in "${ps[@]}"; do
          case $p in
            0 | "") fg=39 bg=49 blink=0 ;;
            5) blink=5 ;;
            25) blink=0 ;;
            3[0-79] | 9[0-7]) fg=$p ;;
            4[0-79] | 10[0-7]) bg=$p ;;
          esac
        done
      else
        ((y == $1)) && echo "$fg/$bg/$blink"
        i=$((i + 1))
      fi
    done
    ((y == $1)) && return
  done < <(T capture-pane -e -p -t qi)
}
attr_at() { attrs "$2" | sed -n "${1}p"; }  # column, row

expect_attr() {  # column row want what
  local got
  got=$(attr_at "$1" "$2")
  [ "$got" = "$3" ] || fail "$4 at column $1, row $2: attribute $got, want $3"
}

# Two small scripts the pane's shell runs: one keeps the termios before a
# run, the other compares them after it and lists icanon and echo.
cat >"$WORK/save.sh" <<EOF2
stty -g >"$WORK/stty"
EOF2
cat >"$WORK/check.sh" <<'EOF2'
[ "$(stty -g)" = "$(cat "$1/stty")" ] && echo same=yes || echo same=no
stty -a | tr -s ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '
echo
EOF2

start() {  # marker, termdemo arguments...
  local marker=$1
  shift
  T send-keys -t qi "clear; . $WORK/save.sh; echo $marker; $BIN $*; echo \"rc=\$?\"" Enter
}
wait_picture() {
  wait_for '^ +Quorvane II Setup' || fail "the picture did not appear"
  wait_for '^Press any key' || fail "the status row did not appear"
  [ "$(fmt '#{alternate_on}')" = 1 ] || fail "the picture is not on the alternate screen"
}
# After termdemo ended: the exit code, the normal screen with the marker, the
# cursor, autowrap, and the termios as they were before.
check_restored() {  # marker, exit code
  wait_for "^rc=" || fail "$1: termdemo did not end"
  wait_for "^rc=$2\$" || fail "$1: exit code is not $2"
  [ "$(fmt '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
  pane | grep -qx -- "$1" || fail "$1: the marker is not visible again"
  [ "$(fmt '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden"
  [ "$(fmt '#{wrap_flag}')" = 1 ] || fail "$1: autowrap is off"
  T send-keys -t qi "clear; bash $WORK/check.sh $WORK" Enter
  wait_for '^same=' || fail "$1: stty did not run"
  pane | grep -qx 'same=yes' || fail "$1: the termios differs from before the run"
  pane | grep -qxE 'icanon echo *' || fail "$1: icanon and echo are not back on"
}

# --- the picture, its colours, the size notice; ends with a key -------------
start MARK-key
wait_picture
[ "$(row 1)" = "                             Quorvane II Setup" ] || fail "title row"
shade=$(printf '░%.0s' {1..80})
[ "$(row 2)" = "$shade" ] || fail "row 2 is not all light shade"
[ "$(row 24)" = "$shade" ] || fail "row 24 is not all light shade"
line=$(row 8)
[ "${line:0:19}" = "${shade:0:19}" ] && [ "${line:60:20}" = "${shade:0:20}" ] || fail "backdrop beside the box"
[ "${line:19:1}${line:20:39}${line:59:1}" = "╔$(printf '═%.0s' {1..39})╗" ] || fail "top of the box"
for y in 9 10 11 12 13; do
  line=$(row $y)
  [ "${line:19:1}" = "║" ] && [ "${line:59:1}" = "║" ] || fail "sides of the box on row $y"
done
line=$(row 14)
[ "${line:19:1}${line:20:39}${line:59:1}" = "╚$(printf '═%.0s' {1..39})╝" ] || fail "bottom of the box"
line=$(row 10)
[ "${line:22:34}" = "Install the game to your hard disk" ] || fail "text in the box"
line=$(row 16)
[ "${line:19:16}" = "0123456789ABCDEF" ] || fail "the colour row"

expect_attr 30 1 "34/47/0" "title Blue on LightGray"
expect_attr 1 2 "93/44/0" "backdrop Yellow on Blue"
expect_attr 80 24 "93/44/0" "backdrop Yellow on Blue"
expect_attr 20 8 "97/46/0" "box White on Cyan"
expect_attr 23 10 "97/46/0" "box text"
expect_attr 23 12 "91/46/5" "blinking LightRed"
expect_attr 30 12 "97/46/0" "after the blinking word"
want=(30 34 32 36 31 35 33 37 90 94 92 96 91 95 93 97)
for i in {0..15}; do
  expect_attr $((20 + i)) 16 "${want[i]}/40/0" "colour $i"
done
expect_attr 1 25 "30/47/0" "status row"

# Too small a terminal gets the notice, and the picture comes back in full.
T resize-window -t qi -x 60 -y 20
wait_for '^termdemo needs 80x25; this terminal is 60x20$' || fail "no size notice at 60x20"
T resize-window -t qi -x 80 -y 25
wait_picture
[ "$(row 2)" = "$shade" ] || fail "row 2 after the resize"
[ "$(row 24)" = "$shade" ] || fail "row 24 after the resize"

T send-keys -t qi x
check_restored MARK-key 0

# --- the key script runs out: exit 3 and its message, after the restore -----
start MARK-end --keys "''"
wait_for '^rc=' || fail "termdemo did not end"
pane | grep -qx 'termdemo: key script ended' || fail "the end message is not on the normal screen"
check_restored MARK-end 3

# --- Ctrl-C: exit 255 ---------------------------------------------------------
start MARK-break
wait_picture
T send-keys -t qi C-c
check_restored MARK-break 255

# --- SIGTERM: the process ends by the signal ---------------------------------
start MARK-term
wait_picture
shell=$(fmt '#{pane_pid}')
pid=$(ps -o pid= --ppid "$shell" | tr -d ' ' | head -n1)
[ -n "$pid" ] || fail "termdemo's process not found"
kill -TERM "$pid"
check_restored MARK-term 143

echo "terminal_tmux: 1 passed, 0 failed"
