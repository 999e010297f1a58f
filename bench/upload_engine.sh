#!/usr/bin/env bash
# A 1 GiB upload to a local vsftpd (the storage login) by our upload engine and by
# curl -T, in one run; goal: curl's time / ours of 1.0 or better. Prints CPU seconds
# per GiB of both. vsftpd runs only as root, so elsewhere it is skipped.
# Usage: bench/upload_engine.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)/upload_engine_bench"
[ -x "$bin" ] || { echo "upload_engine: $bin not built (VELLICORE_BENCH=ON?)" >&2; exit 1; }
command -v curl >/dev/null || { echo "upload_engine: curl is missing (scripts/setup installs it)" >&2; exit 1; }
"$bin" 1024 3
