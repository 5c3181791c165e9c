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
native=${1:-build/bench/snowscene-step-bench}
wasm=${2:-build-web/snowscene-step-bench.js}
rounds=${3:-5}
[ -x "$native" ] || { echo "web_step.sh: no $native (build the native benchmarks)" >&2; exit 1; }
[ -f "$wasm" ] || { echo "web_step.sh: no $wasm (tools/web/build.sh makes it)" >&2; exit 1; }

n=() w=()
for i in $(seq "$rounds"); do
  a=$("$native" assets)
  b=$(node --no-experimental-fetch "$wasm" assets)
  echo "native  $a"
  echo "wasm    $b"
  [ "${a#* digest }" = "${b#* digest }" ] || { echo "web_step.sh: the two builds drew different frames" >&2; exit 1; }
  n+=("${a%% *}") w+=("${b%% *}")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mn=$(median "${n[@]}") mw=$(median "${w[@]}")
awk -v n="$mn" -v w="$mw" 'BEGIN {printf "median ms/frame: native %.4f, WebAssembly %.4f; ratio %.2f (aim: at most 2)\n", n, w, w / n}'
