#!/usr/bin/env bash
# The programs as a user gets them, without root: `cmake --install` into a
# prefix, and the Debian package that cpack makes, unpacked. Each holds the
# two programs and their two manual pages and nothing else; the programs run
# from there; the pages render without warnings, and their OPTIONS section
# names exactly the options of `qinstall --help`.
set -u
export LC_ALL=C.UTF-8
build=${QI_BIN:?}
src=${QI_SRC:?}
. "$src/tests/e2e/lib/need.sh"
[ -x "$build/qinstall" ] || { echo "SKIPPED: $build/qinstall is not built"; exit 77; }
. "$(dirname "$0")/lib/work.sh"
qi_work package
. "$(dirname "$0")/lib/check.sh"
same() {  # same WHAT WANT GOT: two texts agree, else the difference
  if [ "$2" = "$3" ]; then ok; else
    bad "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  | /'; fi
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
check "the package version is known ('$version')" [ -n "$version" ]

# What an installation holds (from its usr/ or prefix), a page compressed or not.
want_files='bin/musqual 755
bin/qinstall 755
share/man/man1/musqual.1 644
share/man/man1/qinstall.1 644'
files_of() { (cd "$1" && find . ! -type d -printf '%P %m\n' | sed 's/\.gz / /' | LC_ALL=C sort); }

# The programs of an installation under PREFIX run from there.
programs_run() {  # programs_run WHAT PREFIX
  local what=$1 qi=$2/bin/qinstall mq=$2/bin/musqual out rc
  out=$("$qi" --version 2>&1); rc=$?
  check "$what: qinstall --version names $version (exit $rc: $out)" [ "$rc" = 0 -a "${out#"qinstall $version "}" != "$out" ]
  "$qi" --help >"$work/help" 2>"$work/err"; rc=$?
  check "$what: qinstall --help exits 0 ($rc)" [ "$rc" = 0 ]
  check "$what: qinstall --help, the usage" grep -q '^Usage: qinstall \[OPTION\]\.\.\.$' "$work/help"
  check "$what: qinstall --help, nothing on stderr" [ ! -s "$work/err" ]
  # A short run on the sample: English, option 9, the README, exit 0.
  rm -rf "$work/run" && mkdir -p "$work/run/c" && cp -r "$src/sample" "$work/run/dist"
  (cd "$work/run/dist" && "$qi" --drive "C=$work/run/c" --country 44 --keys 'xx9xxxxxxxxx' \
    </dev/null >/dev/null 2>"$work/err"); rc=$?
  check "$what: qinstall runs on the sample (exit $rc: $(head -c 300 "$work/err"))" [ "$rc" = 0 ]
  check "$what: qinstall wrote QUORVANE.LNG" [ -f "$work/run/c/QUORVANE.CFG/QUORVANE.LNG" ]
  # musqual: its usage and exit code 1 without an argument, then one set copied.
  mkdir -p "$work/run/game/OMD" && printf 'on' >"$work/run/game/OMD/A.OMD"
  (cd "$work/run/game" && "$mq" </dev/null >"$work/out"); rc=$?
  check "$what: musqual without an argument exits 1 ($rc)" [ "$rc" = 1 ]
  check "$what: musqual without an argument, the usage" cmp -s "$work/out" <(printf 'MUSQUAL ON|OFF\r\n')
  check "$what: musqual's usage touches nothing" [ ! -e "$work/run/game/A.MSD" ]
  (cd "$work/run/game" && "$mq" on </dev/null >"$work/out"); rc=$?
  check "$what: musqual on exits 0 ($rc)" [ "$rc" = 0 ]
  check "$what: musqual on, one dot" cmp -s "$work/out" <(printf '.\r\n')
  check "$what: musqual on copied the set" [ "$(cat "$work/run/game/A.MSD" 2>/dev/null)" = on ]
}

# Rendering: man (man-db) when it is here or can be installed, else groff.
render=
if qi_want man man-db && qi_want groff groff-base; then render=man
elif command -v groff >/dev/null 2>&1; then render=groff
fi
page_text() {  # page_text PAGE: the page as plain text; warnings on stderr
  case $render in
    man) MANWIDTH=80 man --warnings -l "$1" ;;
    groff) gzip -cdf "$1" | groff -man -ww -Tutf8 -P-cbou ;;
  esac | sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g'  # a minus or hyphen glyph as -
}
section() { awk -v s="$2" '/^[A-Z]/ {on = ($0 == s)} on' "$1"; }  # section TEXT HEADING
options_of_help() { grep -E '^  --' "$1" | sed -E 's/   +.*//' | grep -oE -- '--[a-z][a-z-]*' | sort -u; }
options_of_page() { section "$1" OPTIONS | grep -E '^ {7}--' | grep -oE -- '--[a-z][a-z-]*' | sort -u; }
codes_of_help() { sed -n '/^Exit codes:/,/^$/p' "$1" | grep -oE '\b[0-9]+\b' | sort -u; }
codes_of_page() { section "$1" "EXIT STATUS" | grep -oE '^ {7}[0-9]+' | tr -d ' ' | sort -u; }

