#!/usr/bin/env bash
# The Debian package in a clean Debian 12 root: `apt install ./tembro_*.deb`
# pulls its declared dependencies from the archive, then a new user's first
# steps run there: init, validate, a commit, gen and gen --check, with the
# manual page and completions in place.
#   package_test.sh DEB
# The root is a copy of the one tools/install-deps.sh makes
# (TEMBRO_BOOKWORM_ROOT, default /var/lib/tembro/roots/bookworm).
set -euo pipefail
deb="$(realpath "$1")"
clean_root="${TEMBRO_BOOKWORM_ROOT:-/var/lib/tembro/roots/bookworm}"
if [ ! -f "$clean_root/.tembro-root-ready" ]; then
  echo "FAIL: no clean Debian 12 root at $clean_root; run tools/install-deps.sh --test-roots"
  exit 1
fi

work="$(mktemp -d /var/tmp/tembro-package.XXXXXX)"
root="$work/root"
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
cp -a "$clean_root" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive /bin/sh -ec "$1"; }

in_root "apt-get update -qq && cd /tmp && apt-get install -y -qq --no-install-recommends ./$(basename "$deb") >/dev/null"

failures=0
passes=0
check() {
  local what="$1" script="$2"
  if in_root "$script" >"$work/out" 2>&1; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}

check "the version names a commit" 'tembro --version | grep -Eq "^[0-9]+\.[0-9]+\.[0-9]+ \(commit [0-9a-f]+\)$"'
check "manual page and completions installed" '
  test -s /usr/share/man/man1/tembro.1
  grep -q "^.SS validate" /usr/share/man/man1/tembro.1
  test -s /usr/share/bash-completion/completions/tembro
  test -s /usr/share/zsh/vendor-completions/_tembro
  test -s /usr/share/fish/vendor_completions.d/tembro.fish'
check "git came in as a dependency" 'command -v git'
check "init, validate, gen and gen --check in a new project" '
  mkdir /tmp/shop && cd /tmp/shop
  tembro init
  tembro validate
  git init -q && git add -A
  git -c user.name=t -c user.email=t@example.invalid commit -qm contracts
  tembro gen
  test -n "$(ls -A .tembro/output/api)"
  tembro gen --check'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
