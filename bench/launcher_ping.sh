#!/usr/bin/env bash
# socket.io/engine.io ping round trip ("2" -> "3") p50/p99 from one node WebSocket
# client against the launcher, beside the same client against a node WebSocket echo
# server. Goal: the launcher's p99 within 2x the echo server's.
# Usage: bench/launcher_ping.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/launcher_bench.bash"
launcher="$(find_launcher "$1")"
peers="$(cd "$1" && pwd)/node-peers"
"$here/../tests/fixtures/node/install.sh" "$peers"

start_launcher "$launcher" "$(free_port)"
NODE_PATH="$peers/node_modules" timeout 300 node "$here/launcher_ping.js" "$LAUNCHER_PORT" "${VELLICORE_BENCH_ROUND_TRIPS:-20000}"
