#!/usr/bin/env bash
# A 1 GiB download from a local vsftpd into a file by our worker and by curl, in one
# run and onto the same disk; goal: 0.9x curl's throughput or better. Prints CPU
# seconds per GiB of both. vsftpd runs only as root, so elsewhere it is skipped.
# Usage: bench/worker_download.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)/worker_download_bench"
[ -x "$bin" ] || { echo "worker_download: $bin not built (VELLICORE_BENCH=ON?)" >&2; exit 1; }
command -v curl >/dev/null || { echo "worker_download: curl is missing (scripts/setup installs it)" >&2; exit 1; }
"$bin" 1024 3
