#!/usr/bin/env bash
# What qinstall does not take as a disk image it refuses before it starts:
# exit code 2, one line on stderr that says what was found, the file byte
# for byte as it was, and nothing made (no screen log, the other drive and
# the distribution unchanged). The lines are printed so that they can be
# read. Then the lock: an image held by a PC emulator's image driver
# (qemu-nbd, qemu-io) is refused as in use, and while qinstall has an image,
# qemu-io cannot write it.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }
. "$(dirname "$0")/lib/need.sh"
. "$(dirname "$0")/lib/images.sh"
img_need
qi_need qemu-img qemu-utils
if command -v tmux >/dev/null 2>&1; then
  . "$(dirname "$0")/lib/tmux.sh"  # its own scratch folder, removed with its server
  work=$WORK
else
  . "$(dirname "$0")/lib/work.sh"
  qi_work image-refusals
fi
. "$(dirname "$0")/lib/check.sh"

mkdir -p "$work/c" "$work/a" "$work/dist"
printf 'CONFIG\r\n' >"$work/c/CONFIG.SYS"
cp -r "$src/." "$work/dist"
img_hd "$work/fat.img" "$work/c" || { echo "FAIL: no image made"; exit 1; }
rm -f "$work/a"/*

# refused WHAT KEYS DRIVE-VALUE: the run refused as above, and its stderr
# line matches every one of KEYS (extended regular expressions, any case,
# separated by ;). The files' names say nothing of what they hold, so that
# only the message can name it.
refused() {
  local what=$1 keys=$2 value=$3 file=${3%%,*} before key
  before=$(sha256sum <"$file")
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$value" --drive "A=$work/a" --country 44 --keys 'ab9xxxx' \
    --screen-log "$work/log" </dev/null >"$work/out" 2>"$work/err")
  local rc=$?
  echo "  $what: $(head -c 300 "$work/err")"
  check "$what: exit $rc, not 2" [ "$rc" = 2 ]
  check "$what: $(wc -l <"$work/err") lines on stderr, not one" [ "$(wc -l <"$work/err")" = 1 ]
  IFS=';' read -ra keys <<<"$keys"
  for key in "${keys[@]}"; do
    check "$what: stderr does not say '$key'" grep -qiE -- "$key" "$work/err"
  done
  check "$what: the file changed" [ "$before" = "$(sha256sum <"$file")" ]
  check "$what: a screen log was made" [ ! -e "$work/log" ]
  check "$what: something was made on A:" [ -z "$(ls -A "$work/a")" ]
  check "$what: the distribution changed" diff -r "$src" "$work/dist"
}

# --- what is not a raw FAT image ---------------------------------------------------
# A raw image in the container formats users have: the format by name, and
# the command that makes a raw image of it.
for f in qcow2:qcow2 vpc:VHD vdi:VDI vmdk:VMDK; do
  qemu-img convert -f raw -O "${f%%:*}" "$work/fat.img" "$work/disk.img" ||
    { bad "qemu-img cannot make a ${f#*:} image"; continue; }
  refused "a ${f#*:} image" "${f#*:};qemu-img convert -O raw" "$work/disk.img"
done
# A partition whose type and boot sector are NTFS.
rm -f "$work/disk.img"
truncate -s 3M "$work/disk.img"
printf 'label: dos\nstart=2048, size=4096, type=7\n' | sfdisk -q "$work/disk.img" >/dev/null
printf '\xeb\x52\x90NTFS    \x00\x02\x08' | dd of="$work/disk.img" bs=1 seek=1048576 conv=notrunc status=none
printf '\x55\xaa' | dd of="$work/disk.img" bs=1 seek=$((1048576 + 510)) conv=notrunc status=none
refused "an NTFS partition" "NTFS" "$work/disk.img"
# A partition table without a partition.
rm -f "$work/disk.img"
truncate -s 2M "$work/disk.img"
printf 'label: dos\n' | sfdisk -q "$work/disk.img" >/dev/null
refused "an empty partition table" "no (FAT )?partition" "$work/disk.img"
# A GPT disk, and a table of Linux partitions alone.
rm -f "$work/disk.img"
truncate -s 4M "$work/disk.img"
printf 'label: gpt\nstart=2048, size=4096\n' | sfdisk -q "$work/disk.img" >/dev/null
refused "a GPT disk" "GPT" "$work/disk.img"
rm -f "$work/disk.img"
truncate -s 4M "$work/disk.img"
printf 'label: dos\nstart=2048, size=4096, type=83\n' | sfdisk -q "$work/disk.img" >/dev/null
refused "a Linux partition" "no FAT partition;Linux" "$work/disk.img"
# A partition that the table does not have.
refused "partition=3 of one" "partition 3" "$work/fat.img,partition=3"
refused "partition=5 without an extended partition" "partition 5" "$work/fat.img,partition=5"
# A partition that goes on past the end of the file.
cp "$work/fat.img" "$work/disk.img"
truncate -s 4M "$work/disk.img"
refused "a partition past the end of the file" "partition 1;end|beyond|past|short|truncat" \
  "$work/disk.img"
# size= is for folders.
refused "size= on an image" "size=" "$work/fat.img,size=1M"
# Files that are no image at all: a short note, and a text as long as a
# floppy.
printf 'These are my notes.\nNot a disk.\n' >"$work/notes.txt"
refused "a text file" "notes.txt" "$work/notes.txt"
yes 'These are my notes, and there are many of them.' | head -c 1474560 >"$work/notes.txt"
refused "a long text file" "notes.txt" "$work/notes.txt"

# One volume as two drives.
before=$(sha256sum <"$work/fat.img")
(cd "$work/dist" && "$bin" --drive "C=$work/fat.img" --drive "E=$work/fat.img" --country 44 \
  --keys 'ab9xxxx' </dev/null >"$work/out" 2>"$work/err")
rc=$?
echo "  one volume as C: and E:: $(head -c 300 "$work/err")"
check "one volume twice: exit $rc, not 2" [ "$rc" = 2 ]
check "one volume twice: $(wc -l <"$work/err") lines on stderr, not one" [ "$(wc -l <"$work/err")" = 1 ]
check "one volume twice: the image changed" [ "$before" = "$(sha256sum <"$work/fat.img")" ]

# --- the lock ------------------------------------------------------------------------
# locked_out WHAT: a held image is refused as in use, the image unchanged.
locked_out() {
  refused "$1" "in use by another program;quit the emulator first" "$work/fat.img"
}
if command -v qemu-nbd >/dev/null; then
  qemu-nbd -f raw -k "$work/nbd.sock" "$work/fat.img" 2>"$work/nbd.err" &
  nbd=$!
  for ((i = 0; i < 100; i++)); do [ -S "$work/nbd.sock" ] && break; sleep 0.05; done
  if [ -S "$work/nbd.sock" ]; then locked_out "held by qemu-nbd"; else bad "qemu-nbd did not start: $(cat "$work/nbd.err")"; fi
  kill "$nbd"
  wait "$nbd" 2>/dev/null
else
  echo "SKIPPED: the image held by qemu-nbd (qemu-nbd is not installed)"
fi
if command -v qemu-io >/dev/null; then
  # qemu-io keeps the image open while its standard input is open.
  mkfifo "$work/io.in"
  qemu-io -f raw "$work/fat.img" <"$work/io.in" >"$work/io.out" 2>&1 &
  io=$!
  exec 9>"$work/io.in"
  sleep 0.5
  locked_out "held by qemu-io"
  exec 9>&-
  wait "$io" 2>/dev/null
else
  echo "SKIPPED: the image held by qemu-io (qemu-io is not installed)"
fi

# While qinstall waits for a key on the image, qemu-io's write is refused
# with its lock error, and the image keeps its table.
if command -v qemu-io >/dev/null && [ -n "${WORK:-}" ]; then
  mbr=$(head -c 512 "$work/fat.img" | sha256sum)
  T send-keys -t qi "cd '$work/dist' && '$bin' --drive 'C=$work/fat.img' --drive 'A=$work/a' --country 44; echo \"rc=\$?\"" Enter
  if wait_for 'Press any key'; then
    ok
    qemu-io -f raw -c 'write 0 512' "$work/fat.img" >"$work/io.out" 2>&1
    rc=$?
    echo "  qemu-io while qinstall runs: $(head -c 300 "$work/io.out")"
    check "qemu-io wrote beside qinstall (exit $rc)" [ "$rc" != 0 ]
    check "qemu-io gave no lock error" grep -qi 'lock' "$work/io.out"
    check "the image's table changed" [ "$mbr" = "$(head -c 512 "$work/fat.img" | sha256sum)" ]
  else
    bad "qinstall did not wait for a key on the image: $(pane | grep -v '^$' | tail -3)"
  fi
  T send-keys -t qi C-c
  wait_for '^rc=' || fail "qinstall did not end on Ctrl-C"
else
  echo "SKIPPED: qemu-io against a running qinstall (qemu-io or tmux is not installed)"
fi

qi_summary
