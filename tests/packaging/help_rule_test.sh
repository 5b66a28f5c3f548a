#!/bin/sh
# The CMake helper as a project that makes its help file uses it: installs
# the build tree into a prefix, builds tests/packaging/help_consumer against
# it (find_package(Tombrix COMPONENTS tools), tombrix_add_help with HEADER
# and STRICT, and a UTF-8 text with UTF8), and checks that the help files,
# the header and the application are made; that a second build does nothing; that an edit of the text's
# words remakes the help file alone (the header keeps its time, nothing is
# compiled or linked); that a block numbered out of place, which compiles
# without --strict, fails the strict build and leaves the help file as it
# was; that find_package without the tools
# part still finds the library and with COMPONENTS tools says what is
# missing; and that pkg-config's tombrix variable names the compiler.
# Usage: help_rule_test.sh BUILD_DIR SOURCE_DIR C_COMPILER [C_FLAGS]
set -eu
build=$1
src=$(cd "$2" && pwd)
cc=$3
cflags=${4:-}
. "$(dirname "$0")/../support/shell_test.sh"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }

project=$tmp/project
mkdir "$project"
cp "$src/tests/packaging/help_consumer/CMakeLists.txt" "$src/tests/packaging/help_consumer/app.c" "$project/"
cp "$src/examples/help.txt" "$project/manual.txt"
# café, ─┐: UTF-8 with LF line ends, for the UTF8 target.
printf '/01 Caf\303\251\n\342\224\200\342\224\220\n/00\n' > "$project/guide.txt"
out=$tmp/out
# configure DIR [ARG...]: configures the project against the prefix in DIR.
configure() {
  dir=$1
  shift
  cmake -S "$project" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" "$@" >"$tmp/configure.log" 2>&1
}
# make_it: builds the project, its output in $tmp/build.log.
make_it() { cmake --build "$out" >"$tmp/build.log" 2>&1; }
# later FILE: gives FILE a time a few seconds on, as an edit after the
# last build has (no waiting for the clock).
later() { touch -d "@$(($(date +%s) + ${2:-5}))" "$1"; }

configure "$out" || { fail "configuring the project failed:"; cat "$tmp/configure.log"; exit $status; }
make_it || { fail "the first build failed:"; cat "$tmp/build.log"; exit $status; }
for file in MANUAL.HLP manual_blocks.h app; do
  [ -s "$out/$file" ] || fail "the build made no $file"
done
title=$(grep '^/' "$project/manual.txt" | sed -n 2p | tr -d '\r')
[ "$(LD_LIBRARY_PATH=$prefix/$libdir "$out/app" "$out/MANUAL.HLP")" = "$title" ] ||
  fail "the application did not read block 2's title '$title'"
"$prefix/bin/tombrix" --batch --utf8 "$project/guide.txt" "$tmp/guide.hlp"
cmp -s "$out/GUIDE.HLP" "$tmp/guide.hlp" || fail "GUIDE.HLP is not what tombrix --utf8 makes of the UTF-8 text"
cmp -s "$out/MANUAL.HLP" "$tmp/direct.hlp" 2>/dev/null || {
  "$prefix/bin/tombrix" --batch "$project/manual.txt" "$tmp/direct.hlp"
  cmp -s "$out/MANUAL.HLP" "$tmp/direct.hlp" || fail "MANUAL.HLP is not what tombrix makes of the text"
}

# rebuilt WHAT...: the last build's log shows each step named (help,
# header, compile, link), and no other.
rebuilt() {
  for step in help header compile link; do
    case $step in
      help) pattern='Compiling the help text' ;;
      header) pattern='Writing the block numbers' ;;
      compile) pattern='Building C object' ;;
      link) pattern='Linking C executable' ;;
    esac
    wanted=no
    for want in "$@"; do [ "$want" = "$step" ] && wanted=yes; done
    if grep -q "$pattern" "$tmp/build.log"; then
      [ "$wanted" = yes ] || fail "$label: the build did the $step step too"
    else
      [ "$wanted" = no ] || fail "$label: the build did not do the $step step"
    fi
  done
}
label="nothing changed"
make_it || fail "the second build failed: $(cat "$tmp/build.log")"
rebuilt

label="the text's words changed"
cp "$out/MANUAL.HLP" "$tmp/before.hlp"
header_time=$(stat -c %Y.%y "$out/manual_blocks.h")
sed 's/leave a window without saving/leave any window without saving/' "$project/manual.txt" >"$tmp/manual.txt"
cmp -s "$tmp/manual.txt" "$project/manual.txt" && fail "the edit of the text changed nothing: the test needs a new edit"
cp "$tmp/manual.txt" "$project/manual.txt"
later "$project/manual.txt"
make_it || fail "the build after the edit failed: $(cat "$tmp/build.log")"
rebuilt help header
cmp -s "$tmp/before.hlp" "$out/MANUAL.HLP" && fail "$label: MANUAL.HLP was not made anew"
[ "$(stat -c %Y.%y "$out/manual_blocks.h")" = "$header_time" ] || fail "$label: the unchanged header was rewritten"

label="a block number out of place under STRICT"
cp "$out/MANUAL.HLP" "$tmp/before.hlp"
sed 's|^/02 The main screen|/05 The main screen|' "$tmp/manual.txt" >"$project/manual.txt"
"$prefix/bin/tombrix" --batch "$project/manual.txt" "$tmp/lenient.hlp" ||
  fail "$label: the text does not compile without --strict, so it shows nothing of STRICT"
later "$project/manual.txt" 10
if make_it; then
  fail "$label: the build succeeded"
fi
grep -q 'manual.txt' "$tmp/build.log" || fail "$label: the failed build does not name the text: $(cat "$tmp/build.log")"
cmp -s "$tmp/before.hlp" "$out/MANUAL.HLP" || fail "$label: the help file was changed"

# The library alone: without the programs' part of the package,
# find_package(Tombrix) still finds the library, and COMPONENTS tools says
# that it is missing.
rm "$prefix/share/cmake/Tombrix/TombrixToolsTargets"*.cmake
if configure "$tmp/no-tools"; then
  fail "find_package(Tombrix COMPONENTS tools) passed without the programs' part"
fi
grep -q 'tools' "$tmp/configure.log" || fail "the failed find_package does not name the tools component: $(cat "$tmp/configure.log")"
mkdir "$tmp/lib-only"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(lib_only LANGUAGES C)\nfind_package(Tombrix 1.0 REQUIRED)\n' \
  >"$tmp/lib-only/CMakeLists.txt"
cmake -S "$tmp/lib-only" -B "$tmp/lib-only/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
      >"$tmp/lib-only.log" 2>&1 || fail "find_package(Tombrix) without the programs' part failed: $(cat "$tmp/lib-only.log")"

# pkg-config names the compiler.
if command -v pkg-config >/dev/null 2>&1; then
  compiler=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --variable=tombrix tombrix)
  [ "$compiler" = "$prefix/bin/tombrix" ] && [ -x "$compiler" ] ||
    fail "pkg-config's tombrix variable is '$compiler', not $prefix/bin/tombrix"
fi
exit $status
