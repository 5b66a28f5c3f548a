#!/bin/sh
# The pattern rule of the README and tombrix(1) in a real Makefile: it
# builds, builds again after a change, does nothing while the help file is
# up to date, and stops the build with the GNU-form line on a bad text. Then
# the manual's examples of a build script and of a log, as written there.
# Usage: make_rule_test.sh TOMBRIX_BINARY SOURCE_DIR
# Exit status 77 (skipped) when make is not installed.
set -eu
tombrix=$1
src=$2
command -v make >/dev/null 2>&1 || { echo "make is not installed"; exit 77; }

. "$(dirname "$0")/../support/shell_test.sh"

bindir=$tmp/bin
mkdir "$bindir"
ln -s "$tombrix" "$bindir/tombrix"
PATH=$bindir:$PATH
export PATH

cd "$tmp"
# The rule as the README shows it, copied from there.
awk '/^```make$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/README.md" > Makefile
grep -q 'tombrix --batch --strict \$< \$@' Makefile || fail "no pattern rule in the README"
cp "$src/examples/help.txt" HELP.txt

# mk TARGET: make's output and status.
mk() {
  set +e
  make --no-print-directory "$@" >make.out 2>make.err </dev/null
  made=$?
  set -e
}

mk HELP.HLP
[ $made -eq 0 ] || fail "the first build failed: $(cat make.err)"
[ -f HELP.HLP ] || fail "no HELP.HLP after the first build"
[ ! -s make.err ] || fail "the build said something on standard error: $(cat make.err)"
first=$(cksum < HELP.HLP)

# Up to date: nothing runs.
mk HELP.HLP
[ $made -eq 0 ] || fail "make failed on an up-to-date help file"
grep -q "is up to date" make.out || fail "make ran the rule again: $(cat make.out)"

# A change: built again, the help file follows it. The help file's time is
# set back first, so the text written now is newer whatever the clock's
# resolution, with no wait.
touch -t 200001010000 HELP.HLP
printf '/01 Only\r\nthe new text\r\n/00\r\n' > HELP.txt
mk HELP.HLP
[ $made -eq 0 ] || fail "the rebuild failed: $(cat make.err)"
[ "$(cksum < HELP.HLP)" != "$first" ] || fail "the rebuild left the old help file"
[ "$(wc -c < HELP.HLP)" -eq $((4 + 10 + 14 + 5)) ] || fail "the rebuilt help file has $(wc -c < HELP.HLP) bytes"

# A bad text stops the build with the line naming the header line.
touch -t 200001010000 HELP.HLP
printf '/01 One\r\ntext\r\n/02 Two\r\n' > HELP.txt
mk HELP.HLP
[ $made -ne 0 ] || fail "make went on after a bad text"
grep -qx 'HELP.txt:3: error: the last header line is not "/00": tombrix stops here (subscript range)' make.err ||
  fail "no GNU-form line: $(cat make.err)"
[ "$(wc -c < HELP.HLP)" -eq $((4 + 10 + 14 + 5)) ] || fail "the bad text touched the help file"

# The manual's examples: the build script line, then the log.
printf '/01 Manual\r\ntext\r\n/00\r\n' > manual.txt
echo old > manual.hlp
if ! tombrix --batch manual.txt manual.hlp >batch.out 2>&1; then fail "tombrix --batch failed: $(cat batch.out)"; fi
[ ! -s batch.out ] || fail "tombrix --batch printed: $(cat batch.out)"
[ "$(wc -c < manual.hlp)" -eq $((4 + 12 + 6 + 5)) ] || fail "manual.hlp was not replaced"
rm manual.hlp
if command -v setsid >/dev/null 2>&1; then
  setsid -w tombrix manual.txt manual.hlp </dev/null >compile.log 2>&1 || fail "the logged run failed"
  tail -n 1 compile.log | grep -qx 'MANUAL.HLP has been created from MANUAL.TXT ...' ||
    fail "the log does not end with the completion line: $(cat compile.log)"
fi
exit $status
