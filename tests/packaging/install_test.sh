#!/bin/sh
# Installs a build tree into a temporary prefix, and once more under
# DESTDIR, and uses what was installed: the program compiles the bundled
# example, the man pages render.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tombrix-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# expect_files ROOT: the installed tree under ROOT holds every file.
expect_files() {
  for path in bin/tombrix share/man/man1/tombrix.1.gz share/man/man5/tombrix-help.5.gz \
              share/doc/tombrix/help-file-format.md share/doc/tombrix/copyright; do
    [ -f "$1/$path" ] || fail "$path is not installed under $1"
  done
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
expect_files "$prefix"

DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/tombrix >"$tmp/stage.log" || { cat "$tmp/stage.log"; exit 1; }
expect_files "$tmp/stage/opt/tombrix"

# The installed program on the bundled example, with no terminal: the keys
# come from `yes`, the final screen goes to standard output.
if command -v setsid >/dev/null 2>&1; then
  mkdir "$tmp/work"
  cp "$src/examples/help.txt" "$tmp/work/help.txt"
  (cd "$tmp/work" && yes | setsid -w "$prefix/bin/tombrix" help.txt >"$tmp/screen.txt" 2>&1) ||
    fail "the installed tombrix ended with status $?"
  grep -q "HELP.HLP has been created from HELP.TXT ..." "$tmp/screen.txt" ||
    { fail "no completion message from the installed tombrix:"; cat "$tmp/screen.txt"; }
  [ -s "$tmp/work/HELP.HLP" ] || fail "the installed tombrix wrote no help file"
else
  echo "no setsid here: the installed program was not run"
fi

if command -v man >/dev/null 2>&1; then
  for page in man1/tombrix.1.gz man5/tombrix-help.5.gz; do
    MANWIDTH=80 man -l "$prefix/share/man/$page" >"$tmp/page.txt" 2>&1 && grep -q "^NAME" "$tmp/page.txt" ||
      fail "the installed $page does not render"
  done
fi
exit $status
