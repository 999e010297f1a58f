#!/usr/bin/env bash
# Five 1 GiB files from a local vsftpd by the download client (limit 5) and by
# curl --parallel --parallel-max 5, in one run and onto the same disk, best of 3;
# goal: curl's wall time / the client's >= 1.0. Prints CPU seconds per GiB of the
# client with its workers and of curl, then the client's memory and time for a list
# of 10,000 files. vsftpd runs only as root, so elsewhere it is skipped.
# Usage: bench/client_download.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)/client_download_bench"
[ -x "$bin" ] || { echo "client_download: $bin not built (VELLICORE_BENCH=ON?)" >&2; exit 1; }
command -v curl >/dev/null || { echo "client_download: curl is missing (scripts/setup installs it)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bin" 1024 3 10000
