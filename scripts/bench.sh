#!/usr/bin/env bash
# scripts/bench.sh [--quick] [--install-rounds N] [--walk-rounds N]
#
# Runs the benchmarks in one go and prints one Markdown table on stdout, every
# figure measured in this run, each against its target and whether it is met:
#
#   - the installation (bench/install_bench.sh): wall time against `cp -r` of
#     the same distribution, on the disk against `cp -r` + `sync -f`, on a
#     tmpfs (/dev/shm) without a terminal and, both under script(1), on a
#     pseudo-terminal (the median of the per-round ratios; N rounds, default
#     11, after 2 warm-ups, the commands taking turns in a rotating order),
#     the bytes it sends to an 80x25 terminal, its peak memory;
#   - musqual ON over 5000 set files against `cp` of the same files (and
#     `sync -f` of them on the disk)
#     (bench/musqual_bench.sh; 3 rounds after 1 warm-up, taking turns), on
#     the disk of the data and on a tmpfs (/dev/shm);
#   - the console's work for one block of the installation
#     (bench/console_bench: microseconds and looks at the clock a block);
#   - the start-up: how soon the first picture reaches a terminal
#     (bench/first_frame.py, 21 starts on a pseudo-terminal);
#   - the HIMEM.SYS walk (bench/himem_bench): wall time against
#     `find DIR -iname himem.sys` over the same tree (ratio of medians; N
#     rounds, default 5, after 1 warm-up, find and the walk taking turns), the
#     bytes the terminal's renderer sends for it, host directory listings per
#     directory of C:, its peak memory;
#   - the renderer's byte budgets (bench/render_bench);
#   - on disk images (bench/image_bench.sh, the installation's and the
#     walk's rounds): the installation into a FAT32 hard-disk image against
#     the same into a folder and against `mcopy -s` + `sync -f`, with a check
#     of the volume (fsck.fat -n) and of its files (read back with mtools);
#     the walk over an image of the drive (made once, beside it) against
#     `mdir -/`; the peak memory of an installation into a 2 GiB image.
#
# Above the table, a line on the machine: CPU, cores, kernel, the file system
# of the data, the load average at the start (and at the end) and the date.
# Progress goes to stderr.
#
# It builds the Release tree build-rel (only the programs it needs) and
# makes the data once under ${QI_BENCH_DIR:-/tmp/qi-bench}, reused later: the
# distribution of shared/bench/make-dist.sh (281 MiB) in dist/, and the drive
# of shared/bench/make-drive.sh --empty in drive/ (the default 20,000
# directories and 200,004 files, all of 0 bytes: 80 MB instead of 881 MB;
# neither `find` nor the walk reads a file, and times match those over the
# full drive), and for the disk images the drive's image beside it (27 s
# once). At the defaults it takes under a minute once the data exists, and
# about 30 s more for the disk images.
#
#   --quick   a trial: a drive of 2000 directories (drive-quick/), 3
#             installation rounds after 1 warm-up, 2 walk rounds, musqual
#             over 500 set files in 2 rounds
#
# QI_MAKE_DIST and QI_MAKE_DRIVE name the data makers when they are not in
# ../shared/bench beside the repository.
#
# Exits 0 when every benchmark ran, whether its targets are met or not (the
# table says); non-zero when one could not be built or run.
set -euo pipefail

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2; exit 2; }

quick=0 install_rounds= walk_rounds=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --install-rounds) [ $# -ge 2 ] || usage; install_rounds=$2; shift 2 ;;
    --walk-rounds) [ $# -ge 2 ] || usage; walk_rounds=$2; shift 2 ;;
    -h|--help) usage ;;
    *) echo "bench.sh: unknown argument $1" >&2; usage ;;
  esac
done
if [ "$quick" = 1 ]; then
  install_rounds=${install_rounds:-3} install_warmup=1 walk_rounds=${walk_rounds:-2} drive_dirs=2000 drive_name=drive-quick
  set_files=500 musqual_rounds=2 first_runs=7
else
  install_rounds=${install_rounds:-11} install_warmup=2 walk_rounds=${walk_rounds:-5} drive_dirs=20000 drive_name=drive
  set_files=5000 musqual_rounds=3 first_runs=21
fi

top=$(cd "$(dirname "$0")/.." && pwd)
make_drive=${QI_MAKE_DRIVE:-$(cd "$top/.." && pwd)/shared/bench/make-drive.sh}
B=${QI_BENCH_DIR:-/tmp/qi-bench}
export QI_BENCH_DIR=$B
say() { echo "bench.sh: $*" >&2; }
fail() { say "$*"; exit 1; }

