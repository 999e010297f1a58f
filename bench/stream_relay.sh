#!/usr/bin/env bash
# The stream relay beside curl fetching straight from the peer (nginx, one process,
# ranges behind Basic authorization), in one run:
#  (a) 1 GiB from one unthrottled peer: throughput through /_http_stream against curl
#      from the peer (goal 0.8x or better), and the time to the first body byte,
#      cold (the file's first stream) and warm, by one small client for both (goal
#      at most 1.5x the peer's); the launcher's CPU seconds per GiB relayed;
#  (b) the launcher's memory with 4 streams held by slow readers, each stream with
#      ten peers (the tracker lists nine more): at most 4 x 110 MiB over idle (ten
#      sessions each keep a 10 MiB buffer), and what is left once they have gone.
# Usage: bench/stream_relay.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/launcher_bench.bash"
source "$here/bench_row.bash"
launcher="$(find_launcher "$1")"

peers_tmp="$(mktemp -d /tmp/vellicore-bench-peers-XXXXXX)"
chmod 755 "$peers_tmp"
size=$((1024 * 1024 * 1024))
file="bench_$size"
truncate -s "$size" "$peers_tmp/media.bin"
printf 'peer:{PLAIN}benchpw\nseeder:{PLAIN}seedpw\n' >"$peers_tmp/users"
mkdir -p "$peers_tmp/seeds" "$peers_tmp/tracker" "$peers_tmp/tmp"
hash_bytes='abcdefghijklmnopqrst'
printf 'd9:info_hash20:%se' "$hash_bytes" >"$peers_tmp/seeds/$file.seed"
hash_hex="$(printf '%s' "$hash_bytes" | od -An -tx1 | tr -d ' \n')"

peer_port="$(free_port)"
seed_port="$(free_port)"
tracker_port="$(free_port)"
listed_ports=()
for _ in $(seq 1 9); do listed_ports+=("$(free_port)"); done
{
  printf '{"result":"1","peers":['
  sep=''
  for p in "${listed_ports[@]}"; do printf '%s{"ip":"127.0.0.1","port":%s}' "$sep" "$p"; sep=','; done
  printf ']}'
} >"$peers_tmp/tracker/$hash_hex.json"

peer_location="location = /_httpstream.mp4 { auth_basic peers; auth_basic_user_file $peers_tmp/users; alias $peers_tmp/media.bin; }"
{
  echo "worker_processes 1;"
  echo "pid $peers_tmp/nginx.pid; error_log $peers_tmp/error.log warn;"
  echo "events { worker_connections 1024; }"
  echo "http {"
  echo "  access_log off; sendfile on; tcp_nopush on;"
  for d in client_body proxy fastcgi uwsgi scgi; do echo "  ${d}_temp_path $peers_tmp/tmp/$d;"; done
  echo "  server { listen 127.0.0.1:$peer_port; $peer_location }"
  for p in "${listed_ports[@]}"; do echo "  server { listen 127.0.0.1:$p; $peer_location }"; done
  echo "  server { listen 127.0.0.1:$seed_port; location ~ ^/QuenbySeeds/([^/]+)/download\$ { auth_basic seeds; auth_basic_user_file $peers_tmp/users; alias $peers_tmp/seeds/\$1; } }"
  echo "  server { listen 127.0.0.1:$tracker_port; location = /tracker/stream_info.php { root $peers_tmp/tracker; default_type application/json; try_files /\$arg_info_hash.json =404; } }"
  echo "}"
} >"$peers_tmp/nginx.conf"
nginx -p "$peers_tmp" -e "$peers_tmp/error.log" -c "$peers_tmp/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
bench_extra_stop="kill -TERM $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; rm -rf $peers_tmp"
direct="http://127.0.0.1:$peer_port/_httpstream.mp4?file=$file"
for _ in $(seq 1 100); do curl -s -o /dev/null -u peer:benchpw -r 0-0 "$direct" && break; sleep 0.05; done

bench_config_extra="stream_peer_credential=peer:benchpw
stream_allow_loopback_peers=1
"
start_launcher "$launcher" "$(free_port)"
relay() { echo "http://127.0.0.1:$LAUNCHER_PORT/_http_stream?file=$1&ip=127.0.0.1&port=$peer_port"; }

