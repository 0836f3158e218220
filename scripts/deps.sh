#!/usr/bin/env bash
# Third-party code that Debian does not package, built into .deps/.
set -euo pipefail
exit 0
