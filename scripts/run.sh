#!/usr/bin/env bash
# Sets up, builds and starts the host with the bundled front end. Where no
# display exists the host runs on a virtual display (Xvfb).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh"
bin="$here/build/bin/numbra"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
echo "run.sh: no display found; starting the host on a virtual display (Xvfb)."
exec xvfb-run -a -s "-screen 0 1280x800x24" "$bin" "$@"
