#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking tembro needs.
# With --test-roots it also makes, once, the Debian roots the tests run in, and
# installs the pinned npm tools the tests run on the exported OpenAPI document.
# Safe to run any number of times: it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  clang clang-format libclang-rt-14-dev
  libyaml-dev libtomlplusplus-dev nlohmann-json3-dev libfmt-dev
  libssl-dev libicu-dev libmimalloc-dev libcpp-httplib-dev googletest libgtest-dev libgmock-dev
  python3 python3-yaml python3-jinja2 black bash zsh fish time
  python3-fastapi python3-uvicorn python3-httpx python3-pyflakes
  python3-jsonschema pre-commit debootstrap dpkg-dev linux-perf wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node.js and npm run the OpenAPI tools of the tests. A Node.js build that
# bundles its own npm conflicts with Debian's npm package, so the commands,
# not the packages, say whether they are there.
for tool in node npm; do
  command -v "$tool" >/dev/null || { missing+=(nodejs npm); break; }
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The first main-archive address in the apt sources (deb822 or one-line form).
apt_archive_address() {
  local files=()
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
    [ -f "$f" ] && files+=("$f")
  done
  [ "${#files[@]}" -gt 0 ] || return 0
  cat "${files[@]}" |
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i } /^deb / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' |
    { grep -v -- '-security' || true; } | head -n 1
}

# A clean Debian 12 root that the package test installs the .deb into. Made once,
# outside the repository; the marker is written last, so an interrupted run is
# redone. The archive is the one this machine's apt already uses.
package_test_root() {
  local root="${TEMBRO_BOOKWORM_ROOT:-/var/lib/tembro/roots/bookworm}"
  [ -f "$root/.tembro-root-ready" ] && return 0
  local mirror
  mirror="$(apt_archive_address)"
  if [ -z "$mirror" ]; then
    echo "install-deps: no Debian archive found in this machine's apt sources" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
  echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"
  touch "$root/.tembro-root-ready"
}


# A Debian 13 root for the runtime tests of the generated application on the
# newer FastAPI and pydantic stack; the tests enter it with chroot. Built once
# outside the repository; the marker file is written last, so a root left half
# made by an interrupted run is built again. The archive is the one this
# machine's own apt sources name.
trixie_root() {
  local root="${TEMBRO_TRIXIE_ROOT:-/var/lib/tembro/roots/trixie}"
  local marker="$root/.tembro-root-complete"
  local root_packages=python3-fastapi,python3-uvicorn,python3-httpx,python3-mypy,python3-pyflakes,black
  [ -f "$marker" ] && [ "$(cat "$marker")" = "$root_packages" ] && return 0
  local mirror
  mirror="$(apt_archive_address)"
  if [ -z "$mirror" ]; then
    echo "install-deps: no Debian archive address in the apt sources; cannot build $root" >&2
    return 1
  fi
  # An interrupted debootstrap can leave its kernel file systems mounted.
  local mounted
  for mounted in proc sys; do
    mountpoint -q "$root/$mounted" && umount -l "$root/$mounted"
  done
  rm -rf --one-file-system "$root"
  mkdir -p "$(dirname "$root")"
  debootstrap --variant=minbase --include="$root_packages" trixie "$root" "$mirror" >/dev/null
  echo "$root_packages" >"$marker.tmp"
  mv "$marker.tmp" "$marker"
}

# The npm packages that the tests run on the exported OpenAPI document, at the
# versions tools/openapi-clients/package-lock.json pins. Installed with `npm ci`
# outside the repository; the stamp holds the lock file's digest and is written
# last, so the install is redone only when the lock changes or a run was cut
# short. A new install is made beside the old one and put in its place at the end.
openapi_clients() {
  local root="${TEMBRO_OPENAPI_CLIENTS:-/var/lib/tembro/openapi-clients}"
  local source_dir
  source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/openapi-clients"
  local digest
  digest="$(sha256sum "$source_dir/package-lock.json" | cut -d ' ' -f 1)"
  local stamp="$root/.tembro-lock-sha256"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ] && return 0
  local staging="$root.new"
  rm -rf --one-file-system "$staging"
  mkdir -p "$staging"
  cp "$source_dir/package.json" "$source_dir/package-lock.json" "$staging/"
  (cd "$staging" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$digest" >"$staging/.tembro-lock-sha256"
  rm -rf --one-file-system "$root"
  mv "$staging" "$root"
}

# The roots and the OpenAPI tools serve the tests only; building the program needs none of them.
if [ "${1:-}" = --test-roots ]; then
  openapi_clients
  if [ "${TEMBRO_SKIP_PACKAGE_ROOT:-0}" != 1 ]; then
    package_test_root
  fi
  trixie_root
fi