# What the runs need, installed when missing and we are root (as scripts/test.sh does).
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v python3 >/dev/null || missing+=(python3)
command -v script >/dev/null || missing+=(bsdutils)
[ -x /usr/bin/time ] || missing+=(time)
# mkfs.fat and sfdisk live in /usr/sbin, which a user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
command -v mcopy >/dev/null || missing+=(mtools)
command -v mkfs.fat >/dev/null || missing+=(dosfstools)
command -v sfdisk >/dev/null || missing+=(fdisk)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  say "installing: ${missing[*]}"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >/dev/null ||
    say "could not install ${missing[*]}"
fi

mkdir -p "$B"
load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
W=$(mktemp -d "$B/bench.XXXXXX")
trap 'rm -rf "$W"' EXIT

# The build.
say "building build-rel (Release)"
build=$top/build-rel
{ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQI_TESTS=ON &&
  cmake --build "$build" -j "$(nproc)" --target installprobe himem_bench render_bench console_bench \
    qinstall musqual; } >"$W/build.log" 2>&1 ||
  { tail -n 30 "$W/build.log" >&2; fail "the build failed"; }

# The data. The distribution is made by install_bench.sh; the drive here,
# aside first, so that a half-made one is never reused.
drive=$B/$drive_name
if [ ! -d "$drive" ]; then
  say "making the drive $drive ($drive_dirs directories, once)"
  rm -rf "$drive.new"
  bash "$make_drive" --empty "$drive.new" "$drive_dirs" >"$W/drive.txt" || fail "make-drive.sh failed"
  mv "$drive.new" "$drive"
fi

# The runs. Each program prints `key value` lines.
say "renderer"
"$build/bench/render_bench" --figures >"$W/render" || fail "render_bench failed"
say "installation: $install_rounds rounds after $install_warmup warm-up(s), with cp -r"
bash "$top/bench/install_bench.sh" --figures --warmup "$install_warmup" "$build" "$install_rounds" >"$W/install" ||
  fail "install_bench.sh failed"
say "musqual ON over $set_files set files: $musqual_rounds rounds after 1 warm-up, with cp"
bash "$top/bench/musqual_bench.sh" --figures --files "$set_files" "$build" "$musqual_rounds" >"$W/musqual" ||
  fail "musqual_bench.sh failed"
# The same on a tmpfs, where the syncs of the durable writes cost nothing:
# the program's own cost.
shm=/dev/shm/qi-bench-musqual
mkdir -p "$shm"
QI_BENCH_DIR=$shm bash "$top/bench/musqual_bench.sh" --figures --files "$set_files" "$build" "$musqual_rounds" >"$W/musqual_shm" ||
  fail "musqual_bench.sh on a tmpfs failed"
rm -rf "$shm"
say "console, start-up"
"$build/bench/console_bench" --figures >"$W/console" || fail "console_bench failed"
python3 "$top/bench/first_frame.py" --figures --runs "$first_runs" "$build/qinstall" >"$W/first" ||
  fail "first_frame.py failed"
say "HIMEM.SYS walk: $walk_rounds rounds after 1 warm-up, with find"
"$build/bench/himem_bench" --figures --warmup 1 "$drive" "$walk_rounds" >"$W/walk" ||
  fail "himem_bench failed (no HIMEM.SYS copied?)"
say "disk images: $install_rounds installation rounds after $install_warmup, with a folder and mcopy; $walk_rounds walk rounds, with mdir -/"
bash "$top/bench/image_bench.sh" --figures --warmup "$install_warmup" --walk-rounds "$walk_rounds" --drive "$drive" \
  "$build" "$install_rounds" >"$W/image" || fail "image_bench.sh failed"
load_end=$(cut -d ' ' -f 1 /proc/loadavg)

# fig FILE KEY: one figure.
fig() {
  local v
  v=$(awk -v k="$2" '$1 == k { print $2; exit }' "$W/$1")
  [ -n "$v" ] || fail "no figure $2 from $1"
  echo "$v"
}
# cmp A OP B: "yes" when A OP B holds (numbers), else "**no**".
cmp() { awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
  ok = op == "<=" ? a <= b : op == "<" ? a < b : a == b; print ok ? "yes" : "**no**" }'; }
