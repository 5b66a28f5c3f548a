#!/bin/sh
# Builds the three Debian packages from a build tree (packaging/build_debs.sh)
# and checks them as dpkg and their users meet them:
#  - what each holds and declares: files, Depends, Breaks/Replaces,
#    Multi-Arch, the library's symbols, shlibs and ldconfig trigger, and no
#    maintainer script;
#  - the hardening of every packaged program and library, read back from
#    the binaries with readelf (PIE, BIND_NOW, GNU_RELRO, the stack
#    protector's and libc's checked calls' imports);
#  - lintian -I --pedantic: no error or warning, and no other tag than those
#    packaging/lintian.md explains;
#  - dpkg itself, in a private root: the upgrade from the first release's
#    single tombrix package, the install in order, the programs run, an
#    application built against libtombrix-help-dev alone (pkg-config and
#    find_package), run again once the programs and the development files
#    are removed, and nothing left after the purge.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
# Exit status 77 (skipped) without dpkg's tools, in a tree that is not
# hardened and configured for /usr as the packages' tree is (the release
# preset's is), or where dpkg cannot run in a private root (neither root
# nor a user namespace).
#
# The private root is a directory with its own dpkg database (dpkg --root:
# admindir ROOT/var/lib/dpkg, files under ROOT, maintainer scripts run
# chrooted in ROOT, its own log), so the machine's database and /usr are
# never touched and several runs can go at once. dpkg unpacks, replaces,
# removes and purges there with the same code as on /; the root holds a
# shell, ldconfig and the C and C++ runtimes copied from this machine, so
# the maintainer scripts of the first release and the programs run in it
# as on an installed system, and its database holds this machine's records
# of those runtimes' packages, so versioned dependencies are checked for
# real. No apt: the order of the installs is written out below.
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
cc=$3
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps dpkg-gensymbols readelf strip chroot cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
cache=$build/CMakeCache.txt
# chroot(2) and the files' owners need root; a user namespace gives it.
if [ "$(id -u)" -ne 0 ]; then
  if [ -z "${TOMBRIX_PACKAGE_TEST_USERNS:-}" ] && command -v unshare >/dev/null 2>&1 &&
     unshare -r true 2>/dev/null; then
    TOMBRIX_PACKAGE_TEST_USERNS=1 exec unshare -rm sh "$0" "$@"
  fi
  echo "not root and no user namespace: dpkg cannot run in a private root"
  exit 77
fi

. "$(dirname "$0")/../support/shell_test.sh"

# The packages are made as `make package` makes them: from a hardened tree
# configured for /usr (the release preset's, or the package preset's).
if ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$cache" || ! grep -qx 'TOMBRIX_HARDEN:BOOL=ON' "$cache"; then
  echo "$build is not a hardened tree configured for /usr: the packages are tested in the release preset (make release)"
  exit 77
fi
tree=$build
upstream=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
L=/usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tree/CMakeCache.txt")
arch=$(dpkg --print-architecture)
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
[ "$L" = "/usr/lib/$ma" ] || fail "the package tree puts the library in $L, not /usr/lib/$ma"

if ! sh "$src/packaging/build_debs.sh" "$tree" "$tmp/debs" >"$tmp/debs.log" 2>&1; then
  cat "$tmp/debs.log"
  echo "FAIL: packaging/build_debs.sh failed"
  exit 1
fi
# The packages' version is the programs' own with a packaging revision.
tools=$(echo "$tmp"/debs/tombrix_*_"$arch".deb)
[ -f "$tools" ] || { cat "$tmp/debs.log"; echo "FAIL: no tombrix package"; exit 1; }
version=$(dpkg-deb -f "$tools" Version)
case $version in
  "$upstream"-[1-9]*) ;;
  *) fail "the packages' version $version is not the programs' version $upstream with a revision" ;;
esac
lib=$tmp/debs/libtombrix-help1_${version}_$arch.deb
dev=$tmp/debs/libtombrix-help-dev_${version}_$arch.deb
for deb in "$tools" "$lib" "$dev"; do
  [ -f "$deb" ] || { cat "$tmp/debs.log"; echo "FAIL: no $(basename "$deb")"; exit 1; }
  echo "built $(basename "$deb")"
done

# --- What each package holds ------------------------------------------------
# contents DEB: its files and links, one path a line, from /.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|'
}
for deb in "$tools" "$lib" "$dev"; do
  contents "$deb" >"$tmp/$(dpkg-deb -f "$deb" Package).files"
