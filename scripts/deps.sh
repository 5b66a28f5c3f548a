#!/bin/sh
# Makes sure the Debian packages the build needs are installed.
# As root, missing packages are installed with apt-get (fetching the package
# lists first on a machine that has never fetched them); otherwise the script
# stops and prints the command to run.
# Usage: scripts/deps.sh PACKAGE...
set -eu

missing=""
for pkg in "$@"; do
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
