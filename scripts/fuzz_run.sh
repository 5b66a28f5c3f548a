#!/bin/sh
# Runs every libFuzzer program in a directory for a bounded number of inputs,
# each from a fresh corpus seeded with the bundled examples and the help
# files in fuzz/seeds (without them the reader would almost never be handed
# bytes that open, and its success path would go unfuzzed), and stops at the
# first one that finds a crash or a sanitizer report; the input that did it
# is kept in FUZZ_BUILD_DIR/artifacts/.
# Usage: scripts/fuzz_run.sh FUZZ_BUILD_DIR [RUNS]
set -eu
dir=$(cd "$1" && pwd)
runs=${2:-20000}
seeds=$(cd "$(dirname "$0")/../examples" && pwd)
help_seeds=$(cd "$(dirname "$0")/../fuzz/seeds" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tombrix-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

found=0
for target in "$dir"/*_fuzz; do
  [ -x "$target" ] || continue
  found=$((found + 1))
  name=$(basename "$target")
  mkdir -p "$work/$name"
  printf '%s: %s inputs ... ' "$name" "$runs"
  # New inputs go to the first corpus directory; the seeds are only read.
  mkdir -p "$dir/artifacts"
  if ! "$target" -runs="$runs" -seed=1 -max_len=8192 -artifact_prefix="$dir/artifacts/" \
         "$work/$name" "$seeds" "$help_seeds" >"$work/$name.log" 2>&1; then
    echo "FAILED"
    tail -n 40 "$work/$name.log" >&2
    exit 1
  fi
  grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name.log" || echo "done"
done
if [ "$found" -eq 0 ]; then
  echo "fuzz_run.sh: no *_fuzz programs in $dir" >&2
  exit 1
fi