# Seconds from sending a GET to its first body byte (the header read and set aside).
first_body_byte() {  # host port target authorization
  python3 - "$@" <<'PY'
import socket, sys, time
host, port, target, auth = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
s = socket.create_connection((host, port))
request = f"GET {target} HTTP/1.1\r\nHost: {host}:{port}\r\nRange: bytes=0-\r\n"
if auth:
    request += f"Authorization: Basic {auth}\r\n"
start = time.perf_counter()
s.sendall((request + "\r\n").encode())
data = b""
while b"\r\n\r\n" not in data:
    data += s.recv(65536)
if len(data) == data.index(b"\r\n\r\n") + 4:
    s.recv(1)
print(f"{time.perf_counter() - start:.6f}")
s.close()
PY
}
cpu_seconds() { awk '{ printf "%.2f", ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$LAUNCHER_PID/stat"; }
mibs() { awk -v b="$1" 'BEGIN { printf "%.0f MiB/s", b / 1048576 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }
rss_mib() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$LAUNCHER_PID/status"; }

echo "(a) 1 GiB from one unthrottled peer"
peer_auth="$(printf 'peer:benchpw' | base64)"
cold_ours="$(first_body_byte 127.0.0.1 "$LAUNCHER_PORT" "/_http_stream?file=$file&ip=127.0.0.1&port=$peer_port" '')"
cold_theirs="$(first_body_byte 127.0.0.1 "$peer_port" "/_httpstream.mp4?file=$file" "$peer_auth")"
warm_ours="$(first_body_byte 127.0.0.1 "$LAUNCHER_PORT" "/_http_stream?file=$file&ip=127.0.0.1&port=$peer_port" '')"
warm_theirs="$(first_body_byte 127.0.0.1 "$peer_port" "/_httpstream.mp4?file=$file" "$peer_auth")"
# Each side's file pages warm first; the better of two runs counts.
best_speed() {  # curl arguments...
  local a b
  a="$(curl -s -o /dev/null -w '%{speed_download}' "$@")"
  b="$(curl -s -o /dev/null -w '%{speed_download}' "$@")"
  awk -v a="$a" -v b="$b" 'BEGIN { print (a > b ? a : b) }'
}
theirs="$(best_speed -u peer:benchpw "$direct")"
cpu_before="$(cpu_seconds)"
ours="$(best_speed "$(relay "$file")")"
cpu_after="$(cpu_seconds)"
awk -v a="$ours" -v b="$theirs" 'BEGIN {
  printf "  relay        %8.0f MiB/s\n  curl direct  %8.0f MiB/s\n", a / 1048576, b / 1048576
  r = a / b; printf "  ratio        %8.2fx (goal 0.8x or better): %s\n", r, (r >= 0.8 ? "met" : "NOT met") }'
bench_row "1 GiB relayed from one peer (/_http_stream)" "curl from the peer" ">=" 0.8 \
  "$(mibs "$ours")" "$(mibs "$theirs")" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
for kind in cold warm; do
  eval "o=\$${kind}_ours t=\$${kind}_theirs"
  awk -v o="$o" -v t="$t" -v k="$kind" 'BEGIN {
    r = o / t; printf "  first body byte, %s: relay %.2f ms, peer %.2f ms, %.2fx (goal 1.5x or less): %s\n",
      k, o * 1000, t * 1000, r, (r <= 1.5 ? "met" : "NOT met") }'
  bench_row "relay: time to the first body byte, $kind" "the peer straight" "<=" 1.5 \
    "$(ms "$o")" "$(ms "$t")" "$(awk -v o="$o" -v t="$t" 'BEGIN { print o / t }')"
done
awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "  launcher CPU  %8.2f s per GiB relayed\n", (b - a) / 2 }'

echo "(b) 4 streams held by slow readers, ten peers each"
stop_launcher_only() { kill -TERM "$LAUNCHER_PID" 2>/dev/null; wait "$LAUNCHER_PID" 2>/dev/null || true; }
stop_launcher_only
rm -rf "$bench_tmp"
bench_config_extra="${bench_config_extra}stream_seed_host=127.0.0.1:$seed_port
stream_seed_credential=seeder:seedpw
stream_tracker_host=127.0.0.1:$tracker_port
"
start_launcher "$launcher" "$(free_port)"
idle="$(rss_mib)"
readers=()
for _ in 1 2 3 4; do
  # 8 MiB/s: each reader goes through some 20 blocks in the time below.
  curl -s -o /dev/null --limit-rate 8M --max-time 30 "$(relay "$file")" &
  readers+=("$!")
done
peak="$idle"
for _ in $(seq 1 50); do
  sleep 0.5
  now="$(rss_mib)"
  [ "$now" -gt "$peak" ] && peak="$now"
done
for r in "${readers[@]}"; do kill "$r" 2>/dev/null || true; wait "$r" 2>/dev/null || true; done
sleep 2
after="$(rss_mib)"
awk -v i="$idle" -v p="$peak" -v a="$after" 'BEGIN {
  printf "  RSS idle %d MiB, peak %d MiB (+%d MiB; goal at most +%d MiB): %s\n", i, p, p - i, 4 * 110,
    (p - i <= 440 ? "met" : "NOT met")
  printf "  RSS once the readers have gone: %d MiB\n", a }'
bench_row "launcher memory, 4 slow streams of 10 peers" "budget 4 x 110 MiB" "<=" 1.0 \
  "+$((peak - idle)) MiB" "440 MiB" "$(awk -v g="$((peak - idle))" 'BEGIN { print g / 440 }')"