done
while read -r pkg path; do
  grep -qx "$path" "$tmp/$pkg.files" || fail "$pkg does not hold $path"
done <<EOF
tombrix /usr/bin/tombrix
tombrix /usr/bin/tombrix-dump
tombrix /usr/bin/tombrix-view
tombrix /usr/share/man/man1/tombrix.1.gz
tombrix /usr/share/man/man1/tombrix-dump.1.gz
tombrix /usr/share/man/man1/tombrix-view.1.gz
tombrix /usr/share/doc/tombrix/copyright
tombrix /usr/share/doc/tombrix/changelog.Debian.gz
tombrix /usr/share/doc/tombrix/examples/help.txt
tombrix /usr/share/cmake/Tombrix/TombrixToolsTargets.cmake
tombrix /usr/share/cmake/Tombrix/TombrixHelp.cmake
libtombrix-help1 $L/libtombrix-help.so.1
libtombrix-help1 $L/libtombrix-help.so.$upstream
libtombrix-help1 /usr/share/doc/libtombrix-help1/copyright
libtombrix-help1 /usr/share/doc/libtombrix-help1/changelog.Debian.gz
libtombrix-help-dev /usr/include/tombrix/helpfile.h
libtombrix-help-dev /usr/include/tombrix/helpfile.hpp
libtombrix-help-dev /usr/include/tombrix/helpfile_version.h
libtombrix-help-dev $L/libtombrix-help.so
libtombrix-help-dev $L/libtombrix-help.a
libtombrix-help-dev $L/pkgconfig/tombrix.pc
libtombrix-help-dev $L/cmake/Tombrix/TombrixConfig.cmake
libtombrix-help-dev $L/cmake/Tombrix/TombrixConfigVersion.cmake
libtombrix-help-dev /usr/share/man/man5/tombrix-help.5.gz
libtombrix-help-dev /usr/share/doc/libtombrix-help-dev/help-file-format.md
libtombrix-help-dev /usr/share/doc/libtombrix-help-dev/examples/print_block.c
libtombrix-help-dev /usr/share/doc/libtombrix-help-dev/copyright
libtombrix-help-dev /usr/share/doc/libtombrix-help-dev/changelog.Debian.gz
EOF
# The runtime library package holds the library and its documents only.
grep -Ev "^($L/libtombrix-help\.so\.1(\..*)?|/usr/share/doc/libtombrix-help1/.*)$" "$tmp/libtombrix-help1.files" \
  >"$tmp/lib-extra" && fail "libtombrix-help1 holds more than the library: $(cat "$tmp/lib-extra")"
# No file is in two packages.
sort "$tmp"/*.files | uniq -d >"$tmp/shared"
[ ! -s "$tmp/shared" ] || fail "files in two packages: $(cat "$tmp/shared")"

# --- What each declares -----------------------------------------------------
# field DEB NAME: the control field's value.
field() { dpkg-deb -f "$1" "$2"; }
while read -r deb name want; do
  got=$(field "$deb" "$name")
  [ "$got" = "$want" ] || fail "$(basename "$deb"): $name is '$got', not '$want'"
done <<EOF
$tools Multi-Arch foreign
$lib Multi-Arch same
$dev Multi-Arch same
$lib Breaks tombrix (<< 1.0-1)
$lib Replaces tombrix (<< 1.0-1)
$dev Breaks tombrix (<< 1.0-1)
$dev Replaces tombrix (<< 1.0-1)
$dev Depends libtombrix-help1 (= $version)
$lib Section libs
$dev Section libdevel
EOF
# The programs link the reader statically: they need the C and C++
# runtimes, found by dpkg-shlibdeps, and not the library's package.
case "$(field "$tools" Depends)" in
  *libtombrix-help*) fail "tombrix depends on the library it links statically" ;;
  *"libc6 (>="*) ;;
  *) fail "tombrix's Depends names no versioned libc6: $(field "$tools" Depends)" ;;
esac
case "$(field "$lib" Depends)" in
  *"libc6 (>="*) ;;
  *) fail "libtombrix-help1's Depends names no versioned libc6: $(field "$lib" Depends)" ;;
esac
for deb in "$tools" "$lib" "$dev"; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . >"$tmp/control.list"
  if grep -Eqx 'preinst|postinst|prerm|postrm' "$tmp/control.list"; then
    fail "$(basename "$deb") has maintainer scripts: $(grep -Ex 'preinst|postinst|prerm|postrm' "$tmp/control.list")"
  fi
done
mkdir "$tmp/lib-control"
dpkg-deb -e "$lib" "$tmp/lib-control"
[ "$(cat "$tmp/lib-control/triggers" 2>/dev/null)" = "activate-noawait ldconfig" ] ||
  fail "libtombrix-help1 does not have dpkg run ldconfig through its trigger"
[ "$(cat "$tmp/lib-control/shlibs" 2>/dev/null)" = "libtombrix-help 1 libtombrix-help1 (>= $version)" ] ||
  fail "libtombrix-help1's shlibs is '$(cat "$tmp/lib-control/shlibs" 2>/dev/null)'"
# The symbols file names every symbol the library exports, and no other.
mkdir "$tmp/lib-root"
dpkg-deb -x "$lib" "$tmp/lib-root"
readelf --dyn-syms -W "$tmp/lib-root$L/libtombrix-help.so.$upstream" |
  awk '$5 == "GLOBAL" && $7 != "UND" {print $8}' | sort >"$tmp/exported"
sed -n 's/^ \([^@]*\)@Base .*/\1/p' "$tmp/lib-control/symbols" | sort >"$tmp/listed"
[ -s "$tmp/exported" ] && cmp -s "$tmp/exported" "$tmp/listed" ||
  fail "the symbols file and the library's exports differ: $(diff "$tmp/listed" "$tmp/exported" || true)"

