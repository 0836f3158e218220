#!/usr/bin/env bash
# Downloads a 1 GiB file from a private local nginx, alternately with the
# bridge's download queue (download_bench) and with `curl -o`, several times,
# and prints the throughput of each, their ratio and the queue's peak RSS
# (also for a 256 MiB file, to show that it does not grow with the size).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build-bench}"
bench="$build/bin/download_bench"
runs="${NUMBRA_BENCH_RUNS:-5}"
[ -x "$bench" ] || { echo "missing $bench (build with -DNUMBRA_BUILD_BENCH=ON)" >&2; exit 1; }
. "$here/bench/lib/rows.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/numbra-bench-downloads-XXXXXX")"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/tmp" "$work/out" "$work/logs"
truncate -s 1G "$work/www/big.bin"
truncate -s 256M "$work/www/quarter.bin"

user_line=""
if [ "$(id -u)" = 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
for attempt in 1 2 3 4 5; do
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  cat > "$work/nginx.conf" <<CONF
$user_line
master_process off;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work/" -e "$work/logs/error.log" -g "daemon off; pid $work/logs/nginx.pid;" &
  nginx_pid=$!
  for _ in $(seq 200); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null || ! kill -0 "$nginx_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if kill -0 "$nginx_pid" 2>/dev/null; then break; fi
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { echo "nginx did not start: $(cat "$work/logs/error.log")" >&2; exit 1; }
url="http://127.0.0.1:$port"
export XDG_DATA_HOME="$work/data"

now_ms() { date +%s%3N; }
queue_runs=(); curl_runs=(); rss_max=0
curl_rss=0
run_curl() {
  t0=$(now_ms)
  /usr/bin/time -f '%M' -o "$work/curl.rss" curl -s -o "$work/out/curl.bin" "$url/big.bin"
  t1=$(now_ms)
  [ "$(stat -c %s "$work/out/curl.bin")" = 1073741824 ] || { echo "curl download incomplete" >&2; exit 1; }
  curl_runs+=($((t1 - t0))); rm -f "$work/out/curl.bin"
  rss="$(tail -n 1 "$work/curl.rss")"
  if [ "$rss" -gt "$curl_rss" ]; then curl_rss=$rss; fi
}
run_queue() {
  line="$("$bench" "$url/big.bin" "$work/out" queue.bin 2>/dev/null | grep '^RESULT')"
  eval "${line#RESULT }"   # ok bytes ms maxrss_kib
  [ "$ok" = 1 ] && [ "$bytes" = 1073741824 ] || { echo "queue download failed: $line" >&2; exit 1; }
  queue_runs+=("$ms"); rm -f "$work/out/queue.bin"
  if [ "$maxrss_kib" -gt "$rss_max" ]; then rss_max=$maxrss_kib; fi
}
# Alternate which one goes first, so that neither always meets the other's
# write-back.
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 1 ]; then run_curl; run_queue; else run_queue; run_curl; fi
done
line="$("$bench" "$url/quarter.bin" "$work/out" quarter.bin 2>/dev/null | grep '^RESULT')"
eval "${line#RESULT }"
rss_quarter=$maxrss_kib

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
q_med=$(median "${queue_runs[@]}"); c_med=$(median "${curl_runs[@]}")
awk -v q="$q_med" -v c="$c_med" -v rss="$rss_max" -v rssq="$rss_quarter" -v runs="$runs" \
    -v qs="${queue_runs[*]}" -v cs="${curl_runs[*]}" 'BEGIN {
  mib = 1024;
  printf "1 GiB from local nginx, %d runs each (wall ms: queue %s | curl %s)\n", runs, qs, cs;
  printf "%-28s %12s\n", "measure", "value";
  printf "%-28s %9.0f MiB/s\n", "download queue (median)", mib * 1000 / q;
  printf "%-28s %9.0f MiB/s\n", "curl -o (median)", mib * 1000 / c;
  printf "%-28s %12.2f   (goal >= 1.0)\n", "throughput ratio queue/curl", c / q;
  printf "%-28s %8.1f MiB   (goal <= 64)\n", "peak RSS, 1 GiB file", rss / 1024;
  printf "%-28s %8.1f MiB\n", "peak RSS, 256 MiB file", rssq / 1024;
}'

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
q_rate="$(awk -v ms="$q_med" 'BEGIN { printf "%.0f", 1073.741824 * 1000 / ms }')"
c_rate="$(awk -v ms="$c_med" 'BEGIN { printf "%.0f", 1073.741824 * 1000 / ms }')"
bench_row "Download 1 GiB from a local server (MB/s; curl -o)" "$q_rate" "$c_rate" "MB/s" \
  "$(bench_ratio "$q_rate" "$c_rate")" "ratio >= 1.0"
bench_row "Download 1 GiB, peak memory (MiB; curl -o)" "$(mib "$rss_max")" "$(mib "$curl_rss")" "MiB" \
  "$(bench_ratio "$rss_max" "$curl_rss")" "ours <= 64"
bench_row "Download peak memory, 1 GiB file (MiB; 256 MiB file)" "$(mib "$rss_max")" "$(mib "$rss_quarter")" "MiB" \
  "$(bench_ratio "$rss_max" "$rss_quarter")" "ratio <= 1.1"
