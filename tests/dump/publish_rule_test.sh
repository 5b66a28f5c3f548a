#!/bin/sh
# The README's rules in a real Makefile: make HELP.html compiles HELP.txt
# into HELP.HLP and publishes it as HELP.html beside it, then does nothing
# while the page is up to date, and makes it again after a change.
# Usage: publish_rule_test.sh TOMBRIX_BINARY TOMBRIX_DUMP_BINARY SOURCE_DIR
# Exit status 77 (skipped) when make is not installed.
set -eu
src=$3
command -v make >/dev/null 2>&1 || { echo "make is not installed"; exit 77; }

. "$(dirname "$0")/../support/shell_test.sh"

mkdir "$tmp/bin"
ln -s "$1" "$tmp/bin/tombrix"
ln -s "$2" "$tmp/bin/tombrix-dump"
PATH=$tmp/bin:$PATH
export PATH

cd "$tmp"
awk '/^```make$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/README.md" > Makefile
grep -q 'tombrix-dump html -o \$@ \$<' Makefile || fail "no publishing rule in the README"
cp "$src/examples/help.txt" HELP.txt

make --no-print-directory HELP.html >make.out 2>make.err </dev/null || fail "make HELP.html failed: $(cat make.err)"
[ -f HELP.HLP ] || fail "no HELP.HLP beside the page"
head -1 HELP.html | grep -qx '<!DOCTYPE html>' || fail "HELP.html is no page"
[ "$(grep -c '^<section id="block-' HELP.html)" -eq 27 ] || fail "HELP.html does not hold the 27 blocks"
make --no-print-directory HELP.html >make.out 2>&1 </dev/null
grep -q "is up to date" make.out || fail "make published again an up-to-date page: $(cat make.out)"

# A change to the text: the help file and the page follow it.
touch -d '2000-01-01' HELP.HLP HELP.html
printf '/01 Only\r\nthe new text\r\n/00\r\n' > HELP.txt
make --no-print-directory HELP.html >make.out 2>make.err </dev/null || fail "the rebuild failed: $(cat make.err)"
[ "$(grep -c '^<section id="block-' HELP.html)" -eq 1 ] || fail "the page did not follow the text"
grep -q 'the new text' HELP.html || fail "the page lacks the new text"
exit $status
