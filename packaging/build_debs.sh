#!/bin/sh
# Makes the three Debian packages from a built tree, one for each install
# component (packaging/CMakeLists.txt):
#   tombrix             the programs and their man pages
#   libtombrix-help1    the shared reader library, named after its soname
#   libtombrix-help-dev what builds against it: headers, the .so link, the
#                       static library, pkg-config and CMake files,
#                       tombrix-help(5), the format document, the example
# Each gets its own copyright notice and change log, stripped binaries, an
# md5sums file and dependencies from dpkg-shlibdeps; the library gets its
# symbols file (checked against packaging/libtombrix-help1.symbols: a symbol
# exported or dropped without it said there stops the build), its shlibs
# file and the trigger that has dpkg run ldconfig. No package has a
# maintainer script.
# Usage: packaging/build_debs.sh BUILD_DIR OUT_DIR
# Prints the path of each package made.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
umask 022

# The library's directory is fixed when the tree is configured: under /usr
# on Debian it is lib/<multiarch>, where the packages must have it.
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" ||
  { echo "$0: $build is not configured for /usr (configure it with -DCMAKE_INSTALL_PREFIX=/usr, as make package does)" >&2; exit 1; }
upstream=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$upstream" ] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 1; }
# The packages' version: the programs' own version (what the banner and
# --version say) and the revision of their packaging, counted from 1 for
# each version of the programs.
revision=1
version=$upstream-$revision
arch=$(dpkg --print-architecture)
# The packaging that split the single tombrix 1.0 package in three: the
# library's packages take over its files from tombrix before it.
split=1.0-1
maintainer="Tombrix developers <maintainers@users.noreply.c-seed-0fd03346.example>"

