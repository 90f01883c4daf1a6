#!/usr/bin/env bash
# Two velumo binaries against each other on one request: each serves its own copy of the
# same 10,000-entry store (5 vehicles, as `make bench` fills it), and wrk measures them in
# alternating runs (A B, then B A, ...) at 1 and at 64 connections, so that the drift of
# a shared machine hits both alike. Prints every run and the median of each, and the
# median of B against the median of A, for the rate and for the server's CPU time per
# request. Listens on 127.0.0.1 only, bounded in time
# (AB_ROUNDS x 4 runs of BENCH_SECONDS), ends what it started on exit.
#
#   bash bench/ab.sh OLD_BINARY NEW_BINARY [TARGET]     (TARGET: /api/logs?limit=50)
#   AB_ROUNDS (default 5), BENCH_SECONDS (default 5), BENCH_BUILD_DIR (the tools' build)
set -euo pipefail

cd "$(dirname "$0")/.."
A_BIN=$(realpath "$1")
B_BIN=$(realpath "$2")
TARGET=${3:-/api/logs?limit=50}
ROUNDS=${AB_ROUNDS:-5}
SECONDS_PER_RUN=${BENCH_SECONDS:-5}
BUILD=${BENCH_BUILD_DIR:-$(pwd)/build/release}

cmake --build "$BUILD" --target velumo_fill_store -j 2 >/dev/null

TMP=$(mktemp -d /tmp/velumo-ab.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap cleanup EXIT

# shellcheck source=bench/common.sh
source bench/common.sh

# start NAME BINARY: starts BINARY in $TMP/NAME on a free port; sets STARTED_PORT and
# STARTED_PID.
start() {
  local dir=$TMP/$1
  STARTED_PORT=$(free_port)
  (cd "$dir" && PORT=$STARTED_PORT exec "$2" >"$dir/stdout" 2>"$dir/stderr") &
  STARTED_PID=$!
  PIDS+=("$STARTED_PID")
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$STARTED_PORT/api/fuels"; then return; fi
    sleep 0.1
  done
  echo "ab: $2 did not start:" >&2
  tail -3 "$dir/stderr" >&2
  exit 1
}

mkdir -p "$TMP/fill" "$TMP/a" "$TMP/b"
start fill "$B_BIN"  # creates the store with its schema and the fuel seed
kill "$STARTED_PID"
wait "$STARTED_PID" 2>/dev/null || true
PIDS=()
"$BUILD/bench/velumo_fill_store" "$TMP/fill/velumo.db" 5 10000 >/dev/null
cp "$TMP/fill/velumo.db" "$TMP/a/velumo.db"
cp "$TMP/fill/velumo.db" "$TMP/b/velumo.db"
start a "$A_BIN"
A_PORT=$STARTED_PORT
A_PID=$STARTED_PID
start b "$B_BIN"
B_PORT=$STARTED_PORT
B_PID=$STARTED_PID

# measure PORT PID CONNECTIONS: one wrk run; prints its requests per second and the
# server's CPU time per request in microseconds (user and system, from /proc), which the
# other work on a shared machine disturbs far less than the rate.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  local threads=2 before after out
  if [ "$3" -lt 2 ]; then threads=1; fi
  before=$(cpu_ticks "$2")
  out=$(timeout $((SECONDS_PER_RUN + 30)) wrk -t"$threads" -c"$3" -d"${SECONDS_PER_RUN}s" \
    "http://127.0.0.1:$1$TARGET")
  after=$(cpu_ticks "$2")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    / requests in / { n = $1 }
    /^Requests\/sec:/ { rps = $2 }
    END { printf "%.0f %.0f\n", rps, (n > 0 ? 1e6 * ticks / hz / n : 0) }' <<<"$out"
}
median() { printf '%s\n' "$@" | sort -g | awk -v n="$#" 'NR == int((n + 1) / 2) { print }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", 100 * b / a }'; }

echo "ab: $TARGET, A $A_BIN, B $B_BIN, $ROUNDS rounds of ${SECONDS_PER_RUN} s" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
for c in 1 64; do
  measure "$A_PORT" "$A_PID" "$c" >/dev/null  # warm both caches
  measure "$B_PORT" "$B_PID" "$c" >/dev/null
  A_RATES=() A_CPU=() B_RATES=() B_CPU=()
  for r in $(seq 1 "$ROUNDS"); do
    for side in $([ $((r % 2)) -eq 1 ] && echo "A B" || echo "B A"); do
      if [ "$side" = A ]; then
        read -r rps cpu < <(measure "$A_PORT" "$A_PID" "$c")
        A_RATES+=("$rps") A_CPU+=("$cpu")
      else
        read -r rps cpu < <(measure "$B_PORT" "$B_PID" "$c")
        B_RATES+=("$rps") B_CPU+=("$cpu")
      fi
    done
  done
  a=$(median "${A_RATES[@]}") b=$(median "${B_RATES[@]}")
  ac=$(median "${A_CPU[@]}") bc=$(median "${B_CPU[@]}")
  echo "c=$c  req/s  A: ${A_RATES[*]} (median $a)  B: ${B_RATES[*]} (median $b)  B/A: $(ratio "$a" "$b")"
  echo "c=$c  CPU µs/req  A: ${A_CPU[*]} (median $ac)  B: ${B_CPU[*]} (median $bc)  B/A: $(ratio "$ac" "$bc")"
done
rss() { awk '/^VmRSS:/ { print $2 " kB" }' "/proc/$1/status"; }
echo "resident after the runs: A $(rss "$A_PID"), B $(rss "$B_PID")"