# --- Hardening, read back from the binaries ---------------------------------
# unhardened FILE: what FILE lacks of the hardened build, one word each.
unhardened() {
  readelf -hlW "$1" >"$tmp/elf.txt"
  readelf -dW "$1" >"$tmp/dyn.txt"
  readelf --dyn-syms -W "$1" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' >"$tmp/imports.txt"
  if grep -q 'Requesting program interpreter' "$tmp/elf.txt"; then
    # A program: position-independent, so loaded at a random address.
    grep -q 'Type:[[:space:]]*DYN' "$tmp/elf.txt" && grep -q 'FLAGS_1.*PIE' "$tmp/dyn.txt" || echo PIE
  fi
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$tmp/dyn.txt" || echo BIND_NOW
  grep -q 'GNU_RELRO' "$tmp/elf.txt" || echo GNU_RELRO
  grep -qx '__stack_chk_fail' "$tmp/imports.txt" || echo __stack_chk_fail
  grep -Eq '^__[a-z0-9_]+_chk$' "$tmp/imports.txt" && grep -v '^__stack_chk_fail$' "$tmp/imports.txt" |
    grep -Eq '^__[a-z0-9_]+_chk$' || echo __chk
}
mkdir "$tmp/tools-root"
dpkg-deb -x "$tools" "$tmp/tools-root"
for file in "$tmp/tools-root/usr/bin/tombrix" "$tmp/tools-root/usr/bin/tombrix-dump" \
            "$tmp/tools-root/usr/bin/tombrix-view" "$tmp/lib-root$L/libtombrix-help.so.$upstream"; do
  lacks=$(unhardened "$file" | tr '\n' ' ')
  name=${file#"$tmp"/*-root}
  [ -z "$lacks" ] || fail "$name is not hardened: no $lacks"
  echo "hardened: $name: $(grep -q 'Requesting program interpreter' "$tmp/elf.txt" && echo 'PIE, ')BIND_NOW, GNU_RELRO, imports __stack_chk_fail $(grep -E '^__[a-z0-9_]+_chk$' "$tmp/imports.txt" | tr '\n' ' ')"
done

# --- lintian ------------------------------------------------------------------
if command -v lintian >/dev/null 2>&1; then
  lintian -I --pedantic "$tools" "$lib" "$dev" >"$tmp/lintian.log" 2>&1 || true
  grep -v 'running with root privileges' "$tmp/lintian.log" | sed 's/^/lintian: /'
  grep -E '^[EW]: ' "$tmp/lintian.log" >"$tmp/lintian.bad" && fail "lintian gives errors or warnings"
  # Every other tag is explained in packaging/lintian.md.
  sed -n 's/^[IPXO]: [^:]*: \([a-z0-9-]*\).*/\1/p' "$tmp/lintian.log" | sort -u | while read -r tag; do
    grep -q "| \`$tag\`" "$src/packaging/lintian.md" ||
      echo "$tag" >>"$tmp/lintian.unexplained"
  done
  [ ! -s "$tmp/lintian.unexplained" ] ||
    fail "lintian tags neither mended nor explained in packaging/lintian.md: $(cat "$tmp/lintian.unexplained")"
else
  echo "lintian is not installed: the packages were not checked with it"
fi

# --- dpkg in a private root ---------------------------------------------------
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log" "$root/tmp" "$root/bin" "$root/sbin" \
         "$root/etc"
touch "$admin/status" "$admin/available"
# A shell and ldconfig for the maintainer scripts, and the runtimes the
# shell, the programs and the applications load, copied from this machine.
cp "$(readlink -f /bin/sh)" "$root/bin/sh"
cp "$(readlink -f "$(command -v ldconfig || echo /sbin/ldconfig)")" "$root/sbin/ldconfig"
for elf in /bin/sh "$tmp/tools-root/usr/bin/tombrix" "$tmp/tools-root/usr/bin/tombrix-dump" \
           "$tmp/tools-root/usr/bin/tombrix-view"; do
  ldd "$elf" 2>/dev/null | awk '/=> \// {print $3} /^[[:space:]]*\/[^ ]*ld-linux/ {print $1}'
done | sort -u | while read -r so; do
  mkdir -p "$root$(dirname "$so")"
  cp -L "$so" "$root$so"
done
# This machine's records of the runtime packages that the packages depend
# on, so dpkg checks those dependencies against their real versions.
for deb in "$tools" "$lib"; do field "$deb" Depends; done | tr ',' '\n' | sed 's/^ *//; s/[ :(].*//' |
  sort -u | while read -r pkg; do
  dpkg-query -s "$pkg:$arch" 2>/dev/null || dpkg-query -s "$pkg" 2>/dev/null || true
  echo
done >>"$admin/status"
# /dev/null, which programs open; a bind mount where no device can be made
# (in a user namespace).
mkdir "$root/dev"
mknod -m 0666 "$root/dev/null" c 1 3 2>/dev/null ||
  { touch "$root/dev/null" && mount --bind /dev/null "$root/dev/null"; } ||
  { echo "no /dev/null can be made in the private root"; exit 77; }
# Its library cache made once, as every installed system has one.
chroot "$root" /sbin/ldconfig || fail "ldconfig does not run in the private root"
(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -print | sort) >"$tmp/skeleton"

PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH
export PATH
# in_root DPKG-ARGS...: dpkg on the private root and database only.
in_root() {
  dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-unsafe-io "$@" >>"$tmp/dpkg.log" 2>&1
}
# installed PACKAGE: its version if installed, else nothing.
installed() {
  dpkg-query --admindir="$admin" -W -f='${Status} ${Version}\n' "$1" 2>/dev/null |
    sed -n 's/^install ok installed //p'
}
# owner PATH: the package that holds PATH.
owner() { dpkg-query --admindir="$admin" -S "$1" 2>/dev/null | sed 's/: .*//; s/:.*//'; }
# run NAME PROGRAM ARG...: runs it inside the root, its output in $tmp/NAME.out.
run() {
  name=$1
  shift
  chroot "$root" "$@" >"$tmp/$name.out" 2>&1 </dev/null
}
dpkg_failed() { fail "$*:"; tail -20 "$tmp/dpkg.log"; }

# The first release's single package, made anew from its list of files
# (tests/packaging/tombrix_1.0.files) with its control files: the same
# names and links, so dpkg meets the same overlaps as over a real 1.0;
# what the files hold does not matter to dpkg.
old=$tmp/old
mkdir -p "$old/DEBIAN"
grep -v '^#' "$src/tests/packaging/tombrix_1.0.files" | sed "s|@MULTIARCH@|$ma|" | while read -r kind path target; do
  mkdir -p "$old/$(dirname "$path")"
  case "$kind" in
    f) echo "tombrix 1.0: $path" >"$old/$path" ;;
    l) ln -s "$target" "$old/$path" ;;
  esac
