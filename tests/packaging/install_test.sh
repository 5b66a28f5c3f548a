#!/bin/sh
# Installs a build tree into a temporary prefix, and once more under
# DESTDIR, and uses what was installed: the program compiles the bundled
# example; an application outside the project is built against the
# installed reader library with pkg-config and with find_package (shared and
# static) and prints a block of that help file as UTF-8, and so does a
# C++17 one on the C++ layer; the man pages render.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR APP_SOURCE C_COMPILER [C_FLAGS
#                        [CXX_COMPILER CXX_APP]]
# APP_SOURCE is the example application's C source (usage: APP HELPFILE K,
# printing block K's header line and text as UTF-8); C_FLAGS are needed to link
# against an instrumented build (sanitizers); CXX_APP is the C++
# application's source (the same usage), not built without CXX_COMPILER.
set -eu
build=$1
src=$(cd "$2" && pwd)
app=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
cc=$4
cflags=${5:-}
cxx=${6:-}
cxx_app=${7:-}
consumer=$src/tests/packaging/consumer
# The project's version: the shared library's file is libtombrix-help.so.VERSION.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The library's directory below the prefix, fixed when the tree was
# configured (lib, or lib/<multiarch> in a tree configured for /usr).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

. "$(dirname "$0")/../support/shell_test.sh"

# expect_files ROOT: the installed tree under ROOT holds every file.
expect_files() {
  for path in bin/tombrix bin/tombrix-dump bin/tombrix-view share/man/man1/tombrix.1.gz \
              share/man/man1/tombrix-dump.1.gz share/man/man1/tombrix-view.1.gz \
              share/man/man5/tombrix-help.5.gz \
              share/doc/tombrix/help-file-format.md share/doc/tombrix/copyright \
              share/doc/tombrix/examples/help.txt share/doc/tombrix/examples/print_block.c \
              $libdir/libtombrix-help.a $libdir/libtombrix-help.so $libdir/libtombrix-help.so.1 \
              $libdir/libtombrix-help.so.$version \
              include/tombrix/helpfile.h include/tombrix/helpfile.hpp include/tombrix/helpfile_version.h \
              $libdir/pkgconfig/tombrix.pc \
              $libdir/cmake/Tombrix/TombrixConfig.cmake $libdir/cmake/Tombrix/TombrixConfigVersion.cmake; do
    [ -f "$1/$path" ] || fail "$path is not installed under $1"
  done
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
expect_files "$prefix"

DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/tombrix >"$tmp/stage.log" || { cat "$tmp/stage.log"; exit 1; }
expect_files "$tmp/stage/opt/tombrix"

# The shared library's soname carries its major version.
if command -v readelf >/dev/null 2>&1; then
  soname=$(readelf -d "$prefix/$libdir/libtombrix-help.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
  [ "$soname" = libtombrix-help.so.1 ] || fail "the shared library's soname is '$soname'"
fi
# The installed header's major version is the soname's.
major=$(sed -n 's/^#define TOMBRIX_HELP_VERSION_MAJOR \([0-9]*\)$/\1/p' "$prefix/include/tombrix/helpfile_version.h")
[ -f "$prefix/$libdir/libtombrix-help.so.$major" ] ||
  fail "the installed header has major version '$major', but there is no libtombrix-help.so.$major"

# The installed program on the bundled example, with no terminal: the keys
# come from `yes`, the final screen goes to standard output.
# detached PROGRAM ARG...: runs it in a new session, with no controlling
# terminal (setsid(1) where there is one, Perl's POSIX::setsid elsewhere).
detached() {
  if command -v setsid >/dev/null 2>&1; then
    setsid -w "$@"
  else
    perl -MPOSIX -e 'POSIX::setsid() or die "setsid: $!\n"; exec @ARGV or die "exec: $!\n"' "$@"
  fi
}
command -v setsid >/dev/null 2>&1 || command -v perl >/dev/null 2>&1 ||
  { echo "neither setsid nor perl here: the installed program cannot run detached"; exit 77; }
mkdir "$tmp/work"
cp "$src/examples/help.txt" "$tmp/work/help.txt"
(cd "$tmp/work" && yes | detached "$prefix/bin/tombrix" help.txt >"$tmp/screen.txt" 2>&1) ||
  fail "the installed tombrix ended with status $?"
grep -q "HELP.HLP has been created from HELP.TXT ..." "$tmp/screen.txt" ||
  { fail "no completion message from the installed tombrix:"; cat "$tmp/screen.txt"; }
help=$tmp/work/HELP.HLP
[ -s "$help" ] || { echo "FAIL: the installed tombrix wrote no help file"; exit 1; }

# The installed tombrix-dump finds the help file to be what the text
# compiles to.
"$prefix/bin/tombrix-dump" check "$help" "$tmp/work/help.txt" >"$tmp/check.txt" 2>&1 ||
  { fail "the installed tombrix-dump check failed:"; cat "$tmp/check.txt"; }

# The installed tombrix-view shows the same block of the help file and of
# the text it compiles in memory, as plain lines off a terminal.
"$prefix/bin/tombrix-view" "$help" 2 >"$tmp/view-help.txt" </dev/null 2>&1 &&
  "$prefix/bin/tombrix-view" "$tmp/work/help.txt" 2 >"$tmp/view-text.txt" </dev/null 2>&1 &&
  [ -s "$tmp/view-help.txt" ] && cmp -s "$tmp/view-help.txt" "$tmp/view-text.txt" ||
  { fail "the installed tombrix-view did not show block 2:"; cat "$tmp/view-help.txt" "$tmp/view-text.txt"; }

# What the application must print for block 2: its header line (the text
# file's second header line, without CR), a line end, and its text, where
# its lookup entry (start, length; 16 bits each, low byte first) says it is,
# as UTF-8: the example is ASCII, so that is each CR LF as an LF.
LC_ALL=C grep -q '[^ -~'"$(printf '\r')"']' "$src/examples/help.txt" &&
  fail "the bundled example is no longer ASCII: its UTF-8 form needs more than CR LF as LF here"
set -- $(od -An -tu1 -j4 -N4 "$help")
start=$(($1 + 256 * $2))
length=$(($3 + 256 * $4))
{ grep '^/' "$src/examples/help.txt" | sed -n 2p | tr -d '\r'
  dd if="$help" bs=1 skip="$start" count="$length" 2>/dev/null | tr -d '\r'; } >"$tmp/expected.txt"

# run_consumer NAME PROGRAM: PROGRAM prints what was expected.
run_consumer() {
  if ! LD_LIBRARY_PATH=$prefix/$libdir "$2" "$help" 2 >"$tmp/$1.txt" 2>&1; then
    fail "the $1 application failed:"
    cat "$tmp/$1.txt"
  elif ! cmp -s "$tmp/expected.txt" "$tmp/$1.txt"; then
    fail "the $1 application read something else:"
    diff "$tmp/expected.txt" "$tmp/$1.txt" || true
  fi
}

# With pkg-config: compile and link as its flags say.
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs tombrix)
  # shellcheck disable=SC2086
  if "$cc" $cflags -o "$tmp/pkg-config-app" "$app" $flags >"$tmp/cc.log" 2>&1; then
    run_consumer pkg-config "$tmp/pkg-config-app"
  else
    fail "building against pkg-config's flags ($flags) failed:"
    cat "$tmp/cc.log"
  fi
else
  fail "pkg-config is not installed"
fi

# With C++: tombrix/helpfile.hpp as an application uses it, built as C++17
# with every warning an error.
if [ -n "$cxx" ] && [ -n "$cxx_app" ] && command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs tombrix)
  # shellcheck disable=SC2086
  if "$cxx" -std=c++17 -Wall -Wextra -Wshadow -Wpedantic -Werror $cflags -o "$tmp/cxx-app" \
       "$cxx_app" $flags >"$tmp/cxx.log" 2>&1; then
    run_consumer "C++" "$tmp/cxx-app"
  else
    fail "building the C++ application against the installed headers failed:"
    cat "$tmp/cxx.log"
  fi
