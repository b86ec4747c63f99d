#!/usr/bin/env bash
# Installs the Debian packages the build, the server and the tests need,
# only those that are missing. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libboost1.81-dev libsqlite3-dev libssl-dev libfmt-dev libgtest-dev
  python3 sqlite3 oathtool openssl ca-certificates
)
if [ "${1:-}" = "--test" ]; then
  packages+=(nodejs npm chromium clang-16 libclang-rt-16-dev)
fi
if [ "${1:-}" = "--unicode" ]; then
  packages+=(unicode-data python3)  # for scripts/gen-unicode-tables.py
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(wrk nginx-light sqlite3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # Some Node.js builds carry npm inside the nodejs package and conflict with Debian's.
    if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo -n"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