done
chmod 0755 "$old/usr/bin/"*
cat >"$old/DEBIAN/control" <<EOF
Package: tombrix
Version: 1.0
Architecture: $arch
Maintainer: Tombrix developers <maintainers@users.noreply.c-seed-0fd03346.example>
Depends: $(field "$tools" Depends)
Section: devel
Priority: optional
Description: compiler for indexed help files
 The first release's single package.
EOF
printf 'libtombrix-help 1 tombrix (>= 1.0)\n' >"$old/DEBIAN/shlibs"
printf 'activate-noawait ldconfig\n' >"$old/DEBIAN/triggers"
printf '#!/bin/sh\n\nset -e\n\nif [ "$1" = "configure" ]; then\n\tldconfig\nfi\n' >"$old/DEBIAN/postinst"
printf '#!/bin/sh\n\nset -e\n\nif [ "$1" = "remove" ]; then\n\tldconfig\nfi\n' >"$old/DEBIAN/postrm"
chmod 0755 "$old/DEBIAN/postinst" "$old/DEBIAN/postrm"
dpkg-deb --root-owner-group --build "$old" "$tmp/tombrix_1.0_$arch.deb" >/dev/null
in_root -i "$tmp/tombrix_1.0_$arch.deb" || dpkg_failed "installing tombrix 1.0 in the private root failed"
[ "$(installed tombrix)" = 1.0 ] || fail "tombrix 1.0 is not installed in the private root"

