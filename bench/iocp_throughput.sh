#!/usr/bin/env bash
# Loopback throughput of a 1 GiB stream through the completion-port layer and the
# launcher's sessions, beside plain blocking sockets; goal 0.8x or better.
# Usage: bench/iocp_throughput.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)/iocp_throughput_bench"
[ -x "$bin" ] || { echo "iocp_throughput: $bin not built (VELLICORE_BENCH=ON?)" >&2; exit 1; }
"$bin" 1024 3