stage=$(mktemp -d "${TMPDIR:-/tmp}/tombrix-debs.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# dpkg-shlibdeps and dpkg-gensymbols run where a debian/control names the
# source package and its binary packages.
mkdir -p "$stage/src/debian"
printf 'Source: tombrix\n\nPackage: tombrix\nArchitecture: any\n\nPackage: libtombrix-help1\nArchitecture: any\n\nPackage: libtombrix-help-dev\nArchitecture: any\n' \
  >"$stage/src/debian/control"

# install COMPONENT PACKAGE: the component's files under /usr in the
# package's tree, its documents in /usr/share/doc/PACKAGE with the notice
# and the change log.
install_component() {
  root=$stage/$2
  DESTDIR=$root cmake --install "$build" --prefix /usr --component "$1" >/dev/null
  doc=$root/usr/share/doc/$2
  if [ "$2" != tombrix ] && [ -d "$root/usr/share/doc/tombrix" ]; then
    mkdir -p "$doc"
    cp -R "$root/usr/share/doc/tombrix/." "$doc/"
    rm -rf "$root/usr/share/doc/tombrix"
  fi
  mkdir -p "$doc" "$root/DEBIAN"
  cp "$here/copyright" "$doc/copyright"
  # The packages carry a revision, so the change log goes under the name
  # Debian gives a packaging's log; it is also the programs' own, which
  # make install puts in as changelog.gz: one copy is kept.
  rm -f "$doc/changelog.gz"
  gzip -9 -n -c "$here/changelog" >"$doc/changelog.Debian.gz"
  # Binaries as Debian ships them: no symbol table or debugging sections,
  # no .comment (the compiler's name) or .note; libraries not executable.
  find "$root/usr" -type f | while read -r file; do
    case "$file" in
      */bin/*) strip --remove-section=.comment --remove-section=.note "$file" ;;
      *.so.*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
              chmod 0644 "$file" ;;
      *.a) strip --strip-debug --remove-section=.comment --remove-section=.note \
                 --enable-deterministic-archives "$file" ;;
    esac
  done
}

install_component tools tombrix
install_component lib libtombrix-help1
install_component dev libtombrix-help-dev

libfile=$(cd "$stage/libtombrix-help1" && find usr -name 'libtombrix-help.so.*.*' -type f)
[ -n "$libfile" ] || { echo "$0: the lib component holds no libtombrix-help.so" >&2; exit 1; }

# The library's exported symbols against the list kept in the source: any
# difference (-c4) fails here, so a change of the interface is a decision.
(cd "$stage/src" && dpkg-gensymbols -q -c4 -plibtombrix-help1 -v"$version" \
   -I"$here/libtombrix-help1.symbols" -P"$stage/libtombrix-help1" \
   -e"$stage/libtombrix-help1/$libfile" -O"$stage/libtombrix-help1/DEBIAN/symbols")
# For dependants built with an older dpkg-shlibdeps that reads no symbols.
printf 'libtombrix-help 1 libtombrix-help1 (>= %s)\n' "$version" >"$stage/libtombrix-help1/DEBIAN/shlibs"
printf 'activate-noawait ldconfig\n' >"$stage/libtombrix-help1/DEBIAN/triggers"

# shlibs_depends PACKAGE FILE...: the Depends dpkg-shlibdeps finds for them.
shlibs_depends() {
  pkg=$1
  shift
  (cd "$stage/src" && dpkg-shlibdeps -O -S"$stage/$pkg" "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}
tools_depends=$(shlibs_depends tombrix "$stage"/tombrix/usr/bin/*)
lib_depends=$(shlibs_depends libtombrix-help1 "$stage/libtombrix-help1/$libfile")
[ -n "$tools_depends" ] && [ -n "$lib_depends" ] || { echo "$0: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# control PACKAGE SECTION MULTI-ARCH DEPENDS SYNOPSIS: writes the control
# file, the description following on standard input, then builds the
# package.
control() {
  root=$stage/$1
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  {
    echo "Package: $1"
    [ "$1" = tombrix ] || echo "Source: tombrix"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Multi-Arch: $3"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    echo "Depends: $4"
    if [ "$1" != tombrix ]; then
      echo "Breaks: tombrix (<< $split)"
      echo "Replaces: tombrix (<< $split)"
    fi
    echo "Section: $2"
    echo "Priority: optional"
    echo "Description: $5"
    sed 's/^$/./; s/^/ /'
  } >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  deb=$out/${1}_${version}_$arch.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
  echo "$deb"
}

# The programs run the same on any architecture and their output, a help
# file, is the same bytes everywhere: one installed serves every
# architecture's packages (foreign). The library and its development files
# sit in the architecture's own directories, so several install side by
# side (same).
control tombrix devel foreign "$tools_depends" "compiler for indexed help files" <<'EOF'
Tombrix compiles a plain help text file, cut into blocks by header lines
that begin with a slash, into a help file: a lookup table of 16-bit
offsets and lengths followed by the text, so a help viewer fetches any
block with one seek and one read. It draws its progress on a 25x80
console inline on the terminal, and runs unattended in scripts.

tombrix-dump lists, shows, checks and lints help files and texts;
tombrix-view shows a help file, or a help text compiled in memory, block
by block as its readers will see it, and reloads it as it is edited.
EOF
control libtombrix-help1 libs same "$lib_depends" "reader library for indexed help files" <<'EOF'
The help file reader that applications link to fetch a block of a help
file made by tombrix: the block count, each block's title, start and
length, and its text, read with one seek and one read, every offset
checked against the file. A plain C library with no dependency beyond
libc.
EOF
control libtombrix-help-dev libdevel same "libtombrix-help1 (= $version)" \
  "reader library for indexed help files (development files)" <<'EOF'
What an application needs to build against the help file reader: the C
header tombrix/helpfile.h and its C++17 layer tombrix/helpfile.hpp, the
static library, the link to the shared one, a pkg-config file (tombrix)
and a CMake package (find_package(Tombrix)), the help file format as
tombrix-help(5) and as a document, and an example application.
EOF
