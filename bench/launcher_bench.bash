# Shared by the launcher benchmarks (sourced, not run on its own): finds the release
# launcher beside the bench folder, starts it in console mode in a temporary tree on
# a port of its own, and stops it when the script ends.

# find_launcher BENCH_DIR: the vellicore-launcher of the same build.
find_launcher() {
  local build
  build="$(cd "$1/.." && pwd)"
  local found
  found="$(find "$build" -maxdepth 3 -type f -name vellicore-launcher -perm -u+x 2>/dev/null | head -n 1)"
  [ -n "$found" ] || { echo "vellicore-launcher not found under $build" >&2; return 1; }
  echo "$found"
}

# start_launcher LAUNCHER FIRST_PORT: starts it and sets LAUNCHER_PORT and LAUNCHER_PID.
# bench_config_extra: more key=value lines for its configuration.
start_launcher() {
  bench_tmp="$(mktemp -d /tmp/vellicore-bench-XXXXXX)"
  trap 'stop_launcher' EXIT
  printf 'request_cipher_key=BenchKey-13ch\nallowed_web_origins=http://pages.vellicore.test\n' >"$bench_tmp/launcher.conf"
  printf '%s' "${bench_config_extra:-}" >>"$bench_tmp/launcher.conf"
  chmod 600 "$bench_tmp/launcher.conf"
  mkdir -p "$bench_tmp/run" "$bench_tmp/config" && chmod 700 "$bench_tmp/run" "$bench_tmp/config"
  VELLICORE_LAUNCHER_CONFIG="$bench_tmp/launcher.conf" VELLICORE_COMMON_APPDATA="$bench_tmp/common" \
    VELLICORE_RUNTIME_DIR="$bench_tmp/run" VELLICORE_CONFIG_DIR="$bench_tmp/config" \
    VELLICORE_PROGRAM_FILES="$bench_tmp" VELLICORE_LAUNCHER_FIRST_PORT="$2" \
    "$1" </dev/null >"$bench_tmp/launcher.out" 2>&1 &
  LAUNCHER_PID=$!
  for _ in $(seq 1 200); do
    LAUNCHER_PORT="$(grep -o 'listen_port=[0-9]*' "$bench_tmp/launcher.out" 2>/dev/null | head -n 1 | cut -d= -f2 || true)"
    [ -n "$LAUNCHER_PORT" ] && return 0
    kill -0 "$LAUNCHER_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the launcher did not start:" >&2
  cat "$bench_tmp/launcher.out" >&2
  return 1
}

stop_launcher() {
  if [ -n "${LAUNCHER_PID:-}" ] && kill -0 "$LAUNCHER_PID" 2>/dev/null; then
    kill -TERM "$LAUNCHER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$LAUNCHER_PID" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$LAUNCHER_PID" 2>/dev/null || true
  fi
  [ -n "${bench_extra_stop:-}" ] && eval "$bench_extra_stop"
  [ -n "${bench_tmp:-}" ] && rm -rf "$bench_tmp"
  return 0
}

# A free loopback port (bound and released at once).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
