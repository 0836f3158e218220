#!/usr/bin/env bash
# Runs the host on the current display, writes a screenshot of its window to
# build/screenshot.png ($NUMBRA_BUILD_DIR/screenshot.png) once the front end
# is up, and either waits for the host to end or (once = 1) closes its window
# and returns its exit status. The window is the host's first top-level
# window, whatever its title.
#   run-session.sh BINARY ONCE [HOST ARGUMENTS...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$1"; once="$2"; shift 2
shot="${NUMBRA_BUILD_DIR:-$here/build}/screenshot.png"
"$bin" "$@" &
host=$!
if window=$(python3 "$here/scripts/lib/x11window.py" wait-pid "$host" 60); then
  sleep 1  # let the first frames render
  if import -window "$window" "$shot"; then
    echo "run.sh: screenshot of the host's window written to $shot"
  fi
  if [ "$once" = 1 ]; then python3 "$here/scripts/lib/x11window.py" close "$window"; fi
else
  echo "run.sh: the host's window did not appear" >&2
  if [ "$once" = 1 ]; then kill "$host" 2>/dev/null; fi
fi
wait "$host"
