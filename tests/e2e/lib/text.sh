# Shared by the end-to-end tests that write DOS text files. Source it; it
# defines
#   crlf VAR LINE...    VAR set to the lines, each ended by CR LF
crlf() { local -n _out=$1; shift; printf -v _out '%s\r\n' "$@"; }
