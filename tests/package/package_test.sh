#!/usr/bin/env bash
# The Debian package: its metadata and contents as dpkg-deb reads them, the systemd unit
# inside it, and the unpacked binary serving the API and the front end from a temporary
# root.
#   tests/package/package_test.sh <package.deb>
set -euo pipefail

deb=${1:?usage: $0 <package.deb>}
fail() {
  echo "package test: FAIL: $*" >&2
  exit 1
}

root=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velumo ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(field Depends)
for lib in libc6 libsqlite3-0 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: '$depends'"
done
[ -n "$(field Version)" ] && [ -n "$(field Description)" ] && [ -n "$(field Maintainer)" ] ||
  fail "Version, Description or Maintainer missing"
info=$(dpkg-deb -I "$deb")  # not piped into grep -q: an early exit would fail the pipe
grep -q postinst <<<"$info" || fail "no postinst"

# Contents.
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/velumo ./usr/share/velumo/frontend/index.html \
  ./usr/lib/systemd/system/velumo.service ./usr/share/doc/velumo/OPERATIONS.md; do
  grep -q " $path\$" <<<"$contents" || fail "missing $path"
done
grep -q -- '-rwxr-xr-x root/root .* ./usr/bin/velumo$' <<<"$contents" ||
  fail "binary not root-owned and executable"
if grep -q ' \./\(home\|tmp\|root\|usr/local\)' <<<"$contents"; then fail "stray paths"; fi

# The unit names the installed paths.
dpkg-deb -x "$deb" "$root/pkg"
unit="$root/pkg/usr/lib/systemd/system/velumo.service"
grep -qx 'ExecStart=/usr/bin/velumo' "$unit" || fail "ExecStart in the unit"
grep -q '/usr/share/velumo/frontend /var/lib/velumo/frontend' "$unit" || fail "front-end link"
grep -qx 'Environment=PORT=8080' "$unit" || fail "PORT in the unit"
grep -qx 'Environment=VELUMO_ALLOWED_HOSTS=' "$unit" || fail "VELUMO_ALLOWED_HOSTS in the unit"
grep -qx 'Environment=VELUMO_ALLOWED_ORIGINS=' "$unit" || fail "VELUMO_ALLOWED_ORIGINS in the unit"

# Start the unpacked binary the way the unit does: a working directory of its own with the
# front end linked in.
mkdir "$root/state"
ln -sfn "$root/pkg/usr/share/velumo/frontend" "$root/state/frontend"
# A port nobody answers on right now.
while :; do
  port=$(shuf -i 20000-60000 -n 1)
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
done
(cd "$root/state" && PORT=$port exec "$root/pkg/usr/bin/velumo" >"$root/stdout" 2>"$root/stderr") &
pid=$!
for _ in $(seq 1 300); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/api/fuels"; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "binary ended: $(cat "$root/stderr")"
  sleep 0.1
done
status=$(curl -s -o "$root/fuels" -w '%{http_code}' "http://127.0.0.1:$port/api/fuels")
[ "$status" = 200 ] && grep -q '"name":"Diesel"' "$root/fuels" ||
  fail "GET /api/fuels: $status $(cat "$root/fuels")"
status=$(curl -s -o "$root/index" -w '%{http_code}' "http://127.0.0.1:$port/")
[ "$status" = 200 ] && cmp -s "$root/index" "$root/pkg/usr/share/velumo/frontend/index.html" ||
  fail "GET / did not serve the packaged index.html ($status)"
css=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/static/app.css")
[ "$css" = 200 ] || fail "GET /static/app.css: $css"
[ -f "$root/state/velumo.db" ] || fail "no store in the working directory"

# systemd's own check of the unit. verify needs ExecStart to exist on this machine, so
# the copy points at the unpacked binary; it only warns about unknown keys and bad values,
# so any output fails too.
if command -v systemd-analyze >/dev/null; then
  mkdir "$root/unit"
  sed -e "s|/usr/bin/velumo|$root/pkg/usr/bin/velumo|" "$unit" >"$root/unit/velumo.service"
  report=$(systemd-analyze verify "$root/unit/velumo.service" 2>&1) ||
    fail "systemd-analyze verify: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
else
  echo "package test: SKIPPED systemd-analyze verify (systemd is not installed here)"
fi
echo "package test: ok ($deb)"
