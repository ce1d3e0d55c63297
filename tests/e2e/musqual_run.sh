#!/usr/bin/env bash
# musqual as a user meets it: the command line, the exact output bytes and
# exit codes, the files that arrive, the ones left alone, whole copies of
# large set files, and failures that leave the old file in place.
set -u
bin=${QI_BIN:?}/musqual
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work musqual
. "$(dirname "$0")/lib/check.sh"

# run DIR ARGS...: runs musqual in DIR; stdout, stderr and the exit code in
# $work/out, $work/err and $rc.
run() {
  local dir=$1; shift
  (cd "$dir" && "$bin" "$@") >"$work/out" 2>"$work/err" </dev/null
  rc=$?
}
# expect NAME RC STDOUT [STDERR]: the last run's exit code and exact bytes
# (printf formats).
expect() {
  local name=$1 want_rc=$2
  if [ "$rc" = "$want_rc" ]; then ok; else bad "$name: exit $rc, wanted $want_rc"; fi
  # shellcheck disable=SC2059
  if cmp -s "$work/out" <(printf "$3"); then ok; else
    bad "$name: stdout"; od -c "$work/out" | head -4 | sed 's/^/  | /'; fi
  # shellcheck disable=SC2059
  if cmp -s "$work/err" <(printf "${4:-}"); then ok; else
    bad "$name: stderr"; sed 's/^/  | /' "$work/err" | head -4; fi
}
# The names, sizes and contents of everything under a directory.
snapshot() {
  (cd "$1" && find . -printf '%p %y %s %m\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort)
}
no_temp() {  # no temporary file is left anywhere under the directory
  local left
  left=$(find "$1" -iname '*.tmp')
  if [ -z "$left" ]; then ok; else bad "$2: left behind: $left"; fi
}
fresh() {  # fresh NAME: an empty game directory
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  echo "$work/$1"
}

# --- the command line --------------------------------------------------------
d=$(fresh args)
mkdir "$d/OMD" "$d/MSD"
printf 'on' >"$d/OMD/A.OMD"
printf 'off' >"$d/MSD/A.MSD"
printf 'old' >"$d/A.MSD"
before=$(snapshot "$d")
for args in "" "ON x" "on on" "YES" "--help" "-h" "ONN" "OF"; do
  # shellcheck disable=SC2086
  run "$d" $args
  expect "args [$args]" 1 'MUSQUAL ON|OFF\r\n'
done
run "$d" ""
expect "one empty argument" 1 'MUSQUAL ON|OFF\r\n'
run "$d" "O N"
expect "argument with a blank" 1 'MUSQUAL ON|OFF\r\n'
check "wrong arguments touch nothing" [ "$before" = "$(snapshot "$d")" ]
# The argument is checked before any option's folder, image or file is
# looked at: one that is not there is not named, and no drive is mounted
# (the traced host calls are none).
for opts in "--drive=C=$work/none" "--conf=$work/none.conf" "--drive=C=$d/OMD/A.OMD,size=1K" \
  "--drive=C=$d" "--drive=C=$d --cd=C:\\NONE" "--conf=$d"; do
  # shellcheck disable=SC2086
  QINSTALL_FAULT=trace run "$d" $opts YES
  expect "usage before the options [$opts]" 1 'MUSQUAL ON|OFF\r\n'
done
QINSTALL_FAULT=trace run "$d" --drive "C=$d" --cd 'C:\' on x
expect "usage before the drives, two arguments" 1 'MUSQUAL ON|OFF\r\n'
check "wrong arguments with options touch nothing" [ "$before" = "$(snapshot "$d")" ]
for arg in ON on On oN; do
  printf 'old' >"$d/A.MSD"
  run "$d" "$arg"
  expect "$arg" 0 '.\r\n'
  check "$arg copies the OMD set" cmp -s "$d/OMD/A.OMD" "$d/A.MSD"
done
for arg in OFF off oFf; do
  printf 'old' >"$d/A.MSD"
  run "$d" "$arg"
  expect "$arg" 0 '.\r\n'
  check "$arg copies the MSD set" cmp -s "$d/MSD/A.MSD" "$d/A.MSD"
done

# --- three files replacing old ones; others left alone -----------------------
d=$(fresh three)
mkdir "$d/OMD"
printf 'alpha' >"$d/OMD/A.OMD"
printf 'bravo' >"$d/OMD/B.OMD"
printf 'charlie\r\n\0\x1a' >"$d/OMD/C.OMD"
printf 'old a, longer than the new one' >"$d/A.MSD"
printf 'old b' >"$d/b.msd"           # the host's lower-case name is kept
printf 'mine' >"$d/Z.MSD"           # no counterpart in the set
printf 'other' >"$d/A.OMD"          # not in the set directory
run "$d" ON
expect "three files" 0 '...\r\n'
for n in A B C; do
  want=$d/OMD/$n.OMD got=$d/$n.MSD
  [ "$n" = B ] && got=$d/b.msd
  check "$n arrives" cmp -s "$want" "$got"
done
check "one entry per name" [ "$(cd "$d" && LC_ALL=C ls | tr '\n' ' ')" = "A.MSD A.OMD C.MSD OMD Z.MSD b.msd " ]
check "Z.MSD untouched" [ "$(cat "$d/Z.MSD")" = mine ]
check "A.OMD beside untouched" [ "$(cat "$d/A.OMD")" = other ]
no_temp "$d" "three files"
first=$(snapshot "$d")
run "$d" ON
expect "three files again" 0 '...\r\n'
check "a second run gives the same files" [ "$first" = "$(snapshot "$d")" ]

# --- sizes around the old single block ----------------------------------------
d=$(fresh sizes)
mkdir "$d/MSD"
for size in 0 1 31999 32000 32001 64000 100000; do
  head -c "$size" /dev/urandom >"$d/MSD/S$size.MSD"
  printf 'old' >"$d/S$size.MSD"
done
run "$d" OFF
expect "sizes" 0 '.......\r\n'
for size in 0 1 31999 32000 32001 64000 100000; do
  check "$size bytes copied whole" cmp -s "$d/MSD/S$size.MSD" "$d/S$size.MSD"
done
no_temp "$d" "sizes"

# --- nothing to copy -----------------------------------------------------------
d=$(fresh empty)
printf 'keep' >"$d/A.MSD"
before=$(snapshot "$d")
run "$d" ON
expect "no set directory" 0 '\r\n'
mkdir "$d/OMD"
run "$d" ON
expect "empty set directory" 0 '\r\n'
# Entries the search does not yield: links off the drive, dangling links,
# FIFOs, names that are not 8.3, other extensions.
printf out >"$work/outside"
ln -s "$work/outside" "$d/OMD/OUT.OMD"
ln -s "$d/OMD/NONE" "$d/OMD/GONE.OMD"
mkfifo "$d/OMD/PIPE.OMD"
printf 'x' >"$d/OMD/longername.omd"
printf 'x' >"$d/OMD/A.OM"
printf 'x' >"$d/OMD/A.OMDX"
before=$(snapshot "$d")
run "$d" ON
expect "only entries that are not set files" 0 '\r\n'
check "nothing made for them" [ "$before" = "$(snapshot "$d")" ]
run "$d" OFF
expect "OFF without an MSD directory" 0 '\r\n'
printf 'x' >"$d/MSD"                # a file, not a directory
run "$d" OFF
expect "MSD is a file" 0 '\r\n'
check "A.MSD untouched" [ "$(cat "$d/A.MSD")" = keep ]

# --- host names in any case ----------------------------------------------------
d=$(fresh lower)
mkdir "$d/omd"
printf 'song' >"$d/omd/song1.omd"
printf 'Tune' >"$d/omd/Tune.Omd"
run "$d" on
expect "lower-case names" 0 '..\r\n'
check "SONG1.MSD made" cmp -s "$d/omd/song1.omd" "$d/SONG1.MSD"
check "TUNE.MSD made" cmp -s "$d/omd/Tune.Omd" "$d/TUNE.MSD"
# A link inside the directory is a set file like any other.
ln -s "$d/omd/song1.omd" "$d/omd/LINK.OMD"
run "$d" on
expect "a link inside" 0 '...\r\n'
check "LINK.MSD made" cmp -s "$d/omd/song1.omd" "$d/LINK.MSD"

# --- failures: the old file stays, the others are copied -----------------------
d=$(fresh fail)
mkdir "$d/OMD" "$d/C.MSD"
printf 'new a' >"$d/OMD/A.OMD"
printf 'new b' >"$d/OMD/B.OMD"
printf 'new c' >"$d/OMD/C.OMD"
printf 'new d' >"$d/OMD/D.OMD"
printf 'old a' >"$d/A.MSD"
chmod 444 "$d/A.MSD"                # read-only for DOS, even when run as root
printf 'old b' >"$d/B.MSD"
printf 'inside' >"$d/C.MSD/KEEP"    # C.MSD is a directory
run "$d" ON
expect "failures" 2 '....\r\n' \
  'musqual: cannot copy OMD\\A.OMD to A.MSD: access denied\nmusqual: cannot copy OMD\\C.OMD to C.MSD: access denied\n'
check "read-only A.MSD kept" [ "$(cat "$d/A.MSD")" = "old a" ]
check "B.MSD copied" [ "$(cat "$d/B.MSD")" = "new b" ]
check "directory C.MSD kept" [ "$(cat "$d/C.MSD/KEEP")" = inside ]
check "D.MSD copied" [ "$(cat "$d/D.MSD")" = "new d" ]
no_temp "$d" "failures"

# --- a directory named like a set file ------------------------------------------
# The search asks for every entry, so a directory is one: it gets its dot,
# cannot be opened as a file and is named as a failure; nothing is written
# for it, and a music file of its name stays as it was.
d=$(fresh subdir)
mkdir -p "$d/OMD/SUB.OMD" "$d/OMD/z.omd"
printf 'inside' >"$d/OMD/SUB.OMD/KEEP"
printf 'new a' >"$d/OMD/A.OMD"
printf 'new y' >"$d/OMD/Y.OMD"
printf 'old sub' >"$d/SUB.MSD"
run "$d" ON
expect "directories in the set" 2 '....\r\n' \
  'musqual: cannot copy OMD\\SUB.OMD to SUB.MSD: access denied\nmusqual: cannot copy OMD\\Z.OMD to Z.MSD: access denied\n'
check "the files around them copied" [ "$(cat "$d/A.MSD")$(cat "$d/Y.MSD")" = "new anew y" ]
check "SUB.MSD kept" [ "$(cat "$d/SUB.MSD")" = "old sub" ]
check "nothing made for Z.OMD" [ ! -e "$d/Z.MSD" ]
check "the directory kept" [ "$(cat "$d/OMD/SUB.OMD/KEEP")" = inside ]
no_temp "$d" "directories in the set"

# --- stdout closed early ---------------------------------------------------------
d=$(fresh pipe)
mkdir "$d/OMD"
for n in 1 2 3; do printf "n$n" >"$d/OMD/F$n.OMD"; done
(cd "$d" && "$bin" ON 2>/dev/null | true)  # a failed write of the dots, said on stderr
check "a closed pipe does not stop the copy" [ "$(cat "$d/F3.MSD" 2>/dev/null)" = n3 ]
no_temp "$d" "pipe"

# --- stdout that cannot be written ----------------------------------------------
# The dots are lost, the files are not: every one is copied, and the failed
# write is named and makes the exit code 2.
d=$(fresh full)
mkdir "$d/OMD"
for n in 1 2 3; do printf "n$n" >"$d/OMD/F$n.OMD"; done
(cd "$d" && "$bin" ON) >/dev/full 2>"$work/err" </dev/null
rc=$?
check "stdout full: exit 2 ($rc)" [ "$rc" = 2 ]
check "stdout full: one line on stderr" cmp -s "$work/err" \
  <(printf 'musqual: cannot write to standard output: No space left on device\n')
check "stdout full: every file copied" [ "$(cat "$d/F1.MSD" "$d/F2.MSD" "$d/F3.MSD" 2>/dev/null)" = n1n2n3 ]
no_temp "$d" "stdout full"

# --- a signal that ends the run -------------------------------------------------
# SIGTERM just before the data of the Kth copy is written: the copies before
# it are in place, it and the ones after are the old files, no temporary
# file stays, and the dots are those of the files begun.
for k in 1 2 3 4; do
  d=$(fresh "signal$k")
  mkdir "$d/OMD"
  for n in 1 2 3 4; do
    printf 'new %s' "$n" >"$d/OMD/S$n.OMD"
    printf 'old %s' "$n" >"$d/S$n.MSD"
  done
  (cd "$d" && QINSTALL_FAULT=write:$k:SIGTERM exec "$bin" ON) >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  check "SIGTERM at copy $k: ended by it ($rc)" [ "$rc" = 143 ]
  check "SIGTERM at copy $k: $k dots" cmp -s "$work/out" <(printf '%*s' "$k" '' | tr ' ' .)
  new=0 old=0
  for n in 1 2 3 4; do
    case $(cat "$d/S$n.MSD") in "new $n") new=$((new + 1)) ;; "old $n") old=$((old + 1)) ;; esac
  done
  check "SIGTERM at copy $k: $new copies in place, $old old files" [ "$new" = $((k - 1)) -a "$old" = $((5 - k)) ]
  no_temp "$d" "SIGTERM at copy $k"
done

qi_summary "musqual_run: "
