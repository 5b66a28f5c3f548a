#!/bin/sh
# Runs the real program on generated help text files of growing size with no
# terminal (keys from a pipe, so every half-second pause ends at once) and
# reports elapsed time and peak resident memory. Memory should not grow with
# the size of the texts, only with the number of help blocks.
# Usage: bench/whole_process.sh PATH_TO_TOMBRIX
set -eu
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# gen BLOCKS LINES_PER_BLOCK: a help text file with CR LF line ends.
gen() {
  awk -v blocks="$1" -v lines="$2" 'BEGIN {
    printf "Generated help text\r\n";
    for (b = 1; b <= blocks; b++) {
      printf "/%02d Block %d\r\n", (b - 1) % 99 + 1, b;
      for (l = 1; l <= lines; l++)
        printf "Line %d of block %d: the quick brown fox jumps over the lazy dog.\r\n", l, b;
    }
    printf "/00\r\n";
  }' > in.txt
}

printf '%-28s %12s %10s %12s\n' "input" "bytes" "seconds" "peak KiB"
for spec in "100 10" "1000 100" "4000 250" "4000 2500"; do
  set -- $spec
  gen "$1" "$2"
  size=$(wc -c < in.txt)
  rm -f OUT.HLP
  /usr/bin/time -f '%e %M' -o time.txt sh -c "yes | setsid -w '$bin' in.txt OUT.HLP >/dev/null 2>&1" || true
  read -r secs kib < time.txt
  printf '%-28s %12s %10s %12s\n' "$1 blocks x $2 lines" "$size" "$secs" "$kib"
done
