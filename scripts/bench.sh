#!/usr/bin/env bash
# Sets up, builds the benchmarks into build-bench/ (optimised) and runs each
# bench/<area>/run.sh, which prints its own figures and records each as a row;
# at the end one table of every figure (figure, ours, peer, ratio, goal), whose
# rows are also written to build-bench/bench.json.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
export NUMBRA_BUILD_DIR="$here/build-bench"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DNUMBRA_BUILD_BENCH=ON -DNUMBRA_BUILD_TESTS=OFF
export NUMBRA_BENCH_ROWS="$NUMBRA_BUILD_DIR/bench.rows"
: >"$NUMBRA_BENCH_ROWS"
failed=()
for run in "$here"/bench/*/run.sh; do
  [ -e "$run" ] || continue
  area="$(basename "$(dirname "$run")")"
  echo "== bench/$area"
  if ! bash "$run"; then
    echo "bench/$area failed" >&2
    failed+=("$area")
  fi
  echo
done
echo "== all figures"
python3 "$here/scripts/lib/benchtable.py" "$NUMBRA_BENCH_ROWS" "$NUMBRA_BUILD_DIR/bench.json" "${failed[@]}"
[ "${#failed[@]}" = 0 ]
