#!/bin/sh
# Benchmarks: the Google Benchmark programs, then the whole program on a large
# generated help text file (elapsed time and peak memory).
# Usage: bench/run.sh BUILD_DIR
set -eu
build=${1:-build/release}
"$build/bench/tombrix_bench" --benchmark_min_time=0.2
sh "$(dirname "$0")/whole_process.sh" "$build/frontend/tombrix"
