#!/usr/bin/env bash
# The files that options 2 and 3 write, run by a real DOS command interpreter
# (DOSBox, through the dos-run tool): RESTORE.BAT puts the user's startup
# files back byte for byte and deletes the backups, and the start lines that
# options 2 and 3 append to AUTOEXEC.BAT reach the game's directory with q2dir
# set before they run RESTORE.BAT, also after a user's AUTOEXEC.BAT whose
# last line has no line end (or ends in LF alone, or in a Ctrl-Z).
set -u
export LC_ALL=C.UTF-8
bin=${QI_BIN:?}/qinstall
src=${QI_SRC:?}/sample
. "$(dirname "$0")/lib/need.sh"
qi_need_dosrun

. "$(dirname "$0")/lib/work.sh"
qi_work dosbox
. "$(dirname "$0")/lib/check.sh"

# The game's stand-in: a COM image (DOS runs a file without an MZ header as
# COM whatever its name) that prints its environment, one variable a line.
#   mov es,[2Ch]; xor di,di
#   next: mov dl,es:[di]; test dl,dl; jz eos; mov ah,2; int 21h; inc di; jmp next
#   eos:  inc di; CR LF via int 21h/2; cmp byte es:[di],0; jnz next
#   mov ax,4C00h; int 21h
game='\x8e\x06\x2c\x00\x31\xff\x26\x8a\x15\x84\xd2\x74\x07\xb4\x02\xcd\x21\x47\xeb\xf2'
game+='\x47\xb4\x02\xb2\x0d\xcd\x21\xb2\x0a\xcd\x21\x26\x80\x3d\x00\x75\xe1\xb8\x00\x4c\xcd\x21'
# A decoy in the root of the source drive and of C: (where option 3 installs
# the game): it prints DECOY, so a "CD" line that did not reach the game's
# directory shows.
#   mov dx,108h; mov ah,9; int 21h; ret; "DECOY",13,10,"$"
decoy='\xba\x08\x01\xb4\x09\xcd\x21\xc3DECOY\r\n$'

printf -v old_config '%s\r\n' 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=C:\DOS\EMM386.EXE NOEMS' 'FILES=30' 'BUFFERS=20'
printf -v crlf_autoexec '%s\r\n' '@ECHO OFF' 'PATH C:\DOS' 'SET BLASTER=A220'
# The user's AUTOEXEC.BAT of each case: lines ended by CR LF; the last line
# without its end; lines ended by LF alone (a Linux editor's); a Ctrl-Z
# right after the last line.
declare -A autoexecs=(
  [crlf]=$crlf_autoexec
  [open]=$'@ECHO OFF\r\nPATH C:\\DOS\r\nSET BLASTER=A220'
  [lf]=$'@ECHO OFF\nPATH C:\\DOS\nSET BLASTER=A220\n'
  [ctrlz]=$'@ECHO OFF\r\nPATH C:\\DOS\r\nSET BLASTER=A220\x1a'
)

fresh() {  # drive C: as the user has it; the distribution in D:\GAMES
  rm -rf "$work/c" "$work/a" "$work/d"
  mkdir -p "$work/c/DOS" "$work/a" "$work/d"
  printf '%s' "$old_config" >"$work/c/CONFIG.SYS"
  printf '%s' "$old_autoexec" >"$work/c/AUTOEXEC.BAT"
  cp -r "$src" "$work/d/GAMES"
  rm -f "$work/d/GAMES/Q2.EXE" "$work/d/GAMES/q2.exe"
  printf "$game" >"$work/d/GAMES/Q2.EXE"
  printf "$decoy" >"$work/d/Q2.EXE"
  printf "$decoy" >"$work/c/Q2.EXE"
}
# The keys of each option after the two explanation screens: option 2 is
# asked whether to install and accepts, option 3 installs without asking;
# both take C:\QUORVANE\ with Enter and a key at the completion box. Option 2
# then shows its success box; the README's two pages follow.
declare -A keys=([2]='2y\rxxxx' [3]='3\rxxx')
option() {  # option KEY: that menu option through qinstall, then the README
  (cd "$work/d/GAMES" && "$bin" --drive "C=$work/c" --drive "D=$work/d" --drive "A=$work/a" --country 44 \
    --keys "ab${keys[$1]}" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
}
restored() {  # restored DIR: the user's files back, byte for byte, and no backups
  cmp -s "$1/CONFIG.SYS" <(printf '%s' "$old_config") &&
    cmp -s "$1/AUTOEXEC.BAT" <(printf '%s' "$old_autoexec") &&
    [ ! -e "$1/QUORVANE.CFG/CONFIG.SYS" ] && [ ! -e "$1/QUORVANE.CFG/AUTOEXEC.BAT" ]
}
dos() {  # dos C-DIR LINE: run LINE in DOSBox, its output in $out
  out=$("$dosrun" --c "$1" --d "$work/d" --timeout 60 -- "$2" 2>"$work/dos.err" | tr -d '\r')
  drc=$?
  [ "$drc" = 0 ] || { echo "  dos-run exit $drc: $(cat "$work/dos.err")"; return 1; }
}

for c in 2:crlf 2:open 2:lf 2:ctrlz 3:crlf; do
  key=${c%%:*} old_autoexec=${autoexecs[${c#*:}]}
  fresh
  option "$key"
  key=$c
  check "option $key: exit $rc $(cat "$work/err")" [ "$rc" = 0 ]
  check "option $key: RESTORE.BAT written" [ -f "$work/c/QUORVANE.CFG/RESTORE.BAT" ]
  check "option $key: startup files changed" not cmp -s "$work/c/CONFIG.SYS" <(printf '%s' "$old_config")
  check "option $key: the game installed" cmp -s "$work/d/GAMES/Q2.EXE" "$work/c/QUORVANE/Q2.EXE"

  # The new AUTOEXEC.BAT as the next boot runs it, on a copy of drive C:.
  cp -a "$work/c" "$work/boot"
  if dos "$work/boot" 'C:\AUTOEXEC.BAT'; then ok; else bad "option $key: AUTOEXEC.BAT did not run"; fi
  check "option $key: the game runs with q2dir set ($out)" grep -qx 'Q2DIR=c:\\quorvane.cfg' <<<"$out"
  check "option $key: the game runs in its directory ($out)" not grep -q DECOY <<<"$out"
  # option 2 keeps the user's lines in front of its own
  [[ $key == 3:* ]] || check "option $key: the user's lines still run ($out)" grep -qx 'BLASTER=A220' <<<"$out"
  check "option $key: every line runs ($out)" not grep -qiE 'unable to change|illegal command|bad command' <<<"$out"
  check "option $key: the boot's RESTORE.BAT put the files back" restored "$work/boot"
  rm -rf "$work/boot"

  # RESTORE.BAT on its own.
  if dos "$work/c" 'C:\QUORVANE.CFG\RESTORE.BAT'; then ok; else bad "option $key: RESTORE.BAT did not run"; fi
  check "option $key: RESTORE.BAT put the files back ($out)" restored "$work/c"
done

qi_summary
