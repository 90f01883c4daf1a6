#!/usr/bin/env bash
# What clients that ask for a huge listing make the server hold: a fresh store of
# STALLED_ENTRIES (default 100,000) entries whose notes are STALLED_NOTE (default 200) "<"
# each, then STALLED_CLIENTS (default 8) connections on 127.0.0.1 that each send
# `GET STALLED_TARGET` (default /api/logs?limit=10000000) and read nothing. Prints the
# server's resident memory every second for STALLED_SECONDS (default 20), its peak (VmHWM),
# and whether a small listing still answers beside them. Ends the server and the
# connections itself.
#
# STALLED_REMINDERS (default 0) reminders of the vehicle, due in 2030, get notes of
# STALLED_NOTE characters too; STALLED_CHAR (default "<") is the character of every note.
#
# STALLED_READ=1: the clients read their replies instead, all at once, as fast as they
# can; the run ends when every reply is in (or after STALLED_SECONDS) and prints the bytes
# each client got beside the peak.
#
#   bash bench/stalled_readers.sh
#   STALLED_READ=1 STALLED_CLIENTS=6 bash bench/stalled_readers.sh      (six full listings)
#   STALLED_ENTRIES=3000 STALLED_NOTE=10000 STALLED_CLIENTS=2 \
#     STALLED_TARGET='/api/logs?vehicle_id=1&limit=5000' bash bench/stalled_readers.sh
#                                       (a vehicle page's two listings; STALLED_READ=1 too)
#   STALLED_ENTRIES=1 STALLED_REMINDERS=1000 STALLED_NOTE=10000 STALLED_CHAR=€ \
#     STALLED_TARGET=/api/reminders.ics bash bench/stalled_readers.sh   (the calendar feed)
#   STALLED_BINARY=/path/to/other/velumo bash bench/stalled_readers.sh   (another build)
set -euo pipefail

cd "$(dirname "$0")/.."
BIN=${STALLED_BINARY:-$(pwd)/build/release/velumo}
ENTRIES=${STALLED_ENTRIES:-100000}
CLIENTS=${STALLED_CLIENTS:-8}
NOTE_SIZE=${STALLED_NOTE:-200}
NOTE_CHAR=${STALLED_CHAR:-<}
REMINDERS=${STALLED_REMINDERS:-0}
TARGET=${STALLED_TARGET:-/api/logs?limit=10000000}
READ=${STALLED_READ:-0}
SECONDS_TOTAL=${STALLED_SECONDS:-20}
PORT=${STALLED_PORT:-18391}

TMP=$(mktemp -d /tmp/velumo-stalled.XXXXXX)
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT

mkdir -p "$TMP/frontend"
(cd "$TMP" && PORT=$PORT exec "$BIN" >/dev/null 2>"$TMP/server.log") &
PID=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  sleep 0.1
done

NOTE=$(printf "$NOTE_CHAR%.0s" $(seq "$NOTE_SIZE"))
sqlite3 "$TMP/velumo.db" <<SQL
BEGIN;
INSERT INTO vehicles (name, fuel_id) VALUES ('Van', 0);
INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, unit, note)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES)
  SELECT 1, 0, 'tankung', i * 10, datetime(1700000000 + i * 3600, 'unixepoch'), 50, 40, 'L',
         '$NOTE' FROM n;
INSERT INTO reminders (vehicle_id, title, due_date, note)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $REMINDERS)
  SELECT 1, 'Check ' || i, '2030-01-01', '$NOTE' FROM n WHERE $REMINDERS > 0;
COMMIT;
SQL

kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$PID/status"; }
echo "binary: $BIN"
echo "entries: $ENTRIES, reminders: $REMINDERS, with notes of $NOTE_SIZE \"$NOTE_CHAR\", $CLIENTS clients of GET $TARGET" \
  "($([ "$READ" = 1 ] && echo reading || echo stalled)), resident before: $(kib VmRSS) KiB"

FDS=()
if [ "$READ" = 1 ]; then
  # The reading clients: each takes its whole reply as fast as it can, all at once.
  READERS=()
  for i in $(seq "$CLIENTS"); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT"
     printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$TARGET" >&3
     cat <&3 | wc -c >"$TMP/read.$i") &
    READERS+=("$!")
  done
  for s in $(seq "$SECONDS_TOTAL"); do
    sleep 1
    echo "t=${s}s resident $(kib VmRSS) KiB, peak $(kib VmHWM) KiB, threads $(kib Threads)"
    running=0
    for reader in "${READERS[@]}"; do kill -0 "$reader" 2>/dev/null && running=1; done
    [ "$running" = 0 ] && break
  done
  for reader in "${READERS[@]}"; do kill "$reader" 2>/dev/null || true; done
  wait "${READERS[@]}" 2>/dev/null || true
  echo "bytes read per client: $(cat "$TMP"/read.* 2>/dev/null | tr '\n' ' ')"
else
  # The stalled clients: each descriptor stays open, and nothing is ever read from it.
  for _ in $(seq "$CLIENTS"); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$PORT"
    printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$TARGET" >&"$fd"
    FDS+=("$fd")
  done
  for s in $(seq "$SECONDS_TOTAL"); do
    sleep 1
    echo "t=${s}s resident $(kib VmRSS) KiB, peak $(kib VmHWM) KiB, threads $(kib Threads)"
  done
fi

# A small listing beside them, on its own connection, with a time limit.
STATUS=$(timeout 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT;
  printf 'GET /api/logs?limit=5 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3;
  head -c 12 <&3" || echo "no answer")
echo "small listing beside them: $STATUS"
echo "peak resident: $(kib VmHWM) KiB"
for fd in "${FDS[@]+"${FDS[@]}"}"; do exec {fd}>&-; done
