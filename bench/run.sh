#!/usr/bin/env bash
# The benchmarks behind `make bench`: velumo under wrk on 127.0.0.1 beside yardsticks
# that do only the unavoidable part of the same work.
#
#   GET /api/fuels        vs  a minimal keep-alive Beast server answering a body of the
#                             same size (same threading model)
#   GET /api/logs?limit=50 vs the same three statements on the SQLite C API
#                             (1 thread for 1 connection, 2 threads for 64)
#   POST /api/logs        vs  the same transaction in a loop on the SQLite C API (also
#                             at 1 connection over 100,000 entries)
#   mixed                 GET /api/logs?limit=5 on 1 connection beside POST /api/logs on
#                             2, against each alone (targets: >= 10% and >= 70%)
#
# each at 1 and 64 connections, then the time of one page of 20,000 entries, of the
# statistics of a vehicle with 20,000 entries (target: under 20 ms) and of one
# page of 100,000 entries with distinct and with equal entry times, then the micro
# benchmarks. A shared or virtual machine drifts by tens of percent within a minute,
# so each scenario and its yardstick run in turns, BENCH_ROUNDS times, and the median
# round of each is reported. Everything runs in a temporary directory, listens on
# 127.0.0.1 only, is bounded in time (about four minutes in all) and is ended by its PID
# on exit.
#
# Environment: BENCH_SECONDS (length of each measured run, default 5); BENCH_ROUNDS
# (turns per scenario, default 3); BENCH_BUILD_DIR (an already configured build
# directory to use instead of the release preset's); BENCH_BINARY (another velumo binary
# to measure, for example an older build, against the same tools); BENCH_ONLY (some of
# the scenarios: "fuels logs post mixed big stats micro startup giveback"; default all).
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_PER_RUN=${BENCH_SECONDS:-5}
ROUNDS=${BENCH_ROUNDS:-3}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build/release}
BIN=${BENCH_BINARY:-$BUILD/velumo}
TOOLS=$BUILD/bench
ONLY=${BENCH_ONLY:-fuels logs post mixed big stats micro startup giveback}
wanted() { [[ " $ONLY " == *" $1 "* ]]; }

# ---------------------------------------------------------------- processes and cleanup
PIDS=()
TMP=""
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$TMP" ]; then rm -rf "$TMP"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

stop() {  # stop PID: ends one process this script started
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() pid
  for pid in "${PIDS[@]}"; do
    if [ "$pid" != "$1" ]; then kept+=("$pid"); fi
  done
  PIDS=("${kept[@]}")
}

# shellcheck source=bench/common.sh
source bench/common.sh  # the working directory is the repository root

# wait_http URL: waits up to 10 s for an answer.
wait_http() {
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null --max-time 1 "$1"; then return 0; fi
    sleep 0.1
  done
  echo "bench: no answer from $1" >&2
  return 1
}

# start_velumo DIR: starts the server in DIR on a free port; sets VELUMO_PID and
# VELUMO_PORT. Standard error (schema lines and one access-log line per request) goes to
# DIR/stderr.log.
start_velumo() {
  local dir=$1
  for _ in 1 2 3 4 5; do
    VELUMO_PORT=$(free_port)
    (cd "$dir" && PORT=$VELUMO_PORT exec "$BIN" >>"$dir/stdout.log" 2>>"$dir/stderr.log") &
    VELUMO_PID=$!
    PIDS+=("$VELUMO_PID")
    if wait_http "http://127.0.0.1:$VELUMO_PORT/api/fuels"; then return 0; fi
    stop "$VELUMO_PID"
  done
  echo "bench: velumo did not start; see $dir/stderr.log" >&2
  exit 1
}

# ---------------------------------------------------------------- wrk and its figures
# to_ms VALUE: wrk's latency text ("812.00us", "1.25ms", "2.01s") in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n = n / 1000; else if (v ~ /ms$/) n = n; else if (v ~ /m$/) n = n * 60000;
    else if (v ~ /s$/) n = n * 1000
    printf "%.3f", n }'
}

