#!/bin/sh
# scripts/fuzz_run.sh fails the run for a target that ends with a status
# other than 0 or whose log holds a sanitizer report, keeps that target's
# log (and libFuzzer's input), and passes a run where every target is
# clean; the targets' scratch files go with the run. Without PROBE the
# targets are small shell stand-ins that write what a sanitizer and
# libFuzzer write; with PROBE (fuzz/report_probe from the fuzz build, `make
# fuzz-run` passes it) a real libFuzzer program makes a real report, so
# the fuzz build's flags are checked too.
# Usage: fuzz_run_test.sh SOURCE_DIR [PROBE]
set -eu
src=$(cd "$1" && pwd)
probe=${2:-}

. "$(dirname "$0")/../support/shell_test.sh"

# stand_in NAME STATUS [REPORT]: a target that leaves a scratch directory
# in its TMPDIR, writes libFuzzer's final figures and REPORT to standard
# error and ends with STATUS.
stand_in() {
  cat >"$tmp/build/$1" <<END
#!/bin/sh
mktemp -d >/dev/null
echo "stat::number_of_executed_units: 7" >&2
[ -z "$3" ] || echo "$3" >&2
exit $2
END
  chmod +x "$tmp/build/$1"
}

mkdir -p "$tmp/build" "$tmp/corpus" "$tmp/scratch"
stand_in clean_fuzz 0 ""
stand_in report_fuzz 0 "fileio/x.cpp:3:5: runtime error: signed integer overflow"
stand_in leak_fuzz 0 "SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s)."
stand_in exit_fuzz 3 ""

run_status=0
TMPDIR="$tmp/scratch" FUZZ_CORPUS="$tmp/corpus" sh "$src/scripts/fuzz_run.sh" "$tmp/build" 1 \
  >"$tmp/out" 2>"$tmp/err" || run_status=$?
[ "$run_status" -ne 0 ] || fail "a run with failing targets exits 0"
for name in report_fuzz leak_fuzz exit_fuzz; do
  grep -q "^$name: FAILED" "$tmp/out" || fail "$name is not reported as failed: $(cat "$tmp/out")"
  [ -s "$tmp/build/artifacts/$name.log" ] || fail "the log of $name is not kept"
done
grep -q "^clean_fuzz: 1 s, 7 inputs" "$tmp/out" || fail "clean_fuzz is not reported as passed: $(cat "$tmp/out")"
[ ! -e "$tmp/build/artifacts/clean_fuzz.log" ] || fail "the log of a clean target is kept"

# Clean targets alone: the run passes.
rm "$tmp/build/report_fuzz" "$tmp/build/leak_fuzz" "$tmp/build/exit_fuzz"
TMPDIR="$tmp/scratch" FUZZ_CORPUS="$tmp/corpus" sh "$src/scripts/fuzz_run.sh" "$tmp/build" 1 >"$tmp/out" 2>&1 ||
  fail "a run of clean targets fails: $(cat "$tmp/out")"

if [ -n "$probe" ]; then
  # The real program, from a corpus that holds its planted input.
  mkdir -p "$tmp/real" "$tmp/real_corpus/probe_fuzz"
  cp "$probe" "$tmp/real/probe_fuzz"
  printf 'UB\177' >"$tmp/real_corpus/probe_fuzz/planted"
  # The build stops at the report: the program ends with a failure by itself.
  if "$probe" "$tmp/real_corpus/probe_fuzz/planted" >"$tmp/alone" 2>&1; then
    fail "the probe ends with status 0 after its report (is -fno-sanitize-recover=all set?)"
  fi
  run_status=0
  TMPDIR="$tmp/scratch" FUZZ_CORPUS="$tmp/real_corpus" sh "$src/scripts/fuzz_run.sh" "$tmp/real" 5 \
    >"$tmp/out" 2>"$tmp/err" || run_status=$?
  [ "$run_status" -ne 0 ] || fail "a run whose target makes a sanitizer report exits 0"
  grep -q "runtime error:" "$tmp/real/artifacts/probe_fuzz.log" 2>/dev/null ||
    fail "the report is not in the kept log"
  kept=$(ls "$tmp/real/artifacts" | grep '^probe_fuzz-crash-' | head -n 1)
  if [ -z "$kept" ]; then
    fail "the input that made the report is not kept"
  elif [ "$(head -c 2 "$tmp/real/artifacts/$kept")" != UB ]; then
    fail "the kept input is not the one that made the report"
  fi
fi

# Nothing of the runs is left in their temporary directory, nor of the
# targets' scratch files in the build directory.
[ -z "$(ls -A "$tmp/scratch")" ] || fail "left behind: $(ls -A "$tmp/scratch")"
for build in "$tmp/build" "$tmp/real"; do
  if ls -d "$build"/scratch-* >/dev/null 2>&1; then fail "left behind: $(ls -d "$build"/scratch-*)"; fi
done
exit $status