fi

# With CMake: find_package(Tombrix) and each imported library.
for target in reader reader_static; do
  if cmake -S "$consumer" -B "$tmp/cmake-$target" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
           -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
           -DCONSUMER_SOURCE="$app" -DTOMBRIX_TARGET="$target" >"$tmp/cmake.log" 2>&1 &&
     cmake --build "$tmp/cmake-$target" >>"$tmp/cmake.log" 2>&1; then
    run_consumer "find_package $target" "$tmp/cmake-$target/consumer"
  else
    fail "building with find_package(Tombrix) and Tombrix::$target failed:"
    cat "$tmp/cmake.log"
  fi
done

if command -v man >/dev/null 2>&1; then
  for page in man1/tombrix.1.gz man1/tombrix-dump.1.gz man1/tombrix-view.1.gz man5/tombrix-help.5.gz; do
    MANWIDTH=80 man -l "$prefix/share/man/$page" >"$tmp/page.txt" 2>&1 && grep -q "^NAME" "$tmp/page.txt" ||
      fail "the installed $page does not render"
  done
fi

# `make uninstall` (scripts/uninstall.sh) on the last install, the one
# under DESTDIR: no file of the project is left, nor its own directories.
DESTDIR=$tmp/stage sh "$src/scripts/uninstall.sh" "$build/install_manifest.txt" >"$tmp/uninstall.log" 2>&1 ||
  { fail "uninstall.sh failed:"; cat "$tmp/uninstall.log"; }
left=$(find "$tmp/stage" -type f -o -type l)
[ -z "$left" ] || fail "left after the uninstall: $left"
for dir in include/tombrix $libdir/cmake/Tombrix share/doc/tombrix; do
  [ ! -d "$tmp/stage/opt/tombrix/$dir" ] || fail "$dir is left after the uninstall"
done
# Nothing installed from a tree: said so, status 1.
if sh "$src/scripts/uninstall.sh" "$tmp/no-manifest.txt" >/dev/null 2>&1; then
  fail "uninstall.sh without a manifest ended with status 0"
fi

# On Debian a library installed under /usr goes to the multiarch
# directory, as the system's own do (a configure of its own, nothing built).
if [ -f /etc/debian_version ] && command -v dpkg-architecture >/dev/null 2>&1; then
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
  if [ -n "$multiarch" ] &&
     cmake -S "$src" -B "$tmp/usr-tree" -DCMAKE_INSTALL_PREFIX=/usr -DTOMBRIX_TESTS=OFF >"$tmp/usr-tree.log" 2>&1; then
    usr_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tmp/usr-tree/CMakeCache.txt")
    [ "$usr_libdir" = "lib/$multiarch" ] || fail "under /usr the library goes to $usr_libdir, not lib/$multiarch"
  else
    fail "configuring a tree for /usr failed: $(cat "$tmp/usr-tree.log")"
  fi
fi
exit $status
