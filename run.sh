#!/usr/bin/env bash
# Builds snowscene and runs it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh run
# A build folder of its own: test.sh's build/ has the tests and benchmarks
# on, and neither script turns the other's options over.
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=OFF -DSNOWSCENE_BENCH=OFF >/dev/null
cmake --build build-run --target snowscene snowscene-record snowscene_assets -j"$(nproc)" >/dev/null
exec build-run/snowscene "$@"
