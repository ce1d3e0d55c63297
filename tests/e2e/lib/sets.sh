# qi_game_with_sets DIR N: a game directory DIR whose OMD\ holds N set files
# S1.OMD .. SN.OMD ("set file I"), left alone until the step of its
# directory's times is over: the DOS layer keeps a listing only then (whole
# seconds: two of them), so the first listing is kept as it would be in a
# game's directory that nobody just changed.
qi_game_with_sets() {
  mkdir -p "$1/OMD"
  for i in $(seq 1 "$2"); do printf 'set file %d' "$i" >"$1/OMD/S$i.OMD"; done
  case $(stat -c %y "$1") in *.000000000*) sleep 2.1 ;; *) sleep 0.1 ;; esac
}
