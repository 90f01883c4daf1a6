#!/usr/bin/env bash
# Installs what building, testing and benchmarking need: the Debian packages that
# are missing, then the pinned test tools from the npm registry. Nothing is fetched
# from anywhere else.
set -euo pipefail

packages=(
  build-essential cmake make g++ pkg-config
  libtsan2
  libboost-system1.74-dev libboost1.74-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  clang-format clang-tidy
  clang libclang-rt-14-dev
  dpkg-dev systemd
  wrk curl
  ccache
  chromium
)

# Node.js and npm run the browser and contract tests. A machine may already have a
# Node.js of its own (with npm inside); only when either command is missing do the
# Debian packages come in.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

install_missing() {
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi

  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

if [ ${#missing[@]} -gt 0 ]; then
  install_missing
fi

# The test tools from the npm registry, exactly as package-lock.json pins them.
# Reinstalled only when the lock file changed since the last install.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi
