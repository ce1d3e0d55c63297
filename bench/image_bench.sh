#!/usr/bin/env bash
# image_bench.sh [--figures] [--warmup N] [--walk-rounds N] [--drive DIR] [BUILD_DIR] [RUNS]
#
# qinstall on disk images, against the same work on a folder and by mtools,
# all on the disk of $QI_BENCH_DIR, the commands taking turns in an order
# that rotates (bench/rounds.py), each ratio the median of the per-round
# ratios:
#   - the installation of the benchmark distribution (shared/bench/make-dist.sh,
#     100 files, 281 MiB) with C: a hard-disk image (a raw 1 GiB sparse file,
#     one FAT32 partition at 1 MiB made by sfdisk and mkfs.fat --offset) and
#     A: a folder, against the same installation into a folder, and against
#     `mcopy -s` of the same files into the image followed by `sync -f` of
#     the image file; RUNS rounds (default 11) after N uncounted ones
#     (default 2), a fresh image and folder before every run, `sync` and a
#     warm page cache, none of it timed. An installation counts only when it
#     completed (C:\QUORVANE.CFG\QUORVANE.SET names C:\QUORVANE\, read with
#     mtype). Once a run, after the rounds: `fsck.fat -n` of the installed
#     volume (copied out of the image) must be clean, and every file the
#     installation put into a folder must read back the same from the image
#     through mtools (cmp);
#   - the HIMEM.SYS walk (bench/himem_bench --no-find, C: the image) over an
#     image that holds the drive DIR (default $QI_BENCH_DIR/drive, a
#     drive of make-drive.sh --empty), against mtools' recursive listing
#     `mdir -/` of the same image (to /dev/null); --walk-rounds rounds
#     (default 5) after 1. The image is made once beside DIR (DIR.img: `mcopy
#     -s` into a 1 GiB FAT32 image) and reused; its HIMEM.SYS is moved to the
#     last directory of the image's walk order that DOS can change into, so
#     that the walk goes through all the rest first, as it does on the folder;
#   - the peak memory (maximum resident set) of an installation into a 2 GiB
#     FAT32 image, a sparse file.
#
#   --figures  `key value` lines instead of sentences (for scripts/bench.sh)
#   BUILD_DIR  holds tests/installprobe and bench/himem_bench (default build-rel)
#
# Needs python3, mtools, dosfstools (mkfs.fat, fsck.fat), fdisk (sfdisk), and
# /usr/bin/time or python3 for the memory. Exits 0 when everything ran, the
# checks passed or not (fsck_clean, files_differ say); 1 when a run failed.
set -euo pipefail

usage() { echo "usage: image_bench.sh [--figures] [--warmup N] [--walk-rounds N] [--drive DIR] [BUILD_DIR] [RUNS]" >&2; exit 2; }
figures=0 warmup=2 walk_rounds=5 drive=
while [ $# -gt 0 ]; do
  case "$1" in
    --figures) figures=1; shift ;;
    --warmup) [ $# -ge 2 ] || usage; warmup=$2; shift 2 ;;
    --walk-rounds) [ $# -ge 2 ] || usage; walk_rounds=$2; shift 2 ;;
    --drive) [ $# -ge 2 ] || usage; drive=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-rel}" && pwd)
runs=${2:-11}
probe=$build/tests/installprobe
walker=$build/bench/himem_bench
for tool in "$probe" "$walker"; do [ -x "$tool" ] || { echo "image_bench: $tool is missing" >&2; exit 1; }; done
# mkfs.fat, sfdisk and fsck.fat live in /usr/sbin, which a user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
for tool in mcopy mtype mdir mmove mdel sfdisk mkfs.fat fsck.fat python3; do
  command -v "$tool" >/dev/null || { echo "image_bench: needs $tool (mtools, dosfstools, fdisk)" >&2; exit 1; }
done
gen=${QI_MAKE_DIST:-$(cd "$here/.." && pwd)/shared/bench/make-dist.sh}
B=${QI_BENCH_DIR:-/tmp/qi-bench}
D=$B/dist
drive=${drive:-$B/drive}
[ -d "$drive" ] || { echo "image_bench: no drive $drive (make-drive.sh --empty makes one)" >&2; exit 1; }
mkdir -p "$B"
if [ ! -f "$D/FILES.LST" ]; then  # made aside and moved, so a half-made one is never reused
  rm -rf "$D.new"
  bash "$gen" "$D.new" >/dev/null
  mv "$D.new" "$D"
fi
W=$(mktemp -d "$B/image.XXXXXX")
trap 'rm -rf "$W"' EXIT
export MTOOLS_SKIP_CHECK=1
off=1M  # the partition's byte offset, as mtools takes it after @@
q() { printf '%q ' "$@"; }

# The fresh image: IMG and its size in MiB.
cat >"$W/mkimage" <<'EOF'
set -e
img=$1 mib=$2
rm -f "$img"
truncate -s "${mib}M" "$img"
echo 'start=2048, type=c' | sfdisk -q "$img"
mkfs.fat -F 32 --offset 2048 "$img" $(( (mib - 1) * 1024 )) >/dev/null
EOF
mkimage() { bash "$W/mkimage" "$@"; }

keys='y\r  '  # Y at the question, Enter on the default, a key at the end, one for the probe
install() { q cd "$D"; printf '&& '; q "$probe" --drive "C=$1" --drive "A=$W/a" --country 44 --keys "$keys"; }
set_text='C:\QUORVANE\'

# The installation: into a folder, into the image, and mcopy of the files into the image.
img=$W/c.img
python3 "$here/bench/rounds.py" --rounds "$runs" --warmup "$warmup" \
  --prepare "$(q rm -rf "$W/c" "$W/a"); $(q mkdir -p "$W/c" "$W/a"); $(q bash "$W/mkimage" "$img" 1024); sync; $(q cat "$D"/*.* "$D"/*/*.* "$D"/*/*/*.*) >/dev/null" \
  --check "folder=[ \"\$(cat $(q "$W/c/QUORVANE.CFG/QUORVANE.SET"))\" = $(q "$set_text") ]" \
  --check "image=[ \"\$(mtype -i $(q "$img@@$off") ::/QUORVANE.CFG/QUORVANE.SET)\" = $(q "$set_text") ]" \
  --ratio image/mcopy \
  "folder=$(install "$W/c")" \
  "image=$(install "$img")" \
  "mcopy=$(q mcopy -s -i "$img@@$off" "$D"/* ::) && $(q sync -f "$img")" >"$W/install" ||
  { echo "image_bench: the installation rounds failed" >&2; exit 1; }

# Once: the installed volume is clean, and its files are the folder's.
rm -rf "$W/c" "$W/a" && mkdir -p "$W/c" "$W/a"
(eval "$(install "$W/c")") </dev/null >/dev/null
rm -rf "$W/a" && mkdir -p "$W/a"
mkimage "$img" 1024
(eval "$(install "$img")") </dev/null >/dev/null
[ "$(mtype -i "$img@@$off" ::/QUORVANE.CFG/QUORVANE.SET)" = "$set_text" ] ||
  { echo "image_bench: the installation into the image did not complete" >&2; exit 1; }
dd if="$img" of="$W/vol" bs=1M skip=1 conv=sparse status=none
fsck_out=$(fsck.fat -n "$W/vol" 2>&1) && fsck_rc=0 || fsck_rc=$?
rm -f "$W/vol"
# fsck.fat -n says its version and the volume's summary, and nothing else when clean.
if [ "$fsck_rc" = 0 ] && [ "$(printf '%s\n' "$fsck_out" | wc -l)" = 2 ]; then fsck_clean=1; else
  fsck_clean=0; printf 'image_bench: fsck.fat -n:\n%s\n' "$fsck_out" >&2
fi
same=0 differ=0
while IFS= read -r -d '' f; do
  rel=${f#"$W/c/"}
  if mtype -i "$img@@$off" "::/$rel" | cmp -s - "$f"; then same=$((same + 1)); else
    differ=$((differ + 1)); echo "image_bench: C:/$rel differs on the image" >&2
  fi
done < <(find "$W/c" -type f -print0)
on_image=$(mdir -/ -b -i "$img@@$off" :: | grep -vc '/$')
[ "$on_image" = "$same" ] || { echo "image_bench: $on_image files on the image, $same in the folder" >&2; differ=$((differ + 1)); }

# The drive's image, made once: mcopy -s of the drive, then HIMEM.SYS moved
# to the last directory of the walk order that DOS can enter.
dimg=$drive.img
if [ ! -f "$dimg" ]; then
  t0=$(date +%s.%N)
  mkimage "$dimg.new" 1024
  # mcopy leaves out, and fails for, the directories named after DOS
  # devices (NUL, COM3), which DOS cannot hold either; the entries that made
  # it are counted instead.
  find "$drive" -mindepth 1 -maxdepth 1 -print0 |
    xargs -0 sh -c 'exec mcopy -s -i "$0" "$@" :: </dev/null' "$dimg.new@@$off" || true
  # mdir -/ lists each directory, then goes into its subdirectories in their
  # order: the order of the walk. DOS names a directory by its 8.3 entry,
  # and cannot change into one whose path passes 63 characters.
  last=$(mdir -/ -i "$dimg.new@@$off" :: | python3 -c '
import re, sys
short = {}  # the long path of a directory -> its DOS path
order, cur = [], None
for line in sys.stdin:
    line = line.rstrip("\n")
    if line.startswith("Directory for ::/"):
        cur = line[len("Directory for ::/"):]
        order.append(cur)
        short.setdefault(cur, "")
        continue
    m = re.match(r"(\S+)(?: +(\S{1,3}))? +<DIR> +\S+ +\S+ ?(.*)$", line)
    if cur is None or not m or m.group(1) in (".", ".."):
        continue
    name = m.group(1) + ("." + m.group(2) if m.group(2) else "")
    long = m.group(3).strip() or name
    path = (cur + "/" if cur else "") + long
    short[path] = (short[cur] + "\\" if short[cur] else "") + name.upper()
best = [d for d in order if d and len(short[d]) <= 63]
print(best[-1] if best else "")')
  old=$(mdir -/ -b -i "$dimg.new@@$off" :: | grep -i '/HIMEM\.SYS$' | head -n 1)
  [ -n "$last" ] && [ -n "$old" ] || { echo "image_bench: no HIMEM.SYS or no directory for it in $dimg.new" >&2; exit 1; }
  mtype -i "$dimg.new@@$off" "$old" >"$W/HIMEM.SYS"
  mdel -i "$dimg.new@@$off" "$old"
  mcopy -i "$dimg.new@@$off" "$W/HIMEM.SYS" "::/$last/HIMEM.SYS"
  made_s=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  { echo "made_s $made_s"
    echo "drive_entries $(find "$drive" -mindepth 1 | wc -l)"
    echo "image_entries $(mdir -/ -b -i "$dimg.new@@$off" :: | wc -l)"
    echo "himem_dir $last"; } >"$dimg.txt"
  mv "$dimg.new" "$dimg"
fi
dirs=$(mdir -/ -i "$dimg@@$off" :: | grep -c '^Directory for ')

python3 "$here/bench/rounds.py" --rounds "$walk_rounds" --warmup 1 \
  "mdir=$(q mdir -/ -i "$dimg@@$off" ::) >/dev/null" \
  "walk=$(q "$walker" --no-find --warmup 0 "$dimg" 1)" >"$W/walk" ||
  { echo "image_bench: the walk rounds failed" >&2; exit 1; }

# The peak memory of an installation into a 2 GiB image.
if [ -x /usr/bin/time ]; then
  measure=(/usr/bin/time -f %M -o "$W/peak")
else
  measure=(python3 -c 'import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(rc)' "$W/peak")
fi
rm -rf "$W/a" && mkdir -p "$W/a"
mkimage "$W/big.img" 2048
(cd "$D" && "${measure[@]}" "$probe" --drive "C=$W/big.img" --drive "A=$W/a" --country 44 --keys "$keys") </dev/null >/dev/null
[ "$(mtype -i "$W/big.img@@$off" ::/QUORVANE.CFG/QUORVANE.SET)" = "$set_text" ] ||
  { echo "image_bench: the installation into the 2 GiB image did not complete" >&2; exit 1; }
peak_kib=$(tail -n 1 "$W/peak")

fig() { awk -v k="$2" '$1 == k { print $2; exit }' "$W/$1"; }
if [ "$figures" = 1 ]; then
  cat <<EOF
runs $runs
warmup $warmup
folder_ms $(fig install folder_ms)
image_ms $(fig install image_ms)
mcopy_ms $(fig install mcopy_ms)
image_ratio $(fig install image_ratio)
image_mcopy_ratio $(fig install image_over_mcopy_ratio)
fsck_clean $fsck_clean
files_same $same
files_differ $differ
walk_rounds $walk_rounds
walk_dirs $dirs
walk_ms $(fig walk walk_ms)
mdir_ms $(fig walk mdir_ms)
walk_ratio $(fig walk walk_ratio)
drive_image_made_s $(awk '$1 == "made_s" { print $2 }' "$dimg.txt")
drive_entries $(awk '$1 == "drive_entries" { print $2 }' "$dimg.txt")
image_entries $(awk '$1 == "image_entries" { print $2 }' "$dimg.txt")
peak_kib $peak_kib
EOF
else
  cat <<EOF
installation ($runs rounds after $warmup): folder $(fig install folder_ms) ms, image $(fig install image_ms) ms, mcopy -s + sync -f $(fig install mcopy_ms) ms: image $(fig install image_ratio) x folder, $(fig install image_over_mcopy_ratio) x mcopy + sync
check: fsck.fat -n $([ "$fsck_clean" = 1 ] && echo clean || echo "NOT clean"); $same files the same through mtools, $differ differing
walk over $dirs directories ($walk_rounds rounds after 1): mdir -/ $(fig walk mdir_ms) ms, walk $(fig walk walk_ms) ms: $(fig walk walk_ratio) x mdir
the drive's image ($dimg): $(tr '\n' ' ' <"$dimg.txt")
peak memory of an installation into a 2 GiB image: $peak_kib KiB
EOF
fi
