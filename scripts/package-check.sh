#!/usr/bin/env bash
# The Debian package on this machine, as root: builds a Release tree
# (build-release), makes the package with cpack, installs it with dpkg, runs
# the installed qinstall and musqual, reads their manual pages with man, then
# removes the package and checks that nothing of it is left.
#
#   sudo scripts/package-check.sh
#
# It refuses to start when qinstall is installed already or /usr/bin holds a
# qinstall or musqual of another origin, so it never replaces or removes
# anything of yours.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=$top/build-release
export LC_ALL=C.UTF-8 MANWIDTH=80

fails=0 passes=0
ok() { passes=$((passes + 1)); echo "  ok: $1"; }
bad() { fails=$((fails + 1)); echo "  FAIL: $1"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
die() { echo "package-check: $*" >&2; exit 1; }
step() { echo "== $*"; }
not_found_by_man() { ! man -w qinstall >/dev/null 2>&1; }

[ "$(id -u)" = 0 ] || die "installs a package, so it needs root: sudo $0"
command -v dpkg >/dev/null || die "this is not a Debian system (no dpkg)"
if dpkg-query -W -f='${Status}' qinstall 2>/dev/null | grep -q 'ok installed'; then
  die "qinstall is installed already ($(dpkg-query -W -f='${Version}' qinstall)); remove it first: dpkg -r qinstall"
fi
for p in /usr/bin/qinstall /usr/bin/musqual; do
  [ ! -e "$p" ] || die "$p exists and is not from the package; it would be overwritten"
done
if ! command -v man >/dev/null; then
  step "installing man-db"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db >/dev/null ||
    die "man is missing and man-db cannot be installed"
fi

step "building $tree (Release)"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$top" -B "$tree" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DQI_TESTS=OFF >/dev/null ||
  die "cmake could not configure $tree"
cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)" --target qinstall musqual man_pages >/dev/null ||
  die "the build failed"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")

step "cpack -G DEB"
rm -rf "$tree/package"
(cd "$tree" && cpack -G DEB -B "$tree/package") >"$tree/cpack.log" 2>&1 ||
  { cat "$tree/cpack.log"; die "cpack failed"; }
deb=$(ls "$tree"/package/qinstall_*.deb)
echo "  $deb"
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Section\): /  \1: /p'

# From here on the package is ours: it goes again on every way out.
installed=
cleanup() {
  [ -n "$installed" ] || return 0
  case $(dpkg-query -W -f='${db:Status-Status}' qinstall 2>/dev/null) in
    "" | not-installed) ;;
    *) echo "== removing the package after a failure"; dpkg --purge qinstall >/dev/null ;;
  esac
}
trap cleanup EXIT

step "dpkg -i"
installed=yes
dpkg -i "$deb" || die "dpkg -i failed"
status=$(dpkg-query -W -f='${Status} ${Version}' qinstall 2>&1)
check "dpkg knows qinstall $version ($status)" [ "$status" = "install ok installed $version" ]
dpkg -L qinstall >"$tree/package/files"
for f in /usr/bin/qinstall /usr/bin/musqual; do
  check "dpkg -L lists $f" grep -qx "$f" "$tree/package/files"
done
pages=$(grep -E '^/usr/share/man/man1/(qinstall|musqual)\.1(\.gz)?$' "$tree/package/files")
check "dpkg -L lists the two manual pages" [ "$(wc -l <<<"$pages")" = 2 ]

step "the installed programs"
check "qinstall is /usr/bin/qinstall" [ "$(command -v qinstall)" = /usr/bin/qinstall ]
out=$(qinstall --version); rc=$?
echo "  $out"
check "qinstall --version exits 0 and names $version" [ "$rc" = 0 -a "${out#qinstall $version }" != "$out" ]
qinstall --help >"$tree/package/help"; rc=$?
head -n 2 "$tree/package/help" | sed 's/^/  | /'
check "qinstall --help exits 0 with its usage" [ "$rc" = 0 -a "$(head -n 1 "$tree/package/help")" = 'Usage: qinstall [OPTION]...' ]
out=$(cd /tmp && musqual </dev/null | tr -d '\r'); rc=${PIPESTATUS[0]}
check "musqual without an argument: its usage, exit 1 (got $rc, '$out')" [ "$rc" = 1 -a "$out" = 'MUSQUAL ON|OFF' ]

step "the manual pages"
# Minimal Debian and Ubuntu images tell dpkg not to unpack /usr/share/man:
# dpkg -L lists the pages, but they are not on disk.
exclude=$(grep -rHsE '^path-exclude[= ]/usr/share/man' /etc/dpkg/dpkg.cfg.d/ | head -n 1)
first_page=$(head -n 1 <<<"$pages")
if [ ! -e "$first_page" ] && [ -z "$exclude" ]; then
  bad "dpkg lists $first_page, but it is not on disk"
elif [ ! -e "$first_page" ]; then
  echo "  NOTE: this system's dpkg leaves out manual pages ($exclude);"
  echo "        man qinstall cannot show them here, so they are read from the package file"
  mkdir -p "$tree/package/root" && dpkg-deb -x "$deb" "$tree/package/root"
  for name in qinstall musqual; do
    page=$(ls "$tree/package/root/usr/share/man/man1/$name".1*)
    out=$(man --warnings -l "$page" 2>"$tree/package/err" | head -n 6)
    sed 's/^/  | /' <<<"$out"
    check "man -l shows $name(1) from the package, without warnings" \
      [ -n "$out" -a ! -s "$tree/package/err" -a "${out#*${name^^}(1)}" != "$out" ]
  done
else
  for name in qinstall musqual; do
    where=$(man -w "$name" 2>&1)
    check "man -w $name finds /usr/share/man/man1 ($where)" grep -q "^/usr/share/man/man1/$name\.1" <<<"$where"
    out=$(man --warnings "$name" 2>"$tree/package/err" | head -n 6)
    sed 's/^/  | /' <<<"$out"
    # man-db's own complaint about its system user is not the page's.
    if grep -q 'setuid man user' "$tree/package/err"; then
      echo "  NOTE: $(grep -m 1 'setuid man user' "$tree/package/err") (a man-db setup matter)"
      sed -i '/setuid man user/d' "$tree/package/err"
    fi
    check "man $name shows ${name^^}(1) without warnings" \
      [ -n "$out" -a ! -s "$tree/package/err" -a "${out#*${name^^}(1)}" != "$out" ]
  done
fi

step "dpkg -r"
dpkg -r qinstall >/dev/null || bad "dpkg -r failed"
installed=
hash -r
status=$(dpkg-query -W -f='${Status}' qinstall 2>/dev/null)
check "dpkg no longer has qinstall (${status:-unknown})" [ -z "$status" -o "$status" = "unknown ok not-installed" ]
left=$(while read -r f; do [ -d "$f" ] || { [ -e "$f" ] && echo "$f"; }; done <"$tree/package/files")
check "none of its files is left${left:+: $left}" [ -z "$left" ]
check "qinstall is no longer on PATH" [ -z "$(command -v qinstall)" ]
check "man no longer finds qinstall" not_found_by_man
echo "package-check: $passes passed, $fails failed"
[ "$fails" = 0 ]
