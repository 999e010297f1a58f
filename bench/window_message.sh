#!/usr/bin/env bash
# Cross-process SendMessage (64 bytes of copy data, answered) against a plain Unix
# socket ping-pong of 64 bytes between the same two processes; $1 is the folder of
# bench binaries.
set -euo pipefail
"$1/window_message_bench" 50000 one-cpu
"$1/window_message_bench" 20000 two-cpus
