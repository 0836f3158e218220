#!/usr/bin/env bash
# Builds the bridge's integration tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs the shutdown tests:
# the bridge going away with network checks and analytics tracking still
# running must not touch freed memory. A report (or a failed test) makes this
# script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_ASAN_BUILD_DIR:-$here/build-asan}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUMBRA_SANITIZE_ADDRESS=ON -DNUMBRA_BUILD_TESTS=ON >/dev/null
targets=(bridge_integration_tests)
cmake --build "$build" --target "${targets[@]}" -- -j"$jobs"

# The toolkit keeps some allocations until exit; leaks are not this run's subject.
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 exitcode=66 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
echo "== bridge shutdown under AddressSanitizer"
"$build/bin/bridge_integration_tests" --gtest_brief=1 --gtest_filter='BridgeShutdown.*'
