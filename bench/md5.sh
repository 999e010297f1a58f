#!/usr/bin/env bash
# MD5 of a 1 GiB file: md5sum, openssl dgst -md5 and our md5_stream (CMD5::HashFd,
# the code CMD5::FileHash uses, fed the whole file). Page cache warm; best of 3.
# Goal: as fast as md5sum or faster.
# Usage: bench/md5.sh BUILD_BENCH_DIR   (e.g. build/release/bench)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_BENCH_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)/md5_stream"
source "$(dirname "$0")/bench_row.bash"
[ -x "$bin" ] || { echo "md5: $bin not built (VELLICORE_BENCH=ON?)" >&2; exit 1; }
cd "$(dirname "$0")"

size=$((1024 * 1024 * 1024))
data=data/md5-1GiB.bin
mkdir -p data
if [ "$(stat -c %s "$data" 2>/dev/null || echo 0)" != "$size" ]; then
  echo "making $data ($size bytes from /dev/urandom)"
  head -c "$size" /dev/urandom > "$data.tmp"
  mv "$data.tmp" "$data"
fi
cat "$data" > /dev/null   # warm the page cache

runs=3
declare -A best digest
tools=(md5sum openssl ours)
run_tool() {
  case "$1" in
    md5sum) md5sum "$data" | cut -d' ' -f1 ;;
    openssl) openssl dgst -md5 -r "$data" | cut -d' ' -f1 ;;
    ours) "$bin" "$data" | cut -d' ' -f1 ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for t in "${tools[@]}"; do
    start=$(date +%s%N)
    d=$(run_tool "$t")
    ns=$(( $(date +%s%N) - start ))
    if [ -n "${digest[$t]:-}" ] && [ "${digest[$t]}" != "$d" ]; then
      echo "md5: $t gave two digests" >&2; exit 1
    fi
    digest[$t]=$d
    if [ -z "${best[$t]:-}" ] || [ "$ns" -lt "${best[$t]}" ]; then best[$t]=$ns; fi
  done
done

status=0
for t in "${tools[@]}"; do
  if [ "${digest[$t]}" != "${digest[md5sum]}" ]; then
    echo "md5: DIGESTS DIFFER: $t ${digest[$t]} vs md5sum ${digest[md5sum]}" >&2; status=1
  fi
done
echo "file: $size bytes, digest ${digest[ours]}, best of $runs"
for t in "${tools[@]}"; do
  awk -v t="$t" -v ns="${best[$t]}" -v sz="$size" \
    'BEGIN { printf "  %-8s %8.3f s  %8.1f MB/s\n", t, ns / 1e9, sz / 1e6 / (ns / 1e9) }'
done
awk -v o="${best[ours]}" -v m="${best[md5sum]}" -v s="${best[openssl]}" \
  'BEGIN { printf "  speed ours/md5sum %.3f   ours/openssl %.3f   (>1: ours faster)\n", m / o, s / o }'
row=("MD5 of a 1 GiB file, page cache warm" md5sum ">=" 1.0)
if [ $status -eq 0 ]; then
  mbs() { awk -v ns="$1" -v sz="$size" 'BEGIN { printf "%.0f MB/s", sz / 1e6 / (ns / 1e9) }'; }
  bench_row "${row[@]}" "$(mbs "${best[ours]}")" "$(mbs "${best[md5sum]}")" \
    "$(awk -v o="${best[ours]}" -v m="${best[md5sum]}" 'BEGIN { print m / o }')"
else
  bench_row_without "${row[@]}" "FAILED: the digests differ"
fi
exit $status
