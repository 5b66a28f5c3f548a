#!/bin/sh
# Makes sure the packages a task needs are installed.
#
# Usage: scripts/deps.sh [GROUP...]
#   build    compiler, CMake, make, pkg-config
#   test     the test suite: GoogleTest, libvterm, man page and package tools,
#            and what reads the exports (tidy, Chromium and its font, cmark,
#            libpng for the screenshots)
#   bench    Google Benchmark
#   fuzz     clang and its libFuzzer runtime
#   package  what `make package` needs besides the build: dpkg-dev, file
# Without a group: build and test, everything `make run` and `make test` need.
#
# On a Debian system missing packages are installed with apt-get when run as
# root (fetching the package lists first on a machine that has never fetched
# them); as another user the script stops and prints the command to run.
# Elsewhere (no dpkg) it lists what to install and goes on: the build then
# finds the tools or says which one is missing.
set -eu

packages() {
  case "$1" in
    build) echo "g++ cmake make pkg-config" ;;
    test) echo "libgtest-dev libgmock-dev libvterm-dev groff-base man-db dpkg-dev file lintian e2fsprogs tidy chromium fonts-dejavu-core cmark libpng-dev vim dos2unix" ;;
    bench) echo "libbenchmark-dev" ;;
    fuzz) echo "clang libclang-rt-14-dev" ;;
    package) echo "dpkg-dev file" ;;
    *) echo "deps.sh: unknown group '$1' (build, test, bench, fuzz, package)" >&2; exit 2 ;;
  esac
}

# What each group needs, said without Debian's package names.
needs() {
  case "$1" in
    build) echo "a C++20 compiler (g++ 12 or clang 14 and newer), CMake 3.25 or newer, make, pkg-config" ;;
    test) echo "GoogleTest and GoogleMock, libvterm with its pkg-config file, groff and man, file, mkfs.ext2; for the exported pages: tidy, Chromium, the DejaVu fonts, cmark and libpng; vim with +quickfix, whose parser reads the diagnostics; dos2unix, whose unix2dos the documents name" ;;
    bench) echo "Google Benchmark" ;;
    fuzz) echo "clang with its libFuzzer runtime" ;;
    package) echo "dpkg-dev and file (a Debian package is built on Debian)" ;;
  esac
}

[ $# -eq 0 ] && set -- build test

wanted=""
for group in "$@"; do
  wanted="$wanted $(packages "$group")"
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "No dpkg here, so nothing is installed automatically. Make sure these are installed:" >&2
  for group in "$@"; do
    echo "  $group: $(needs "$group")" >&2
  done
  exit 0
fi

missing=""
for pkg in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $pkg"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages:$missing" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi

# A machine that has never fetched the package lists has no *_Packages files.
if ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
  apt-get update
fi
echo "Installing missing Debian packages:$missing"
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
