# Shared by the end-to-end tests of disk images: makes, reads and checks FAT
# images with independent tools alone (sfdisk, mkfs.fat, mtools, fsck.fat),
# never through the programs under test. Source it after need.sh; it defines
#   img_need                 SKIPPED (exit 77) unless the tools are there
#   img_hd IMG DIR [fat=12|16|32] [mib=N] [layout=one|two|logical]
#                            a hard-disk image with an MBR: one primary FAT
#                            partition at 1 MiB (FAT16, 16 MiB by default);
#                            two: a Linux partition of 4 MiB first, DIR's
#                            volume in primary partition 2 after it;
#                            logical: a small FAT12 primary holding only
#                            DECOY.TXT, then an extended partition whose
#                            logical partition 5 holds DIR. DIR's tree is
#                            copied in (img_fill); img_off and img_len are
#                            then the byte offset and length of DIR's volume
#   img_floppy IMG DIR [KB]  a floppy image (1440 KiB unless KB), DIR copied
#                            in; img_off=0, img_len its size
#   img_part IMG N           "OFFSET LENGTH" in bytes of partition N of the
#                            image's table (from sfdisk -d)
#   img_fill VOL DIR         copies DIR's tree into the volume VOL (mtools'
#                            IMG@@OFFSET): each directory's entries in the
#                            order of their upper-case names, which is the
#                            order a folder drive lists them in, so that both
#                            drives are searched alike; a file without its
#                            owner's write bit gets the read-only attribute
#   img_out VOL DIR          the volume's tree copied out into DIR (made)
#   img_readonly VOL         the volume's read-only files, one path a line
#   img_fsck IMG OFF LEN [lost]
#                            fsck.fat -n on the volume, cut out of the image:
#                            fails with fsck's report on stdout unless clean
#                            (with lost: unless its only finding is lost
#                            clusters, which a DOS's own FAT driver leaves)
#   img_tree DIR             every directory and file below DIR with its
#                            content's sha256, sorted, for comparisons
export MTOOLS_SKIP_CHECK=1
# mkfs.fat, sfdisk and fsck.fat live in sbin, which a user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin

# img_quiet CMD...: CMD, its output shown only when it fails (mkfs.fat warns
# on stderr that a partition is smaller than the file).
img_quiet() {
  local out
  out=$("$@" 2>&1) && return 0
  printf '%s\n' "$*: $out" >&2
  return 1
}

img_need() {
  qi_need sfdisk fdisk
  qi_need mkfs.fat dosfstools
  qi_need fsck.fat dosfstools
  qi_need mcopy mtools
}

img_part() {
  local line
  line=$(sfdisk -d "$1" 2>/dev/null | grep -E "[^0-9]$2 : start=") || return 1
  line=$(sed -E 's/.*start= *([0-9]+), size= *([0-9]+).*/\1 \2/' <<<"$line")
  echo "$((${line% *} * 512)) $((${line#* } * 512))"
}