pages_render() {  # pages_render WHAT PREFIX
  local what=$1 dir=$2/share/man/man1 page name text
  [ -n "$render" ] || return 0
  for name in qinstall musqual; do
    page=$(ls "$dir/$name".1* 2>/dev/null | head -n 1)
    text=$work/$name.txt
    page_text "$page" >"$text" 2>"$work/err"
    check "$what: $name(1) renders without warnings: $(head -c 300 "$work/err")" [ ! -s "$work/err" ]
    check "$what: $name(1) NAME line" grep -q "^       $name - " "$text"
    check "$what: $name(1) footer names version $version" grep -qE "^qinstall $version +[0-9-]+ +${name^^}\(1\)$" "$text"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
      check "$what: $name(1) has $heading" grep -qx "$heading" "$text"
    done
  done
  for heading in DRIVES "KEY SCRIPTS" "SCREEN LOG"; do
    check "$what: qinstall(1) has $heading" grep -qx "$heading" "$work/qinstall.txt"
  done
  same "$what: the options of qinstall(1) are those of --help" \
    "$(options_of_help "$work/help")" "$(options_of_page "$work/qinstall.txt")"
  local missing
  missing=$(comm -23 <(codes_of_help "$work/help") <(codes_of_page "$work/qinstall.txt"))
  check "$what: every exit code of --help in qinstall(1) (missing: $missing)" [ -z "$missing" ]
  check "$what: musqual(1) gives its usage line" grep -q 'usage line MUSQUAL ON|OFF' "$work/musqual.txt"
  check "$what: musqual(1) names the scratch files" grep -q 'QInnnnnn.TMP' "$work/musqual.txt"
  for name in QInnnnnn.TMP QUORVANE.SET RESTORE.BAT QINSTALL_HOME QINSTALL_DRIVE_L; do
    check "$what: qinstall(1) names $name" grep -q "$name" "$work/qinstall.txt"
  done
}

# --- cmake --install ---------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; rc=$?
check "cmake --install: $(tail -n 5 "$work/install.log")" [ "$rc" = 0 ]
if [ "$rc" = 0 ]; then
  same "cmake --install: the files and their modes" "$want_files" "$(files_of "$prefix")"
  programs_run "installed" "$prefix"
  pages_render "installed" "$prefix"
  if [ "$render" = man ]; then
    found=$(MANPATH=$prefix/share/man man -w qinstall 2>&1)
    check "man finds qinstall under the prefix ($found)" grep -q "^$prefix/share/man/man1/qinstall\.1" <<<"$found"
  fi
fi
[ -n "$render" ] || echo "SKIPPED (part): no man or groff here, the manual pages are not rendered"

# --- the Debian package ------------------------------------------------------
# A sanitizer tree is not packaged: its programs need the sanitizer runtimes
# and are no one's download, so the package part runs in the plain tree only
# (its install part above still runs the sanitized programs).
if grep -qx 'QI_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "SKIPPED (part): a sanitizer build is not packaged"
elif ! command -v cpack >/dev/null 2>&1 || ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIPPED (part): cpack or dpkg-deb is missing, no package made"
else
  # cpack works in its own directory (-B): no _CPack_Packages or .deb lands
  # in the build tree or the source tree.
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -G DEB) >"$work/cpack.log" 2>&1
  rc=$?
  check "cpack -G DEB: $(tail -n 5 "$work/cpack.log")" [ "$rc" = 0 ]
  deb=$(ls "$work"/pkg/*.deb 2>/dev/null)
fi
if [ -n "${deb:-}" ]; then
  arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
  same "the package file" "qinstall_${version}_$arch.deb" "$(basename "${deb:-none}")"
  dpkg-deb -f "$deb" >"$work/control"
  field() { sed -n "s/^$1: //p" "$work/control"; }
  same "Package" qinstall "$(field Package)"
  same "Version" "$version" "$(field Version)"
  same "Architecture" "$arch" "$(field Architecture)"
  same "Section" games "$(field Section)"
  check "Maintainer ($(field Maintainer))" grep -qE '^Maintainer: .+ <.+@.+>$' "$work/control"
  check "Description" grep -qE '^Description: .*Quorvane II' "$work/control"
  for lib in libc6 libstdc++6; do
    check "Depends names $lib ($(field Depends))" grep -qxF "$lib" <(field Depends | tr ',' '\n' | sed 's/(.*//; s/ //g')
  done
  # Contents: the two programs and two pages, root's, with the usual modes.
  dpkg-deb -c "$deb" >"$work/contents"
  files=$(awk 'function octal(m,  i, n) {  # -rwxr-xr-x: 755
                 for (i = 2; i <= 10; i += 3)
                   n = n ((substr(m, i, 1) == "r") * 4 + (substr(m, i + 1, 1) == "w") * 2 + (substr(m, i + 2, 1) == "x"))
                 return n
               }
               $1 !~ /^d/ {sub(/^\.\/usr\//, "", $6); sub(/\.gz$/, "", $6); print $6, octal($1)}' "$work/contents" |
          LC_ALL=C sort)
  same "the package's files and modes" "$want_files" "$files"
  check "everything in the package is root's" [ -z "$(awk '$2 != "root/root"' "$work/contents")" ]
  check "the package's directories are 0755" [ -z "$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents")" ]
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  if command -v readelf >/dev/null 2>&1; then
    for p in qinstall musqual; do
      check "the packaged $p is stripped" not grep -q '\.symtab' <(readelf -S "$root/usr/bin/$p")
    done
  fi
  programs_run "packaged" "$root/usr"
  pages_render "packaged" "$root/usr"
  check "the build tree holds no package" [ -z "$(ls -d "$build"/_CPack_Packages "$build"/*.deb 2>/dev/null)" ]
fi

qi_summary
