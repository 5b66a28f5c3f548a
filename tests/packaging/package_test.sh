#!/bin/sh
# Builds the Debian package from a build tree and checks what it holds: the
# files installed, dependencies found by shlibdeps, and no error from
# lintian when it is installed.
# Usage: package_test.sh BUILD_DIR
# Exit status 77 (skipped) where there are no Debian package tools.
set -eu
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done

. "$(dirname "$0")/../support/shell_test.sh"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  exit 1
fi
set -- "$tmp"/*.deb
[ -f "$1" ] || { cat "$tmp/cpack.log"; echo "FAIL: no .deb built"; exit 1; }
deb=$1
echo "built $(basename "$deb")"

# perms owner size date time name [-> target]
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
echo "contents:"
sed 's/^/  /' "$tmp/contents"
for path in /usr/bin/tombrix /usr/bin/tombrix-dump /usr/bin/tombrix-view /usr/share/man/man1/tombrix-dump.1.gz \
            /usr/share/man/man1/tombrix-view.1.gz \
            /usr/share/man/man1/tombrix.1.gz /usr/share/man/man5/tombrix-help.5.gz \
            /usr/share/doc/tombrix/help-file-format.md /usr/share/doc/tombrix/copyright \
            /usr/share/doc/tombrix/examples/help.txt /usr/share/doc/tombrix/examples/print_block.c \
            /usr/share/doc/tombrix/changelog.gz \
            /usr/lib/libtombrix-help.a /usr/lib/libtombrix-help.so /usr/lib/libtombrix-help.so.1 \
            /usr/lib/libtombrix-help.so.1.0 /usr/include/tombrix/helpfile.h /usr/include/tombrix/helpfile.hpp \
            /usr/include/tombrix/helpfile_version.h \
            /usr/lib/pkgconfig/tombrix.pc /usr/lib/cmake/Tombrix/TombrixConfig.cmake; do
  grep -qx "$path" "$tmp/contents" || fail "the package does not hold $path"
done

[ "$(dpkg-deb -f "$deb" Package)" = tombrix ] || fail "package name is not tombrix"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in
  *libc6*) ;;
  *) fail "no libc6 among the dependencies: shlibdeps did not run" ;;
esac

# The shared library is announced to dpkg (shlibs) and to ldconfig (trigger).
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$tmp/control"
for file in shlibs triggers; do
  grep -qx "\./$file" "$tmp/control" || fail "the package has no $file control file"
done

# The man page inside the package renders.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$tmp/root/usr/share/man/man1/tombrix.1.gz" 2>&1 | grep -q "tombrix - compile a help text file" ||
    fail "the packaged tombrix(1) does not render"
fi

if command -v lintian >/dev/null 2>&1; then
  # lintian exits non-zero on errors; its report is shown either way.
  if ! lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then
    fail "lintian reports errors:"
  fi
  cat "$tmp/lintian.log"
else
  echo "lintian is not installed: the package was not checked with it"
fi
exit $status
