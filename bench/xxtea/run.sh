#!/usr/bin/env bash
# XXTEA decryption of a 64 MiB protected file: the bridge's service against a
# plain reference of the algorithm, built in the same run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build-bench}"
. "$here/bench/lib/rows.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/numbra-bench-xxtea-XXXXXX")"
trap 'rm -rf "$work"' EXIT
read -r ours reference < <("$build/bin/xxtea_bench" "$work")
printf '%-38s %10s %10s %8s\n' "measure" "ours" "reference" "ratio"
printf '%-38s %10s %10s %8s\n' "XXTEA decryption, 64 MiB file (MB/s)" "$ours" "$reference" \
  "$(bench_ratio "$ours" "$reference")"
bench_row "XXTEA decryption, 64 MiB file (MB/s; plain reference)" "$ours" "$reference" "MB/s" \
  "$(bench_ratio "$ours" "$reference")" "-"
