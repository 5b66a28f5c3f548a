#!/bin/sh
# The whole program against the cost of moving its bytes.
#
# First the small file: the bundled example (examples/help.txt, 27 blocks,
# 5 KiB), where the start of the program is most of the work; tombrix and
# the baseline are timed in turn, 41 rounds (BENCH_SMALL_ROUNDS).
# Then for each size a help text file is generated (4000 blocks, lines of
# 20 to 120 bytes, CR LF) in a temporary directory, and these runs are
# timed in turn, round after round, their order rotating from round to
# round:
#   floor       cat IN >/dev/null; cat IN > OUT   (read twice, write once)
#   cp          cp IN OUT
#   baseline    the plain two-pass getline/fwrite compiler (twopass_baseline)
#   tombrix     tombrix IN OUT, with no terminal (a session of its own) and
#               standard input at its end
# Then the UTF-8 row: a generated text of 256 MiB (BENCH_UTF8_MIB) as a
# UTF-8 editor writes it (LF line ends, mostly ASCII, a word with accented
# letters or box drawing in one line of four), converted once, untimed, with
# iconv and unix2dos to the code page 437 text it stands for, and these runs
# timed in turn:
#   utf8        tombrix --utf8 IN.U8 OUT, the measured run
#   plain       tombrix on the converted text
#   pipeline    iconv -f UTF-8 -t CP437 IN.U8 | unix2dos > P.TXT, then
#               tombrix P.TXT OUT, the way without --utf8
# (the ratios in that table are utf8's time to each run's); the help files
# of utf8 and plain are compared byte for byte first.
# The output is removed and `sync` run, untimed, before each run, so every
# run writes a new file and leaves it in the page cache: tombrix forces a
# help file to the disk only when it replaces an existing one. The table
# gives each run's median, minimum and maximum seconds, its peak resident
# memory, its median page faults, and tombrix's time as a ratio to it: the
# ratio of the medians, and in brackets the lowest and highest ratio within
# one round. The baseline's and tombrix's help files are compared byte for
# byte.
#
# Usage: bench/whole_process.sh [--smoke] BUILD_DIR
#   BUILD_DIR holds frontend/tombrix and the bench/ tools.
#   --smoke: one small file, one round, no targets (the test suite's pass).
# Environment: BENCH_SIZES (MiB, default "16 256 1024"), BENCH_UTF8_MIB
# (default 256), BENCH_ROUNDS
# (default 7), BENCH_SMALL_ROUNDS (default 41), BENCH_DIR (where the
# temporary directory goes, default $TMPDIR or /tmp).
set -eu

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
build=$(realpath "${1:?usage: whole_process.sh [--smoke] BUILD_DIR}")
example=$(realpath "$(dirname "$0")/../examples/help.txt")
tombrix=$build/frontend/tombrix
gen=$build/bench/gen_help_text
baseline=$build/bench/twopass_baseline
timed=$build/bench/timed_run
for tool in "$tombrix" "$gen" "$baseline" "$timed"; do
  [ -x "$tool" ] || { echo "whole_process.sh: $tool is missing (build first)" >&2; exit 1; }
done

if [ $smoke -eq 1 ]; then
  sizes=1
  rounds=1
  small_rounds=1
else
  sizes=${BENCH_SIZES:-16 256 1024}
  rounds=${BENCH_ROUNDS:-7}
  small_rounds=${BENCH_SMALL_ROUNDS:-41}
fi
dir=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/tombrix-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
cd "$dir"

# run NAME: one timed run, appending "NAME seconds KiB faults" to
# times.txt.
run() {
  rm -f OUT.HLP
  sync
  case $1 in
    floor) set -- floor sh -c 'cat IN.TXT >/dev/null; cat IN.TXT > OUT.HLP' ;;
    cp) set -- cp cp IN.TXT OUT.HLP ;;
    baseline) set -- baseline "$baseline" IN.TXT OUT.HLP ;;
    tombrix) set -- tombrix -s "$tombrix" IN.TXT OUT.HLP ;;
    utf8) set -- utf8 -s "$tombrix" --utf8 IN.U8 OUT.HLP ;;
    plain) set -- plain -s "$tombrix" CONV.TXT OUT.HLP ;;
    pipeline) set -- pipeline -s sh -c 'iconv -f UTF-8 -t CP437 IN.U8 | unix2dos > P.TXT && "$0" P.TXT OUT.HLP' \
                "$tombrix" ;;
  esac
  name=$1
  shift
  if ! result=$("$timed" "$@" </dev/null 2>/dev/null); then
    echo "whole_process.sh: the $name run failed" >&2
    exit 1
  fi
  echo "$name $result" >> times.txt
}

