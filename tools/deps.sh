#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs the missing ones;
# otherwise it prints the exact command to run and stops.
set -euo pipefail

# OpenCASCADE reads and writes STEP models; cpp-httplib serves the page; simdjson reads large documents;
# Node.js and npm build the page's script; Chromium runs the page in the browser tests.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libreadline-dev pkgconf
          libocct-data-exchange-dev libocct-foundation-dev libocct-modeling-algorithms-dev
          libocct-modeling-data-dev libocct-ocaf-dev libocct-visualization-dev
          libcpp-httplib-dev libsimdjson-dev chromium)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
