#!/bin/sh
# scripts/deps.sh with stand-ins for the system's tools: without dpkg it
# lists what to install and goes on; with dpkg, as a user other than root,
# it names the missing packages and the command that installs them, and
# stops; an unknown group is a usage error. Nothing is installed.
# Usage: deps_test.sh SOURCE_DIR
set -eu
deps=$1/scripts/deps.sh
. "$(dirname "$0")/../support/shell_test.sh"
sh=$(command -v sh)

# A directory of tools: the few the script needs, and nothing else.
mkdir "$tmp/bin"
for tool in grep ls; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done

# expect WHAT STATUS PATTERN... -- GROUP...: runs the script on GROUP...
# and checks its exit status and that its messages hold every PATTERN.
expect() {
  what=$1 want=$2
  shift 2
  patterns=""
  while [ "$1" != -- ]; do
    patterns="$patterns
$1"
    shift
  done
  shift
  got=0
  PATH=$tmp/bin "$sh" "$deps" "$@" >"$tmp/out" 2>&1 || got=$?
  [ "$got" = "$want" ] || fail "$what: exit status $got, not $want"
  echo "$patterns" | while IFS= read -r pattern; do
    [ -z "$pattern" ] || grep -qF -- "$pattern" "$tmp/out" || echo "$pattern"
  done >"$tmp/missing"
  if [ -s "$tmp/missing" ]; then
    fail "$what: the messages lack:"
    cat "$tmp/missing"
    echo "--- messages:"
    cat "$tmp/out"
  fi
}

expect "no dpkg, no group" 0 "nothing is installed" "build: " "CMake 3.25" "test: " "GoogleTest" -- 
expect "no dpkg, bench and fuzz" 0 "bench: Google Benchmark" "fuzz: clang" -- bench fuzz
expect "unknown group" 2 "unknown group 'docs'" -- docs

# dpkg that knows no package, and a user who is not root.
printf '#!%s\nexit 1\n' "$sh" >"$tmp/bin/dpkg-query"
printf '#!%s\necho 1000\n' "$sh" >"$tmp/bin/id"
printf '#!%s\necho "apt-get must not run" >&2\nexit 99\n' "$sh" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/id" "$tmp/bin/apt-get"
expect "not root, build missing" 1 "Missing Debian packages: g++ cmake make pkg-config" \
  "sudo apt-get install -y g++ cmake make pkg-config" -- build
expect "not root, fuzz missing" 1 "clang libclang-rt-14-dev" -- fuzz

# dpkg that has everything: nothing to do, whoever runs it.
printf '#!%s\nprintf "install ok installed"\n' "$sh" >"$tmp/bin/dpkg-query"
expect "all installed" 0 -- build test bench fuzz package
if [ -s "$tmp/out" ]; then fail "all installed: the script said something: $(cat "$tmp/out")"; fi
exit $status
