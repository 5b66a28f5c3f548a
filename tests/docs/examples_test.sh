#!/bin/sh
# The example commands of the README and the man pages, run as written with
# the built programs on the PATH, each page's in a directory laid out as the
# source tree after `make` (examples/help.txt, build/; for the README's
# sessions, build/HELP.HLP as `make run` leaves it), with no terminal and
# no standard input:
#  - the README's sessions ("$ command" lines): each command's output is the
#    one shown (up to a "..." line), or it exits 0 where none is shown;
#  - the README's first commands of "Using it": each exits 0 and writes the
#    help file its comment names;
#  - each man page's EXAMPLES: every command exits 0.
# Lines that stand for a user's own program (generate-help) or for the
# installed copy of the example (/usr/share/doc/...) are left out: the
# directory holds the example under the names the pages then use.
# Usage: examples_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
command -v setsid >/dev/null 2>&1 || { echo "setsid is not installed"; exit 77; }
. "$(dirname "$0")/../support/shell_test.sh"
PATH=$build/frontend:$build/dump:$build/view:$PATH
export PATH

# tree DIR: a directory as the source tree is after make, with the example
# also under the names the man pages use.
tree() {
  mkdir -p "$1/examples" "$1/build"
  cp "$src/examples/help.txt" "$1/examples/help.txt"
  cp "$src/examples/help.txt" "$1/help.txt"
  cp "$src/examples/help.txt" "$1/manual.txt"
}
# run DIR COMMAND: runs COMMAND with sh in DIR, detached from any terminal,
# its output (both streams) in $tmp/out.
run() {
  (cd "$1" && setsid -w sh -c "$2" </dev/null >"$tmp/out" 2>&1)
}

# The README's sessions: "$ command" lines and what follows them.
awk '
  /^```/ { inblock = !inblock; session = 0; next }
  !inblock { next }
  /^\$ / { session = 1; print "C " substr($0, 3); next }
  session { print "O " $0 }
' "$src/README.md" >"$tmp/sessions"
[ -s "$tmp/sessions" ] || fail "no session found in the README"
readme=$tmp/readme
tree "$readme"
# The README's sessions follow `make run`, which leaves build/HELP.HLP.
tombrix --batch "$readme/examples/help.txt" "$readme/build/HELP.HLP"
# check_last: the last command's output against the lines shown for it.
check_last() {
  [ -n "$command" ] || return 0
  if [ -s "$tmp/expected" ]; then
    if grep -qx '\.\.\.' "$tmp/expected"; then
      sed '/^\.\.\.$/,$d' "$tmp/expected" >"$tmp/shown"
      head -n "$(wc -l <"$tmp/shown")" "$tmp/got" >"$tmp/got.head"
      cmp -s "$tmp/shown" "$tmp/got.head" ||
        { fail "README: '$command' printed otherwise:"; diff "$tmp/shown" "$tmp/got.head" || true; }
    else
      cmp -s "$tmp/expected" "$tmp/got" ||
        { fail "README: '$command' printed otherwise:"; diff "$tmp/expected" "$tmp/got" || true; }
    fi
  elif [ "$ran" -ne 0 ]; then
    fail "README: '$command' ended with status $ran: $(cat "$tmp/got")"
  fi
}
command=""
: >"$tmp/expected"
while IFS= read -r line; do
  case "$line" in
    "C "*)
      check_last
      command=${line#C }
      : >"$tmp/expected"
      ran=0
      run "$readme" "$command" || ran=$?
      cp "$tmp/out" "$tmp/got"
      ;;
    "O "*) printf '%s\n' "${line#O }" >>"$tmp/expected" ;;
  esac
done <"$tmp/sessions"
check_last

# "Using it": the commands whose comment says what they write.
using=$tmp/using
tree "$using/work"
mkdir -p "$using/sub"
cp "$src/examples/help.txt" "$using/sub/help.txt"
awk '/^## Using it/ { on = 1 } on && /^```sh/ { inblock = 1; next } inblock && /^```/ { exit } inblock' \
  "$src/README.md" >"$tmp/using.cmds"
[ -s "$tmp/using.cmds" ] || fail "no commands found under the README's Using it"
while IFS= read -r line; do
  command=${line%%#*}
  written=$(printf '%s\n' "$line" | sed -n 's/.*# writes \([^ ]*\).*/\1/p')
  run "$using/work" "$command" || fail "README: '$command' ended with status $?: $(cat "$tmp/out")"
  if [ -n "$written" ]; then
    [ -f "$using/work/$written" ] || fail "README: '$command' did not write $written"
  fi
done <"$tmp/using.cmds"

# The man pages' EXAMPLES, each page in a tree of its own.
for page in "$src"/docs/*.1; do
  name=$(basename "$page" .1)
  dir=$tmp/man-$name
  tree "$dir"
  # The viewer's page shows a help file it does not make.
  [ "$name" = tombrix-view ] && tombrix --batch "$dir/examples/help.txt" "$dir/build/HELP.HLP"
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" |
    awk '/^\.nf/ { on = 1; next } /^\.fi/ { on = 0 } on && !/^\./' |
    sed 's/\\-/-/g; s/\\(dq/"/g; s/\\e/\\/g' >"$tmp/$name.cmds"
  [ -s "$tmp/$name.cmds" ] || fail "$name(1) has no example commands"
  while IFS= read -r command; do
    case "$command" in
      *generate-help* | *"/usr/share/doc/"*) continue ;;
    esac
    run "$dir" "$command" || fail "$name(1): '$command' ended with status $?: $(cat "$tmp/out")"
  done <"$tmp/$name.cmds"
done
exit $status
