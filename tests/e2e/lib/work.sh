# Shared by the end-to-end tests that need a scratch folder. Source it; it
# defines
#   qi_work TAG   makes $work, a new folder /tmp/qi-TAG.XXXXXX (mode 700),
#                 removed when the test ends unless KEEP is set
qi_work() {
  work=$(mktemp -d "/tmp/qi-$1.XXXXXX") || { echo "FAIL: no scratch folder"; exit 1; }
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
}
