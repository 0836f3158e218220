#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (NUMBRA_ASAN_BUILD_DIR selects another folder) and runs the
# unit, integration and end-to-end suites there (not the Windows side, which
# runs none of this build's code). Any report or failed test fails this
# script. Memory errors, undefined behaviour and leaks in our code are the
# subject; third-party leaks are suppressed by name in
# tests/sanitizers/lsan.supp, each with its reason.
#
# Settings, and why:
#  - handle_segv=0: the crash tests let our Breakpad handler catch the
#    programs' deliberate SIGSEGV (their null dereference is built without
#    UBSan's null check, see tests/crash/CMakeLists.txt), and ASan's own
#    SEGV handling can crash inside Mesa's software rasteriser while a window's
#    GL context is created. A real fault in our code still kills the test.
#  - the end-to-end suite runs one test at a time (it starts the real host
#    with its window and GL context); the others run two at a time.
#  - leaks are checked in the unit and integration suites (not in the
#    end-to-end suite, see below).
#  - the tests that need a minidump of a crashing process are left out:
#    Breakpad's dump writer fails in a process under AddressSanitizer
#    ("Failed to write minidump"), so they would test the sanitizer, not our
#    code. They run in the normal and the ThreadSanitizer builds; the crash
#    queue and upload tests without a fresh dump run here.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_ASAN_BUILD_DIR:-$here/build-asan}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# Set before the build too: test discovery runs each test program once.
common="handle_segv=0 abort_on_error=0 exitcode=66"
export ASAN_OPTIONS="detect_leaks=0 $common ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

start=$(date +%s)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUMBRA_SANITIZE_ADDRESS=ON -DNUMBRA_BUILD_TESTS=ON -DNUMBRA_WINDOWS_TESTS=OFF >/dev/null
cmake --build "$build" -- -j"$jobs"
built=$(date +%s)

cd "$build"
status=0
no_dump='^(CrashTools\.(CrashLeavesOneDumpWhereTheCallbackSays|StackwalkShowsTheCrashedThread|MinidumpDumpReadsIt)|Cases/CrashOfAProgram\..*|HostCrashQueue\.DumpWaitsUntilAStartCanUploadIt|HostCrashReport\.ReceivedDumpReadsAsSourceLines|Cases/HostCrash\..*)$'
echo "== unit and integration suites under AddressSanitizer + UndefinedBehaviorSanitizer, leaks checked"
# Full allocation stacks (fast_unwind_on_malloc=0): the toolkit is built
# without frame pointers, and the suppressions match frames beneath it.
ASAN_OPTIONS="detect_leaks=1 fast_unwind_on_malloc=0 $common" \
  ctest --output-on-failure -j"$jobs" -L 'unit|integration' -LE windows -E "$no_dump" || status=1
echo "== end-to-end suite under AddressSanitizer + UndefinedBehaviorSanitizer (one test at a time)"
# Leaks are not checked here: these tests start the real host, and the full
# allocation stacks the suppressions need make its start too slow for the
# tests' time limits (a start took over a minute instead of seconds).
ctest --output-on-failure -j1 -L e2e -LE windows -E "$no_dump" || status=1
echo "== sanitizer run: build $((built - start)) s, tests $(( $(date +%s) - built )) s"
exit "$status"
