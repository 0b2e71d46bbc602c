#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs the missing ones;
# otherwise it prints the exact command to run and stops.
set -euo pipefail

# OpenCASCADE reads and writes STEP models; cpp-httplib serves the page; simdjson reads large documents;
# Node.js and npm build the page's script; Chromium runs the page in the browser tests.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libreadline-dev libssl-dev pkgconf
          libocct-data-exchange-dev libocct-foundation-dev libocct-modeling-algorithms-dev
          libocct-modeling-data-dev libocct-ocaf-dev libocct-visualization-dev
          libcpp-httplib-dev libsimdjson-dev chromium)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# A Node.js from elsewhere brings its own npm; Debian's packages only when there is none.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# The page's npm packages (three.js, esbuild, playwright-core), exactly as the lockfile has them, when
# they are missing or older than the lockfile. No browser is downloaded: the tests drive Debian's chromium.
web="$(dirname "$0")/../app/web"
if [ ! -d "$web/node_modules" ] || [ "$web/package-lock.json" -nt "$web/node_modules" ]; then
  echo "Installing the page's npm packages"
  (cd "$web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  touch "$web/node_modules"
fi
