#!/bin/sh
# Every C and C++ source file in the repository is named in the
# CMakeLists.txt of its own folder (by name, or by stem in a loop over
# names) or of a folder above it (by its path below that folder), so no
# source is left out of the build, and no test out of the suite, without
# notice.
# Usage: source_lists_test.sh SOURCE_DIR
set -eu
cd "$1"
status=0
for file in $(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o \
                   \( -name '*.c' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort); do
  dir=$(dirname "$file")
  base=$(basename "$file")
  stem=${base%.*}
  listed=no
  # Its own folder's list may name it, or, in a loop over names, its stem;
  # a list further up names it by its path below that folder.
  if [ -f "$dir/CMakeLists.txt" ] &&
     grep -Eq "(^|[[:space:](])($base|$stem)([[:space:])]|\.|\$|$)" "$dir/CMakeLists.txt"; then
    listed=yes
  fi
  while [ "$listed" = no ] && [ "$dir" != . ]; do
    dir=$(dirname "$dir")
    rel=${file#"$dir"/}
    [ "$dir" = . ] && rel=$file
    if [ -f "$dir/CMakeLists.txt" ] && grep -Eq "(^|[[:space:](/])$rel([[:space:])]|$)" "$dir/CMakeLists.txt"; then
      listed=yes
    fi
  done
  if [ "$listed" = no ]; then
    echo "FAIL: $file is not named in any CMakeLists.txt above it"
    status=1
  fi
done
exit $status
