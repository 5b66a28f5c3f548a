#!/bin/sh
# `make uninstall`: removes every file that `make install` put in place, as
# listed in the install manifest that `cmake --install` wrote, with DESTDIR
# (from the environment, as for the install) put in front, then the
# project's own directories left empty (include/tombrix, lib/cmake/Tombrix,
# share/doc/tombrix and the like); directories shared with other software
# stay.
# Usage: [DESTDIR=DIR] scripts/uninstall.sh MANIFEST
set -eu
manifest=${1:?usage: uninstall.sh MANIFEST}
if [ ! -f "$manifest" ]; then
  echo "uninstall.sh: $manifest is missing: nothing was installed from this build tree" >&2
  exit 1
fi
root=${DESTDIR:-}
removed=0
# The manifest's last line has no line end.
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  file=$root$file
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f "$file"
    removed=$((removed + 1))
  fi
done < "$manifest"
# The project's directories, deepest first.
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  dir=$(dirname "$root$file")
  while :; do
    case $(basename "$dir") in
      tombrix | Tombrix | examples) ;;
      *) break ;;
    esac
    rmdir "$dir" 2>/dev/null || break
    dir=$(dirname "$dir")
  done
done < "$manifest"
echo "Removed $removed files listed in $manifest."
