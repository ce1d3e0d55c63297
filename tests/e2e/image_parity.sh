#!/usr/bin/env bash
# A disk image is a drive like a folder: the fixed scenarios of the installer
# and of musqual, each run twice from the same starting files, once on C: and
# A: folders and once on a hard-disk image and a floppy image made from those
# folders by the FAT tools, give the same screen logs, exit codes, stdout and
# stderr, and the same trees (the volumes copied out against the folders,
# file by file, with the same read-only files). After every image run the
# volumes pass fsck.fat -n, and mtype reads every file the run wrote.
# A drive capped with size= has no image counterpart (free space there is
# the FAT's), so the full-drive scenario is not among them.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
probe=${QI_BIN:?}/tests/installprobe
mus=${QI_BIN:?}/musqual
src=${QI_SRC:?}/sample
[ -x "$bin" ] && [ -x "$mus" ] && [ -x "$probe" ] || { echo "FAIL: the programs are not built in $QI_BIN"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
. "$(dirname "$0")/lib/images.sh"
img_need
. "$(dirname "$0")/lib/work.sh"
qi_work image-parity
. "$(dirname "$0")/lib/check.sh"
. "$(dirname "$0")/lib/text.sh"

crlf config 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30'
# The last line without its end, as many users' files have it.
autoexec=$'@ECHO OFF\r\nPATH C:\\DOS\r\nSET BLASTER=A220'

# The starting files of a run in DIR: drive C: as a user has it, an empty
# A:, the distribution in a folder of its own (the installer's start
# directory, read-only D:), and a FORMAT program on the DOS PATH in the
# folder drive U:. On a floppy image, FORMAT makes a new volume, so that
# the installer has to read the image afresh after it.
start() {
  mkdir -p "$1/c/DOS" "$1/a" "$1/u" "$1/r"
  printf '%s' "$config" >"$1/c/CONFIG.SYS"
  printf '%s' "$autoexec" >"$1/c/AUTOEXEC.BAT"
  printf 'xms driver' >"$1/c/DOS/HIMEM.SYS"
  cp -r "$src" "$1/dist"
  cat >"$1/u/FORMAT.EXE" <<'EOF'
#!/bin/sh
echo "$*" >>"$QI_FORMAT_LOG"
echo "A=$QINSTALL_DRIVE_A offset=${QINSTALL_DRIVE_A_OFFSET:--}" >>"$QI_FORMAT_LOG.env"
[ -f "$QINSTALL_DRIVE_A" ] || exit 0
exec mformat -f 1440 -v QBOOT -i "$QINSTALL_DRIVE_A" ::
EOF
  chmod 755 "$1/u/FORMAT.EXE"
}

# The steps of a scenario, on $C and $A (the drives' host paths), in $dir;
# each step's screen log, stdout, stderr and exit code go to $dir/r/.
#   q COPTS COUNTRY KEYS   qinstall, C: given with COPTS appended
#   p KEYS                 the installation alone (installprobe)
#   restore                qinstall --restore
#   mus ARG [DIR]          musqual ARG in C:\DIR (C:\QUORVANE)
# $as runs a step as another user (the write-protected image).
as=()
q() {
  local cargs=()
  [ -n "$2" ] && cargs=(--country "$2")
  step "$bin" --drive "C=$C$1" --drive "A=$A" --drive "U=$dir/u" --env 'PATH=U:\' "${cargs[@]}" \
    --keys "$3" --screen-log "$dir/r/log.$((n + 1))"
}
p() {
  step "$probe" --drive "C=$C" --drive "A=$A" --country 44 --keys "$1" \
    --screen-log "$dir/r/log.$((n + 1))"
}
restore() { step "$bin" --restore --drive "C=$C"; }
mus() {
  local game=${2:-QUORVANE}
  if [ "$kind" = folder ]; then cwd=$C/$game step "$mus" "$1"
  else step "$mus" --drive "C=$C" --cd "C:\\$game" "$1"; fi
}
step() {
  n=$((n + 1))
  (cd "${cwd:-$dir/dist}" &&
    QI_FORMAT_LOG=$dir/r/format "${as[@]}" "$@" </dev/null >"$dir/r/out.$n" 2>"$dir/r/err.$n")
  echo $? >"$dir/r/rc.$n"
  # Host paths differ between the two runs; the rest of stderr may not.
  sed -i "s|$dir/hd.img|C-DRIVE|g; s|$dir/fd.img|A-DRIVE|g; s|$dir/c|C-DRIVE|g; s|$dir/a|A-DRIVE|g; s|$dir|RUN|g" \
    "$dir/r/err.$n"
  if [ "$kind" = image ]; then
    img_fsck "$dir/hd.img" "$off" "$len" && ok || bad "$name, step $n: C: is not clean"
    img_fsck "$dir/fd.img" 0 1474560 && ok || bad "$name, step $n: A: is not clean"
  fi
}

# first_diff WHAT A B: the first differing lines of two files, shown.
first_diff() {
  local a=$2 b=$3
  [ -e "$a" ] || a=/dev/null
  [ -e "$b" ] || b=/dev/null
  cmp -s "$a" "$b" && return 0
  echo "FAIL: $1 (folder < > image):"
  # In a screen log, snapshot S's row R (1-25) is line 51 (S - 1) + R + 1,
  # its attributes 25 lines further.
  local line r
  line=$(cmp "$a" "$b" 2>&1 | sed -n 's/.* line \([0-9]*\)$/\1/p')
  if [[ $1 == *"screen log"* && -n $line ]]; then
    r=$(((line - 1) % 51))
    if [ "$r" -gt 25 ]; then r="row $((r - 25))'s attributes"; else r="row $r"; fi
    echo "  first difference: snapshot $(((line - 1) / 51 + 1)), $r"
  fi
  diff "$a" "$b" | head -12 | sed 's/^/  | /'
  fails=$((fails + 1))
  return 1
}

# both NAME SETUP BODY [IMG-OPTIONS...]: SETUP DIR prepares the starting
# files, BODY runs the steps; the image run's C: is made with img_hd and
# the options. SETUP may list files to be made hidden and system in $hidden,
# and name in $after a function that changes both drives once they are made.
both() {
  name=$1
  local setup=$2 body=$3 f
  shift 3
  for kind in folder image; do
    dir=$work/$name.$kind n=0 hidden=() after=:
    start "$dir"
    $setup "$dir"
    cp -a "$dir/c" "$dir/c.start"
    if [ "$kind" = folder ]; then
      C=$dir/c A=$dir/a
    else
      img_hd "$dir/hd.img" "$dir/c" "$@" || { bad "$name: no image made"; return; }
      off=$img_off len=$img_len
      img_floppy "$dir/fd.img" "$dir/a" || { bad "$name: no floppy image made"; return; }
      for f in "${hidden[@]}"; do mattrib -i "$dir/hd.img@@$off" +h +s "::/$f"; done
      rm -rf "$dir/c" "$dir/a"
      C=$dir/hd.img A=$dir/fd.img
    fi
    $after
    $body
  done
  compare
}

dos_names() { awk '{ $NF = toupper($NF); print }' | LC_ALL=C sort; }
compare() {
  local f=$work/$name.folder i=$work/$name.image k path
  for ((k = 1; k <= n; k++)); do
    first_diff "$name, step $k: exit code ($(cat "$f/r/rc.$k") / $(cat "$i/r/rc.$k"))" "$f/r/rc.$k" "$i/r/rc.$k" && ok
    [ -e "$f/r/log.$k" ] || [ -e "$i/r/log.$k" ] &&
      { first_diff "$name, step $k: screen log" "$f/r/log.$k" "$i/r/log.$k" && ok; }
    first_diff "$name, step $k: stdout" "$f/r/out.$k" "$i/r/out.$k" && ok
    first_diff "$name, step $k: stderr" "$f/r/err.$k" "$i/r/err.$k" && ok
  done
  [ -e "$f/r/format" ] && { first_diff "$name: FORMAT's arguments" "$f/r/format" "$i/r/format" && ok
    check "$name: FORMAT given the floppy image ($(cat "$i/r/format.env"))" \
      grep -qxF "A=$i/fd.img offset=0" "$i/r/format.env"; }
  rm -rf "$i/c" "$i/a"
  img_out "$i/hd.img@@$off" "$i/c" || bad "$name: C: cannot be copied out"
  img_out "$i/fd.img" "$i/a" || bad "$name: A: cannot be copied out"
  # The trees by the names DOS sees; a host name and a long name may keep
  # a case of their own (a folder drive keeps the host name of a file it
  # replaces, an image drops the long name with the entry), which is told.
  local d
  for d in c a; do
    img_tree "$f/$d" >"$f/r/$d.tree"
    img_tree "$i/$d" >"$i/r/$d.tree"
    dos_names <"$f/r/$d.tree" >"$f/r/$d.dos"
    dos_names <"$i/r/$d.tree" >"$i/r/$d.dos"
    first_diff "$name: the files on ${d^}:" "$f/r/$d.dos" "$i/r/$d.dos" && ok &&
      ! cmp -s "$f/r/$d.tree" "$i/r/$d.tree" &&
      echo "NOTE: $name: names on ${d^}: differ in case alone (folder < > image):" &&
      diff "$f/r/$d.tree" "$i/r/$d.tree" | grep '^[<>]' | head -6 | sed 's/^/  | /'
  done
  (cd "$f/c" && find . -type f ! -perm -u=w -printf '%P\n' | LC_ALL=C sort) >"$f/r/c.ro"
  img_readonly "$i/hd.img@@$off" >"$i/r/c.ro"
  first_diff "$name: the read-only files on C:" "$f/r/c.ro" "$i/r/c.ro" && ok
  # Every file the folder run wrote, read back from the image by mtype.
  local unread=()
  while read -r path; do
    if [ -e "$f/c.start/$path" ] && cmp -s "$f/c/$path" "$f/c.start/$path"; then continue; fi
    mtype -i "$i/hd.img@@$off" "::/$path" 2>/dev/null | cmp -s - "$f/c/$path" || unread+=("C:/$path")
  done < <(cd "$f/c" && find . -type f -printf '%P\n')
  while read -r path; do
    mtype -i "$i/fd.img" "::/$path" 2>/dev/null | cmp -s - "$f/a/$path" || unread+=("A:/$path")
  done < <(cd "$f/a" && find . -type f -printf '%P\n')
  check "$name: mtype reads ${#unread[@]} written files otherwise: ${unread[*]:0:6}" [ ${#unread[@]} = 0 ]
}

# --- the scenarios -----------------------------------------------------------------
win95() {
  { printf '[Options]\r\n;'; printf 'x%.0s' {1..40}; printf '\r\n'; } >"$1/c/MSDOS.SYS"
  hidden=(MSDOS.SYS)
}
noauto() { rm "$1/c/AUTOEXEC.BAT"; }
# A C: that has seen use: a directory of 40 files of 1 to 40 clusters' worth
# (FAT16's 2 KiB) of which every other one is deleted once the drive is
# made, so that on the image the FAT has holes of each size and the
# directory free slots among used ones.
used() {
  local i
  mkdir "$1/c/JUNK"
  for i in $(seq 10 49); do yes "junk $i" | head -c $(((i - 9) * 2000)) >"$1/c/JUNK/J$i.DAT"; done
  after=holes
}
holes() {
  local i
  for i in $(seq 11 2 49); do
    if [ "$kind" = folder ]; then rm "$C/JUNK/J$i.DAT"; else mdel -i "$C@@$off" "::/JUNK/J$i.DAT"; fi
    rm "$dir/c.start/JUNK/J$i.DAT"
  done
}
# A game directory whose old set files have mixed-case host names: mtools
# gives the first two long names on the image, which must go with the
# entries musqual replaces.
mixed() {
  local i
  mkdir -p "$1/c/GAME/OMD" "$1/c/GAME/MSD"
  for i in 1 2 3; do
    printf 'omd%s' $i >"$1/c/GAME/OMD/S$i.OMD"
    printf 'msd%s' $i >"$1/c/GAME/MSD/S$i.MSD"
  done
  printf 'old' >"$1/c/GAME/s1.Msd"
  printf 'old' >"$1/c/GAME/S2.mSd"
  printf 'old' >"$1/c/GAME/s3.msd"
}
# Read-only startup files: the host file without its write bit, the image's
# entry with the read-only attribute.
rostart() { chmod a-w "$1/c/CONFIG.SYS" "$1/c/AUTOEXEC.BAT"; }

opt1() { q '' 44 'ab1\rxxxxxxxx'; }
opt2() { q '' 44 'ab2y\rxxxxxxxx'; }
opt2n() { q '' 44 'ab2nxxxxxxxx'; }
opt3() { q '' 44 'ab3\rxxxxxxxx'; }
opt4() { for c in 44 49 33 31; do q '' $c 'ab4xy\rxxxxxxxx'; done; }
opt9() { q '' 44 'ab9xxxxxxx'; }
menu() { q '' '' '2ab9xxxxxxx'; }
first() { q '' 44 'xxxxxxxx'; }
rdonly() { q ',readonly' 44 'xxxx'; }
typed() { q '' 44 'ab4xy\b\b\b\b\b\b\b\b\b\b\b\bC:\\GAMES\\Q2\rxxxxxxxx'; }
fail2() { q '' 44 'ab2x9xxxxx'; }
inst() { p 'y\r  '; p '   '; }
restored() { q '' 44 'ab2y\rxxxxxxxx'; restore; restore; }
music() { q '' 44 'ab3\rxxxxxxxx'; mus ON; mus OFF; mus ON; }
mixmus() { mus ON GAME; mus OFF GAME; }
logical() {
  local part=
  [ "$kind" = image ] && part=,partition=5
  q "$part" 44 'ab2y\rxxxxxxxx'
}

both opt1 : opt1
both opt2 : opt2
both opt2n : opt2n
both opt3 : opt3
both opt4 : opt4
both opt9 : opt9
both menu : menu
both win95 win95 first
check "win95: MSDOS.SYS is still hidden and system on the image" \
  grep -qE '^ *A? *SH +::/MSDOS.SYS$' <(mattrib -i "$work/win95.image/hd.img@@$off" ::/MSDOS.SYS)
both readonly : rdonly
both typed : typed
both fail2 : fail2
both noauto noauto fail2
both rostart rostart opt2
both install : inst
both restore : restored
both musqual : music
both fat32 : opt3 fat=32 mib=64
both fat12 : opt2 fat=12 mib=4
both used used opt3
both mixed mixed mixmus
check "mixed: the long names went with the entries musqual replaced" \
  [ "$(mdir -b -i "$work/mixed.image/hd.img@@$off" ::/GAME/S?.MSD | tr '\n' ' ')" = \
    '::/GAME/S1.MSD ::/GAME/S2.MSD ::/GAME/S3.MSD ' ]
# The volume in primary partition 2, behind a Linux partition: the first
# FAT partition is taken without partition=, and the other is left alone.
both second : opt2n layout=two
check "second: the Linux partition is left alone" \
  cmp -s <(dd if="$work/second.image/hd.img" bs=1M skip=1 count=4 status=none) <(head -c 4M /dev/zero)
# The volume in a logical partition, behind a FAT12 primary partition that
# the run must not touch.
both logical : logical layout=logical
decoy=$work/logical.image/hd.img
check "logical: the first partition is left alone" \
  [ "$(mtype -i "$decoy@@1048576" ::/DECOY.TXT 2>&1)" = $'the wrong partition\r' ]
img_fsck "$decoy" 1048576 4194304 && ok || bad "logical: the first partition is not clean"

# An image the user may not write is write-protected, as a readonly folder:
# an image without its owner's write bit (also for root, as a file), and
# when we are root, an image of root's that nobody runs on.
ro_image() {
  if [ "$kind" = folder ]; then
    q ',readonly' 44 'xxxx'
    [ "$(id -u)" = 0 ] && q ',readonly' 44 'xxxx'
    return
  fi
  chmod a-w "$C"
  q '' 44 'xxxx'
  chmod u+w "$C"
  if [ "$(id -u)" = 0 ]; then
    chmod a+w "$A" "$dir/r"
    chmod 711 "$work"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    q '' 44 'xxxx'
    as=()
    chmod 700 "$work"
  fi
}
both unwritable : ro_image

qi_summary
