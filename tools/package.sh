#!/usr/bin/env bash
# Builds the Debian package of tembro in build-package/ (a build of its own,
# with the flags of tools/build.sh so the compiler cache serves it; the
# package strips the debug information) and prints the path of the .deb.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
export CCACHE_BASEDIR="$PWD"
exec 9>/tmp/tembro-build.lock
flock 9
cmake -S . -B "$dir" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" -j2 --target tembro tembro_share >/dev/null
rm -f "$dir"/tembro_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/tembro_*.deb
