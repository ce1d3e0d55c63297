#!/usr/bin/env bash
# The DOS layer's host calls below a drive's folder follow no symbolic link
# on the way, with openat2 where the kernel has it and one openat per part
# where it has not. The in-process tests of that (a directory swapped for a
# link out of the drive while the program works, and the lookups, searches,
# opens, renames and directories around it) run twice: as they are, and
# with every openat2 answering ENOSYS (strace's fault injection), as on an
# older kernel. Needs strace.
set -u
tests=${QI_BIN:?}/tests/platform_tests
[ -x "$tests" ] || { echo "FAIL: missing $tests"; exit 1; }
. "$(dirname "$0")/lib/check.sh"
filter='Confine*:FindTest*:LookupCache*:RenameTest*:FileTest*:DirTest*:ResolveTest*:TextTest*'
out=$("$tests" --gtest_filter="$filter" 2>&1)
check "the tests with openat2: $(printf '%s' "$out" | grep -E 'FAILED|Failure' | head -3)" \
  grep -q '^\[  PASSED  \]' <<<"$out"
if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
  echo "SKIPPED: strace is not usable here (the run without openat2 needs it)"
  exit 77
fi
# LeakSanitizer cannot run under ptrace.
out=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o /dev/null \
  -e trace=openat2 -e inject=openat2:error=ENOSYS "$tests" --gtest_filter="$filter" 2>&1)
check "the tests without openat2: $(printf '%s' "$out" | grep -E 'FAILED|Failure' | head -3)" \
  grep -q '^\[  PASSED  \]' <<<"$out"
n=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o /dev/stdout \
  -e trace=openat2 -e inject=openat2:error=ENOSYS "$tests" --gtest_filter='Confine*' 2>/dev/null |
  grep -c 'openat2(')
[ "$n" -ge 1 ] && ok || bad "openat2 was never tried"
qi_summary