# run_wrk NAME CONNECTIONS URL [wrk options...]: runs wrk and keeps its output in
# $TMP/wrk-NAME.txt.
run_wrk() {
  local name=$1 connections=$2 url=$3
  shift 3
  local threads=2
  if [ "$connections" -lt 2 ]; then threads=1; fi
  timeout $((SECONDS_PER_RUN + 30)) wrk -t"$threads" -c"$connections" -d"${SECONDS_PER_RUN}s" \
    --latency "$@" "$url" >"$TMP/wrk-$name.txt" 2>&1 || {
    echo "bench: wrk failed for $name:" >&2
    cat "$TMP/wrk-$name.txt" >&2
    exit 1
  }
}
rps() { awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$TMP/wrk-$1.txt"; }
# median_run NAME: of the runs NAME-r1 ... NAME-rN, the name of the one with the median
# rate.
median_run() {
  local name=$1 r
  for r in $(seq 1 "$ROUNDS"); do echo "$(rps "$name-r$r") $name-r$r"; done |
    sort -n | awk -v n="$ROUNDS" 'NR == int((n + 1) / 2) { print $2 }'
}
# median NUMBERS...: the median of the numbers.
median() { printf '%s\n' "$@" | sort -g | awk -v n="$#" 'NR == int((n + 1) / 2) { print }'; }
pct() { to_ms "$(awk -v p="$2%" '$1 == p { print $2 }' "$TMP/wrk-$1.txt")"; }
non2xx() { awk '/Non-2xx or 3xx responses:/ { print $NF }' "$TMP/wrk-$1.txt"; }

ROWS=()
# row SCENARIO NAME YARDSTICK_TEXT YARDSTICK_FIGURE
row() {
  local r ratio
  r=$(rps "$2")
  ratio=$(awk -v a="$r" -v b="$4" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b; else print "-" }')
  ROWS+=("$(printf '%-26s %9s %9s %9s   %-28s %6s' "$1" "$r" "$(pct "$2" 50)" "$(pct "$2" 99)" \
    "$3" "$ratio")")
}

# ---------------------------------------------------------------- build and stores
echo "== building"
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build() { cmake --build "$BUILD" -j "$(nproc)" --target "$@"; }
else
  cmake --preset release >/dev/null
  build() { cmake --build --preset release -j "$(nproc)" --target "$@"; }
fi
build velumo velumo_yardstick_server velumo_yardstick_sqlite velumo_fill_store >/dev/null
HAVE_MICRO=0
if wanted micro && build velumo_micro_bench >/dev/null 2>&1; then HAVE_MICRO=1; fi

TMP=$(mktemp -d /tmp/velumo-bench.XXXXXX)
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== machine: nproc $(nproc), load average $LOAD_BEFORE"
if awk -v l="${LOAD_BEFORE%% *}" 'BEGIN { exit !(l > 1.0) }'; then
  echo "WARNING: the machine is busy; the figures will not be comparable"
fi

echo "== filling stores in $TMP"
TIES_KINDS="distinct one-tie ten-per-time all-equal"
for store in logs10k logs20k $(printf 'logs100k-%s ' $TIES_KINDS); do
  mkdir -p "$TMP/$store"
  start_velumo "$TMP/$store"  # creates velumo.db with its schema and the fuel seed
  stop "$VELUMO_PID"
done
"$TOOLS/velumo_fill_store" "$TMP/logs10k/velumo.db" 5 10000
"$TOOLS/velumo_fill_store" "$TMP/logs20k/velumo.db" 1 20000
for kind in $TIES_KINDS; do
  "$TOOLS/velumo_fill_store" "$TMP/logs100k-$kind/velumo.db" 1 100000 "$kind"
done
cp "$TMP/logs10k/velumo.db" "$TMP/yardstick-reads.db"
cp "$TMP/logs10k/velumo.db" "$TMP/yardstick-writes.db"
cp "$TMP/logs10k/velumo.db" "$TMP/mixed-start.db"

# CPU seconds used on the whole machine, and by the processes this script started and
# waited for; their difference over the run tells whether anything else disturbed it.
machine_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '/^cpu / { printf "%.2f", ($2 + $3 + $4 + $7 + $8 + $9) / hz }' \
    /proc/stat
}
# Sets OWN_CPU; `times` must run in this shell, not in a command substitution.
own_cpu() {
  times >"$TMP/times.txt"
  OWN_CPU=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m")
                           printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$TMP/times.txt")
}
MACHINE_CPU_START=$(machine_cpu)
own_cpu
OWN_CPU_START=$OWN_CPU
WALL_START=$(date +%s)

