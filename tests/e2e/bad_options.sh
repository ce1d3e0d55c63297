#!/usr/bin/env bash
# Bad option values, unusual files given as options, and homes that cannot
# hold the default drives: each is refused with exact lines on stderr and
# exit code 2 before anything is made on disk. Host names with control bytes
# are shown escaped in every message of both programs. Runs the probe program
# and musqual without a terminal.
set -u
probe=${QI_BIN:?}/tests/hostprobe
musqual=${QI_BIN:?}/musqual
[ -x "$probe" ] && [ -x "$musqual" ] || { echo "missing $probe or $musqual"; exit 1; }
. "$(dirname "$0")/lib/work.sh"
qi_work badopt
chmod 755 "$work"  # the unreadable-file case runs as another user
. "$(dirname "$0")/lib/check.sh"

esc=$'\e' bel=$'\a'
home=$work/home
mkdir -p "$home" "$work/dist" "$work/c" "$work/keysdir"
chmod 755 "$work/dist"
printf 'q' >"$work/q.keys"
head -c 2097152 /dev/zero | tr '\0' q >"$work/big.keys"
printf 'q' >"$work/secret.keys"
chmod 600 "$work/secret.keys"
printf 'x' >"$work/file"

# run [VAR=VALUE...] -- CMD ARGS...: CMD in $work/dist with HOME=$home and no
# QINSTALL_HOME or XDG_DATA_HOME unless given, standard input /dev/null;
# $rc, $work/out, $work/err.
run() {
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  (cd "$work/dist" && env -u QINSTALL_HOME -u XDG_DATA_HOME HOME="$home" "${vars[@]}" "$@" \
    </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
# stderr_is NAME LINE...: stderr is exactly these lines
stderr_is() {
  local name=$1; shift
  if cmp -s "$work/err" <([ $# = 0 ] || printf '%s\n' "$@"); then ok; else
    bad "$name: stderr"; printf '  want: %q\n' "$@"; while IFS= read -r l; do printf '  got:  %q\n' "$l"; done <"$work/err"; fi
}
rc_is() { if [ "$rc" = "$2" ]; then ok; else bad "$1: exit $rc, wanted $2"; fi; }
nothing_made() {  # nothing under $home or in the current directory (cleared for the next case)
  local left
  left=$(cd "$work" && find home dist -mindepth 1 -maxdepth 1 -printf '%p ')
  if [ -z "$left" ]; then ok; else bad "$1: made $left"; fi
  find "$home" "$work/dist" -mindepth 1 -delete
}
# refused NAME usage|alone MESSAGE ARGS...: exit 2, MESSAGE as the first line,
# then the usage (usage) or nothing more (alone), and nothing made.
refused() {
  local name=$1 tail=$2 message=$3; shift 3
  run -- "$probe" "$@"
  rc_is "$name" 2
  if [ "$tail" = usage ]; then
    if [ "$(head -1 "$work/err")" = "$message" ] && sed -n 2p "$work/err" | grep -q '^Usage: qinstall'; then
      ok; else bad "$name: wanted '$message' and the usage"; sed 's/^/  | /' "$work/err" | head -3; fi
  else
    stderr_is "$name" "$message"
  fi
  nothing_made "$name"
}

# --- option values ------------------------------------------------------------
refused "keys file is a directory" alone "qinstall: --keys-file: $work/keysdir is a directory" \
  --keys-file "$work/keysdir"
# A device that never ends is refused without reading it (the limit keeps an
# old reader that slurps it from eating the machine; sanitizers need room).
(
  grep -qa __asan_init "$probe" || ulimit -v 1048576
  cd "$work/dist" && HOME=$home timeout 20 "$probe" --keys-file /dev/zero </dev/null >"$work/out" 2>"$work/err"
); rc=$?
rc_is "keys file /dev/zero" 2
stderr_is "keys file /dev/zero" "qinstall: --keys-file: /dev/zero is not a regular file or a pipe"
refused "keys file over the cap" alone "qinstall: --keys-file: $work/big.keys is longer than 1 MiB" \
  --keys-file "$work/big.keys"
refused "country twice" usage "qinstall: --country given twice" --country 44 --country 49
refused "screen log twice" usage "qinstall: --screen-log given twice" \
  --screen-log "$work/dist/one.log" --screen-log "$work/dist/two.log"
refused "size that overflows" usage "qinstall: --drive: size '99999999999999M' is too large" \
  --drive "C=$work/c,size=99999999999999M"
refused "size past 63 bits" usage "qinstall: --drive: size '9223372036854775808' is too large" \
  --drive "C=$work/c,size=9223372036854775808"
refused "drive on a file" alone "qinstall: --drive C: $work/file: too small for a disk image (1 bytes)" --drive "C=$work/file"
refused "drive missing" alone "qinstall: --drive C: no such directory or image file: $work/gone" --drive "C=$work/gone"
refused "drive below a file" alone "qinstall: --drive C: no such directory or image file: $work/file/x" --drive "C=$work/file/x"
refused "drive name with control bytes" alone \
  "qinstall: --drive C: no such directory or image file: $work/gone\\x1b[2J\\x07" --drive "C=$work/gone${esc}[2J${bel}"
refused "unknown option with control bytes" usage 'qinstall: unknown option: --fr\x1bob\x7f' "--fr${esc}ob"$'\x7f'
refused "env value with a line end" usage "qinstall: --env needs NAME=VALUE, got 'A\\x0aB'" --env $'A\nB'

# A file the user cannot read (as an unprivileged user; root reads anything).
as_user=()
if [ "$(id -u)" != 0 ]; then
  chmod 000 "$work/secret.keys"
elif setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
elif runuser -u nobody -- true 2>/dev/null; then
  as_user=(runuser -u nobody --)
else
  as_user=(none)
fi
if [ "${as_user[0]:-}" = none ]; then
  echo "skipped: the unreadable key file (no way to drop root's privileges)"
else
  run -- "${as_user[@]}" "$probe" --keys-file "$work/secret.keys"
  rc_is "unreadable keys file" 2
  stderr_is "unreadable keys file" "qinstall: --keys-file: cannot read $work/secret.keys: Permission denied"
  nothing_made "unreadable keys file"
fi

# A pipe is read to its end: the key script q ends the probe with 0.
(cd "$work/dist" && "$probe" --drive "C=$work/c" --keys-file <(printf 'q\n') </dev/null >"$work/out" 2>"$work/err")
rc=$?
rc_is "keys file is a pipe" 0
stderr_is "keys file is a pipe"

# Repeats that are not errors: --help and --version, and --env for one name,
# where the later value replaces the earlier as SET does.
for opt in --help --version; do
  run -- "$probe" $opt $opt
  rc_is "$opt twice" 0
done
run -- "$probe" --drive "C=$work/c" --env 'PATH=C:\OLD' --env 'path=C:\DOS' --keys q --screen-log "$work/env.log"
rc_is "env twice" 0
grep -qxF 'PATH=C:\DOS' <(cut -c1-11 "$work/env.log") && ok || bad "env twice: the later value does not win"

# --- the home of the default drives -------------------------------------------
run HOME= -- "$probe" --keys q
rc_is "HOME empty" 2
stderr_is "HOME empty" "qinstall: no folder for the default drives: HOME is not set (give --drive, or set QINSTALL_HOME)"
nothing_made "HOME empty"
(cd "$work/dist" && env -i PATH="$PATH" "$probe" --keys q </dev/null >"$work/out" 2>"$work/err"); rc=$?
rc_is "HOME unset" 2
stderr_is "HOME unset" "qinstall: no folder for the default drives: HOME is not set (give --drive, or set QINSTALL_HOME)"
nothing_made "HOME unset"
run HOME=home XDG_DATA_HOME=data -- "$probe" --keys q
rc_is "relative HOME and XDG_DATA_HOME" 2
stderr_is "relative HOME and XDG_DATA_HOME" \
  "qinstall: XDG_DATA_HOME is not an absolute path and is passed over: data" \
  "qinstall: no folder for the default drives: HOME is not an absolute path: home (give --drive, or set QINSTALL_HOME)"
nothing_made "relative HOME and XDG_DATA_HOME"

run XDG_DATA_HOME=data -- "$probe" --keys q
rc_is "relative XDG_DATA_HOME" 0
stderr_is "relative XDG_DATA_HOME" \
  "qinstall: XDG_DATA_HOME is not an absolute path and is passed over: data" \
  "qinstall: made $home/.local/share/qinstall/c for drive C:" \
  "qinstall: made $home/.local/share/qinstall/a for drive A:"
[ -z "$(ls -A "$work/dist")" ] && ok || bad "relative XDG_DATA_HOME: made $(ls -A "$work/dist") in the current directory"
find "$work/dist" -mindepth 1 -delete
rm -rf "${home:?}/.local"

run QINSTALL_HOME=drives XDG_DATA_HOME="$work/xdg" -- "$probe" --keys q
rc_is "relative QINSTALL_HOME" 0
stderr_is "relative QINSTALL_HOME" \
  "qinstall: QINSTALL_HOME is not an absolute path and is passed over: drives" \
  "qinstall: made $work/xdg/qinstall/c for drive C:" \
  "qinstall: made $work/xdg/qinstall/a for drive A:"
[ -z "$(ls -A "$work/dist")" ] && ok || bad "relative QINSTALL_HOME: made $(ls -A "$work/dist") in the current directory"
find "$work/dist" -mindepth 1 -delete

# The notice of new drive folders shows their names escaped.
run QINSTALL_HOME="$work/h${esc}]0;t${bel}" -- "$probe" --keys q
rc_is "made notice" 0
stderr_is "made notice" \
  "qinstall: made $work/h\\x1b]0;t\\x07/c for drive C:" \
  "qinstall: made $work/h\\x1b]0;t\\x07/a for drive A:"

# --- the screen log cannot be written -----------------------------------------
# The run ends with its own exit code; the failure is named once, at the end.
for case in "q 0" "h 1" "a 3"; do
  set -- $case
  run -- "$probe" --drive "C=$work/c" --keys "$1" --screen-log /dev/full
  rc_is "screen log on a full disk, key $1" "$2"
  want=("qinstall: --screen-log: cannot write /dev/full: No space left on device")
  [ "$1" = a ] && want+=("qinstall: key script ended")
  stderr_is "screen log on a full disk, key $1" "${want[@]}"
done

# --- the injected-fault report and musqual's messages -------------------------
cdir=$work/c${esc}[1m
mkdir -p "$cdir"
(cd "$cdir" && QINSTALL_FAULT=create:1:EACCES "$probe" --drive "C=$cdir" --keys fq </dev/null >"$work/out" 2>"$work/err")
rc=$?
rc_is "fault report" 0
stderr_is "fault report" "qinstall: injected fault: create #1 Permission denied: $work/c\\x1b[1m/PROBE.TXT"

mdir=$work/m${esc}[5m
mkdir -p "$mdir/OMD" "$mdir/ÄRGER.MSD"
printf 'set' >"$mdir/OMD/ÄRGER.OMD"
(cd "$mdir" && "$musqual" ON </dev/null >"$work/out" 2>"$work/err"); rc=$?
rc_is "musqual, a DOS name" 2
stderr_is "musqual, a DOS name" 'musqual: cannot copy OMD\ÄRGER.OMD to ÄRGER.MSD: access denied'
rmdir "$mdir/ÄRGER.MSD"
(cd "$mdir" && QINSTALL_FAULT=write:1:ENOSPC "$musqual" ON </dev/null >"$work/out" 2>"$work/err"); rc=$?
rc_is "musqual, fault report" 2
sed -i 's/QI[0-9]*\.TMP$/QInnnnnn.TMP/' "$work/err"
stderr_is "musqual, fault report" 'musqual: cannot copy OMD\ÄRGER.OMD to ÄRGER.MSD: disk full' \
  "musqual: injected fault: write #1 No space left on device: $work/m\\x1b[5m/QInnnnnn.TMP"
(cd "$mdir" && QINSTALL_FAULT=stat:1:EIO "$musqual" ON </dev/null >"$work/out" 2>"$work/err"); rc=$?
rc_is "musqual, its drive" 2
stderr_is "musqual, its drive" "musqual: drive C: $work/m\\x1b[5m: Input/output error"

qi_summary
