#!/usr/bin/env bash
# Configures (once) and builds tembro. One build at a time on this machine:
# every build takes the same lock, so parallel callers wait their turn.
# The tests are built only with --tests; without it a fresh directory builds the
# program alone.
#   tools/build.sh [--dir DIR] [--asan] [--tests] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
extra=()
tests=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --tests) tests=1; shift ;;
    --asan) dir=build-asan
            extra=(-DCMAKE_CXX_COMPILER=clang++ -DTEMBRO_SANITIZE=ON -DTEMBRO_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug)
            shift ;;
    *) break ;;
  esac
done
# Paths below the checkout are hashed relative to it, so other checkouts reuse
# the compiler cache.
export CCACHE_BASEDIR="$PWD"
exec 9>/tmp/tembro-build.lock
flock 9
if [ "$tests" = 1 ]; then
  extra+=(-DTEMBRO_TESTS=ON)
fi
if [ ! -f "$dir/build.ninja" ] || [ "$tests" = 1 ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j2 --target "$@"
else
  cmake --build "$dir" -j2
fi