start_velumo "$TMP/logs10k"
BASE=http://127.0.0.1:$VELUMO_PORT

# ---------------------------------------------------------------- GET /api/fuels
if wanted fuels; then
echo "== GET /api/fuels"
FUELS_BYTES=$(curl -s --max-time 5 "$BASE/api/fuels" | wc -c)
YARD_PORT=$(free_port)
"$TOOLS/velumo_yardstick_server" "$YARD_PORT" "$FUELS_BYTES" 300 >"$TMP/yardstick-server.log" 2>&1 &
YARD_PID=$!
PIDS+=("$YARD_PID")
wait_http "http://127.0.0.1:$YARD_PORT/"
YARD_BYTES=$(curl -s --max-time 5 "http://127.0.0.1:$YARD_PORT/" | wc -c)

# A short warm-up of both servers.
SECONDS_SAVED=$SECONDS_PER_RUN
SECONDS_PER_RUN=2
run_wrk warmup-velumo 64 "$BASE/api/logs?limit=50"
run_wrk warmup-yardstick 64 "http://127.0.0.1:$YARD_PORT/"
SECONDS_PER_RUN=$SECONDS_SAVED

for c in 1 64; do
  for r in $(seq 1 "$ROUNDS"); do
    run_wrk "yard-c$c-r$r" "$c" "http://127.0.0.1:$YARD_PORT/"
    run_wrk "fuels-c$c-r$r" "$c" "$BASE/api/fuels"
  done
  yard=$(rps "$(median_run "yard-c$c")")
  row "GET /api/fuels c=$c" "$(median_run "fuels-c$c")" "yardstick server $yard/s" "$yard"
done
# Where the gap lies: a path that no route matches takes the whole HTTP, middleware and
# access-log road but never reaches the store.
for r in $(seq 1 "$ROUNDS"); do
  run_wrk "yard-c64-again-r$r" 64 "http://127.0.0.1:$YARD_PORT/"
  run_wrk "unknown-c64-r$r" 64 "$BASE/api/unknown"
done
yard=$(rps "$(median_run yard-c64-again)")
row "GET /api/unknown c=64 (404)" "$(median_run unknown-c64)" "yardstick server $yard/s" "$yard"
stop "$YARD_PID"
fi

# ---------------------------------------------------------------- GET /api/logs?limit=50
if wanted logs; then
echo "== GET /api/logs?limit=50 over 10,000 entries"
LOGS_BYTES=$(curl -s --max-time 5 "$BASE/api/logs?limit=50" | wc -c)
READS_1=()
READS_2=()
for r in $(seq 1 "$ROUNDS"); do
  for c in 1 64; do
    run_wrk "logs-c$c-r$r" "$c" "$BASE/api/logs?limit=50"
  done
  READS_1+=("$("$TOOLS/velumo_yardstick_sqlite" reads "$TMP/yardstick-reads.db" \
    "$SECONDS_PER_RUN" 1 | awk '{ printf "%.0f", $2 }')")
  READS_2+=("$("$TOOLS/velumo_yardstick_sqlite" reads "$TMP/yardstick-reads.db" \
    "$SECONDS_PER_RUN" 2 | awk '{ printf "%.0f", $2 }')")
done
READS_1=$(median "${READS_1[@]}")
READS_2=$(median "${READS_2[@]}")
row "GET /api/logs c=1" "$(median_run logs-c1)" "sqlite 1 thread $READS_1/s" "$READS_1"
row "GET /api/logs c=64" "$(median_run logs-c64)" "sqlite 2 threads $READS_2/s" "$READS_2"
fi

