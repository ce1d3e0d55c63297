# Shared by the end-to-end tests that count their checks. Source it; it
# defines
#   ok                  counts a check that passed
#   bad MESSAGE         prints FAIL: MESSAGE and counts a check that failed
#   check WHAT CMD...   ok when CMD succeeds, else bad WHAT
#   not CMD...          succeeds when CMD fails
#   qi_summary [TEXT]   prints TEXT and "N passed, M failed", then exits:
#                       0 when no check failed, else 1
fails=0 passes=0
ok() { passes=$((passes + 1)); }
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }
check() { local what=$1; shift; if "$@"; then ok; else bad "$what"; fi; }
not() { ! "$@"; }
qi_summary() {
  echo "${1:-}$passes passed, $fails failed"
  [ "$fails" = 0 ]
  exit
}
