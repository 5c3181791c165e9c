#!/usr/bin/env bash
# Builds snowscene with its tests and runs them all. Installs missing Debian
# packages first.
#
# The optimised build runs every test; an unoptimised build runs the
# snowfall's golden tests again, because the snowfall must come out the
# same to the bit at every optimisation level.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=ON -DSNOWSCENE_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DSNOWSCENE_TESTS=ON -DSNOWSCENE_BENCH=OFF >/dev/null
cmake --build build-debug -j"$jobs" --target snowscene-tests snowscene-record
ctest --test-dir build-debug --output-on-failure -j"$jobs" -L exact