# ---------------------------------------------------------------- POST /api/logs
if wanted post; then
echo "== POST /api/logs"
# Read-only looks into the server's store, waiting for its write lock when needed.
store_query() { sqlite3 -readonly -cmd '.timeout 5000' "$TMP/logs10k/velumo.db" "$1"; }
count_logs() { store_query "SELECT COUNT(*) FROM logs"; }
BEFORE=$(count_logs)
WRITES=()
for r in $(seq 1 "$ROUNDS"); do
  WRITES+=("$("$TOOLS/velumo_yardstick_sqlite" writes "$TMP/yardstick-writes.db" \
    "$SECONDS_PER_RUN" 1 $((5000000 + r * 1000000)) | awk '{ printf "%.0f", $2 }')")
  ODOMETER_START=$((5000000 + r * 1000000)) run_wrk "post-c1-r$r" 1 "$BASE" \
    -s "$ROOT/bench/post_log.lua"
done
WRITES=$(median "${WRITES[@]}")
ODOMETER_START=20000000 run_wrk post-c64 64 "$BASE" -s "$ROOT/bench/post_log.lua"
# The same at 1 connection over 100,000 entries of one vehicle: the cost of a write must
# not grow with the store. Its own server on a copy of that store, beside the loop on
# another copy; the readings start above the store's highest.
MAIN_PID=$VELUMO_PID
mkdir -p "$TMP/post100k"
cp "$TMP/logs100k-distinct/velumo.db" "$TMP/post100k/velumo.db"
cp "$TMP/logs100k-distinct/velumo.db" "$TMP/yardstick-writes100k.db"
start_velumo "$TMP/post100k"
BASE_100K=http://127.0.0.1:$VELUMO_PORT
WRITES_100K=()
for r in $(seq 1 "$ROUNDS"); do
  WRITES_100K+=("$("$TOOLS/velumo_yardstick_sqlite" writes "$TMP/yardstick-writes100k.db" \
    "$SECONDS_PER_RUN" 1 $((60000000 + r * 1000000)) | awk '{ printf "%.0f", $2 }')")
  ODOMETER_START=$((60000000 + r * 1000000)) run_wrk "post100k-c1-r$r" 1 "$BASE_100K" \
    -s "$ROOT/bench/post_log.lua"
done
stop "$VELUMO_PID"
VELUMO_PID=$MAIN_PID
WRITES_100K=$(median "${WRITES_100K[@]}")
sleep 1  # requests still in flight when wrk stopped
AFTER=$(count_logs)
POST_C1=$(median_run post-c1)
row "POST /api/logs c=1" "$POST_C1" "sqlite transaction $WRITES/s" "$WRITES"
row "POST /api/logs c=64" "post-c64" "sqlite transaction $WRITES/s" "$WRITES"
row "POST /api/logs c=1 (100k)" "$(median_run post100k-c1)" "sqlite transaction $WRITES_100K/s" \
  "$WRITES_100K"
POST_CHECK=$(grep '^post_log:' "$TMP/wrk-post-c64.txt" || true)
POST_BAD=$(awk '/^post_log: .* answers,/ { print $4 }' "$TMP/wrk-post-c64.txt")
POST_BAD_C1=$(cat "$TMP"/wrk-post-c1-r*.txt "$TMP"/wrk-post100k-c1-r*.txt | awk '/^post_log: .* answers,/ { n += $4 } END { print n + 0 }')
LOCKED=$(grep -c 'database is locked' "$TMP/logs10k/stderr.log" || true)
ERRORS=$(grep -c 'error ' "$TMP/logs10k/stderr.log" || true)
CURRENT=$(store_query "SELECT printf('%.0f', current_odometer) FROM vehicles WHERE id = 1")
HIGHEST=$(store_query "SELECT printf('%.0f', MAX(odometer)) FROM logs WHERE vehicle_id = 1")
fi
stop "$VELUMO_PID"