# The library alone cannot go in beside tombrix 1.0, which it breaks.
if in_root -i "$lib"; then
  fail "libtombrix-help1 was installed while tombrix 1.0 is"
fi
[ "$(installed tombrix)" = 1.0 ] && [ -z "$(installed libtombrix-help1)" ] ||
  fail "a refused libtombrix-help1 changed what is installed"
[ "$(readlink "$root$L/libtombrix-help.so.1")" = libtombrix-help.so.1.0 ] ||
  fail "a refused libtombrix-help1 changed tombrix 1.0's files"

# The upgrade, as apt hands it to dpkg: the three packages in one run, the
# new ones first, which take over files of tombrix 1.0 still installed and
# have it deconfigured until its own upgrade (apt passes --auto-deconfigure).
in_root --auto-deconfigure -i "$lib" "$dev" "$tools" || dpkg_failed "upgrading tombrix 1.0 to the three packages failed"
for pkg in tombrix libtombrix-help1 libtombrix-help-dev; do
  [ "$(installed "$pkg")" = "$version" ] || fail "$pkg $version is not installed after the upgrade"
done
while read -r path pkg; do
  [ "$(owner "$path")" = "$pkg" ] || fail "after the upgrade $path belongs to '$(owner "$path")', not $pkg"
done <<EOF
/usr/bin/tombrix tombrix
$L/libtombrix-help.so.1 libtombrix-help1
$L/libtombrix-help.so libtombrix-help-dev
/usr/include/tombrix/helpfile.h libtombrix-help-dev
/usr/share/man/man5/tombrix-help.5.gz libtombrix-help-dev
EOF
for path in /usr/share/doc/tombrix/help-file-format.md /usr/share/doc/tombrix/examples/print_block.c; do
  [ ! -e "$root$path" ] || fail "tombrix 1.0's $path is left after the upgrade"
done
# The library keeps its file name (the programs' version is still 1.0), but
# its bytes are the new package's.
! grep -q '^tombrix 1.0:' "$root$L/libtombrix-help.so.$upstream" ||
  fail "tombrix 1.0's $L/libtombrix-help.so.$upstream is left after the upgrade"
[ "$(readlink "$root$L/libtombrix-help.so.1")" = "libtombrix-help.so.$upstream" ] ||
  fail "after the upgrade libtombrix-help.so.1 points to $(readlink "$root$L/libtombrix-help.so.1")"

in_root -P tombrix libtombrix-help-dev libtombrix-help1 || dpkg_failed "purging after the upgrade failed"

# A fresh install in order. The development files need the library first.
if in_root -i "$dev"; then
  fail "libtombrix-help-dev was configured without libtombrix-help1"
fi
in_root -r libtombrix-help-dev || dpkg_failed "removing the unconfigured libtombrix-help-dev failed"
in_root -i "$lib" || dpkg_failed "installing libtombrix-help1 failed"
in_root -i "$dev" || dpkg_failed "installing libtombrix-help-dev after libtombrix-help1 failed"

# Applications built against the development files alone, the programs not
# installed: the packaged example with pkg-config, and the CMake consumer
# with find_package(Tombrix), each finding only what is in the root.
mkdir -p "$root/tmp/apps"
example=$root/usr/share/doc/libtombrix-help-dev/examples/print_block.c
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_LIBDIR=$root$L/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs tombrix)
  # shellcheck disable=SC2086
  "$cc" -o "$root/tmp/apps/pkg-config-app" "$example" $flags >"$tmp/cc.log" 2>&1 ||
    { fail "building the packaged example with pkg-config's flags ($flags) failed:"; cat "$tmp/cc.log"; }
else
  fail "pkg-config is not installed"
