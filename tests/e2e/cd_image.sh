#!/usr/bin/env bash
# The game CD as an image: qinstall started in a folder outside every drive,
# with D: an ISO 9660 image of the sample distribution, runs in D:\ as from
# the CD-ROM and installs what the same run from the distribution's folder
# installs, screen for screen and file for file. Nothing on D: can be
# changed, and the image file stays as it was. When we are root, the same
# install runs as another user too.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
probe=${QI_BIN:?}/tests/hostprobe
src=${QI_SRC:?}/sample
[ -x "$bin" ] && [ -x "$probe" ] || { echo "FAIL: the programs are not built in $QI_BIN"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
if command -v genisoimage >/dev/null; then
  mkiso=(genisoimage -quiet -iso-level 1)
else
  qi_need xorriso xorriso
  mkiso=(xorriso -as mkisofs -quiet -iso-level 1 --norock)
fi
. "$(dirname "$0")/lib/work.sh"
qi_work cd-image
. "$(dirname "$0")/lib/check.sh"

mkdir -p "$work/dist" "$work/nowhere" "$work/blank"
cp -r "$src/." "$work/dist"
"${mkiso[@]}" -o "$work/game.iso" "$work/dist" || { echo "FAIL: the image cannot be made"; exit 1; }
"${mkiso[@]}" -R -J -o "$work/game-rr.iso" "$work/dist"
"${mkiso[@]}" -o "$work/blank.iso" "$work/blank"
sum=$(sha256sum "$work/game.iso")

# run NAME DIR KEYS DRIVES...: qinstall in DIR with C: and A: of its own
# ($work/NAME/c and a) and the drives given; exit code in $rc.
as=()
run() {
  local name=$1 dir=$2 keys=$3
  shift 3
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name/c" "$work/$name/a"
  [ ${#as[@]} = 0 ] || chmod -R a+rwX "$work/$name"
  (cd "$dir" && "${as[@]}" "$bin" --drive "C=$work/$name/c" --drive "A=$work/$name/a" "$@" \
    --country 44 --keys "$keys" --screen-log "$work/$name/log" \
    </dev/null >"$work/$name/out" 2>"$work/$name/err")
  rc=$?
}
# same NAME: NAME's run did what the run from the folder did.
same() {
  check "$1: exit $rc ($(cat "$work/$1/err"))" [ "$rc" = 0 ]
  check "$1: the installed tree" diff -r "$work/folder/c" "$work/$1/c"
  check "$1: the screen log" cmp -s "$work/folder/log" "$work/$1/log"
}

# Menu option 4 (the player edits CONFIG.SYS himself), yes, C:\QUORVANE\.
keys='ab4xy\rxxxx'
run folder "$work/dist" "$keys"
check "from the folder: exit $rc ($(cat "$work/folder/err"))" [ "$rc" = 0 ]
check "from the folder: installed" cmp -s "$src/Q2.EXE" "$work/folder/c/QUORVANE/Q2.EXE"

run iso "$work/nowhere" "$keys" --drive "D=$work/game.iso"
same iso
run rock-joliet "$work/nowhere" "$keys" --drive "D=$work/game-rr.iso"
same rock-joliet
# Of two CD images the first letter is the start, whatever the order given.
run two-cds "$work/nowhere" "$keys" --drive "F=$work/blank.iso" --drive "E=$work/game.iso"
check "two CDs: exit $rc ($(cat "$work/two-cds/err"))" [ "$rc" = 0 ]
check "two CDs: installed" cmp -s "$src/Q2.EXE" "$work/two-cds/c/QUORVANE/Q2.EXE"
# Started inside a drive, the run stays there.
cp -r "$src" "$work/inside"
mkdir -p "$work/inside/c" "$work/inside/a"
(cd "$work/inside" && "$probe" --drive "C=$work/inside/c" --drive "D=$work/game.iso" \
  --drive "S=$work/inside" --keys 'q' --screen-log "$work/inside.log" </dev/null >/dev/null 2>&1)
check "started inside S:: runs there" grep -q 'DIR=S:\\' "$work/inside.log"

# Every change on D: is refused: a file made in the start directory (150,
# write-protected), a directory made for the game there.
(cd "$work/nowhere" && "$probe" --drive "C=$work/folder/c" --drive "D=$work/game.iso" --keys 'fq' \
  --screen-log "$work/probe.log" </dev/null >/dev/null 2>&1)
check "probe: starts in D:\\" grep -q 'DIR=D:\\' "$work/probe.log"
check "probe: the write is refused with 150" grep -q 'FILE=150' "$work/probe.log"
erase=$(printf '\\b%.0s' {1..12})
run target "$work/nowhere" "ab4xy${erase}D:\\\\NEWDIR\\r$(printf 'x%.0s' {1..8})" --drive "D=$work/game.iso"
check "target D:\\NEWDIR: exit $rc" [ "$rc" = 4 ]
check "target D:\\NEWDIR: said why" grep -qxF \
  'qinstall: the installation into D:\NEWDIR\ did not finish: cannot make the directory D:\NEWDIR: write-protected disk' \
  "$work/target/err"
check "the image is unchanged" [ "$(sha256sum "$work/game.iso")" = "$sum" ]

# What is no CD image, or not one as given, is refused at the option.
printf 'not a disc\n' >"$work/text.iso"
refused() {  # refused WHAT LINE DRIVE: exit 2 with LINE on stderr
  run refused "$work/nowhere" x --drive "$3"
  check "$1: exit $rc" [ "$rc" = 2 ]
  check "$1: says '$2' ($(cat "$work/refused/err"))" grep -qxF "$2" "$work/refused/err"
}
refused "text named .iso" \
  "qinstall: --drive D: $work/text.iso: not an ISO 9660 CD image (no volume descriptor at sector 16)" \
  "D=$work/text.iso"
refused "partition= on a CD" \
  "qinstall: --drive D: $work/game.iso: partition= is for a disk image, not a CD image" \
  "D=$work/game.iso,partition=1"

# Another user installs from the image as well.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 711 "$work"
  chmod 755 "$work/nowhere"
  chmod 644 "$work/game.iso"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  run other-user "$work/nowhere" "$keys" --drive "D=$work/game.iso"
  as=()
  same other-user
  chmod 700 "$work"
fi

qi_summary
