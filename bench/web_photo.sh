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
native=${2:-build/bench/snowscene-photo-bench}
wasm=${3:-build-web/snowscene-photo-bench.js}
rounds=${4:-3}
[ -x "$native" ] || { echo "web_photo.sh: no $native (build the native benchmarks)" >&2; exit 1; }
[ -f "$wasm" ] || { echo "web_photo.sh: no $wasm (tools/web/build.sh makes it)" >&2; exit 1; }

n=() w=()
for i in $(seq "$rounds"); do
  a=$("$native" "$photo")
  b=$(node --no-experimental-fetch "$wasm" "$photo")
  echo "native  $a"
  echo "wasm    $b"
  [ "${a#* digest }" = "${b#* digest }" ] || { echo "web_photo.sh: the two builds made different scenes" >&2; exit 1; }
  n+=("${a%% *}") w+=("${b%% *}")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mn=$(median "${n[@]}") mw=$(median "${w[@]}")
awk -v n="$mn" -v w="$mw" 'BEGIN {printf "median ms a photo: native %.1f, WebAssembly %.1f; ratio %.2f (aim: at most 2)\n", n, w, w / n}'
