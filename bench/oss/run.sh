#!/usr/bin/env bash
# Object-storage client benchmarks: CRC-64 against liblzma, and a 256 MiB PutObject
# upload against `curl -T` of the same file to the same local nginx WebDAV sink.
set -euo pipefail
build="${NUMBRA_BUILD_DIR:?NUMBRA_BUILD_DIR must name the benchmark build}"
bin="$build/bin"
work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

read -r ours lzma < <("$bin/oss_bench_crc64")
printf '%-34s %12s %12s %8s\n' "measure" "ours" "peer" "ratio"
printf '%-34s %12s %12s %8s\n' "CRC-64, 256 MiB (MB/s; liblzma)" "$ours" "$lzma" \
  "$(awk -v a="$ours" -v b="$lzma" 'BEGIN{printf "%.2f", a/b}')"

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
best_put=""; best_curl=""; put_rss=0; curl_rss=0
for run in 1 2 3; do
  read -r seconds rss < <("$bin/oss_bench_put" "http://127.0.0.1:$port" bucket "put$run.bin" "$work/file.bin")
  cmp -s "$work/file.bin" "$work/www/bucket/put$run.bin" || { echo "upload $run arrived damaged" >&2; exit 1; }
  rm -f "$work/www/bucket/put$run.bin"
  [ "$rss" -gt "$put_rss" ] && put_rss=$rss
  if [ -z "$best_put" ] || awk -v a="$seconds" -v b="$best_put" 'BEGIN{exit !(a<b)}'; then best_put=$seconds; fi

  out="$( { /usr/bin/time -f 'RSS %M' curl -s -o /dev/null -w 'T %{time_total}\n' -T "$work/file.bin" \
          "http://127.0.0.1:$port/bucket/curl$run.bin"; } 2>&1 )"
  seconds="$(awk '/^T /{print $2}' <<<"$out")"; rss="$(awk '/^RSS /{print $2}' <<<"$out")"
  rm -f "$work/www/bucket/curl$run.bin"
  [ "$rss" -gt "$curl_rss" ] && curl_rss=$rss
  if [ -z "$best_curl" ] || awk -v a="$seconds" -v b="$best_curl" 'BEGIN{exit !(a<b)}'; then best_curl=$seconds; fi
done
mbps() { awk -v s="$1" 'BEGIN{printf "%.0f", 256*1.048576/s}'; }
printf '%-34s %12s %12s %8s\n' "PUT 256 MiB (MB/s; curl -T)" "$(mbps "$best_put")" "$(mbps "$best_curl")" \
  "$(awk -v a="$best_put" -v b="$best_curl" 'BEGIN{printf "%.2f", b/a}')"
printf '%-34s %12s %12s %8s\n' "PUT peak resident memory (MiB)" "$((put_rss / 1024))" "$((curl_rss / 1024))" \
  "$(awk -v a="$put_rss" -v b="$curl_rss" 'BEGIN{printf "%.2f", a/b}')"
echo "goals: upload ratio >= 0.80, PutObject peak resident memory <= 64 MiB"
