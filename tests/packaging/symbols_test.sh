#!/bin/sh
# The shared reader library exports exactly the symbols that
# packaging/libtombrix-help1.symbols lists, so a call added to the
# interface (or one dropped) is said there, with the version that brought
# it, before the packages are made (dpkg-gensymbols refuses them otherwise).
# Usage: symbols_test.sh LIBRARY SYMBOLS_FILE
set -eu
command -v readelf >/dev/null 2>&1 || { echo "readelf is not installed"; exit 77; }
. "$(dirname "$0")/../support/shell_test.sh"
readelf --dyn-syms -W "$1" | awk '($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" {sub(/@.*/, "", $8); print $8}' |
  sort >"$tmp/exported"
sed -n 's/^ \([^@]*\)@Base .*/\1/p' "$2" | sort >"$tmp/listed"
[ -s "$tmp/exported" ] || fail "$1 exports nothing"
if ! cmp -s "$tmp/listed" "$tmp/exported"; then
  fail "the library's exports (+) and $2 (-) differ:"
  diff "$tmp/listed" "$tmp/exported" | sed -n 's/^</-/p; s/^>/+/p'
fi
exit $status
