#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: scripts/test.sh -L unit); with none, the extra runs of
# scripts/test.d/*.sh (sanitizer builds, fuzz targets) follow the test suites.
#
# The tests run in a fresh network namespace whose only interface is
# loopback, so that no test can reach (or even ask a resolver about) any
# other address; set-up and build stay outside it. Where the machine refuses
# a network namespace, one line says so and the tests run as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1:-}" = --inside ]; then
  shift
  cd "${NUMBRA_BUILD_DIR:-$here/build}"
  ctest --output-on-failure -j"$(nproc)" "$@"
  # A filtered run asked for some tests only: the extra runs are left out.
  if (($#)); then exit 0; fi
  for extra in "$here"/scripts/test.d/*.sh; do
    [ -e "$extra" ] || continue
    echo "== $(basename "$extra")"
    bash "$extra"
  done
  exit 0
fi

"$here/scripts/setup.sh"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh"

hermetic=()
if unshare --net -- "$here/scripts/lib/loopback-only.sh" true 2>/dev/null; then
  hermetic=(unshare --net -- "$here/scripts/lib/loopback-only.sh")
elif unshare --user --map-root-user --net -- "$here/scripts/lib/loopback-only.sh" true 2>/dev/null; then
  hermetic=(unshare --user --map-root-user --net -- "$here/scripts/lib/loopback-only.sh")
else
  echo "test.sh: this machine allows no network namespace (unshare --net failed): the tests run with the machine's network"
fi
exec "${hermetic[@]}" "$here/scripts/test.sh" --inside "$@"
