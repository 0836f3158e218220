#!/usr/bin/env bash
# The fuzz targets as a regression: each replays its corpus (the seeds and
# every input that ever made it fail) and fuzzes on for a short bounded time
# (NUMBRA_FUZZ_SECONDS, default 10 s per target). Any finding fails the run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
exec "$here/scripts/fuzz.sh" "${NUMBRA_FUZZ_SECONDS:-10}"
