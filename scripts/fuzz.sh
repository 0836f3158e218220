#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz/
# (NUMBRA_FUZZ_BUILD_DIR selects another folder) and runs each for SECONDS
# (default 60) over its seed corpus tests/fuzz/corpus/<target>/. New inputs
# the fuzzer keeps go to <build>/corpus/<target>/, anything that fails to
# <build>/findings/<target>/; such an input belongs in the seed corpus (and in
# a unit test) once the fault is mended. Prints the executions per target and
# fails when any target found something.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NUMBRA_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
shift || true
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DNUMBRA_BUILD_FUZZ=ON -DNUMBRA_BUILD_TESTS=OFF ${NUMBRA_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target numbra_fuzz_targets -- -j"$jobs"

if (($#)); then targets=("$@"); else mapfile -t targets <"$build/fuzz-targets.txt"; fi

# The toolkit's own leaks are named in the suppression file, with reasons.
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

failed=()
summary=()
for target in "${targets[@]}"; do
  seeds="$here/tests/fuzz/corpus/$target"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  log="$build/findings/$target.log"
  echo "== $target: ${seconds}s"
  status=0
  # Qt 5.15's JSON reader leaks the first value of a duplicated object key, in
  # frames that carry no symbols in Debian's library, so the suppression file
  # cannot name them: the targets whose input goes through that reader run
  # without leak checking (memory errors and undefined behaviour still count).
  leaks=1
  case "$target" in config_fuzz | probe_answer_fuzz) leaks=0 ;; esac
  ASAN_OPTIONS="detect_leaks=$leaks ${ASAN_OPTIONS:-}" \
    "$build/bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -detect_leaks=$leaks \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status != 0)); then
    failed+=("$target")
    tail -n 60 "$log" >&2
    summary+=("$(printf '%-24s %12s executions  FAILED (log: %s)' "$target" "${runs:-?}" "$log")")
  else
    summary+=("$(printf '%-24s %12s executions  ok' "$target" "${runs:-?}")")
  fi
done
echo "== fuzzing, ${seconds}s per target"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
