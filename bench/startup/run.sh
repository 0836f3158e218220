#!/usr/bin/env bash
# Start-up of the whole process, from launch to exit: the host against the bare
# program (same toolkit set-up), both loading the main file of startup_ui.rcc,
# which ends the program once its web page has loaded. Runs alternate (which one
# goes first switches every pair); the figure is the median of the pair ratios.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build-bench}"
runs="${NUMBRA_BENCH_RUNS:-15}"
host="$build/bin/numbra"; bare="$build/bin/startup_bare_host"; pack="$build/bin/startup_ui.rcc"
for f in "$host" "$bare" "$pack"; do
  [ -e "$f" ] || { echo "missing $f (build with -DNUMBRA_BUILD_BENCH=ON)" >&2; exit 1; }
done
. "$here/bench/lib/rows.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/numbra-bench-startup-XXXXXX")"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# One virtual display for every run; Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

# An isolated user: the host's data folder (where the pack is looked for first),
# temporary folder (single-instance keys) and runtime folder.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
unset QT_OPENGL QT_ANGLE_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS
mkdir -p "$XDG_DATA_HOME/Ormond/Numbra" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$pack" "$XDG_DATA_HOME/Ormond/Numbra/ui.rcc"

# Milliseconds from launch to exit; a run that fails ends the benchmark.
timed() {
  local t0 t1 status=0
  t0=$(date +%s%N)
  "$@" >>"$work/runs.log" 2>&1 || status=$?
  t1=$(date +%s%N)
  if [ "$status" != 0 ]; then
    echo "$(basename "$1") ended with status $status:" >&2
    tail -n 20 "$work/runs.log" >&2
    return 1
  fi
  echo $(((t1 - t0) / 1000000))
}

# One warm-up run each: the host writes its configuration and lists on its first
# start, and the disk cache fills.
timed "$host" >/dev/null
timed "$bare" "$pack" >/dev/null

host_ms=(); bare_ms=(); ratios=()
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 1 ]; then
    h=$(timed "$host"); b=$(timed "$bare" "$pack")
  else
    b=$(timed "$bare" "$pack"); h=$(timed "$host")
  fi
  host_ms+=("$h"); bare_ms+=("$b"); ratios+=("$(awk -v h="$h" -v b="$b" 'BEGIN { printf "%.4f", h / b }')")
done
h_med="$(bench_median "${host_ms[@]}")"; b_med="$(bench_median "${bare_ms[@]}")"
ratio="$(bench_median "${ratios[@]}")"
ratio="$(awk -v r="$ratio" 'BEGIN { printf "%.2f", r }')"
echo "whole process, launch to exit, $runs pairs (ms: host ${host_ms[*]} | bare ${bare_ms[*]})"
printf '%-36s %10s %10s %8s\n' "measure" "host" "bare" "ratio"
printf '%-36s %10s %10s %8s\n' "start-up, median (ms)" "$h_med" "$b_med" "$ratio"
echo "ratio: median of the pair ratios; goal <= 1.15"
bench_row "Start-up, whole process (ms; bare program, same toolkit set-up)" "$h_med" "$b_med" "ms" "$ratio" \
  "ratio <= 1.15"
