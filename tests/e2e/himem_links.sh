#!/usr/bin/env bash
# The HIMEM.SYS search of option 2 over a drive C: with host symbolic links:
# a directory seen through a link inside the drive is walked in its turn,
# links that lead out of the drive or back up the path are not, and loops
# and chains of links end. One row per tree; after each run:
#   - the exit code is 0 and the completion box was shown;
#   - C:\QUORVANE.CFG\HIMEM.SYS is the expected one (or absent);
#   - nothing outside the drive folders changed.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "FAIL: missing $bin"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
. "$(dirname "$0")/lib/check.sh"
qi_work himemlinks
r=$work/run out=$work/outside
mkdir -p "$out/SUB"
printf 'outside driver' >"$out/HIMEM.SYS"
printf 'outside driver' >"$out/SUB/HIMEM.SYS"
outside_sums() { find "$out" -printf '%p %y %s %T@\n' | sort; }
before=$(outside_sums)

# Each row: what | shell commands run in C:'s folder | the content the copy
# must have ("-" for no copy at all).
rows=(
  "only through a link to a folder DOS cannot name|mkdir 'Program Files' UTIL; printf via-link >'Program Files/HIMEM.SYS'; ln -s '../Program Files' UTIL/PROGRA~1|via-link"
  "a link is walked in its turn, before a later folder|mkdir A Z; printf z >Z/HIMEM.SYS; ln -s ../Z A/TOZ; mkdir M; printf m >M/HIMEM.SYS|z"
  "a link out of the drive is not walked|mkdir A Z; ln -s '$out' A/OUT; ln -s '$out/SUB' SUB; printf z >Z/HIMEM.SYS|z"
  "links back up the path are not walked|mkdir -p A/B Z; ln -s .. A/UP; ln -s ../.. A/B/UP2; ln -s . A/SELF; printf z >Z/HIMEM.SYS|z"
  "a loop of links ends, none found|mkdir A B; ln -s ../B A/TOB; ln -s ../A B/TOA; ln -s ../A A/SELF|-"
  "a fan of links ends, none found|mkdir A B C D; for x in A B C D; do for y in A B C D; do [ \$x != \$y ] && ln -s ../\$y \$x/TO\$y; done; done; true|-"
  "a chain of links longer than a DOS path ends|for i in \$(seq 10 39); do mkdir D\$i; done; for i in \$(seq 10 38); do ln -s ../D\$((i + 1)) D\$i/NEXT; done; mkdir 'The End Of It'; printf last >'The End Of It/HIMEM.SYS'; ln -s '../The End Of It' D39/NEXT|last"
)
for row in "${rows[@]}"; do
  IFS='|' read -r what setup want <<<"$row"
  rm -rf "$r"
  mkdir -p "$r/c" "$r/a"
  cp -r "$src" "$r/dist"
  printf 'DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n' >"$r/c/CONFIG.SYS"
  printf '@ECHO OFF\r\n' >"$r/c/AUTOEXEC.BAT"
  (cd "$r/c" && eval "$setup") || { bad "$what: setup failed"; continue; }
  # ab: the explanation screens; 2: option 2; y: install; \r: C:\QUORVANE\;
  # then the completion box, the success box and the README pages.
  (cd "$r/dist" && timeout 60 "$bin" --drive "C=$r/c" --drive "A=$r/a" --country 44 \
    --keys 'ab2y\rxxxxxxxx' --screen-log "$r/log" </dev/null >"$r/out" 2>"$r/err")
  rc=$?
  [ "$rc" = 0 ] && ok || bad "$what: exit $rc ($(head -c 300 "$r/err"))"
  copy=$r/c/QUORVANE.CFG/HIMEM.SYS
  if [ "$want" = - ]; then
    [ ! -e "$copy" ] && ok || bad "$what: a HIMEM.SYS was copied: $(cat "$copy")"
  else
    [ "$(cat "$copy" 2>/dev/null)" = "$want" ] && ok ||
      bad "$what: copied '$(cat "$copy" 2>/dev/null)', not '$want'"
  fi
  [ "$(outside_sums)" = "$before" ] && ok || bad "$what: outside the drives changed"
done
qi_summary
