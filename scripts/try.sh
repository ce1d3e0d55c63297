#!/bin/sh
# Builds qinstall and runs it on the bundled sample distribution against a
# small demonstration machine of scratch drives under build/try, made afresh
# on every run, so that every menu option can be tried and nothing of yours
# is touched:
#   C:  CONFIG.SYS (with EMM386 and DOS-UP.SYS lines), AUTOEXEC.BAT (with a
#       PATH) and a stand-in C:\DOS\HIMEM.SYS
#   A:  an empty floppy
#   U:  a stand-in FORMAT.COM, named in the DOS PATH (C:\DOS;U:\), so that
#       the boot disk option finds a program it may run
# After the run it says where the drives are and which files on C: and A:
# were made, changed or removed.
#
#   scripts/try.sh [--keep] [--images] [QINSTALL-OPTION]...
#
# --images makes the same machine as disk images, as a PC emulator keeps
# it: C: a hard disk with one FAT16 partition (c.img), A: a 1.44M floppy
# (a.img), both made with sfdisk, mkfs.fat and mformat (fdisk, dosfstools
# and mtools), and the sample distribution a CD image D: (q2cd.iso, made by
# xorriso), which qinstall runs from; the stand-in FORMAT formats the floppy
# image with mformat; the report looks inside the images with mtools.
# --keep runs on the drives the last run left. Every other argument goes to
# qinstall (scripts/try.sh --country 49, or --keys 'ab4xy\rxxxx' for a run
# without a terminal); the files and folders named by --screen-log,
# --keys-file and --drive are taken relative to the folder try.sh is
# started in. The build tree is build/ (QI_BUILD_DIR=DIR for
# another; CMAKE_BUILD_PARALLEL_LEVEL=N for N build jobs). Written for any
# POSIX shell.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QI_BUILD_DIR:-$top/build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
keep=0 images=0
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --images) images=1 ;;
    *) break ;;
  esac
  shift
done

# qinstall runs in sample/, so the file and folder names of the arguments
# are made absolute here, relative to where try.sh was started.
here=$(pwd)
abs() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$here" "$1" ;;
  esac
}
absdrive() {  # L=DIR[,OPTIONS] with DIR made absolute
  printf '%s=%s' "${1%%=*}" "$(abs "${1#*=}")"
}
n=$#
while [ "$n" -gt 0 ]; do
  arg=$1
  shift
  n=$((n - 1))
  case $arg in
    --screen-log=?* | --keys-file=?*) set -- "$@" "${arg%%=*}=$(abs "${arg#*=}")" ;;
    --drive=?*=*) set -- "$@" "--drive=$(absdrive "${arg#--drive=}")" ;;
    --screen-log | --keys-file | --drive)
      set -- "$@" "$arg"
      if [ "$n" -gt 0 ]; then
        case $arg in
          --drive) case $1 in ?=?*) set -- "$@" "$(absdrive "$1")" ;; *) set -- "$@" "$1" ;; esac ;;
          *) case $1 in "") set -- "$@" "" ;; *) set -- "$@" "$(abs "$1")" ;; esac ;;
        esac
        shift
        n=$((n - 1))
      fi ;;
    *) set -- "$@" "$arg" ;;
  esac
done

# What the build needs beyond cmake and a compiler (libcdio, for CD
# images), and what --images needs, installed when missing and we are root
# (as scripts/test.sh does); otherwise named.
missing=
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
pkg-config --exists libcdio 2>/dev/null || missing="$missing libcdio-dev"
pkg-config --exists libiso9660 2>/dev/null || missing="$missing libiso9660-dev"
if [ "$images" = 1 ]; then
  # The FAT tools live in /usr/sbin, which a user's PATH may lack.
  PATH=$PATH:/usr/sbin:/sbin
  export MTOOLS_SKIP_CHECK=1
  command -v mformat >/dev/null 2>&1 || missing="$missing mtools"
  command -v mkfs.fat >/dev/null 2>&1 || missing="$missing dosfstools"
  command -v sfdisk >/dev/null 2>&1 || missing="$missing fdisk"
  command -v xorriso >/dev/null 2>&1 || missing="$missing xorriso"
fi
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "try.sh: installing$missing"
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "try.sh: missing$missing (install them with apt-get as root)" >&2
    exit 1
  fi
fi

# The build, with cmake's own progress on the terminal.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "try.sh: configuring the build tree $build"
  if command -v ninja >/dev/null 2>&1; then
    cmake -S "$top" -B "$build" -G Ninja
  else
    cmake -S "$top" -B "$build"
  fi
fi
echo "try.sh: building qinstall and musqual in $build"
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" --target qinstall musqual

try=$build/try
c=$try/c a=$try/a u=$try/u
# The images' volumes: the hard disk's partition starts at sector 2048.
cimg=$try/c.img aimg=$try/a.img cdimg=$try/q2cd.iso coff=1048576

# dosfile FILE LINE...: a DOS text file, each line ended by CR LF.
dosfile() {
  f=$1
  shift
  printf '%s\r\n' "$@" >"$f"
}

make_machine() {
  rm -rf "$try"
  mkdir -p "$c/DOS" "$a" "$u"
  dosfile "$c/CONFIG.SYS" \
    'DEVICE=C:\DOS\HIMEM.SYS' \
    'DEVICE=C:\DOS\EMM386.EXE NOEMS' \
    'DOS=HIGH,UMB' \
    'DEVICEHIGH=C:\DOS\DOS-UP.SYS' \
    'FILES=30' \
    'BUFFERS=20'
  dosfile "$c/AUTOEXEC.BAT" \
    '@ECHO OFF' \
    'PROMPT $P$G' \
    'PATH C:\DOS' \
    'SET TEMP=C:\DOS'
  dosfile "$c/DOS/HIMEM.SYS" 'A stand-in for HIMEM.SYS, made by scripts/try.sh.'
  cat >"$u/FORMAT.COM" <<'EOF'
#!/bin/sh
# The stand-in FORMAT of scripts/try.sh: a floppy that is a host folder needs
# no formatting; one that is an image gets an empty FAT12 volume from
# mformat. No DOS system files are copied onto it.
if [ -f "$QINSTALL_DRIVE_A" ]; then
  MTOOLS_SKIP_CHECK=1 mformat -i "$QINSTALL_DRIVE_A" -f 1440 :: &&
    echo "FORMAT $*: a stand-in; formatted the floppy image $QINSTALL_DRIVE_A with mformat"
  exit
fi
echo "FORMAT $*: a stand-in; A: is the folder $QINSTALL_DRIVE_A, which needs no formatting"
exit 0
EOF
  chmod +x "$u/FORMAT.COM"
  [ "$images" = 1 ] || return 0
  # The same drives as images: C:'s files copied into a partitioned hard
  # disk, A: an empty floppy; the folders go.
  rm -f "$cimg" "$aimg"
  truncate -s 32M "$cimg"
  echo 'start=2048, type=6' | sfdisk -q "$cimg"
  mkfs.fat -F 16 --offset 2048 "$cimg" 31744 >/dev/null
  mcopy -s -i "$cimg@@$coff" "$c"/* ::/
  mformat -C -f 1440 -i "$aimg" ::
  rm -f "$cdimg"
  xorriso -as mkisofs -quiet -V QUORVANE -o "$cdimg" "$top/sample" 2>/dev/null
  rm -rf "$c" "$a"
}

cdrive=$c adrive=$a
if [ "$images" = 1 ]; then
  cdrive=$cimg adrive=$aimg
  if [ "$keep" = 0 ] || [ ! -f "$cimg" ] || [ ! -f "$aimg" ] || [ ! -f "$cdimg" ] || [ ! -d "$u" ]; then
    make_machine
  fi
elif [ "$keep" = 0 ] || [ ! -d "$c" ] || [ ! -d "$a" ] || [ ! -d "$u" ]; then
  make_machine
fi

# manifest: every file of C: and A: as "CHECKSUM SIZE PATH", one a line; of
# images, as mtools copies them out.
manifest() {
  if [ "$images" = 1 ]; then
    rm -rf "$try/.view"
    mkdir -p "$try/.view/c" "$try/.view/a"
    mcopy -s -n -m -i "$cimg@@$coff" '::/*' "$try/.view/c/" 2>/dev/null || true
    mcopy -s -n -m -i "$aimg" '::/*' "$try/.view/a/" 2>/dev/null || true
    (cd "$try/.view" && find c a -type f -exec cksum {} + | sort -k3)
    rm -rf "$try/.view"
  else
    (cd "$try" && find c a -type f -exec cksum {} + | sort -k3)
  fi
}
before=$try/.before after=$try/.after
manifest >"$before"

rc=0
if [ "$images" = 1 ]; then
  # Started in build/try, which lies on no drive, qinstall runs from the CD.
  (cd "$try" && "$build/qinstall" --drive "C=$cdrive" --drive "A=$adrive" --drive "D=$cdimg" \
    --drive "U=$u" --env 'PATH=C:\DOS;U:\' "$@") || rc=$?
else
  (cd "$top/sample" && "$build/qinstall" --drive "C=$cdrive" --drive "A=$adrive" --drive "U=$u" \
    --env 'PATH=C:\DOS;U:\' "$@") || rc=$?
fi

manifest >"$after"
game=
if [ "$images" = 1 ]; then
  game=$(mtype -i "$cimg@@$coff" ::/QUORVANE.CFG/QUORVANE.SET 2>/dev/null) || game=
else
  [ -f "$c/QUORVANE.CFG/QUORVANE.SET" ] && game=$(cat "$c/QUORVANE.CFG/QUORVANE.SET")
fi

echo
echo "try.sh: qinstall ended with exit code $rc. The drives:"
if [ "$images" = 1 ]; then
  echo "  C: $cimg (a hard disk; its FAT16 partition at byte $coff: mdir -i '$cimg@@$coff' ::)"
  echo "  A: $aimg (a 1.44M floppy: mdir -i '$aimg' ::)"
  echo "  D: $cdimg (the sample distribution as a CD image, where qinstall ran)"
else
  echo "  C: $c"
  echo "  A: $a"
fi
printf '  U: %s (a stand-in FORMAT.COM; DOS PATH C:\\DOS;U:\\)\n' "$u"
# The changes, as DOS paths; the files of the installed game's directory
# are counted, not listed.
game=$game awk '
  # c/DIR/NAME as C:\DIR\NAME
  function dos(p,   r, i, ch) {
    r = toupper(substr(p, 1, 1)) ":"
    for (i = 2; i <= length(p); i++) { ch = substr(p, i, 1); r = r (ch == "/" ? "\\" : ch) }
    return r
  }
  BEGIN { game = ENVIRON["game"] }
  { path = $3; for (i = 4; i <= NF; i++) path = path " " $i }
  FNR == NR { old[path] = $1 " " $2; next }
  {
    d = dos(path); seen[path] = 1
    if (path in old) what = old[path] == $1 " " $2 ? "" : "changed"
    else what = "made"
    if (what == "") next
    if (game != "" && index(toupper(d), toupper(game)) == 1) { n[what]++; next }
    printf "  %-8s %s\n", what, d
  }
  END {
    for (p in old) if (!(p in seen)) printf "  %-8s %s\n", "removed", dos(p)
    if (n["made"]) printf "  %-8s %s and %d files in it (the game)\n", "made", game, n["made"]
    if (n["changed"]) printf "  %-8s %d files in %s (the game)\n", "changed", n["changed"], game
  }' "$before" "$after" >"$try/.changes"
if [ -s "$try/.changes" ]; then
  echo "On C: and A:, qinstall"
  cat "$try/.changes"
else
  echo "Nothing on C: or A: was made or changed."
fi
backups=0
if [ "$images" = 1 ]; then
  mtype -i "$cimg@@$coff" ::/QUORVANE.CFG/CONFIG.SYS >/dev/null 2>&1 && backups=1
  mtype -i "$cimg@@$coff" ::/QUORVANE.CFG/AUTOEXEC.BAT >/dev/null 2>&1 && backups=1
elif [ -f "$c/QUORVANE.CFG/CONFIG.SYS" ] || [ -f "$c/QUORVANE.CFG/AUTOEXEC.BAT" ]; then
  backups=1
fi
if [ "$backups" = 1 ]; then
  printf '%s\n' 'C:\QUORVANE.CFG\RESTORE.BAT puts C:\CONFIG.SYS and C:\AUTOEXEC.BAT back from the' \
    'backups beside it (the start lines run it after the game); on the host:'
  echo "  '$build/qinstall' --restore --drive 'C=$cdrive'"
fi
echo "The next try.sh starts on a fresh machine; try.sh --keep goes on with this one."
rm -f "$before" "$after" "$try/.changes"
exit "$rc"
