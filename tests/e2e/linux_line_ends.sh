#!/usr/bin/env bash
# FILES.LST and the old C:\CONFIG.SYS saved with other line ends than CR LF:
# LF alone (Linux tools), a mix of LF and CR LF with no line end after the
# last line, and CR alone (old Macs). qinstall takes every line of both: the
# installation copies every file the list names, and option 2 keeps every
# line of CONFIG.SYS, turns the memory managers into remarks wherever they
# stand and writes the new file with CR LF. CR LF files are the control row.
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/work.sh"
qi_work lineends
. "$(dirname "$0")/lib/check.sh"

# ends STYLE LINE...: the lines as a file of that style holds them.
ends() {
  local style=$1 i=0 line; shift
  for line in "$@"; do
    i=$((i + 1))
    case $style in
      crlf) printf '%s\r\n' "$line" ;;
      lf) printf '%s\n' "$line" ;;
      cr) printf '%s\r' "$line" ;;
      mixed)  # LF and CR LF by turns, the last line without a line end
        if [ "$i" = "$#" ]; then printf '%s' "$line"
        elif [ $((i % 2)) = 1 ]; then printf '%s\n' "$line"
        else printf '%s\r\n' "$line"; fi ;;
    esac
  done
}
bytes() { cmp -s "$1" <(printf '%s' "$2") || { od -c "$1" | head -8; return 1; }; }

fresh() {  # drives with the user's startup files, HIMEM.SYS in C:\DOS, the distribution
  rm -rf "$work/c" "$work/a" "$work/dist"
  mkdir -p "$work/c/DOS" "$work/a"
  printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$work/c/AUTOEXEC.BAT"
  printf 'DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n' >"$work/c/CONFIG.SYS"
  printf 'xms' >"$work/c/DOS/HIMEM.SYS"
  cp -r "$src" "$work/dist"
}
run() {  # run KEYS: exit code in $rc
  rm -f "$work/log"
  (cd "$work/dist" && "$bin" --drive "C=$work/c" --drive "A=$work/a" --country 44 \
    --screen-log "$work/log" --keys "$1" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}

# The sample's list, line by line.
mapfile -t list < <(tr -d '\r' <"$src/FILES.LST")
check "the sample's list has its lines" [ "${#list[@]}" = 11 ]
# What the list names: every file of the distribution but the list and the
# READMEs, copied under its upper-case name.
mapfile -t wanted < <(cd "$src" && find . -type f ! -name FILES.LST ! -name 'README.*' | sed 's|^\./||' | sort)

# An old CONFIG.SYS whose first 255 characters hold several lines, an EMM386
# line among them, and whose QEMM386 and DOS-UP.SYS lines come later.
config=('DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'DOS=HIGH,UMB'
  'FILES=30' 'BUFFERS=20' 'LASTDRIVE=Z' 'SHELL=C:\COMMAND.COM C:\ /E:1024 /P'
  'COUNTRY=049,850,C:\DOS\COUNTRY.SYS' 'DEVICEHIGH=C:\DOS\SETVER.EXE'
  'DEVICEHIGH=C:\DOS\DISPLAY.SYS CON=(EGA,,1)' 'REM the sound card and the CD-ROM drive'
  'DEVICEHIGH=C:\SB16\DRV\CTSB16.SYS /UNIT=0 /BLASTER=A:220 I:5 D:1 H:5'
  'DEVICEHIGH=C:\CDROM\MTMCDAI.SYS /D:MSCD001' 'device=c:\qemm\qemm386.sys RAM'
  'DEVICEHIGH=C:\DOS\DOS-UP.SYS' '' 'STACKS=9,256')
head=$(printf '%s\n' "${config[@]:0:13}")
check "the late lines come after 255 characters" [ "${#head}" -gt 255 ]
new_config=$(ends crlf 'DOS = HIGH' 'DEVICE=C:\QUORVANE.CFG\HIMEM.SYS' "${config[0]}" \
  "REM ${config[1]}" "${config[@]:2:11}" "REM ${config[13]}" "REM ${config[14]}" "${config[@]:15}"; echo .)
new_config=${new_config%.}

for style in lf mixed cr crlf; do
  # The installation from a list in this style (option 4, then Y and Enter).
  fresh
  ends "$style" "${list[@]}" >"$work/dist/FILES.LST"
  run 'ab4xy\rxxxx'
  check "$style list: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "$style list: completion box" grep -q '║ Installation complete' "$work/log"
  n=0
  for f in "${wanted[@]}"; do
    cmp -s "$src/$f" "$work/c/QUORVANE/${f^^}" && n=$((n + 1)) || bad "$style list: ${f^^} missing or different"
  done
  check "$style list: every file installed" [ "$n" = "${#wanted[@]}" ]
  check "$style list: nothing more" [ "$(find "$work/c/QUORVANE" -type f | wc -l)" = "${#wanted[@]}" ]
  check "$style list: QUORVANE.SET" bytes "$work/c/QUORVANE.CFG/QUORVANE.SET" 'C:\QUORVANE\'

  # Option 2 on a CONFIG.SYS in this style, the installation declined.
  fresh
  ends "$style" "${config[@]}" >"$work/c/CONFIG.SYS"
  cp "$work/c/CONFIG.SYS" "$work/old"
  run 'ab2nxxxx'
  check "$style CONFIG.SYS: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "$style CONFIG.SYS: success box" grep -q '║ All changes have been made' "$work/log"
  check "$style CONFIG.SYS: every line, in CR LF" bytes "$work/c/CONFIG.SYS" "$new_config"
  check "$style CONFIG.SYS: the backup is the old file" cmp -s "$work/c/QUORVANE.CFG/CONFIG.SYS" "$work/old"
done

qi_summary
