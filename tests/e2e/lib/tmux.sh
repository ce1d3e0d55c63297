# Shared by the tmux tests: makes sure tmux is there (installing it when we are
# root, else SKIPPED, exit 77), and starts a private tmux server with one
# 80x25 session "qi" running a plain shell. Source it; it defines
#   T ...        tmux on the private server
#   WORK         a scratch folder, removed at the end with the server
#   pane, fmt    the pane's text, a tmux format of the pane
#   wait_for RE  waits up to 5 s for a pane line matching RE
#   fail MESSAGE ends the test: FAIL: MESSAGE, then the pane, its state and
#                its attributes, exit 1
export LC_ALL=C.UTF-8

. "$(dirname "${BASH_SOURCE[0]}")/need.sh"
qi_need tmux tmux

SOCK="qi-$$-$RANDOM"
T() { tmux -L "$SOCK" "$@"; }
SOCK_PATH=
WORK=$(mktemp -d)
qi_tmux_cleanup() {
  T kill-server >/dev/null 2>&1
  [ -n "$SOCK_PATH" ] && rm -f "$SOCK_PATH"
  rm -rf "$WORK"
}
trap qi_tmux_cleanup EXIT

# tmux starts the command through the user's login shell; exec makes the
# pane's process the plain shell itself whatever that login shell is (a
# dash would otherwise stay in between, and the tests that look for the
# shell's child would find the shell).
T -f /dev/null new-session -d -x 80 -y 25 -s qi \
  "exec env -i PATH=$PATH HOME=/tmp LC_ALL=C.UTF-8 TERM=screen PS1='$ ' bash --norc --noprofile"
SOCK_PATH=$(T display -p '#{socket_path}')

pane() { T capture-pane -p -t qi; }
fmt() { T display -p -t qi "$1"; }
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    pane | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
fail() {
  echo "FAIL: $*"
  echo "--- pane (alternate_on=$(fmt '#{alternate_on}') cursor_flag=$(fmt '#{cursor_flag}')) ---"
  pane
  echo "--- pane with attributes ---"
  T capture-pane -e -p -t qi | cat -v
  exit 1
}
