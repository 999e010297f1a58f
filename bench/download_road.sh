#!/usr/bin/env bash
# The whole download road against curl: a five-file board of 1 GiB asked for by a
# page (JSONP start_down) through the launcher, the Updater stand-in, the download
# client and its workers, beside `curl --parallel --parallel-max 5` of the same files
# from the same vsftpd, in one run, best of 3; goal: our throughput >= 1.0x curl's.
# vsftpd runs only as root, so elsewhere it is skipped.
# Usage: bench/download_road.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/launcher_bench.bash"
build="$(cd "$1/.." && pwd)"
programs="$build/programs"
launcher="$(find_launcher "$1")"
for p in updater vellicore-downloader vellicore-process; do
  [ -x "$programs/$p" ] || { echo "download_road: $programs/$p not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "download_road: curl is missing (scripts/setup installs it)" >&2; exit 1; }
VELLICORE_E2E_LAUNCHER="$launcher" VELLICORE_E2E_UPDATER="$programs/updater" \
  timeout 900 node "$here/download_road.js" "$programs" "${VELLICORE_BENCH_ROUNDS:-3}"
