#!/usr/bin/env bash
# Sets up, builds the benchmarks into build-bench/ (optimised) and runs each
# bench/<area>/run.sh, which prints its own table of figures.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
export NUMBRA_BUILD_DIR="$here/build-bench"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DNUMBRA_BUILD_BENCH=ON -DNUMBRA_BUILD_TESTS=OFF
for run in "$here"/bench/*/run.sh; do
  [ -e "$run" ] || continue
  echo "== bench/$(basename "$(dirname "$run")")"
  NUMBRA_BUILD_DIR="$NUMBRA_BUILD_DIR" bash "$run"
  echo
done
