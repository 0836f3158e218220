# Sourced by bench/<area>/run.sh. Each figure becomes one row of the table that
# scripts/bench.sh prints at its end and writes to bench.json in the build folder.
#
#   bench_row FIGURE OURS PEER UNIT RATIO GOAL
#
# RATIO is ours against the peer (for times, above 1 is slower). GOAL is "-" or a
# check of the ratio or of our own figure: "ratio >= 2.5", "ratio <= 1.15",
# "ours <= 64".
bench_row() {
  [ "$#" = 6 ] || { echo "bench_row: six fields expected, got $#" >&2; return 1; }
  [ -n "${NUMBRA_BENCH_ROWS:-}" ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$NUMBRA_BENCH_ROWS"
}

# a / b with two decimals.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b == 0 ? 0 : a / b) }'; }

# The median of the arguments.
bench_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
