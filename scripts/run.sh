#!/usr/bin/env bash
# Sets up, builds and starts the host.
#
#   scripts/run.sh                        the bundled console, until its window is closed
#   scripts/run.sh --once                 start it, write build/screenshot.png, close it
#   scripts/run.sh --frontend FOLDER      pack FOLDER (scripts/pack.sh) and run the host
#                                         with it, in a private data folder
#   scripts/run.sh --frontend FOLDER --watch
#                                         the same, as a debug host that loads the front
#                                         end again, in place, on every saved change
#
# --once works with --frontend too. Where no display exists the host runs on
# a virtual display (Xvfb). A screenshot of the host's first window is written
# to build/screenshot.png ($NUMBRA_BUILD_DIR/screenshot.png) once the front end
# is up. Other arguments go to the host.
#
# With --frontend, HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
# TMPDIR point into build/frontend-home/<name of FOLDER>/, kept between runs:
# packs, logs and settings in your own data folder neither replace the front
# end nor are touched. urls.txt there is written at each run ("isDebug":true
# with --watch, false without), and the pack goes to the data folder of that
# name (Ormond/NumbraTest or Ormond/Numbra), where the host looks first.
#
# NUMBRA_SKIP_SETUP=1 skips the package set-up, NUMBRA_SKIP_BUILD=1 the build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
once=0
watch=0
frontend=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --once) once=1 ;;
    --watch) watch=1 ;;
    --frontend)
      if [ $# -lt 2 ]; then echo "run.sh: --frontend needs a folder" >&2; exit 2; fi
      frontend="$2"; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
if [ "$watch" = 1 ] && [ -z "$frontend" ]; then
  echo "run.sh: --watch needs --frontend FOLDER" >&2
  exit 2
fi
if [ -n "$frontend" ] && [ ! -f "$frontend/common/Main.qml" ]; then
  echo "run.sh: $frontend has no common/Main.qml; the host starts a front end from qrc:///common/Main.qml" >&2
  exit 2
fi

if [ "${NUMBRA_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
if [ "${NUMBRA_SKIP_BUILD:-0}" != 1 ]; then NUMBRA_SKIP_SETUP=1 "$here/scripts/build.sh"; fi
build="${NUMBRA_BUILD_DIR:-$here/build}"
bin="$build/bin/numbra"
session="$here/scripts/lib/run-session.sh"

watcher=""
stop_watcher() {
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; wait "$watcher" 2>/dev/null || true; fi
}
trap stop_watcher EXIT

if [ -n "$frontend" ]; then
  frontend="$(cd "$frontend" && pwd)"
  private="$build/frontend-home/$(basename "$frontend")"
  mkdir -p "$private/home/.local/share/Ormond" "$private/home/.config" "$private/home/.cache" "$private/tmp"
  # A real display's X authority stays reachable under the private HOME.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export HOME="$private/home" XDG_DATA_HOME="$private/home/.local/share" XDG_CONFIG_HOME="$private/home/.config" \
         XDG_CACHE_HOME="$private/home/.cache" TMPDIR="$private/tmp"
  if [ "$watch" = 1 ]; then debug=true; app=NumbraTest; else debug=false; app=Numbra; fi
  printf '{"isDebug":%s}' "$debug" > "$XDG_DATA_HOME/Ormond/urls.txt"
  data="$XDG_DATA_HOME/Ormond/$app"
  "$here/scripts/pack.sh" "$frontend" "$data/ui.rcc"
  echo "run.sh: private data folder $data"
  if [ "$watch" = 1 ]; then
    bash "$here/scripts/lib/watch-frontend.sh" "$frontend" "$data" &
    watcher=$!
  fi
fi

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ "$once" = 1 ] || [ -n "$frontend" ]; then
    bash "$session" "$bin" "$once" "${args[@]}" || status=$?
  else
    "$bin" "${args[@]}" || status=$?
  fi
else
  echo "run.sh: no display found; starting the host on a virtual display (Xvfb)."
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$session" "$bin" "$once" "${args[@]}" || status=$?
fi
exit "$status"
