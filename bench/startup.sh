#!/usr/bin/env bash
# Start-up time to the first answer and idle resident memory of the release binary.
#
#   bash bench/startup.sh [RUNS]     (default 15 runs; `make bench` runs it too)
#
# Each run starts velumo in a fresh temporary directory (new store: schema and seed are
# written) and then a second time in the same directory (existing store), and, when
# STARTUP_STORE names a store file (`make bench` gives its 100,000-entry store), once more
# on a copy of that one. Each time is taken from the start to the first 200 answer of
# GET /api/fuels on 127.0.0.1, asked in a loop from this shell (no process forked per
# try). Target: under 12 ms for each. After the last run the server stays idle for a
# second and its VmRSS and thread count are read from /proc/<pid>/status. Only processes
# started here are ended, by their PID. STARTUP_BINARY: another velumo binary.
set -euo pipefail

cd "$(dirname "$0")/.."
RUNS=${1:-15}
BIN=${STARTUP_BINARY:-${BENCH_BUILD_DIR:-$(pwd)/build/release}/velumo}
STORE=${STARTUP_STORE:-}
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

# answers PORT: true once GET /api/fuels on PORT answers 200.
answers() {
  local status=""
  {
    exec 3<>"/dev/tcp/127.0.0.1/$1" &&
      printf 'GET /api/fuels HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n' >&3 &&
      read -r _ status _ <&3
  } 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  [ "$status" = 200 ]
}

# start_and_time DIR: starts the server in DIR, leaves its PID in PID and the
# milliseconds until it first answers in ELAPSED. (Runs in this shell, not in a command
# substitution, so that the server stays this shell's child.)
start_and_time() {
  local dir=$1 port start now
  port=$(free_port)
  start=$(date +%s%N)
  (cd "$dir" && PORT=$port exec "$BIN" >/dev/null 2>&1) &
  PID=$!
  for _ in $(seq 1 20000); do
    if answers "$port"; then
      now=$(date +%s%N)
      ELAPSED=$(awk -v ns=$((now - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
      return
    fi
  done
  echo "startup: no answer on port $port" >&2
  exit 1
}

stop() {
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  PID=""
}

NEW=()
EXISTING=()
LARGE=()
if [ -n "$STORE" ]; then
  mkdir "$TMP/large"
  cp "$STORE" "$TMP/large/velumo.db"
fi
for i in $(seq 1 "$RUNS"); do
  mkdir "$TMP/$i"
  start_and_time "$TMP/$i"
  NEW+=("$ELAPSED")
  stop
  if [ -n "$STORE" ]; then
    start_and_time "$TMP/large"
    LARGE+=("$ELAPSED")
    stop
  fi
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
echo "start-up to the first answer, new store:      $(summary "${NEW[@]}") ($RUNS runs)"
echo "start-up to the first answer, existing store: $(summary "${EXISTING[@]}") ($RUNS runs)"
if [ -n "$STORE" ]; then
  echo "start-up to the first answer, existing store of $(du -k "$STORE" | cut -f1) kB:" \
    "$(summary "${LARGE[@]}") ($RUNS runs; target under 12 ms for each)"
fi
echo "idle after start: VmRSS $RSS, $THREADS thread(s)"
