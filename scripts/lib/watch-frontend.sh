#!/usr/bin/env bash
# Live reload for scripts/run.sh --frontend FOLDER --watch: on every saved
# change under FOLDER, packs it again into DATA/ui.rcc and asks the running
# debug host to load it, by creating DATA/reload.request.
#   watch-frontend.sh FOLDER DATA
# Changes to hidden files and editor backups (names ending in ~) are ignored,
# as scripts/pack.sh leaves them out. Ends on SIGTERM.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
folder="$1"; data="$2"

repack() {
  if "$here/scripts/pack.sh" "$folder" "$data/ui.rcc" >/dev/null; then
    : > "$data/reload.request"
    echo "run.sh: $folder changed; packed again, the host reloads it"
  else
    echo "run.sh: packing $folder failed; the host keeps its front end" >&2
  fi
}

echo "run.sh: watching $folder; every saved change reloads the front end"
if command -v inotifywait >/dev/null 2>&1; then
  coproc events {
    exec inotifywait -m -r -q -e close_write -e create -e delete -e moved_to -e moved_from \
      --format '%w%f' "$folder"
  }
  events_pid=$events_PID
  trap 'kill "$events_pid" 2>/dev/null; exit 0' TERM INT HUP
  while read -r -u "${events[0]}" path; do
    rel="/${path#"$folder"/}"
    case "$rel" in */.*|*~) continue ;; esac
    # One save is often several events (write aside, rename, ...): take
    # whatever follows within a tenth of a second along with it.
    while read -r -t 0.1 -u "${events[0]}" _; do :; done
    repack
  done
else
  # Without inotify-tools: look for newer files every 0.3 s.
  stamp="$(mktemp)"
  trap 'rm -f "$stamp"; exit 0' TERM INT HUP
  while sleep 0.3; do
    if [ -n "$(find "$folder" -newer "$stamp" ! -path '*/.*' ! -name '*~' -print -quit)" ]; then
      touch "$stamp"
      repack
    fi
  done
fi
