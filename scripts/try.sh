#!/usr/bin/env bash
# Builds qinstall and runs it on the bundled sample distribution, with
# scratch drives C: and A: under build/try (so nothing of yours is touched).
# Extra arguments go to qinstall, e.g. --country 49 or --keys '1q'.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$top" -B "$top/build" "${gen[@]}" >/dev/null
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)" --target qinstall musqual >/dev/null
mkdir -p "$top/build/try/c" "$top/build/try/a"
cd "$top/sample"
exec "$top/build/qinstall" --drive "C=$top/build/try/c" --drive "A=$top/build/try/a" "$@"