# ---------------------------------------------------------------- mixed
# A client listing beside two clients that post back to back: how much of its rate the
# listing keeps, and how much of theirs the writers keep, against each alone. Every run
# starts on a fresh copy of the 10,000-entry store, since the listing's time grows with
# the entries that the writers add: alone and beside are compared on the same store.
if wanted mixed; then
echo "== mixed: GET /api/logs?limit=5 (1 connection) beside POST /api/logs (2 connections)"
mkdir -p "$TMP/mixed"
MIXED_LOCKED=0
stop_mixed_store() {  # stops velumo and counts its lock failures
  if [ -n "${MIXED_PID:-}" ]; then
    stop "$MIXED_PID"
    MIXED_LOCKED=$((MIXED_LOCKED + $(grep -c 'database is locked' "$TMP/mixed/stderr.log" || true)))
    MIXED_PID=
  fi
}
fresh_mixed_store() {  # restarts velumo on a fresh copy of the store; sets BASE
  stop_mixed_store
  rm -f "$TMP/mixed/velumo.db" "$TMP/mixed/velumo.db-journal" "$TMP/mixed/stderr.log"
  cp "$TMP/mixed-start.db" "$TMP/mixed/velumo.db"
  start_velumo "$TMP/mixed"
  MIXED_PID=$VELUMO_PID
  BASE=http://127.0.0.1:$VELUMO_PORT
}
forget() {  # forget PID: a process this script started that has ended by itself
  local kept=() pid
  for pid in "${PIDS[@]}"; do
    if [ "$pid" != "$1" ]; then kept+=("$pid"); fi
  done
  PIDS=("${kept[@]}")
}
for r in $(seq 1 "$ROUNDS"); do
  fresh_mixed_store
  run_wrk "mixed-read-alone-r$r" 1 "$BASE/api/logs?limit=5"
  fresh_mixed_store
  ODOMETER_START=$((40000000 + r * 4000000)) run_wrk "mixed-write-alone-r$r" 2 "$BASE" \
    -s "$ROOT/bench/post_log.lua"
  fresh_mixed_store
  ODOMETER_START=$((42000000 + r * 4000000)) run_wrk "mixed-write-beside-r$r" 2 "$BASE" \
    -s "$ROOT/bench/post_log.lua" &
  WRITERS_PID=$!
  PIDS+=("$WRITERS_PID")
  run_wrk "mixed-read-beside-r$r" 1 "$BASE/api/logs?limit=5"
  wait "$WRITERS_PID" || exit 1
  forget "$WRITERS_PID"
done
stop_mixed_store
READ_ALONE=$(rps "$(median_run mixed-read-alone)")
WRITE_ALONE=$(rps "$(median_run mixed-write-alone)")
row "mixed: list c=1 beside 2 POST" "$(median_run mixed-read-beside)" \
  "listing alone $READ_ALONE/s" "$READ_ALONE"
row "mixed: 2 POST beside list" "$(median_run mixed-write-beside)" \
  "2 POST alone $WRITE_ALONE/s" "$WRITE_ALONE"
MIXED_READ_BAD=$(cat "$TMP"/wrk-mixed-read-*.txt |
  awk '/Non-2xx or 3xx responses:/ { n += $NF } END { print n + 0 }')
MIXED_WRITE_BAD=$(cat "$TMP"/wrk-mixed-write-*.txt |
  awk '/^post_log: .* answers,/ { n += $4 } END { print n + 0 }')
fi

# ---------------------------------------------------------------- 20,000 entries
if wanted big; then
echo "== GET /api/logs?vehicle_id=1&limit=20000 over 20,000 entries of one vehicle"
start_velumo "$TMP/logs20k"
BIG_URL="http://127.0.0.1:$VELUMO_PORT/api/logs?vehicle_id=1&limit=20000"
BIG_TIMES=()
BIG_INFO=""
for _ in 1 2 3 4 5; do
  out=$(curl -s -o "$TMP/page20k.json" --max-time 30 -w '%{http_code} %{time_total} %{size_download}' \
    "$BIG_URL")
  read -r code seconds bytes <<<"$out"
  if [ "$code" != 200 ]; then
    echo "bench: the 20,000-entry page answered $code" >&2
    exit 1
  fi
  BIG_TIMES+=("$seconds")
  BIG_INFO="$bytes bytes"
