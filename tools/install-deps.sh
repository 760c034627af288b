#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking tembro needs.
# Safe to run any number of times: it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  clang clang-format libclang-rt-14-dev
  libyaml-dev libtomlplusplus-dev nlohmann-json3-dev libfmt-dev
  libssl-dev libicu-dev libmimalloc-dev googletest libgtest-dev libgmock-dev
  python3 python3-yaml python3-jinja2 black bash zsh fish time
  python3-fastapi python3-uvicorn python3-httpx python3-pyflakes
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
