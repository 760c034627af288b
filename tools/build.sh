#!/usr/bin/env bash
# Configures (once) and builds tembro. One build at a time on this machine:
# every build takes the same lock, so parallel callers wait their turn.
#   tools/build.sh [--dir DIR] [--asan] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --asan) dir=build-asan
            extra=(-DCMAKE_CXX_COMPILER=clang++ -DTEMBRO_SANITIZE=ON -DTEMBRO_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug)
            shift ;;
    *) break ;;
  esac
done
exec 9>/tmp/tembro-build.lock
flock 9
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j2 --target "$@"
else
  cmake --build "$dir" -j2
fi
