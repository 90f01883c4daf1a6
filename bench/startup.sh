#!/usr/bin/env bash
# Start-up time to a listening port and idle resident memory of the release binary.
#
#   bash bench/startup.sh [RUNS]     (default 15 runs; `make bench` runs it too)
#
# Each run starts velumo in a fresh temporary directory (new store: schema and seed are
# written) and then a second time in the same directory (existing store), and takes the
# time from the start to the first accepted TCP connection on 127.0.0.1. After the last
# run the server stays idle for a second and its VmRSS and thread count are read from
# /proc/<pid>/status. Only processes started here are ended, by their PID.
set -euo pipefail

cd "$(dirname "$0")/.."
RUNS=${1:-15}
BIN=${BENCH_BUILD_DIR:-$(pwd)/build/release}/velumo
TMP=$(mktemp -d /tmp/velumo-startup.XXXXXX)
PID=""
cleanup() {
  if [ -n "$PID" ]; then
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

# shellcheck source=bench/common.sh
source bench/common.sh  # the working directory is the repository root

# start_and_time DIR: starts the server in DIR, leaves its PID in PID and the
# milliseconds until it accepts a connection in ELAPSED. (Runs in this shell, not in a
# command substitution, so that the server stays this shell's child.)
start_and_time() {
  local dir=$1 port start now
  port=$(free_port)
  start=$(date +%s%N)
  (cd "$dir" && PORT=$port exec "$BIN" >/dev/null 2>&1) &
  PID=$!
  for _ in $(seq 1 20000); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      now=$(date +%s%N)
      ELAPSED=$(awk -v ns=$((now - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
      return
    fi
  done
  echo "startup: no listener on port $port" >&2
  exit 1
}

stop() {
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  PID=""
}

NEW=()
EXISTING=()
for i in $(seq 1 "$RUNS"); do
  mkdir "$TMP/$i"
  start_and_time "$TMP/$i"
  NEW+=("$ELAPSED")
  stop
  start_and_time "$TMP/$i"
  EXISTING+=("$ELAPSED")
  if [ "$i" -lt "$RUNS" ]; then stop; fi
done
sleep 1
RSS=$(awk '/^VmRSS:/ { print $2, $3 }' "/proc/$PID/status")
THREADS=$(awk '/^Threads:/ { print $2 }' "/proc/$PID/status")

summary() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { printf "median %.1f ms, min %.1f ms, max %.1f ms", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
echo "start-up to a listening port, new store:      $(summary "${NEW[@]}") ($RUNS runs)"
echo "start-up to a listening port, existing store: $(summary "${EXISTING[@]}") ($RUNS runs)"
echo "idle after start: VmRSS $RSS, $THREADS thread(s)"
