#!/usr/bin/env bash
# Configures and builds the host into build/ (or $NUMBRA_BUILD_DIR).
# Extra arguments go to CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build}"
if [ "${NUMBRA_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -- -j"$(nproc)"
