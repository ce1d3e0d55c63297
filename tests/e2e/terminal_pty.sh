#!/usr/bin/env bash
# qinstall on a pseudo-terminal of its own (lib/ptyrun.py), where the test
# decides what the terminal does:
#   - a terminal that stops reading: once its output has filled the pty
#     (and, in one case, with the pty full before the start), SIGTERM and
#     SIGHUP still end qinstall by that signal within a few seconds, the
#     terminal's modes put back;
#   - a terminal that reads: the restore sequence arrives whole, after a
#     signal and at the normal end;
#   - standard input not the terminal, with the screen on the terminal (or
#     only a controlling terminal there): its end says "standard input
#     ended", a key script that runs out "key script ended", exit code 3.
set -u
bin=${QI_BIN:?QI_BIN must name the build directory}/qinstall
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
src=${QI_SRC:?QI_SRC must name the source directory}
. "$(dirname "$0")/lib/need.sh"
qi_need python3 python3
ptyrun=$(cd "$(dirname "$0")" && pwd)/lib/ptyrun.py
. "$(dirname "$0")/lib/work.sh"
qi_work pty
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/screenlog.sh"   # waits

leave=$'\e[0m\e[?25h\e[?7h\e[?1049l'
log=$work/screen.log
cd "$src/sample" || exit 1

# name | ptyrun's options | qinstall's own | the end | stderr | key waits in the log
# The end is ptyrun's line without its time; "-" takes any stderr or count.
cases=(
  "frozen, SIGTERM|--frozen --signal SIGTERM||end=signal:SIGTERM raw=yes restored=yes full=yes||1"
  "frozen, SIGHUP|--frozen --signal SIGHUP||end=signal:SIGHUP raw=yes restored=yes full=yes||1"
  "full from the start, SIGTERM|--full --signal SIGTERM||end=signal:SIGTERM raw=yes restored=yes full=yes||0"
  "read, SIGTERM|--signal SIGTERM --out OUT||end=signal:SIGTERM raw=yes restored=yes full=no||1"
  "read, the normal end|--type ab9xx --out OUT||end=exit:0 raw=no restored=yes full=no||5"
  "stdin /dev/null|--stdin /dev/null --out OUT||end=exit:3 raw=no restored=yes full=no|qinstall: standard input ended|1"
  "stdin a pipe that ends|--pipe ab --out OUT||end=exit:3 raw=no restored=yes full=no|qinstall: standard input ended|3"
  "stdin /dev/null, stdout a file|--stdin /dev/null --stdout $work/stdout||end=exit:3 raw=no restored=yes full=no|qinstall: standard input ended|1"
  "a key script on the terminal|--out OUT|--keys ab|end=exit:3 raw=no restored=yes full=no|qinstall: key script ended|3"
  "a key script, stdin /dev/null|--stdin /dev/null --out OUT|--keys ab|end=exit:3 raw=no restored=yes full=no|qinstall: key script ended|3"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name opts args want err want_waits <<<"$c"
  rm -rf "$work/c" "$work/a" "$log" "$work/out" "$work/stdout"
  mkdir -p "$work/c" "$work/a"
  # shellcheck disable=SC2086  # the options are words
  got=$(TERM=xterm timeout 60 python3 "$ptyrun" ${opts//OUT/$work/out} --log "$log" -- \
    "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 --screen-log "$log" $args \
    2>"$work/err")
  after=$(sed -n 's/.* after=\([0-9.]*\) .*/\1/p' <<<"$got")
  check "$name: $got, wanted $want" [ "$(sed 's/ after=[0-9.]*//' <<<"$got")" = "$want" ]
  # Two bounded writes at most, the terminal's way in and its way out.
  check "$name: ended $after s after the signal" awk -v t="${after:-99}" 'BEGIN { exit !(t <= 5) }'
  if [ "$err" != - ]; then
    check "$name: stderr is not '$err': $(cat "$work/err")" [ "$(cat "$work/err")" = "$err" ]
  fi
  check "$name: $(waits) key waits, wanted $want_waits" [ "$(waits)" = "$want_waits" ]
  if [[ $opts == *OUT* ]]; then
    tail=$(tail -c ${#leave} "$work/out")
    check "$name: the terminal's last bytes are not the restore: $(printf %q "$tail")" [ "$tail" = "$leave" ]
  fi
  if [[ $opts == *--stdout* ]]; then
    check "$name: something was written into the file" [ ! -s "$work/stdout" ]
  fi
done

qi_summary "terminal_pty: "
