#!/usr/bin/env bash
# The soak run: SOAK_SECONDS (default 600) of mixed load from SOAK_CONNECTIONS (default 64)
# clients on 127.0.0.1 against the release binary in a fresh directory, with the server's
# resident memory, open descriptors and threads sampled every 10 s. Afterwards the store
# must pass PRAGMA integrity_check, hold exactly the entries and vehicles answered 201, and
# the log must hold no line but the start-up and access lines; and resident memory must
# stay flat: no sample after the first minute (after half the run, for runs under two
# minutes) may lie more than SOAK_RSS_RISE_KB (default 4096) above the sample taken then,
# so that a leak fails the run however slowly it grows. Against the service's targets the
# run also prints that rise as a share of the sample taken then (at most SOAK_RISE_PCT,
# default 25%) and fails when resident memory from then on goes above SOAK_RSS_MAX_KB
# (default 24576, 24 MB).
#
#   make soak     or     SOAK_SECONDS=60 bash bench/soak.sh
#   SOAK_BINARY=/path/to/other/velumo bash bench/soak.sh    (another build, same load)
set -euo pipefail

cd "$(dirname "$0")/.."
SECONDS_TOTAL=${SOAK_SECONDS:-600}
CONNECTIONS=${SOAK_CONNECTIONS:-64}
BUILD=${BENCH_BUILD_DIR:-$(pwd)/build/release}
BIN=${SOAK_BINARY:-$BUILD/velumo}
RISE_KB=${SOAK_RSS_RISE_KB:-4096}
RISE_PCT=${SOAK_RISE_PCT:-25}
MAX_KB=${SOAK_RSS_MAX_KB:-24576}
VEHICLES=8
# The sample that later ones are held against: the first at or after one minute.
REFERENCE_S=60
if [ "$SECONDS_TOTAL" -lt 120 ]; then REFERENCE_S=$((SECONDS_TOTAL / 2)); fi

cmake --build "$BUILD" --target velumo_soak -j 2 >/dev/null

