# Shared by the end-to-end tests. Source it.
#   qi_want CMD PACKAGE   makes sure CMD is there when it can: installs
#                         PACKAGE from Debian's archive when we are root;
#                         fails when CMD is still missing
#   qi_need CMD PACKAGE   the same, but prints SKIPPED and exits 77 when CMD
#                         is still missing
#   qi_shared             the project's shared folder (beside the checkout)
#   qi_need_dosrun        sets dosrun to the shared headless DOS runner
#                         ($QI_DOS_RUN, else the shared tools'), and makes
#                         sure it and DOSBox are there, as qi_need does
qi_want() {
  # Tools such as mkfs.fat and sfdisk live in /usr/sbin, which a user's PATH
  # may lack.
  PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq >/dev/null 2>&1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null 2>&1
  fi
  PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1
}
qi_need() {
  qi_want "$1" "$2" && return 0
  echo "SKIPPED: $1 is not installed and cannot be installed here"
  exit 77
}
qi_shared() {
  local top=${QI_SRC:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}
  printf '%s\n' "${QI_SHARED:-$top/../shared}"
}
qi_need_dosrun() {
  dosrun=${QI_DOS_RUN:-$(qi_shared)/tools/dos-run}
  if [ ! -x "$dosrun" ]; then echo "SKIPPED: no dos-run tool at $dosrun"; exit 77; fi
  qi_need dosbox dosbox
}
