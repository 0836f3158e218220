#!/usr/bin/env bash
# Runs the analytics benchmark against the local collector and prints its table.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build-bench}"
scratch="$(mktemp -d)"
out="$scratch/collector.out"
python3 -u "$here/tests/servers/collector.py" >"$out" 2>&1 &
collector=$!
cleanup() { kill "$collector" 2>/dev/null || true; wait "$collector" 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
for _ in $(seq 100); do
  grep -q '^PORT ' "$out" && break
  sleep 0.1
done
port="$(awk '/^PORT /{print $2; exit}' "$out")"
[ -n "$port" ] || { echo "collector did not start" >&2; exit 1; }
. "$here/bench/lib/rows.sh"
"$build/bin/analytics_bench" "http://127.0.0.1:$port/sa" "$scratch" | tee "$scratch/table"
# Rows: "| measure | ours | peer name | peer | ratio |"; the figures lead their cells.
figure() { awk -F'|' -v row="$1" -v cell="$2" 'index($2, row) == 2 { split($cell, w, " "); print w[1] }' "$scratch/table"; }
ours="$(figure Track 3)"; peer="$(figure Track 5)"
bench_row "Analytics Track, 16 super properties (records/s; bare ToJson)" "$ours" "$peer" "records/s" \
  "$(bench_ratio "$ours" "$peer")" "-"
ours="$(figure Flush 3)"; peer="$(figure Flush 5)"
bench_row "Analytics flush of 10 000 records (s; bare libcurl posts)" "$ours" "$peer" "s" \
  "$(bench_ratio "$ours" "$peer")" "-"
