#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: scripts/test.sh -L unit); with none, the extra runs of
# scripts/test.d/*.sh (sanitizer builds) follow the test suites.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh"
cd "${NUMBRA_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j"$(nproc)" "$@"
# A filtered run asked for some tests only: the extra runs are left out.
if (($#)); then exit 0; fi
for extra in "$here"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  bash "$extra"
done
