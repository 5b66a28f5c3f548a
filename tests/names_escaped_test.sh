#!/bin/sh
# Names and operands in the diagnostics of tombrix, tombrix-dump and
# tombrix-view: a name that holds a terminal's title sequence (ESC ] 2 ;
# ... BEL), a newline, a C1 control raw and in UTF-8, or a backslash comes
# out escaped, so nothing in it reaches the terminal as a command and each
# diagnostic stays one line.
# Usage: names_escaped_test.sh TOMBRIX TOMBRIX_DUMP TOMBRIX_VIEW
set -eu
tombrix=$1
dump=$2
view=$3

. "$(dirname "$0")/support/shell_test.sh"
cd "$tmp"

# The hostile name and how every diagnostic must show it.
name=$(printf 'a\033]2;PWNED\007\nb\233c\302\235d\\e.txt')
shown='a\x1B]2;PWNED\x07\x0Ab\x9Bc\xC2\x9Dd\\e.txt'
ok="$tmp/OK.HLP"
printf '/01 A\r\nx\r\n/00\r\n' > OK.TXT
"$tombrix" --batch OK.TXT "$ok"

# check WHAT EXPECTED_STATUS EXPECTED_STDERR COMMAND...: the command's
# standard error is exactly the expected line (and the usage hint after it
# for status 2), and holds no ESC, BEL or other control byte.
check() {
  what=$1 want_status=$2 want=$3
  shift 3
  set +e
  "$@" >out 2>err </dev/null
  got_status=$?
  set -e
  [ "$got_status" -eq "$want_status" ] || fail "$what: status $got_status, not $want_status"
  first=$(head -n 1 err)
  [ "$first" = "$want" ] || fail "$what: the diagnostic is
  $first
not
  $want"
  lines=$(wc -l < err)
  [ "$lines" -eq "$([ "$want_status" -eq 2 ] && echo 2 || echo 1)" ] || fail "$what: $lines lines on standard error"
  if LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177\200-\237]')" err; then
    fail "$what: a control byte reached standard error"
  fi
}

check "tombrix, a missing text" 1 "tombrix: $shown: No such file or directory" "$tombrix" --batch "$name"
printf 'no header\r\n' > "$name"
check "tombrix, a text without a header line" 1 \
  "tombrix: $shown: no line begins with \"/\": there is no help block, and tombrix stops" \
  "$tombrix" --batch "$name" out.hlp
printf '/01 One\r\ntext\r\n/02 Two\r\n' > "$name"
check "tombrix, a line of the text" 1 \
  "$shown:3: error: the last header line is not \"/00\": tombrix stops here (subscript range)" \
  "$tombrix" --batch "$name" out.hlp
check "tombrix, an unknown option" 2 "tombrix: unrecognized option '--x\\x1B]2;PWNED\\x07'" \
  "$tombrix" "--x$(printf '\033]2;PWNED\007')" OK.TXT

check "tombrix-dump list, a missing file" 1 "tombrix-dump: $shown.hlp-none: cannot open: No such file or directory" \
  "$dump" list "$name.hlp-none"
# (lint's findings go to standard output: here to standard error)
check "tombrix-dump lint, a finding" 1 \
  "$shown:3: error: the last header line is not \"/00\": tombrix stops here (subscript range)" \
  sh -c 'exec "$0" lint "$1" >&2' "$dump" "$name"
check "tombrix-dump show, the K operand" 2 \
  "tombrix-dump: the block number '1\\x1B]2;PWNED\\x07' is not a whole number from 1" \
  "$dump" show "$ok" "1$(printf '\033]2;PWNED\007')"
check "tombrix-dump, an unknown option" 2 "tombrix-dump: unknown option '--x\\x1B]2;PWNED\\x07' for list" \
  "$dump" "--x$(printf '\033]2;PWNED\007')" "$ok"
check "tombrix-dump check, a text that does not compile" 1 \
  "tombrix-dump: $shown: does not compile: the last header line is not \"/00\", or there are more than 4096 blocks" \
  "$dump" check "$ok" "$name"

check "tombrix-view, a missing file" 1 "tombrix-view: $shown.none: cannot open: No such file or directory" \
  "$view" "$name.none"
check "tombrix-view, the K operand" 2 "tombrix-view: '2\\x0A3' is no block number (1, 2, ...)" \
  "$view" "$ok" "$(printf '2\n3')"
check "tombrix-view, an unknown option" 2 "tombrix-view: unknown option '--x\\x1B]2;PWNED\\x07'" \
  "$view" "--x$(printf '\033]2;PWNED\007')" "$ok"

exit $status
