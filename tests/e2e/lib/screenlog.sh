# Shared by the end-to-end tests that read a screen log: snapshots are
# numbered from 1, each 25 rows of text and then 25 rows of attributes (two
# hex digits a cell). Source it; it defines
#   snap LOG N          snapshot N
#   row LOG N Y         row Y of snapshot N
#   attrs LOG N Y       the attributes of row Y of snapshot N
#   waits [LOG]         how many key waits LOG (else $log) holds so far
#   wait_waits N        waits up to 10 s until $log holds N key waits
snap() { awk -v n="$2" '/^=== /{k++; next} k==n' "$1"; }
row() { snap "$1" "$2" | sed -n "${3}p"; }
attrs() { snap "$1" "$2" | sed -n "$((25 + $3))p"; }
waits() { local n; n=$(grep -c '^=== wait' "${1:-$log}" 2>/dev/null); echo "${n:-0}"; }
wait_waits() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(waits)" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