fi
if cmake -S "$src/tests/packaging/consumer" -B "$tmp/consumer" -DCMAKE_C_COMPILER="$cc" \
         -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
         -DCONSUMER_SOURCE="$example" -DTOMBRIX_TARGET=reader >"$tmp/cmake.log" 2>&1 &&
   cmake --build "$tmp/consumer" >>"$tmp/cmake.log" 2>&1; then
  cp "$tmp/consumer/consumer" "$root/tmp/apps/cmake-app"
else
  fail "building with find_package(Tombrix) against libtombrix-help-dev alone failed:"
  cat "$tmp/cmake.log"
fi

# find_package(Tombrix COMPONENTS tools) needs the programs' package.
# tools_found DIR: configures the help file consumer against the root in DIR.
tools_found() {
  cmake -S "$src/tests/packaging/help_consumer" -B "$1" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY >"$tmp/tools.log" 2>&1
}
tools_found "$tmp/tools-before" && fail "find_package(Tombrix COMPONENTS tools) passed without tombrix installed"

in_root -i "$tools" || dpkg_failed "installing tombrix after the library failed"
tools_found "$tmp/tools-after" ||
  fail "find_package(Tombrix COMPONENTS tools) failed with tombrix installed: $(cat "$tmp/tools.log")"

# The programs and the applications, run in the root on the bundled example.
cp "$src/examples/help.txt" "$root/tmp/help.txt"
run compile /usr/bin/tombrix --batch /tmp/help.txt /tmp/HELP.HLP ||
  { fail "the packaged tombrix failed:"; cat "$tmp/compile.out"; }
run check /usr/bin/tombrix-dump check /tmp/HELP.HLP /tmp/help.txt ||
  { fail "the packaged tombrix-dump check failed:"; cat "$tmp/check.out"; }
run view /usr/bin/tombrix-view /tmp/HELP.HLP 2 && [ -s "$tmp/view.out" ] ||
  { fail "the packaged tombrix-view did not show block 2:"; cat "$tmp/view.out"; }
title=$(grep '^/' "$src/examples/help.txt" | sed -n 2p | tr -d '\r')
# app_reads NAME: the application in /tmp/apps prints block 2, its title first.
app_reads() {
  [ -x "$root/tmp/apps/$1" ] || return 0
  if ! run "$1" "/tmp/apps/$1" /tmp/HELP.HLP 2; then
    fail "$1 failed in the root: $(cat "$tmp/$1.out")"
  elif [ "$(head -n 1 "$tmp/$1.out")" != "$title" ]; then
    fail "$1 printed '$(head -n 1 "$tmp/$1.out")' for block 2, not '$title'"
  fi
}
for app in pkg-config-app cmake-app; do
  readelf -dW "$root/tmp/apps/$app" 2>/dev/null | grep -q 'NEEDED.*\[libtombrix-help\.so\.1\]' ||
    fail "$app is not linked to libtombrix-help.so.1"
  app_reads "$app"
done

# Without the programs and the development files the applications still run.
in_root -r libtombrix-help-dev tombrix || dpkg_failed "removing libtombrix-help-dev and tombrix failed"
[ ! -e "$root/usr/bin/tombrix" ] && [ ! -e "$root/usr/include/tombrix/helpfile.h" ] ||
  fail "files of the removed packages are left"
for app in pkg-config-app cmake-app; do app_reads "$app"; done

# Purged, the root is as it was before the first install.
in_root -P libtombrix-help1 libtombrix-help-dev tombrix || dpkg_failed "purging everything failed"
rm -rf "$root/tmp/apps" "$root/tmp/help.txt" "$root/tmp/HELP.HLP"
(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -print | sort) >"$tmp/left"
if ! cmp -s "$tmp/skeleton" "$tmp/left"; then
  fail "left after the purge:"
  comm -13 "$tmp/skeleton" "$tmp/left"
fi
for pkg in tombrix libtombrix-help1 libtombrix-help-dev; do
  state=$(dpkg-query --admindir="$admin" -W -f='${Status}' "$pkg" 2>/dev/null || true)
  case "$state" in
    "" | *" not-installed") ;;
    *) fail "$pkg is '$state' after the purge" ;;
  esac
done
ls "$admin/info" | grep -E '^(tombrix|libtombrix)' >"$tmp/info-left" && fail "dpkg keeps: $(cat "$tmp/info-left")"

# The man pages render.
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$tmp/tools-root/usr/share/man/man1/tombrix.1.gz" 2>&1 | grep -q "tombrix - compile a help text file" ||
    fail "the packaged tombrix(1) does not render"
fi
exit $status
