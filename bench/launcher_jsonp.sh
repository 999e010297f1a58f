#!/usr/bin/env bash
# JSONP connect calls per second against the launcher, beside nginx serving the same
# answer body with the same headers; wrk with 90 keep-alive connections on each, one
# after the other in one run. Goal: 0.5x nginx or better. nginx runs one worker
# process (like the launcher, one network event loop) and writes its access log, as
# the launcher writes a trace line per request.
# Usage: bench/launcher_jsonp.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/launcher_bench.bash"
source "$here/bench_row.bash"
launcher="$(find_launcher "$1")"
duration="${VELLICORE_BENCH_SECONDS:-10}"
connections=90
threads=4

start_launcher "$launcher" "$(free_port)"
query='/?callback=cb&method=connect'
answer="$(curl -sS --max-time 5 "http://127.0.0.1:$LAUNCHER_PORT$query")"
[ "${answer%%$'\r'*}" = 'cb({"result":"connected"})' ] || { echo "unexpected answer: $answer" >&2; exit 1; }

nginx_port="$(free_port)"
mkdir -p "$bench_tmp/nginx/logs"
cat >"$bench_tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
$( [ "$(id -u)" -eq 0 ] && echo 'user nobody nogroup;' )
pid $bench_tmp/nginx/nginx.pid;
error_log $bench_tmp/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log $bench_tmp/nginx/logs/access.log;
  keepalive_requests 1000000;
  client_body_temp_path $bench_tmp/nginx/body;
  proxy_temp_path $bench_tmp/nginx/proxy;
  fastcgi_temp_path $bench_tmp/nginx/fastcgi;
  uwsgi_temp_path $bench_tmp/nginx/uwsgi;
  scgi_temp_path $bench_tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location = / {
      default_type application/javascript;
      add_header X-Content-Type-Options nosniff;
      return 200 'cb({"result":"connected"})';
    }
  }
}
CONF
nginx -p "$bench_tmp/nginx" -c "$bench_tmp/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
bench_extra_stop="kill -TERM $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null"
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done

rate() {  # wrk's requests per second for the URL
  local out
  out="$(wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 5s "$1")"
  if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then echo "$out" | grep 'Non-2xx\|Socket errors' >&2; fi
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}
ours="$(rate "http://127.0.0.1:$LAUNCHER_PORT$query")"
theirs="$(rate "http://127.0.0.1:$nginx_port$query")"
echo "JSONP connect, wrk $threads threads, $connections connections, ${duration}s each:"
printf '  launcher  %12.0f requests/s\n' "$ours"
printf '  nginx     %12.0f requests/s\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { r = a / b; printf "  ratio     %12.2fx nginx (goal 0.5x or better): %s\n", r, (r >= 0.5 ? "met" : "NOT met") }'
bench_row "JSONP connect calls, wrk $connections connections" "nginx (1 worker)" ">=" 0.5 \
  "$(printf '%.0f req/s' "$ours")" "$(printf '%.0f req/s' "$theirs")" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
