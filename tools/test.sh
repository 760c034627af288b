#!/usr/bin/env bash
# Installs what is missing, builds tembro twice (release, then ASan/UBSan with
# the fuzz targets) and runs every test of both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --test-roots
bash tools/build.sh --tests
(cd build && ctest --output-on-failure -j2)
bash tools/build.sh --asan --tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
