#!/usr/bin/env bash
# Event handler throughput against Boost.Asio's post; $1 is the folder of bench binaries.
set -euo pipefail
"$1/event_handler_bench" 2000000
