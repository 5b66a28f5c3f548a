#!/bin/sh
# Runs every libFuzzer program in a directory for a bounded time, from the
# corpus kept in the repository (fuzz/corpus/NAME), the bundled examples and
# the files in fuzz/seeds: help files (without them the reader would almost
# never be handed bytes that open, and its success path would go unfuzzed)
# and help texts that once made the compiler write a wrong help file or
# that hold what coverage alone does not tell apart (header lines of every
# length around the 512-byte piece), read at every start whether or not a
# merge keeps them. The targets run side by
# side, as many at once as there are processors (FUZZ_JOBS, when set).
#
# A target fails when it ends with any status but 0 or its log holds a
# sanitizer report (the fuzz build stops at the first one, so the input
# that made it is kept; a report that did not stop it fails the run all the
# same). For each failed target its log is kept as
# FUZZ_BUILD_DIR/artifacts/NAME.log beside the input libFuzzer kept there
# (NAME-crash-..., NAME-leak-..., NAME-timeout-...), its last lines are
# shown, and the script exits with status 1.
#
# New inputs go to a scratch directory, and the targets' own scratch files
# to another one in FUZZ_BUILD_DIR (their TMPDIR: a help file's name is
# resolved through the directories above it, and a shared /tmp with
# hundreds of entries would set the pace), both removed at the end, so a
# run leaves the repository and /tmp as they were. With
# --keep, each target's kept corpus is then made anew with -merge=1 from
# itself, the run's new inputs and the seeds: the smallest set that covers
# as much, so the next run starts where this one ended.
#
# Usage: scripts/fuzz_run.sh [--keep] FUZZ_BUILD_DIR [SECONDS]
#   SECONDS per target, 60 when not given. FUZZ_CORPUS names another
#   directory of kept corpora than fuzz/corpus (the script's test uses it).
set -eu
keep=0
if [ "${1:-}" = "--keep" ]; then
  keep=1
  shift
fi
dir=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
corpora=${FUZZ_CORPUS:-$root/fuzz/corpus}
seeds="$root/examples"
help_seeds="$root/fuzz/seeds"
work=$(mktemp -d "${TMPDIR:-/tmp}/tombrix-fuzz-XXXXXX")
scratch=$(mktemp -d "$dir/scratch-XXXXXX")
trap 'rm -rf "$work" "$scratch"' EXIT INT TERM
mkdir -p "$dir/artifacts"

jobs=${FUZZ_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}

# What a sanitizer or libFuzzer writes when it finds something.
reports='runtime error:|ERROR: [A-Za-z]*Sanitizer|SUMMARY: [A-Za-z]*Sanitizer|ERROR: libFuzzer|WARNING: [A-Za-z]*Sanitizer'

# One target: its run, then its verdict in $work/NAME.status.
run_one() {
  target=$1
  name=$(basename "$target")
  corpus="$corpora/$name"
  mkdir -p "$work/$name" "$corpus"
  if TMPDIR="$scratch" "$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$name-" \
       "$work/$name" "$corpus" "$seeds" "$help_seeds" >"$work/$name.log" 2>&1 &&
     ! grep -Eq "$reports" "$work/$name.log"; then
    echo ok >"$work/$name.status"
  else
    echo failed >"$work/$name.status"
  fi
}

targets=""
for target in "$dir"/*_fuzz; do
  [ -x "$target" ] && targets="$targets $target"
done
if [ -z "$targets" ]; then
  echo "fuzz_run.sh: no *_fuzz programs in $dir" >&2
  exit 1
fi

running=0
for target in $targets; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

failed=0
for target in $targets; do
  name=$(basename "$target")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
  new_inputs=$(ls "$work/$name" | wc -l)
  if [ "$(cat "$work/$name.status")" != ok ]; then
    cp "$work/$name.log" "$dir/artifacts/$name.log"
    echo "$name: FAILED after ${execs:-?} inputs; log in $dir/artifacts/$name.log"
    tail -n 40 "$work/$name.log" >&2
    failed=1
    continue
  fi
  echo "$name: ${seconds} s, ${execs:-?} inputs (${rate:-?} a second), $new_inputs new in the corpus"
  if [ "$keep" -eq 1 ]; then
    corpus="$corpora/$name"
    mkdir -p "$work/$name.merged"
    TMPDIR="$scratch" "$target" -merge=1 -max_len=8192 "$work/$name.merged" "$corpus" "$work/$name" "$seeds" \
      "$help_seeds" >"$work/$name.merge.log" 2>&1
    rm -rf "$corpus"
    mv "$work/$name.merged" "$corpus"
    echo "$name: kept corpus of $(ls "$corpus" | wc -l) inputs in $corpus"
  fi
done
exit "$failed"
