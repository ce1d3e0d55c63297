#!/usr/bin/env bash
# Builds everything twice with warnings as errors, and runs every test in both
# builds: the plain tree build/ as a Release build (-O3, as the package is
# built), and build-asan/ as a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what the tests need when it is missing
# and we are root.
#
# scripts/test.sh --quick is the developer's loop: the plain tree only (built
# as it is configured), its in-process suites and the short end-to-end tests,
# in well under a minute once the tree is built. CI runs the whole command.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
# The end-to-end tests that take ten seconds or more; --quick leaves them out.
long='^e2e\.(fault_matrix|interrupted_runs|escape_table|job_control_tmux|startup_signals)$'

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v tmux >/dev/null || missing+=(tmux)
command -v dosbox >/dev/null || missing+=(dosbox)
command -v strace >/dev/null || missing+=(strace)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v python3 >/dev/null || missing+=(python3)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v ninja >/dev/null || missing+=(ninja-build)
# The disk-image tests make their images with the independent tools; the
# file system makers live in sbin, which a user's PATH may leave out.
has() { PATH=$PATH:/sbin:/usr/sbin command -v "$1" >/dev/null; }
has mformat || missing+=(mtools)
has mkfs.fat || missing+=(dosfstools)
has sfdisk || missing+=(fdisk)
has qemu-img || missing+=(qemu-utils)
# CD images: libcdio reads them; genisoimage and xorriso make the tests' ISO images.
pkg-config --exists libcdio 2>/dev/null || missing+=(libcdio-dev)
pkg-config --exists libiso9660 2>/dev/null || missing+=(libiso9660-dev)
command -v pkg-config >/dev/null || missing+=(pkg-config)
command -v xorriso >/dev/null || missing+=(xorriso)
command -v genisoimage >/dev/null || missing+=(genisoimage)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing and not installable here (not root): ${missing[*]}"
  fi
fi
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
jobs=$(nproc 2>/dev/null || echo 2)

skip=()  # ctest arguments that leave tests out
run() {  # run BUILD_DIR CMAKE_ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" "${gen[@]}" -DQI_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${skip[@]}"
}

if [ "$quick" = 1 ]; then
  echo "== quick: plain tree build/, without the long end-to-end tests"
  skip=(-E "$long")
  run build
  exit
fi
echo "== plain build (Release)"
run build -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DQI_SANITIZE=ON
