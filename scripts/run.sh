#!/usr/bin/env bash
# Sets up, builds and starts the host with the bundled front end.
#
#   scripts/run.sh           run the host until its window is closed
#   scripts/run.sh --once    start it, write build/screenshot.png, close it
#
# Where no display exists the host runs on a virtual display (Xvfb), and a
# screenshot of its window is written to build/screenshot.png once the front
# end is up. Other arguments go to the host.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
once=0
args=()
for a in "$@"; do
  if [ "$a" = "--once" ]; then once=1; else args+=("$a"); fi
done

"$here/scripts/setup.sh"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh"
build="${NUMBRA_BUILD_DIR:-$here/build}"
bin="$build/bin/numbra"
session="$here/scripts/lib/run-session.sh"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ "$once" = 1 ]; then exec bash "$session" "$bin" 1 "${args[@]}"; fi
  exec "$bin" "${args[@]}"
fi
echo "run.sh: no display found; starting the host on a virtual display (Xvfb)."
exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$session" "$bin" "$once" "${args[@]}"