done
BIG_ENTRIES=$(grep -o '"log_type"' "$TMP/page20k.json" | wc -l)
BIG_SORTED=$(printf '%s\n' "${BIG_TIMES[@]}" | sort -g)
BIG_BEST=$(echo "$BIG_SORTED" | head -n1)
BIG_MEDIAN=$(echo "$BIG_SORTED" | sed -n 3p)
stop "$VELUMO_PID"
fi

# ---------------------------------------------------------------- statistics, 20,000 entries
# GET /api/vehicles/1/statistics over the same store, one request at a time after a warm-up:
# the client's time to the last byte (curl time_total) and the server's CPU time per
# request (utime + stime from /proc, which a busy machine inflates less than wall time).
if wanted stats; then
echo "== GET /api/vehicles/1/statistics over 20,000 entries of one vehicle"
start_velumo "$TMP/logs20k"
STATS_URL="http://127.0.0.1:$VELUMO_PORT/api/vehicles/1/statistics"
server_ticks() { awk '{ print $14 + $15 }' "/proc/$VELUMO_PID/stat"; }
curl -s -o /dev/null --max-time 30 "$STATS_URL"
STATS_TIMES=()
STATS_REQUESTS=21
ticks_before=$(server_ticks)
for _ in $(seq 1 "$STATS_REQUESTS"); do
  out=$(curl -s -o "$TMP/statistics20k.json" --max-time 30 \
    -w '%{http_code} %{time_total} %{size_download}' "$STATS_URL")
  read -r code seconds bytes <<<"$out"
  if [ "$code" != 200 ]; then
    echo "bench: the statistics of 20,000 entries answered $code" >&2
    exit 1
  fi
  STATS_TIMES+=("$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')")
  STATS_BYTES=$bytes
done
STATS_CPU=$(awk -v t="$(($(server_ticks) - ticks_before))" -v hz="$(getconf CLK_TCK)" \
  -v n="$STATS_REQUESTS" 'BEGIN { printf "%.1f", t * 1000 / hz / n }')
STATS_FILLS=$(grep -o '"log_id"' "$TMP/statistics20k.json" | wc -l)
STATS_BEST=$(printf '%s\n' "${STATS_TIMES[@]}" | sort -g | head -n1)
STATS_MEDIAN=$(median "${STATS_TIMES[@]}")
stop "$VELUMO_PID"
fi

# ---------------------------------------------------------------- 100,000 entries, ties
# The same page with distinct entry times and with equal ones: the consumption pass orders
# equal times as cheaply as distinct ones, so the four should answer in about the same time.
echo "== GET /api/logs?vehicle_id=1&limit=100000 over 100,000 entries of one vehicle, by entry times"
TIES_ROWS=()
TIES_BASE=""
for kind in $TIES_KINDS; do
  start_velumo "$TMP/logs100k-$kind"
  times=()
  for _ in 1 2 3; do
    out=$(curl -s -o /dev/null --max-time 60 -w '%{http_code} %{time_total}' \
      "http://127.0.0.1:$VELUMO_PORT/api/logs?vehicle_id=1&limit=100000")
    read -r code seconds <<<"$out"
    if [ "$code" != 200 ]; then
      echo "bench: the 100,000-entry page ($kind) answered $code" >&2
      exit 1
    fi
    times+=("$seconds")
  done
  stop "$VELUMO_PID"
  m=$(median "${times[@]}")
  if [ -z "$TIES_BASE" ]; then TIES_BASE=$m; fi
  TIES_ROWS+=("$(printf '%-14s median %6.3fs of 3 (%s)  %5.2fx distinct' "$kind" "$m" \
    "${times[*]}" "$(awk -v a="$m" -v b="$TIES_BASE" 'BEGIN { print a / b }')")")
done

own_cpu
OTHER_CPU=$(awk -v m0="$MACHINE_CPU_START" -v m1="$(machine_cpu)" -v o0="$OWN_CPU_START" \
  -v o1="$OWN_CPU" 'BEGIN { d = (m1 - m0) - (o1 - o0); printf "%.1f", d < 0 ? 0 : d }')
WALL=$(($(date +%s) - WALL_START))

