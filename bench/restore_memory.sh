#!/usr/bin/env bash
# What a restore of the largest body the server takes (16 MiB) makes it hold. For each kind
# of document, a fresh server on 127.0.0.1 in a directory of its own gets one
# `POST /api/backup`; printed are the reply's status and time, the peak resident memory
# (VmHWM) and the resident memory when the reply is in and RESTORE_AFTER seconds (default
# 10) later, beside the idle figure before it. Ends every server itself.
#
# The kinds (RESTORE_KINDS, default "valid junk version"):
#   valid    the seeded Diesel, one vehicle and as many entries, with every member the
#            routes need, as fit into 16 MiB (about 98,000)
#   junk     an empty logbook beside a member "junk" of 8.4 million numbers
#   version  the valid document with "version":2, refused (400) before the rest is read
#
#   bash bench/restore_memory.sh
#   RESTORE_KINDS=valid RESTORE_AFTER=60 bash bench/restore_memory.sh
#   RESTORE_BINARY=/path/to/other/velumo bash bench/restore_memory.sh   (another build)
set -euo pipefail

cd "$(dirname "$0")/.."
BIN=${RESTORE_BINARY:-$(pwd)/build/release/velumo}
KINDS=${RESTORE_KINDS:-valid junk version}
AFTER=${RESTORE_AFTER:-10}
PORT=${RESTORE_PORT:-18392}
LIMIT=$((16 << 20))

TMP=$(mktemp -d /tmp/velumo-restore.XXXXXX)
PID=""
stop_server() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  PID=""
}
cleanup() {
  stop_server
  rm -rf "$TMP"
}
trap cleanup EXIT

# The documents, each just under the body limit.
awk -v limit="$LIMIT" 'BEGIN {
  head = "{\"format\":\"velumo-backup\",\"version\":1,\"fuels\":[{\"id\":0,\"name\":\"Diesel\",\"unit\":\"L\"}],\"vehicles\":[{\"id\":1," \
         "\"name\":\"Van\",\"fuel_id\":0,\"current_odometer\":0,\"created_at\":\"2024-01-01 00:00:00\"," \
         "\"updated_at\":\"2024-01-01 00:00:00\"}],\"logs\":["
  printf "%s", head
  size = length(head) + 2
  for (i = 1; ; i++) {
    entry = sprintf("%s{\"id\":%d,\"vehicle_id\":1,\"fuel_id\":0,\"log_type\":\"tankung\"," \
                    "\"odometer\":%d,\"datetime\":\"2024-01-01 00:00:00\",\"cost\":50," \
                    "\"quantity\":40,\"created_at\":\"2024-01-01 00:00:00\"}",
                    i > 1 ? "," : "", i, i * 10)
    if (size + length(entry) > limit) break
    printf "%s", entry
    size += length(entry)
  }
  printf "]}"
  print i - 1 > "/dev/stderr"
}' >"$TMP/valid.json" 2>"$TMP/valid.count"
sed 's/"version":1/"version":2/' "$TMP/valid.json" >"$TMP/version.json"
awk -v limit="$LIMIT" 'BEGIN {
  head = "{\"format\":\"velumo-backup\",\"version\":1,\"fuels\":[],\"vehicles\":[],\"logs\":[],\"junk\":[0"
  printf "%s", head
  for (n = (limit - length(head) - 2) / 2; n > 0; n--) printf ",0"
  printf "]}"
}' >"$TMP/junk.json"

kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$PID/status"; }
echo "binary: $BIN"
echo "valid: $(cat "$TMP/valid.count") entries; bodies: valid $(stat -c %s "$TMP/valid.json")," \
  "junk $(stat -c %s "$TMP/junk.json"), version $(stat -c %s "$TMP/version.json") bytes"

for kind in $KINDS; do
  mkdir -p "$TMP/$kind/frontend"
  (cd "$TMP/$kind" && PORT=$PORT exec "$BIN" >/dev/null 2>"$TMP/$kind/server.log") &
  PID=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
    sleep 0.1
  done
  idle=$(kib VmRSS)
  reply=$(curl -s -o "$TMP/$kind/reply" -w '%{http_code} in %{time_total} s' \
    -H 'Content-Type: application/json' --data-binary "@$TMP/$kind.json" \
    "http://127.0.0.1:$PORT/api/backup")
  done_rss=$(kib VmRSS)
  sleep "$AFTER"
  echo "$kind: $reply ($(head -c 80 "$TMP/$kind/reply")); idle $idle KiB, peak $(kib VmHWM) KiB," \
    "at the reply $done_rss KiB, ${AFTER} s later $(kib VmRSS) KiB"
  stop_server
done