img_hd() {
  local img=$1 dir=$2 fat=16 mib=16 layout=one opt type start=2048 sectors
  shift 2
  for opt; do
    case $opt in
      fat=* | mib=* | layout=*) local "$opt" ;;
      *) echo "img_hd: bad option $opt" >&2; return 1 ;;
    esac
  done
  case $fat in 12) type=1 ;; 16) type=6 ;; 32) type=c ;; *) return 1 ;; esac
  sectors=$((mib * 2048))
  local bytes table
  case $layout in
    one) bytes=$(((mib + 1) * 1048576))
         table=$(printf 'start=2048, size=%d, type=%s' "$sectors" "$type") ;;
    two) bytes=$(((mib + 5) * 1048576))
         table=$(printf 'start=2048, size=8192, type=83\nstart=10240, size=%d, type=%s' \
           "$sectors" "$type") ;;
    # 4 MiB of FAT12, then the extended partition; the logical one starts
    # 1 MiB into it, after its own table.
    logical) bytes=$(((mib + 6) * 1048576))
         table=$(printf 'start=2048, size=8192, type=1\nstart=10240, size=%d, type=5\nstart=12288, size=%d, type=%s' \
           $((sectors + 2048)) "$sectors" "$type") ;;
    *) echo "img_hd: bad layout $layout" >&2; return 1 ;;
  esac
  rm -f "$img"
  truncate -s "$bytes" "$img" || return 1
  printf 'label: dos\n%s\n' "$table" | sfdisk -q "$img" >/dev/null || return 1
  local part=1 args=(-F "$fat")
  [ "$fat" = 32 ] && args+=(-s 1)
  [ "$layout" = two ] && part=2 start=10240
  if [ "$layout" = logical ]; then
    local decoy
    decoy=$(mktemp -d) || return 1
    printf 'the wrong partition\r\n' >"$decoy/DECOY.TXT"
    img_quiet mkfs.fat -F 12 -n DECOY --offset 2048 -h 2048 "$img" 4096 || return 1
    img_fill "$img@@1048576" "$decoy" || return 1
    rm -rf "$decoy"
    part=5 start=12288
  fi
  read -r img_off img_len < <(img_part "$img" "$part") || return 1
  img_quiet mkfs.fat "${args[@]}" -n QDISK --offset "$start" -h "$start" "$img" $((sectors / 2)) ||
    return 1
  img_fill "$img@@$img_off" "$dir"
}

img_floppy() {
  local img=$1 dir=$2 kb=${3:-1440}
  rm -f "$img"
  mformat -C -f "$kb" -v QBOOT -i "$img" :: || return 1
  img_off=0 img_len=$(stat -c %s "$img")
  img_fill "$img" "$dir"
}

img_fill() {
  local vol=$1 dir=$2 path
  # Upper-cased copies of the paths, sorted, each followed by the real one.
  while IFS=$'\t' read -r _ path; do
    if [ -d "$dir/$path" ]; then
      mmd -i "$vol" "::/$path" || return 1
    else
      mcopy -m -i "$vol" "$dir/$path" "::/$path" || return 1
      [ "$(stat -c %A "$dir/$path" | cut -c3)" = w ] || mattrib -i "$vol" +r "::/$path" ||
        return 1
    fi
  done < <(cd "$dir" && find . -mindepth 1 -printf '%P\n' |
    awk '{ print toupper($0) "\t" $0 }' | LC_ALL=C sort)
}

img_out() {
  mkdir -p "$2"
  # An empty root gives mcopy no match, which is no failure here.
  [ -z "$(mdir -a -b -i "$1" :: 2>/dev/null)" ] && return 0
  mcopy -s -n -m -i "$1" '::*' "$2"
}

img_readonly() {
  mattrib -/ -i "$1" :: | sed -n 's|^\([^:]*R[^:]*\)::/||p' | LC_ALL=C sort
}

img_fsck() {
  local vol report
  vol=$(mktemp) || return 1
  dd if="$1" of="$vol" bs=512 skip=$(($2 / 512)) count=$(($3 / 512)) status=none
  report=$(fsck.fat -n "$vol" 2>&1)
  local rc=$?
  rm -f "$vol"
  [ "$rc" = 0 ] && return 0
  local usual='fsck\.fat .*|Leaving filesystem unchanged\.|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters|'
  [ "${4:-}" = lost ] && [ "$rc" = 1 ] &&
    ! grep -vqE "^($usual|Reclaimed [0-9]+ unused clusters .*)\$" <<<"$report" && return 0
  printf '  | %s\n' "fsck.fat -n exit $rc:" "${report//$'\n'/$'\n'  | }"
  return 1
}

img_tree() {
  (cd "$1" && find . -mindepth 1 -type d -printf '%P/\n' && find . -type f -printf '%P\0' |
    xargs -0 -r sha256sum) | LC_ALL=C sort
}
