#!/usr/bin/env bash
# The host layer in a real terminal (tmux, 80x25): keys typed on the terminal,
# the terminal handed to a child program in its normal state and taken back,
# Ctrl-C as Ctrl-Break, and the terminal restored afterwards.
set -u
BIN=${QI_BIN:?QI_BIN must name the build directory}/tests/hostprobe
[ -x "$BIN" ] || { echo "FAIL: $BIN is missing"; exit 1; }

. "$(dirname "$0")/lib/tmux.sh"

mkdir -p "$WORK/c/DOS" "$WORK/a" "$WORK/dist"
# The formatter stands in for FORMAT: it notes the terminal mode it was given,
# shows a line on the normal screen and waits for Enter, as a real one would.
cat >"$WORK/c/DOS/FORMAT.EXE" <<'SH'
#!/bin/sh
stty -a >"$QINSTALL_DRIVE_A/stty.txt"
echo "Insert new diskette for drive $1 and press ENTER"
read answer
echo "answer=$answer" >>"$QINSTALL_DRIVE_A/stty.txt"
SH
chmod +x "$WORK/c/DOS/FORMAT.EXE"

T send-keys -t qi "cd $WORK/dist && echo MARK-BEFORE && $BIN --drive C=$WORK/c --drive A=$WORK/a --env 'PATH=C:\\DOS'; echo rc=\$?" Enter
wait_for '^DIR=D:' || fail "the probe did not start"
[ "$(fmt '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"

# Keys typed on the terminal: letters, an arrow (0 and 75), F1 (0 and 59).
T send-keys -t qi a b Left F1
wait_for '\[97\]\[98\]\[0\]\[75\]\[0\]\[59\]' || fail "typed keys not decoded"

# The child program gets the normal screen and a cooked terminal.
T send-keys -t qi x
wait_for 'Insert new diskette for drive A:' || fail "the formatter's line is not on the screen"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "the child runs on the alternate screen"
T send-keys -t qi "yes" Enter
wait_for 'EXEC=C:\\DOS\\FORMAT.EXE 0 0' || fail "the installer's screen did not come back"
[ "$(fmt '#{alternate_on}')" = 1 ] || fail "not back on the alternate screen"
pane | grep -q '^DIR=D:' || fail "the picture was not repainted after the child"
grep -qw icanon "$WORK/a/stty.txt" && grep -qw echo "$WORK/a/stty.txt" ||
  fail "the child did not get a cooked terminal: $(head -c 300 "$WORK/a/stty.txt")"
grep -q 'answer=yes' "$WORK/a/stty.txt" || fail "the child did not read its line"

# Ctrl-C is Ctrl-Break: ^C, exit code 255, the terminal back to normal.
T send-keys -t qi C-c
wait_for '^rc=255$' || fail "Ctrl-C did not end with exit code 255"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "left on the alternate screen"
pane | grep -q MARK-BEFORE || fail "the normal screen is not back"
T send-keys -t qi "stty -a | tr -s ' ;' '\\n\\n' | grep -xE 'icanon|echo' | sort | tr '\\n' ' '; echo" Enter
wait_for '^echo icanon ?$' || fail "the terminal is not back in cooked mode"
echo "host_tmux: all checks passed"
