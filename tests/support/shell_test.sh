# Sourced by the suite's shell tests: a scratch directory $tmp removed on
# exit, and fail(), which reports a failed check and lets the test go on to
# the next one; the test ends with `exit $status`.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tombrix-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0

fail() {
  printf 'FAIL: %s\n' "$*"
  status=1
}
