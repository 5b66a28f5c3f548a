#!/bin/sh
# Every man page in the docs folder formats without a warning from groff or
# man, and the program's pages have the sections a reader looks for.
# Usage: man_pages_test.sh DOCS_DIR
# Exit status 77 (skipped) when groff or man is not installed.
set -eu
docs=$1
command -v groff >/dev/null 2>&1 || { echo "groff is not installed"; exit 77; }
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }

. "$(dirname "$0")/../support/shell_test.sh"

# lint PAGE: formats PAGE with groff and with man; any warning fails.
lint() {
  page=$1
  if ! groff -t -man -ww -z "$page" >"$tmp/groff.err" 2>&1 || [ -s "$tmp/groff.err" ]; then
    fail "groff warns about $page:"
    cat "$tmp/groff.err"
  fi
  # man at the common width and at the wide one Debian's package checker
  # uses, where tables break differently.
  for width in 80 120 140; do
    if ! LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -E UTF-8 -Tutf8 -l "$page" >/dev/null 2>"$tmp/man.err" ||
       [ -s "$tmp/man.err" ]; then
      fail "man warns about $page at width $width:"
      cat "$tmp/man.err"
    fi
  done
}

for page in "$docs"/*.[1-8]; do
  [ -f "$page" ] && lint "$page"
done

# check PAGE SECTION...: the rendered PAGE has every SECTION heading.
check() {
  page=$docs/$1
  shift
  [ -f "$page" ] || { fail "$page is missing"; return; }
  MANWIDTH=80 man -l "$page" >"$tmp/page.txt" 2>/dev/null || true
  for section in "$@"; do
    grep -qx "$section" "$tmp/page.txt" || fail "$page renders without the section \"$section\""
  done
}

check tombrix.1 NAME SYNOPSIS DESCRIPTION "FILE NAMES" "THE SCREEN" KEYS "USE IN SCRIPTS" \
  "EXIT STATUS" LIMITS "REPLACING A HELP FILE" "SEE ALSO"

# says PAGE PHRASE...: the rendered PAGE, its lines run together, holds
# every PHRASE.
says() {
  page=$docs/$1
  shift
  MANWIDTH=2000 man -l "$page" 2>/dev/null | tr -s ' \n' '  ' >"$tmp/said.txt" || true
  for phrase in "$@"; do
    grep -qF "$phrase" "$tmp/said.txt" || fail "$page does not say \"$phrase\""
  done
}

# What the manual must tell: the key that answers yes by its low eight
# bits, which way each replacement goes, what a crash during a copy in
# place leaves.
says tombrix.1 "so Alt+2 (code 377, and Alt+@ with it) answers yes" "Renamed over it When the temporary file" \
  "Copied into it in place Otherwise: a help file with a second hard link" \
  "A help file the caller may not write Refused" \
  "A system crash, a SIGKILL or an I/O error during the copy leaves a help file whose table is still blanks"
check tombrix-dump.1 NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"
check tombrix-view.1 NAME SYNOPSIS DESCRIPTION "THE SCREEN" KEYS OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"
check tombrix-help.5 NAME DESCRIPTION "THE HELP TEXT FILE" "THE HELP FILE" EXAMPLE "SEE ALSO"
exit $status
