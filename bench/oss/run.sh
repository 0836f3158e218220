#!/usr/bin/env bash
# Object-storage client benchmarks: CRC-64 against liblzma (256 MiB with the chosen
# path and with the 128-bit path forced, and 64 KiB blocks in cache), and a 256 MiB
# PutObject upload against `curl -T` of the same file to the same local nginx
# WebDAV sink (alternating pairs, median of the pair ratios).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$here/bench/lib/rows.sh"
build="${NUMBRA_BUILD_DIR:?NUMBRA_BUILD_DIR must name the benchmark build}"
bin="$build/bin"
# The sink's files live in memory where possible, so that disk write-back adds no
# noise to either side.
sink_root=/dev/shm
[ -d "$sink_root" ] && [ -w "$sink_root" ] || sink_root="${TMPDIR:-/tmp}"
work="$(mktemp -d "$sink_root/numbra-bench-oss-XXXXXX")"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# CRC-64: "<name> <ours MB/s> <liblzma MB/s>" lines, then "path <chosen path>".
crc="$("$bin/oss_bench_crc64")"
path="$(awk '$1 == "path" { print $2 }' <<<"$crc")"
printf '%-44s %10s %10s %8s\n' "measure (CRC-64 path: $path)" "ours" "peer" "ratio"
crc_row() {  # name label goal
  local ours lzma
  read -r ours lzma < <(awk -v n="$1" '$1 == n { print $2, $3 }' <<<"$crc") || true
  [ -n "$ours" ] || return 0
  printf '%-44s %10s %10s %8s\n' "$2 (MB/s)" "$ours" "$lzma" "$(bench_ratio "$ours" "$lzma")"
  bench_row "$2 (MB/s; lzma_crc64)" "$ours" "$lzma" "MB/s" "$(bench_ratio "$ours" "$lzma")" "$3"
}
crc_row memory "CRC-64, 256 MiB" "ratio >= 2.5"
crc_row memory128 "CRC-64, 256 MiB, 4x128-bit lanes forced" "ratio >= 1.8"
crc_row cache "CRC-64, 64 KiB blocks in cache" "ratio >= 2.0"

# A WebDAV PUT sink on a free local port.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/www" "$work/body" "$work/logs"
chmod 755 "$work"; chmod 777 "$work/www" "$work/body"  # nginx workers run as an unprivileged user
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/body; fastcgi_temp_path $work/body; uwsgi_temp_path $work/body; scgi_temp_path $work/body;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    client_max_body_size 0;
    location / { dav_methods PUT; create_full_put_path on; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
  sleep 0.05
done

head -c $((256 << 20)) /dev/urandom > "$work/file.bin"
put_runs=(); curl_runs=(); ratios=(); put_rss=0; curl_rss=0
# Every upload must arrive whole; the first pair's are compared byte for byte (a
# comparison after every run would add half a gigabyte of reading to each).
size="$(stat -c %s "$work/file.bin")"
arrived() {
  if [ "$2" = 1 ]; then
    cmp -s "$work/file.bin" "$1" || { echo "$1 arrived damaged" >&2; exit 1; }
  else
    [ "$(stat -c %s "$1" 2>/dev/null)" = "$size" ] || { echo "$1 arrived incomplete" >&2; exit 1; }
  fi
  rm -f "$1"
}
run_put() {
  read -r seconds rss < <("$bin/oss_bench_put" "http://127.0.0.1:$port" bucket "put$1.bin" "$work/file.bin")
  arrived "$work/www/bucket/put$1.bin" "$1"
  [ "$rss" -gt "$put_rss" ] && put_rss=$rss
  put_runs+=("$seconds")
}
run_curl() {
  out="$( { /usr/bin/time -f 'RSS %M' curl -s -o /dev/null -w 'T %{time_total}\n' -T "$work/file.bin" \
          "http://127.0.0.1:$port/bucket/curl$1.bin"; } 2>&1 )"
  seconds="$(awk '/^T /{print $2}' <<<"$out")"; rss="$(awk '/^RSS /{print $2}' <<<"$out")"
  arrived "$work/www/bucket/curl$1.bin" "$1"
  [ "$rss" -gt "$curl_rss" ] && curl_rss=$rss
  curl_runs+=("$seconds")
}
# Pairs of runs; which one goes first switches every pair. The ratio is the median
# of the pair ratios (the fastest single run of either is mostly luck on a busy
# machine); the speeds shown are the medians.
pairs="${NUMBRA_BENCH_RUNS:-25}"
for run in $(seq "$pairs"); do
  if [ $((run % 2)) = 1 ]; then run_put "$run"; run_curl "$run"; else run_curl "$run"; run_put "$run"; fi
  ratios+=("$(awk -v p="${put_runs[-1]}" -v c="${curl_runs[-1]}" 'BEGIN { printf "%.4f", c / p }')")
done
mbps() { awk -v s="$1" 'BEGIN{printf "%.0f", 256*1.048576/s}'; }
put_mbps="$(mbps "$(bench_median "${put_runs[@]}")")"; curl_mbps="$(mbps "$(bench_median "${curl_runs[@]}")")"
ratio="$(awk -v r="$(bench_median "${ratios[@]}")" 'BEGIN { printf "%.2f", r }')"
put_mib=$((put_rss / 1024)); curl_mib=$((curl_rss / 1024))
echo "PutObject, $pairs pairs (s: ours ${put_runs[*]} | curl ${curl_runs[*]})"
printf '%-44s %10s %10s %8s\n' "PutObject 256 MiB (MB/s; curl -T)" "$put_mbps" "$curl_mbps" "$ratio"
printf '%-44s %10s %10s %8s\n' "PutObject peak resident memory (MiB)" "$put_mib" "$curl_mib" \
  "$(bench_ratio "$put_mib" "$curl_mib")"
echo "goals: upload ratio >= 0.95, PutObject peak resident memory <= 64 MiB"
bench_row "PutObject 256 MiB to a local sink (MB/s; curl -T)" "$put_mbps" "$curl_mbps" "MB/s" "$ratio" \
  "ratio >= 0.95"
bench_row "PutObject 256 MiB, peak memory (MiB; curl -T)" "$put_mib" "$curl_mib" "MiB" \
  "$(bench_ratio "$put_mib" "$curl_mib")" "ours <= 64"
