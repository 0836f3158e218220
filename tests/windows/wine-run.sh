#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of the build's own.
#
#   wine-run.sh --prefix DIR --create          make the prefix DIR (64-bit) once
#   wine-run.sh --prefix DIR PROGRAM [ARGS...] run PROGRAM in it; its exit status
#                                              is the program's (low byte)
#
# Set in the environment of a run:
#   NUMBRA_WINE_DISPLAY=virtual      run on a virtual display (Xvfb), for Direct3D
#   NUMBRA_WINE_RAW_SOCKETS=withheld run as a user without the right to open raw
#                                    sockets (CAP_NET_RAW), in a second prefix
#                                    (DIR-noraw) whose Wine server starts so
#
# The program finds figures of the Linux side in its environment, for tests
# that compare with them:
#   NUMBRA_LINUX_UTC_OFFSET  `date +%z` (under the same TZ)
#   NUMBRA_LINUX_DRIVE_C     "<blocks> <block size>" of the file system of drive C:
#   NUMBRA_RAW_SOCKETS       "withheld" with NUMBRA_WINE_RAW_SOCKETS=withheld
set -euo pipefail

prefix=""
create=0
while (($#)); do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --create) create=1; shift ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ]; then
  echo "usage: $0 --prefix DIR (--create | PROGRAM [ARGS...])" >&2
  exit 2
fi

export WINEDEBUG=-all
# No prompts to install .NET or a browser engine, no menu entries in $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

if ((create)); then
  stamp="$prefix/.numbra-prefix"
  want="$(wine --version) win64"
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$prefix-noraw" ]; then exit 0; fi
  rm -rf "$prefix" "$prefix-noraw"
  WINEPREFIX="$prefix" WINEARCH=win64 wineboot -i
  # The server writes the registry when it ends; wait for that.
  WINEPREFIX="$prefix" wineserver -w
  # The second prefix shares the system's files with the first (hard links),
  # but has its own copies of what Wine writes into in place: the registry
  # and the configuration files.
  cp -al "$prefix" "$prefix-noraw"
  for f in "$prefix"/*.reg "$prefix"/.update-timestamp "$prefix"/drive_c/windows/*.ini; do
    [ -f "$f" ] || continue
    copy="$prefix-noraw/${f#"$prefix"/}"
    rm -f "$copy"
    cp -p "$f" "$copy"
  done
  echo "$want" >"$stamp"
  exit 0
fi

if (($# == 0)); then
  echo "$0: no program to run" >&2
  exit 2
fi

export WINEPREFIX="$prefix"
export NUMBRA_LINUX_UTC_OFFSET="$(date +%z)"
export NUMBRA_LINUX_DRIVE_C="$(stat -f -c '%b %S' "$prefix/drive_c/")"
run=(wine "$@")

if [ "${NUMBRA_WINE_RAW_SOCKETS:-}" = withheld ]; then
  # Wine's server opens the sockets, so it is the server that must lack the
  # right: a prefix of its own, whose server only ever starts from here.
  export WINEPREFIX="$prefix-noraw"
  export NUMBRA_RAW_SOCKETS=withheld
  if [ "$(id -u)" = 0 ]; then
    run=(setpriv --inh-caps=-net_raw --bounding-set=-net_raw -- "${run[@]}")
  fi
fi

xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  if [ -n "${displayfd:-}" ]; then rm -f "$displayfd"; fi
}
trap cleanup EXIT

if [ "${NUMBRA_WINE_DISPLAY:-}" = virtual ]; then
  # Xvfb picks a free display itself and writes its number to the given file.
  displayfd="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfd" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    if [ -s "$displayfd" ]; then break; fi
    if ! kill -0 "$xvfb" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$displayfd" ]; then
    echo "$0: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$displayfd")"
fi

# A Wine server ends a few seconds after its last program; a program that
# connects just as it ends fails before it runs, with "wine client error:
# ... Connection reset by peer". That start is tried again (twice at most);
# any other failure is the program's own.
errors="$(mktemp)"
trap 'cleanup; rm -f "$errors"' EXIT
for attempt in 1 2 3; do
  status=0
  # Standard error goes on to ours and into $errors; standard output as is.
  { "${run[@]}" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-; } 3>&1 || status=$?
  if ((status == 0 || attempt == 3)) || ! grep -q '^wine client error:' "$errors"; then break; fi
  echo "$0: the Wine server went away as the program started (attempt $attempt); trying again" >&2
done
exit "$status"
