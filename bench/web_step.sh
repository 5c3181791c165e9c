#!/usr/bin/env bash
# The page's step and compose against the native program's, on the same
# frames in the same run: snowscene-step-bench (bench/web_step.cpp) built
# natively and as WebAssembly (run by Node.js, whose engine is the one
# chromium runs the page with), taking turns, ROUNDS times each.
#
#   bench/web_step.sh [NATIVE [WASM_JS [ROUNDS]]]
#
# defaults: build/bench/snowscene-step-bench, build-web/snowscene-step-bench.js, 5.
# Prints each run, then the medians and their ratio (WebAssembly / native).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh web-step
against_native frames ms/frame "${1:-build/bench/snowscene-step-bench}" "${2:-build-web/snowscene-step-bench.js}" "${3:-5}" assets
