#!/usr/bin/env bash
# Builds the Qt-free libraries and the analytics threading tests with
# ThreadSanitizer into build-tsan/ and runs them: a reported data race (or a
# failed test) makes this script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUMBRA_WITH_QT=OFF -DNUMBRA_SANITIZE_THREAD=ON -DNUMBRA_BUILD_TESTS=ON >/dev/null
targets=(analytics_client_concurrency_tests analytics_client_integration_tests)
cmake --build "$build" --target "${targets[@]}" -- -j"$jobs"

# ThreadSanitizer's shadow memory needs the classic address-space layout;
# kernels with many random mmap bits break it, so run without randomisation.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
for t in "${targets[@]}"; do
  echo "== $t under ThreadSanitizer"
  "${run[@]}" "$build/bin/$t" --gtest_brief=1 || status=$?
done
exit "$status"
