#!/usr/bin/env bash
# Makes the seed corpus of the image fuzz target with the independent tools
# (mkfs.fat, mformat, sfdisk, mcopy, mmd, mattrib): FAT12 floppies, FAT16
# and FAT32 volumes, partitioned hard disks with primary and logical
# partitions, each holding a few files, a subdirectory, a long name and
# hidden, system and read-only entries. The seeds are the images with their
# trailing zeros cut (the target reads the rest as zeros).
#   tests/fuzz/image_seeds.sh [OUT_DIR]   (default tests/fuzz/corpus/image)
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)/corpus/image}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"
printf 'FILES=30\r\n' >"$tmp/config.sys"
printf 'hello from a long name\r\n' >"$tmp/long.txt"
head -c 3000 /dev/urandom | base64 >"$tmp/data.txt"

fill() {  # fill IMAGE_SPEC: files, a directory, attributes, a long name
  local at=$1
  mcopy -i "$at" "$tmp/config.sys" ::/CONFIG.SYS
  mcopy -i "$at" "$tmp/data.txt" ::/DATA.TXT
  mmd -i "$at" ::/SUB
  mcopy -i "$at" "$tmp/data.txt" ::/SUB/INNER.DAT
  mcopy -i "$at" "$tmp/long.txt" "::/A long file name.txt"
  mcopy -i "$at" "$tmp/config.sys" ::/MSDOS.SYS
  mattrib -i "$at" +h +s ::/MSDOS.SYS
  mattrib -i "$at" +r ::/DATA.TXT
}
trim() {  # trim IMAGE NAME: the image without its trailing zeros
  python3 - "$1" "$out/$2" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read().rstrip(b'\0')
open(sys.argv[2], 'wb').write(b)
PY
}

for f in 160 360 720 1440; do
  mformat -C -f "$f" -i "$tmp/fd$f.img" ::
  fill "$tmp/fd$f.img"
  trim "$tmp/fd$f.img" "floppy-$f"
done
truncate -s 4M "$tmp/f16.img"; mkfs.fat -F 16 -s 1 "$tmp/f16.img" >/dev/null
fill "$tmp/f16.img"; trim "$tmp/f16.img" fat16-volume
truncate -s 36M "$tmp/f32.img"; mkfs.fat -F 32 -s 1 "$tmp/f32.img" >/dev/null
fill "$tmp/f32.img"; trim "$tmp/f32.img" fat32-volume
# A hard disk: a FAT12 primary partition, then an extended one with a
# logical FAT16 partition.
truncate -s 8M "$tmp/hd.img"
printf 'start=63, size=2000, type=1\nstart=2100, type=5\nstart=2200, type=6\n' |
  sfdisk -q "$tmp/hd.img"
mkfs.fat -F 12 --offset 63 "$tmp/hd.img" 1000 >/dev/null
fill "$tmp/hd.img@@$((63 * 512))"
mkfs.fat -F 16 -s 1 --offset 2200 "$tmp/hd.img" $(( (16384 - 2200) / 2 )) >/dev/null
fill "$tmp/hd.img@@$((2200 * 512))"
trim "$tmp/hd.img" mbr-primary-logical
ls -l "$out"
