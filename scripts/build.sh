#!/usr/bin/env bash
# Configures and builds the host into build/ (or $NUMBRA_BUILD_DIR).
# Extra arguments go to CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build}"
if [ "${NUMBRA_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
# Configure's chatter is hidden; what it skipped (lines starting "numbra:"),
# its warnings and its errors are shown.
mkdir -p "$build"
if ! cmake -S "$here" -B "$build" -G Ninja "$@" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
grep -E '^-- numbra:|CMake (Warning|Deprecation)' "$build/configure.log" || true
cmake --build "$build" -- -j"$(nproc)"