# Thousands separated by commas.
num() { printf '%s' "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|[,.]\)/\1,\2\3/; ta'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
ms() { awk -v m="$1" 'BEGIN { printf "%.1f ms", m }'; }
times() { awk -v r="$1" 'BEGIN { printf "%.2f", r }'; }

# The machine.
cpu=$(awk -F'\t*: *' '$1 == "model name" { n = $2 } $1 == "cpu family" { f = $2 } $1 == "model" { m = $2 }
  $1 == "" && n != "" { exit } END { if (n != "") print n (f != "" ? " (family " f ", model " m ")" : "") }' /proc/cpuinfo)
[ -n "$cpu" ] || cpu=$(uname -m)
cores=$(grep -c '^processor' /proc/cpuinfo)
fstype=$(df --output=fstype "$B" 2>/dev/null | tail -n 1) || fstype=$(stat -f -c %T "$B")

# One assignment a line, so that a missing figure stops the script.
i_ms=$(fig install install_ms)
i_cp=$(fig install cp_ms)
i_cps=$(fig install cp_sync_ms)
i_ratio=$(fig install ratio)
i_ratio_cp=$(fig install ratio_cp)
i_shm=$(fig install shm_install_ms)
i_shm_cp=$(fig install shm_cp_ms)
i_shm_ratio=$(fig install shm_ratio)
i_pty=$(fig install pty_install_ms)
i_pty_cp=$(fig install pty_cp_ms)
i_pty_ratio=$(fig install pty_ratio)
m_files=$(fig musqual files)
m_ms=$(fig musqual musqual_ms)
m_cp=$(fig musqual cp_ms)
m_ratio=$(fig musqual ratio)
m_shm=$(fig musqual_shm musqual_ms)
m_shm_cp=$(fig musqual_shm cp_ms)
m_shm_ratio=$(fig musqual_shm ratio)
c_us=$(fig console console_us_per_block)
c_looks=$(fig console clock_looks_per_block)
f_ms=$(fig first first_frame_ms)
f_max=$(fig first first_frame_max_ms)
f_start=$(fig first start_screen_ms)
i_term=$(fig install terminal_bytes)
i_peak=$(fig install peak_kib)
w_ms=$(fig walk walk_ms)
w_find=$(fig walk find_ms)
w_ratio=$(fig walk ratio)
w_term=$(fig walk terminal_bytes)
w_frames=$(fig walk frames)
w_peak=$(fig walk peak_kib)
w_lists=$(fig walk lists)
w_dirs=$(fig walk dirs_listed)
w_most=$(fig walk lists_most)
r_same=$(fig render no_change_bytes)
r_moved=$(fig render no_change_moved_bytes)
r_move=$(fig render no_change_budget)
r_cell=$(fig render one_cell_bytes)
r_cell_b=$(fig render one_cell_budget)
r_full=$(fig render full_screen_bytes)
r_full_b=$(fig render full_screen_budget)
g_folder=$(fig image folder_ms)
g_ms=$(fig image image_ms)
g_mcopy=$(fig image mcopy_ms)
g_ratio=$(fig image image_ratio)
g_mratio=$(fig image image_mcopy_ratio)
g_fsck=$(fig image fsck_clean)
g_same=$(fig image files_same)
g_differ=$(fig image files_differ)
g_dirs=$(fig image walk_dirs)
g_walk=$(fig image walk_ms)
g_mdir=$(fig image mdir_ms)
g_wratio=$(fig image walk_ratio)
g_peak=$(fig image peak_kib)

cat <<EOF
Machine: $cpu, $cores cores, Linux $(uname -r), $fstype ($B); load average $load_start at the start, $load_end at the end; $started.

Medians of $install_rounds installation rounds (after $install_warmup warm-up$([ "$install_warmup" = 1 ] || echo s)), $musqual_rounds musqual rounds (after 1) and $walk_rounds walk rounds (after 1 warm-up)$([ "$quick" = 1 ] && echo ", --quick: a drive of $drive_dirs directories, $set_files set files"); the installation's, musqual's and the disk images' ratios are medians of per-round ratios (the images' installation and walk in as many rounds as the others).

| benchmark | measured | target | met |
|---|---|---|---|
| installation on the disk (synced before it is complete) | $(ms "$i_ms"), \`cp -r\` + \`sync -f\` $(ms "$i_cps"): **$(times "$i_ratio") × cp + sync** (bare \`cp -r\` $(ms "$i_cp"): $(times "$i_ratio_cp") ×) | ≤ 1.08 × cp + sync | $(cmp "$i_ratio" '<=' 1.08) |
| installation on a tmpfs, no terminal | $(ms "$i_shm"), \`cp -r\` $(ms "$i_shm_cp"): **$(times "$i_shm_ratio") × cp** | ≤ 1.08 × cp | $(cmp "$i_shm_ratio" '<=' 1.08) |
| installation on a tmpfs, on a pty (both under script(1)) | $(ms "$i_pty"), \`cp -r\` $(ms "$i_pty_cp"): **$(times "$i_pty_ratio") × cp** | ≤ 1.12 × cp | $(cmp "$i_pty_ratio" '<=' 1.12) |
| console work per block of the installation | $c_us µs, $c_looks looks at the clock | ≤ 1 µs | $(cmp "$c_us" '<=' 1) |
| installation, bytes to the terminal | $(num "$i_term") | < 16 KB | $(cmp "$i_term" '<' 16384) |
| installation, peak memory | $(mib "$i_peak") | < 5 MiB | $(cmp "$i_peak" '<' 5120) |
| start-up: first picture on a terminal (from before the start) | $(ms "$f_ms") (slowest $(ms "$f_max")); the start screen, after QUORVANE.LNG is on the disk: $(ms "$f_start") | ≤ 5 ms | $(cmp "$f_ms" '<=' 5) |
| musqual ON, $(num "$m_files") set files, on the disk (synced, as durable writes, in groups) | $(ms "$m_ms"), \`cp\` + \`sync -f\` $(ms "$m_cp"): **$(times "$m_ratio") × cp + sync** | ≤ 2 × cp + sync | $(cmp "$m_ratio" '<=' 2) |
| musqual ON, $(num "$m_files") set files, on a tmpfs | $(ms "$m_shm"), \`cp\` $(ms "$m_shm_cp"): **$(times "$m_shm_ratio") × cp** | ≤ 2 × cp | $(cmp "$m_shm_ratio" '<=' 2) |
| HIMEM.SYS walk time | $(ms "$w_ms"), \`find -iname himem.sys\` $(ms "$w_find"): **$(times "$w_ratio") × find** | ≤ 0.75 × find | $(cmp "$w_ratio" '<=' 0.75) |
| HIMEM.SYS walk, bytes to the terminal | $(num "$w_term") ($w_frames frames) | < 2 MiB | $(cmp "$w_term" '<' 2097152) |
| HIMEM.SYS walk, host listings | $(num "$w_lists") of $(num "$w_dirs") directories of C:, at most $w_most of one | 1 a directory | $(cmp "$w_most" '==' 1) |
| HIMEM.SYS walk, peak memory | $(mib "$w_peak") | – | – |
| renderer, no change | $r_same bytes ($r_moved with the cursor moved) | ≤ a cursor move ($r_move) | $(cmp "$(( r_same > r_moved ? r_same : r_moved ))" '<=' "$r_move") |
| renderer, one cell | $r_cell bytes | ≤ $r_cell_b | $(cmp "$r_cell" '<=' "$r_cell_b") |
| renderer, full screen | $(num "$r_full") bytes | ≤ $(num "$r_full_b") | $(cmp "$r_full" '<=' "$r_full_b") |
| installation into a disk image (C: a FAT32 partition) | $(ms "$g_ms"), into a folder $(ms "$g_folder"): **$(times "$g_ratio") × folder** | ≤ 1.15 × folder | $(cmp "$g_ratio" '<=' 1.15) |
| installation into a disk image, against mtools | $(ms "$g_ms"), \`mcopy -s\` + \`sync -f\` $(ms "$g_mcopy"): **$(times "$g_mratio") × mcopy + sync** | < 1 × mcopy + sync | $(cmp "$g_mratio" '<' 1) |
| installation into a disk image, the volume afterwards | fsck.fat -n $([ "$g_fsck" = 1 ] && echo clean || echo '**not clean**'); $g_same files read back the same with mtools, $g_differ not | clean, every file the same | $(cmp "$(( g_fsck == 1 && g_differ == 0 ))" '==' 1) |
| HIMEM.SYS walk over a disk image ($(num "$g_dirs") directories) | $(ms "$g_walk"), \`mdir -/\` $(ms "$g_mdir"): **$(times "$g_wratio") × mdir** | < 1 × mdir | $(cmp "$g_wratio" '<' 1) |
| installation into a 2 GiB disk image, peak memory | $(mib "$g_peak") | < 32 MiB | $(cmp "$g_peak" '<' 32768) |
EOF