# The lines of the table for one size, from times.txt.
report() {
  awk -v size="$1" -v smoke=$smoke -v runs="$runs" -v measured="${measured:-tombrix}" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j > 0 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
      k = ++count[$1]; secs[$1, k] = $2; faults[$1, k] = $4; if ($3 > kib[$1]) kib[$1] = $3
    }
    END {
      nn = split(runs, names, " ")
      for (i = 1; i <= nn; i++) {
        m = names[i]; n = count[m]; lo = hi = secs[m, 1]
        for (k = 1; k <= n; k++) { v[k] = secs[m, k]; if (v[k] < lo) lo = v[k]; if (v[k] > hi) hi = v[k] }
        med[m] = median(v, n); mn[m] = lo; mx[m] = hi
        for (k = 1; k <= n; k++) v[k] = faults[m, k]
        flt[m] = median(v, n)
      }
      for (i = 1; i <= nn; i++) {
        m = names[i]; rlo = 1e9; rhi = 0
        for (k = 1; k <= count[m]; k++) {
          r = secs[measured, k] / secs[m, k]; if (r < rlo) rlo = r; if (r > rhi) rhi = r
        }
        ratio = med[measured] / med[m]
        cell = m == measured ? "" : sprintf("%.2fx (%.2f-%.2f)", ratio, rlo, rhi)
        printf "%-9s %-10s %9.4f %9.4f %9.4f %9d %7d  %s\n", size, m, med[m], mn[m], mx[m], kib[m], flt[m], cell
        rat[m] = ratio
      }
      if (!smoke && measured == "utf8") {
        printf "%-9s target: utf8/plain %.2f, at most 1.30: %s\n", size, rat["plain"], rat["plain"] <= 1.3 ? "met" : "NOT met"
        printf "%-9s target: utf8/pipeline %.2f, below 1: %s\n", size, rat["pipeline"], rat["pipeline"] < 1 ? "met" : "NOT met"
      } else if (!smoke && size == "example") {
        printf "%-9s target: tombrix/baseline %.2f, at most 1.50: %s\n", size, rat["baseline"], rat["baseline"] <= 1.5 ? "met" : "NOT met"
        printf "%-9s target: tombrix page faults %d, under 200: %s\n", size, flt["tombrix"], flt["tombrix"] < 200 ? "met" : "NOT met"
      } else if (!smoke) {
        for (i = 1; i <= nn; i++) {
          m = names[i]
          if (m == "floor") printf "%-9s target: tombrix/%s %.2f, at most 1.50: %s\n", size, m, rat[m], rat[m] <= 1.5 ? "met" : "NOT met"
          if (m == "baseline") printf "%-9s target: tombrix/%s %.2f, at most 0.50: %s\n", size, m, rat[m], rat[m] <= 0.5 ? "met" : "NOT met"
        }
      }
    }' times.txt
}

printf '%-9s %-10s %9s %9s %9s %9s %7s  %s\n' "size" "run" "median s" "min s" "max s" "peak KiB" "faults" "tombrix / run: median (round min-max)"

# compare: the two help files of IN.TXT must agree before any time counts.
# in_turn ROUNDS RUN...: every run once a round, the order rotated from
# round to round so that no run always follows the same one.
in_turn() {
  count=$1
  shift
  r=0
  while [ $r -lt "$count" ]; do
    for name in "$@"; do run "$name"; done
    first=$1
    shift
    set -- "$@" "$first"
    r=$((r + 1))
  done
}

compare() {
  rm -f OUT.HLP BASE.HLP
  "$baseline" IN.TXT BASE.HLP
  "$timed" -s "$tombrix" IN.TXT OUT.HLP </dev/null >/dev/null 2>&1
  if ! cmp -s OUT.HLP BASE.HLP; then
    echo "whole_process.sh: tombrix and the baseline wrote different help files at $1" >&2
    exit 1
  fi
  rm -f BASE.HLP
}

# The small file: the start of the program against the baseline's.
cp "$example" IN.TXT
compare "the example"
: > times.txt
runs="baseline tombrix"
# shellcheck disable=SC2086
in_turn "$small_rounds" $runs
report "example"
rm -f IN.TXT OUT.HLP

runs="floor cp baseline tombrix"
for mib in $sizes; do
  "$gen" $((mib * 1024 * 1024)) 4000 IN.TXT
  : > times.txt
  compare "$mib MiB"
  # shellcheck disable=SC2086
  in_turn "$rounds" $runs
  report "$mib MiB"
  rm -f IN.TXT OUT.HLP
done

# The UTF-8 row.
utf8_mib=${BENCH_UTF8_MIB:-256}
[ $smoke -eq 1 ] && utf8_mib=1
for tool in iconv unix2dos; do
  command -v $tool >/dev/null || { echo "whole_process.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
"$gen" $((utf8_mib * 1024 * 1024)) 4000 IN.U8 utf8
iconv -f UTF-8 -t CP437 IN.U8 | unix2dos > CONV.TXT
rm -f OUT.HLP BASE.HLP
"$timed" -s "$tombrix" CONV.TXT BASE.HLP </dev/null >/dev/null 2>&1
"$timed" -s "$tombrix" --utf8 IN.U8 OUT.HLP </dev/null >/dev/null 2>&1
if ! cmp -s OUT.HLP BASE.HLP; then
  echo "whole_process.sh: tombrix --utf8 and tombrix on the converted text wrote different help files" >&2
  exit 1
fi
rm -f BASE.HLP
: > times.txt
runs="plain pipeline utf8"
measured=utf8
# shellcheck disable=SC2086
in_turn "$rounds" $runs
report "$utf8_mib MiB"
rm -f IN.U8 CONV.TXT P.TXT OUT.HLP
