#!/bin/sh
# `make bench`: the whole program against the floor of moving its bytes, cp
# and the two-pass baseline, as one table (see bench/whole_process.sh). The
# Google Benchmark programs run separately: BUILD_DIR/bench/tombrix_bench.
# Usage: bench/run.sh BUILD_DIR
set -eu
build=${1:-build/release}
sh "$(dirname "$0")/whole_process.sh" "$build"
