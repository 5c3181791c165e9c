#!/usr/bin/env bash
# Builds snowscene and runs it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=OFF -DSNOWSCENE_BENCH=OFF >/dev/null
cmake --build build --target snowscene snowscene-record snowscene_assets -j"$(nproc)" >/dev/null
exec build/snowscene
