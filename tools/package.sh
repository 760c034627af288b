#!/usr/bin/env bash
# Builds the Debian package of tembro in build-package/ (a release build of its
# own) and prints the path of the .deb.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
export CCACHE_BASEDIR="$PWD"
exec 9>/tmp/tembro-build.lock
flock 9
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" -j2 --target tembro tembro_share >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/tembro_*.deb
