#!/usr/bin/env bash
# The page's photo to scene against the native program's, on the same photo
# in the same run: snowscene-photo-bench (bench/web_photo.cpp) built
# natively and as WebAssembly (run by Node.js, whose engine is the one
# chromium runs the page with), taking turns, ROUNDS times each.
#
#   bench/web_photo.sh PHOTO [NATIVE [WASM_JS [ROUNDS]]]
#
# defaults: build/bench/snowscene-photo-bench, build-web/snowscene-photo-bench.js, 3.
# Prints each run, then the medians and their ratio (WebAssembly / native).
set -euo pipefail
photo=$(realpath "${1:?usage: bench/web_photo.sh PHOTO [NATIVE [WASM_JS [ROUNDS]]]}")
cd "$(dirname "$0")/.."
source bench/common.sh web-photo
against_native scenes "ms a photo" "${2:-build/bench/snowscene-photo-bench}" "${3:-build-web/snowscene-photo-bench.js}" "${4:-3}" "$photo"
