#!/bin/sh
# The diagnostics as an editor reads them: vim's quickfix list (its own
# 'errorformat', as ":make" uses it) over what tombrix and tombrix-dump lint
# write takes the text file as the buffer and jumps to the right line and
# column.
# Usage: quickfix_test.sh TOMBRIX TOMBRIX_DUMP
# Exit status 77 (skipped) when vim with +quickfix is not installed (Debian's
# vim has it; vim-tiny is built without it).
set -eu
tombrix=$1
dump=$2
command -v vim >/dev/null 2>&1 || { echo "vim is not installed (scripts/deps.sh test installs it)"; exit 77; }
vim --version | grep -q '+quickfix' || { echo "this vim has no quickfix"; exit 77; }

. "$(dirname "$0")/support/shell_test.sh"
mkdir "$tmp/src"
cd "$tmp"

# quickfix ERRORS: each valid entry of the quickfix list vim makes of the
# file ERRORS, as "BUFFER LINE COLUMN" (0: none), one per line.
quickfix() {
  vim -es -N -u NONE -i NONE \
    -c "cgetfile $1" \
    -c 'let out = []' \
    -c 'for e in getqflist() | if e.valid | call add(out, bufname(e.bufnr) . " " . e.lnum . " " . e.col) | endif | endfor' \
    -c 'call writefile(out, "qf.out")' \
    -c 'qa!' </dev/null >/dev/null 2>&1 || true
  cat qf.out 2>/dev/null
  rm -f qf.out
}

# expect WHAT ERRORS WANTED: the quickfix entries are exactly WANTED.
expect() {
  got=$(quickfix "$2")
  [ "$got" = "$3" ] || fail "$1: vim's quickfix list is
$got
not
$3
(from: $(cat "$2"))"
}

# A fatal error at a header line (the old form, "tombrix: FILE:LINE: ...",
# made vim open a buffer named "tombrix: FILE").
printf '/01 One\r\ntext\r\n\r\n/02 Two\r\n' > src/mod23.txt
"$tombrix" --batch src/mod23.txt out.hlp 2>errs && fail "the bad text compiled"
expect "tombrix, a fatal error" errs "src/mod23.txt 4 0"

# --strict: each finding at its line.
printf '/01 Jotter\r\nSettings:\r\n/etc/jotter.conf holds the defaults\r\n/02 Keys\r\nx\r\n/00\r\n' > src/jotter.txt
"$tombrix" --batch --strict src/jotter.txt out.hlp 2>errs && fail "the strict run compiled"
expect "tombrix --strict" errs "src/jotter.txt 3 0
src/jotter.txt 4 0"

# A warning with a batch run that succeeds; the LF warning at the first
# line that ends in LF alone.
printf '/01 A\r\nx\r\ny\nz\r\n/00\r\n' > src/lf.txt
"$tombrix" --batch src/lf.txt out.hlp 2>errs || fail "the LF text did not compile"
expect "tombrix, the LF warning" errs "src/lf.txt 3 0"

# lint: lines, and columns in bytes for findings at one byte (a NUL at
# byte 3 of line 2, a tab at byte 4 of line 3).
printf '/01 A\r\nab\000cd\r\nabc\tx\r\n/00\r\n' > src/lint.txt
"$dump" lint src/lint.txt >errs 2>&1 || true
expect "tombrix-dump lint" errs "src/lint.txt 2 3
src/lint.txt 3 4"

exit $status
