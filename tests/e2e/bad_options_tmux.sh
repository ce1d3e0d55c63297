#!/usr/bin/env bash
# In a real terminal (tmux, 80x25): a screen log that cannot be written is
# named on the normal screen once the terminal is back, where it stays
# readable, and the run still ends with its own exit code.
set -u
BIN=${QI_BIN:?QI_BIN must name the build directory}/tests/hostprobe
[ -x "$BIN" ] || { echo "FAIL: $BIN is missing"; exit 1; }

. "$(dirname "$0")/lib/tmux.sh"

mkdir -p "$WORK/c" "$WORK/dist"
T send-keys -t qi "cd $WORK/dist && echo MARK-BEFORE && $BIN --drive C=$WORK/c --screen-log /dev/full; echo rc=\$?" Enter
wait_for '^DIR=D:' || fail "the probe did not start"
T send-keys -t qi q
wait_for '^rc=0$' || fail "the run did not end with its own exit code 0"
[ "$(fmt '#{alternate_on}')" = 0 ] || fail "left on the alternate screen"
pane | grep -q MARK-BEFORE || fail "the normal screen is not back"
pane | grep -qx 'qinstall: --screen-log: cannot write /dev/full: No space left on device' ||
  fail "the failed screen log is not named on the normal screen"
echo "bad_options_tmux: all checks passed"
