#!/bin/sh
# Only `make deps` reaches the package manager: every other target's
# commands, as `make -n` prints them (recursive makes included), and every
# script those commands run with sh, name neither scripts/deps.sh nor a
# package installer; nor does any command in a CMake file. Nothing is built.
# Usage: make_targets_test.sh SOURCE_DIR
set -eu
src=$(cd "$1" && pwd)
command -v make >/dev/null 2>&1 || { echo "make is not installed"; exit 77; }

. "$(dirname "$0")/../support/shell_test.sh"

# What installs packages, as a command line would name it.
installers='scripts/deps\.sh|(^|[^[:alnum:]_-])(apt-get|apt|aptitude|sudo|dnf|yum|brew|port)[[:space:]]|dpkg[[:space:]]+(-i|--install)'

# The outer make (ctest run from `make test`) must not lend this one its
# jobserver or its level.
unset MAKEFLAGS MFLAGS MAKELEVEL

# dry TARGET: the commands `make TARGET` would run, into $tmp/TARGET.cmds.
dry() {
  if ! make -n --no-print-directory -C "$src" "$1" >"$tmp/$1.cmds" 2>"$tmp/$1.err"; then
    fail "make -n $1 failed:"
    cat "$tmp/$1.err"
  fi
}

for target in all build run test asan release bench fuzz fuzz-run install uninstall package clean; do
  dry "$target"
  if grep -Eq "$installers" "$tmp/$target.cmds"; then
    fail "make $target installs packages:"
    grep -E "$installers" "$tmp/$target.cmds"
  fi
  # The scripts it runs, looked into as well (their comments aside).
  for script in $(awk '{ for (i = 1; i < NF; i++) if ($i == "sh" && $(i + 1) ~ /\.sh$/) print $(i + 1) }' \
                    "$tmp/$target.cmds" | sort -u); do
    [ -f "$src/$script" ] || { fail "make $target runs $script, which is not there"; continue; }
    if grep -v '^[[:space:]]*#' "$src/$script" | grep -Eq "$installers"; then
      fail "make $target runs $script, which installs packages"
    fi
  done
done

# The check finds the installer where it is: `make deps` runs it.
dry deps
grep -Eq "$installers" "$tmp/deps.cmds" || fail "make deps does not run scripts/deps.sh: the check sees nothing"

# Configuring and building never install anything either.
for file in $(find "$src" -path "$src/build" -prune -o -path "$src/.git" -prune -o \
                   \( -name CMakeLists.txt -o -name '*.cmake' -o -name '*.cmake.in' \) -print); do
  if grep -v '^[[:space:]]*#' "$file" | grep -Eq "$installers"; then
    fail "${file#"$src"/} installs packages:"
    grep -v '^[[:space:]]*#' "$file" | grep -E "$installers"
  fi
done
exit $status
