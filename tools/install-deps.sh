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
  python3-jsonschema pre-commit debootstrap dpkg-dev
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

# A clean Debian 12 root that the package test installs the .deb into. Made once,
# outside the repository; the marker is written last, so an interrupted run is
# redone. The archive is the one this machine's apt already uses.
package_test_root() {
  local root="${TEMBRO_BOOKWORM_ROOT:-/var/lib/tembro/roots/bookworm}"
  [ -f "$root/.tembro-root-ready" ] && return 0
  local mirror
  mirror="$(grep -hoE '^(deb|URIs:)[[:space:]]+(\[[^]]*\][[:space:]]+)?https?://[^[:space:]]+' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -v -- '-security' | grep -oE 'https?://[^[:space:]]+' | head -n 1 || true)"
  if [ -z "$mirror" ]; then
    echo "install-deps: no Debian archive found in this machine's apt sources" >&2
    return 1
  fi
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
  echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"
  touch "$root/.tembro-root-ready"
}

if [ "${TEMBRO_SKIP_PACKAGE_ROOT:-0}" != 1 ]; then
  package_test_root
fi
