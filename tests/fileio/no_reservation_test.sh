#!/bin/sh
# Copies in place on a file system that reserves no room: ext2, where
# fallocate answers EOPNOTSUPP, on a loop image made for the test. A help
# file with a second link, replaced by a longer and then a shorter one:
# every run succeeds without a word and leaves exactly the help file a
# compile elsewhere makes, under both names. Skipped (77), with the reason,
# unless root may mount a loop image here and mkfs.ext2 is installed.
# Usage: no_reservation_test.sh TOMBRIX_BINARY
set -eu
tombrix=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to mount a loop image"; exit 77; }
command -v mkfs.ext2 >/dev/null 2>&1 || { echo "skipped: mkfs.ext2 is not installed (e2fsprogs)"; exit 77; }

. "$(dirname "$0")/../support/shell_test.sh"
mnt=$tmp/mnt
mkdir "$mnt"
truncate -s 4M "$tmp/ext2.img"
mkfs.ext2 -q -F "$tmp/ext2.img"
if ! mount -o loop "$tmp/ext2.img" "$mnt" 2>"$tmp/mount.err"; then
  echo "skipped: cannot mount a loop image here: $(cat "$tmp/mount.err")"
  exit 77
fi
trap 'umount "$mnt" 2>/dev/null || :; rm -rf "$tmp"' EXIT

# text FILE BLOCKS LINE: a help text of BLOCKS blocks of one LINE each.
text() {
  i=1
  while [ "$i" -le "$2" ]; do
    printf '/%02d Block %d\r\n%s\r\n' "$i" "$i" "$3"
    i=$((i + 1))
  done > "$1"
  printf '/00\r\n' >> "$1"
}
long=$(printf '%0900d' 7)
text "$tmp/one.txt" 1 "one"
text "$tmp/many.txt" 12 "$long"
text "$tmp/few.txt" 3 "$long"
for t in one many few; do
  "$tombrix" --batch "$tmp/$t.txt" "$tmp/$t.hlp" >/dev/null 2>&1 || fail "the compile of $t.txt elsewhere failed"
done

cp "$tmp/one.hlp" "$mnt/h.hlp"
ln "$mnt/h.hlp" "$mnt/link.hlp"
if fallocate --keep-size -l 1M "$mnt/h.hlp" 2>/dev/null; then
  echo "note: this ext2 reserves room after all; the copies below are made with a reservation"
fi
for t in many few; do
  cp "$tmp/$t.txt" "$mnt/$t.txt"
  set +e
  "$tombrix" --batch "$mnt/$t.txt" "$mnt/h.hlp" >/dev/null 2>"$tmp/err"
  got=$?
  set -e
  [ "$got" -eq 0 ] || fail "$t.txt over the linked help file: status $got: $(cat "$tmp/err")"
  [ ! -s "$tmp/err" ] || fail "$t.txt over the linked help file said: $(cat "$tmp/err")"
  cmp -s "$mnt/h.hlp" "$tmp/$t.hlp" || fail "$t.txt: h.hlp is not the compile of $t.txt"
  cmp -s "$mnt/link.hlp" "$tmp/$t.hlp" || fail "$t.txt: the second link is not the compile of $t.txt"
done
[ "$(ls -A "$mnt" | grep -c '^\.')" -eq 0 ] || fail "a temporary file was left: $(ls -A "$mnt")"
exit $status