TMP=$(mktemp -d /tmp/velumo-soak.XXXXXX)
PID=""
LOAD=""
cleanup() {
  if [ -n "$LOAD" ]; then kill "$LOAD" 2>/dev/null || true; wait "$LOAD" 2>/dev/null || true; fi
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT

# shellcheck source=bench/common.sh
source bench/common.sh
PORT=$(free_port)
ln -s "$(pwd)/frontend" "$TMP/frontend"
(cd "$TMP" && PORT=$PORT exec "$BIN" >"$TMP/stdout" 2>"$TMP/stderr") &
PID=$!
for _ in $(seq 1 300); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/api/fuels" && break
  sleep 0.1
done
for v in $(seq 1 $VEHICLES); do
  curl -s -o /dev/null -X POST -d "{\"name\":\"Soak $v\",\"fuel_id\":0}" \
    "http://127.0.0.1:$PORT/api/vehicles"
done

SAMPLE_T=()
SAMPLE_RSS=()
sample() {  # elapsed seconds, RSS in kB, open descriptors, threads, store file in kB
  local rss threads fds store
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$PID/status")
  SAMPLE_T+=("$1")
  SAMPLE_RSS+=("$rss")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$PID/status")
  fds=$(find "/proc/$PID/fd" -mindepth 1 -maxdepth 1 | wc -l)
  store=$(($(stat -c %s "$TMP/velumo.db") / 1024))
  printf '| %5s | %8s | %5s | %7s | %10s |\n' "$1" "$rss" "$fds" "$threads" "$store"
}

echo "soak: $SECONDS_TOTAL s, $CONNECTIONS connections, port $PORT (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "| t (s) | RSS (kB) | fds | threads | store (kB) |"
echo "|------:|---------:|----:|--------:|-----------:|"
sample 0
"$BUILD/bench/velumo_soak" "$PORT" "$SECONDS_TOTAL" "$CONNECTIONS" >"$TMP/load" &
LOAD=$!
start=$(date +%s)
while kill -0 "$LOAD" 2>/dev/null; do
  sleep 10
  kill -0 "$LOAD" 2>/dev/null || break
  sample $(($(date +%s) - start))
done
wait "$LOAD"
LOAD=""
sleep 2
sample "idle"
echo "load: $(cat "$TMP/load") (load average $(cut -d' ' -f1-3 /proc/loadavg))"

status=0
# Flatness: the reference sample, then the highest of those after it (the idle one too).
reference=""
highest=""
for i in "${!SAMPLE_T[@]}"; do
  t=${SAMPLE_T[$i]}
  rss=${SAMPLE_RSS[$i]}
  if [ -z "$reference" ]; then
    if [ "$t" != idle ] && [ "$t" -ge "$REFERENCE_S" ]; then reference=$rss; reference_t=$t; fi
    continue
  fi
  if [ -z "$highest" ] || [ "$rss" -gt "$highest" ]; then highest=$rss; fi
done
if [ -z "$reference" ] || [ -z "$highest" ]; then
  echo "flatness: FAIL: no samples after ${REFERENCE_S} s" >&2
  status=1
else
  rise=$((highest - reference))
  verdict=ok
  if [ "$rise" -gt "$RISE_KB" ]; then verdict=FAIL; status=1; fi
  echo "flatness: RSS $reference kB at $reference_t s, highest after it $highest kB" \
    "($(awk -v r="$rise" -v b="$reference" 'BEGIN { printf "%+d kB, %+.1f%%", r, 100 * r / b }'));" \
    "allowed rise $RISE_KB kB: $verdict"
  [ "$verdict" = ok ] || echo "soak: FAIL: resident memory rose after the first minute" >&2
  # The same rise as a share of the reference, and the ceiling from the reference on.
  share_verdict=$(awk -v r="$rise" -v b="$reference" -v p="$RISE_PCT" \
    'BEGIN { print (100 * r <= p * b) ? "ok" : "FAIL" }')
  echo "rise: $(awk -v r="$rise" -v b="$reference" 'BEGIN { printf "%+.1f%%", 100 * r / b }')" \
    "of the $reference kB at $reference_t s; target at most ${RISE_PCT}%: $share_verdict"
  [ "$share_verdict" = ok ] || { echo "soak: FAIL: rise above ${RISE_PCT}%" >&2; status=1; }
  top=$((highest > reference ? highest : reference))
  ceiling_verdict=ok
  if [ "$top" -gt "$MAX_KB" ]; then ceiling_verdict=FAIL; status=1; fi
  echo "ceiling: highest RSS from $reference_t s on $top kB; at most $MAX_KB kB: $ceiling_verdict"
  [ "$ceiling_verdict" = ok ] || echo "soak: FAIL: resident memory above $MAX_KB kB" >&2
fi
kill -0 "$PID" 2>/dev/null || { echo "soak: FAIL: the server ended" >&2; status=1; }
integrity=$(sqlite3 -cmd ".timeout 5000" "$TMP/velumo.db" "PRAGMA integrity_check")
logs=$(sqlite3 -cmd ".timeout 5000" "$TMP/velumo.db" "SELECT COUNT(*) FROM logs")
vehicles=$(sqlite3 -cmd ".timeout 5000" "$TMP/velumo.db" "SELECT COUNT(*) FROM vehicles")
created=$(sed -E 's/.*logs_created=([0-9]+).*/\1/' "$TMP/load")
vehicles_created=$(sed -E 's/.*vehicles_created=([0-9]+).*/\1/' "$TMP/load")
broken=$(sed -E 's/.*broken=([0-9]+).*/\1/' "$TMP/load")
fivexx=$(sed -E 's/.* 5xx=([0-9]+).*/\1/' "$TMP/load")
echo "store: integrity_check $integrity, $logs entries (201 answers: $created), $vehicles vehicles ($VEHICLES + $vehicles_created)"
[ "$integrity" = ok ] || { echo "soak: FAIL: integrity_check" >&2; status=1; }
[ "$logs" = "$created" ] || { echo "soak: FAIL: stored entries differ from the 201 answers" >&2; status=1; }
[ "$vehicles" = $((VEHICLES + vehicles_created)) ] || { echo "soak: FAIL: vehicles" >&2; status=1; }
[ "$broken" = 0 ] || { echo "soak: FAIL: $broken requests without a reply" >&2; status=1; }
[ "$fivexx" = 0 ] || { echo "soak: FAIL: $fivexx replies 5xx" >&2; status=1; }
# After the schema lines of the start (and the schema steps applied to the new store),
# every log line is an access line ("... [GET] /api/fuels ..."); anything else is an
# error line.
others=$(sed '1,/Migrations completed successfully/d' "$TMP/stderr" |
  grep -v -E '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} (\[[A-Z]+\] |Schema step [0-9]+ applied: )' ||
  true)
echo "log: $(wc -l <"$TMP/stderr") lines, $(printf '%s' "$others" | grep -c . || true) other than access lines"
if [ -n "$others" ]; then
  echo "$others" | head -5 >&2
  status=1
fi
exit $status
