#!/usr/bin/env bash
# Resident memory after a burst of large replies: a fresh store of GIVEBACK_ENTRIES
# (default 100,000) entries with notes of 200 "<", six clients that each read the full
# listing at once, then resident memory every 10 s for GIVEBACK_SECONDS (default 60) of
# quiet. Target: 60 s after the burst, within 16 MB of the server's idle size before it.
#
#   bash bench/giveback.sh     (`make bench` runs it too; GIVEBACK_BINARY for another build)
#
# Listens on 127.0.0.1 only; the server started here is ended by its PID.
set -euo pipefail

cd "$(dirname "$0")/.."
BIN=${GIVEBACK_BINARY:-${BENCH_BUILD_DIR:-$(pwd)/build/release}/velumo}
ENTRIES=${GIVEBACK_ENTRIES:-100000}
QUIET=${GIVEBACK_SECONDS:-60}
CLIENTS=6

# shellcheck source=bench/common.sh
source bench/common.sh
TMP=$(mktemp -d /tmp/velumo-giveback.XXXXXX)
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT

PORT=$(free_port)
(cd "$TMP" && PORT=$PORT exec "$BIN" >/dev/null 2>"$TMP/server.log") &
PID=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  sleep 0.1
done

NOTE=$(printf '<%.0s' $(seq 200))
sqlite3 "$TMP/velumo.db" <<SQL
BEGIN;
INSERT INTO vehicles (name, fuel_id) VALUES ('Van', 0);
INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, unit, note)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES)
  SELECT 1, 0, 'tankung', i * 10, datetime(1700000000 + i * 3600, 'unixepoch'), 50, 40, 'L',
         '$NOTE' FROM n;
COMMIT;
SQL

kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$PID/status"; }
curl -s -o /dev/null --max-time 10 "http://127.0.0.1:$PORT/api/fuels"
sleep 1
IDLE=$(kib VmRSS)

READERS=()
for i in $(seq "$CLIENTS"); do
  curl -s -o /dev/null --max-time 120 -w '%{http_code} %{size_download}\n' \
    "http://127.0.0.1:$PORT/api/logs?limit=$ENTRIES" >"$TMP/read.$i" &
  READERS+=("$!")
done
wait "${READERS[@]}"
echo "burst: $CLIENTS listings of $ENTRIES entries (notes of 200 bytes): $(cat "$TMP"/read.* | tr '\n' ' ')"
echo "resident: idle before $IDLE kB, right after the burst $(kib VmRSS) kB, peak $(kib VmHWM) kB"
LINE=""
for s in $(seq 10 10 "$QUIET"); do
  sleep 10
  LINE+=" ${s}s $(kib VmRSS) kB,"
done
AFTER=$(kib VmRSS)
echo "resident after the burst:${LINE%,}"
awk -v a="$AFTER" -v i="$IDLE" -v s="$QUIET" 'BEGIN {
  d = (a - i) / 1024
  printf "memory given back: %d s after the burst %.1f MB above idle (target within 16 MB): %s\n",
    s, d, d <= 16 ? "met" : "NOT met" }'
