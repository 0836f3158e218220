#!/usr/bin/env bash
# Runs inside a fresh network namespace (see scripts/test.sh): brings up the
# loopback interface, the only one there, and runs the given command.
set -euo pipefail
ip link set lo up
exec "$@"