# ---------------------------------------------------------------- report
echo
echo "== results ($(date -u '+%Y-%m-%d %H:%M UTC'), nproc $(nproc), wrk -t2 (-t1 at c=1)" \
  "-d${SECONDS_PER_RUN}s --latency, median of $ROUNDS rounds; load average before $LOAD_BEFORE)"
printf '%-26s %9s %9s %9s   %-28s %6s\n' scenario "req/s" "p50 ms" "p99 ms" yardstick ratio
for r in "${ROWS[@]}"; do echo "$r"; done
echo
if wanted fuels; then echo "body of /api/fuels: $FUELS_BYTES bytes (yardstick $YARD_BYTES bytes)"; fi
if wanted logs; then echo "body of /api/logs?limit=50: $LOGS_BYTES bytes"; fi
for name in $(cd "$TMP" && ls wrk-fuels-* wrk-logs-* 2>/dev/null | sed 's/^wrk-//; s/\.txt$//'); do
  bad=$(non2xx "$name")
  if [ -n "$bad" ]; then echo "WARNING: $name had $bad answers other than 2xx/3xx"; fi
done
echo "other processes used ${OTHER_CPU} CPU seconds of the $((WALL * $(nproc))) available while" \
  "the measurements ran (near 0: an undisturbed run)"
if wanted post; then
  echo "POST c=64: $POST_CHECK"
  if [ "$POST_BAD" = "0" ]; then
    echo "POST c=64: every answer was 201"
  else
    echo "POST c=64: NOT every answer was 201 ($POST_BAD others)"
  fi
  if [ "$POST_BAD_C1" != "0" ]; then echo "POST c=1: $POST_BAD_C1 answers were not 201"; fi
  CREATED=$(cat "$TMP"/wrk-post-*.txt |
    awk '/^post_log: .* answers,/ { n += $2 - $4 } END { print n + 0 }')
  echo "POST: $((AFTER - BEFORE)) entries stored, $CREATED answers 201 received by wrk (requests in"\
    "flight when wrk stops are stored but their answers not counted); vehicle 1 current_odometer $CURRENT, highest entry $HIGHEST;" \
    "'database is locked' in the log: $LOCKED, error lines: $ERRORS"
fi
if wanted mixed; then
  echo "mixed (targets: listing keeps >= 10% of its rate alone, writers >= 70% of theirs):" \
    "listings not 200: $MIXED_READ_BAD, posts not 201: $MIXED_WRITE_BAD," \
    "'database is locked' in the log (all runs): $MIXED_LOCKED"
fi
if wanted big; then
  echo "GET /api/logs?vehicle_id=1&limit=20000 ($BIG_ENTRIES entries, $BIG_INFO): best ${BIG_BEST}s," \
    "median ${BIG_MEDIAN}s of 5"
  echo "GET /api/logs?vehicle_id=1&limit=100000 over 100,000 entries, by entry times (target: each within 1.5x distinct):"
  for r in "${TIES_ROWS[@]}"; do echo "  $r"; done
fi

if wanted stats; then
  echo "GET /api/vehicles/1/statistics over 20,000 entries ($STATS_FILLS fills and prices," \
    "$STATS_BYTES bytes; target under 20 ms): best ${STATS_BEST} ms, median ${STATS_MEDIAN} ms" \
    "of $STATS_REQUESTS, server CPU ${STATS_CPU} ms per request"
fi

if [ "$HAVE_MICRO" = 1 ] && wanted micro; then
  echo
  echo "== micro benchmarks"
  timeout 120 "$TOOLS/velumo_micro_bench" --benchmark_min_time=0.5 2>&1 | grep -v '^\*\*\*'
fi

if wanted startup; then
  echo
  echo "== start-up and idle memory"
  BENCH_BUILD_DIR=$BUILD STARTUP_BINARY=$BIN STARTUP_STORE="$TMP/logs100k-distinct/velumo.db" \
    bash "$ROOT/bench/startup.sh" 10
fi

if wanted giveback; then
  echo
  echo "== memory given back after a burst of large replies"
  GIVEBACK_BINARY=$BIN bash "$ROOT/bench/giveback.sh"
fi
