# Sourced by the measuring scripts in bench/ (never run on its own):
#
#   source bench/common.sh NAME
#
# makes the scratch folder $T (removed at exit, with every process whose id
# the script has put in `pids` ended first) and gives the readings they take:
#   ticks PID   the processor time PID has used so far, user and system, in
#               clock ticks ($hz a second)
#   presents    the frames counted so far by the desktop tests' spy
#               (tests/desktop/spy.cpp) in $T/spy
T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-$1-XXXXXX")
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    # Those that are not this script's children (KWin, below
    # dbus-run-session) cannot be waited for, and KWin writes its settings
    # into its HOME, here, as it ends: the folder goes once they have.
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    done
    rm -rf "$T"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
presents() { od -An -t d8 -N 8 "$T/spy" | tr -d ' '; }

# against_native WHAT UNIT NATIVE WASM_JS ROUNDS ARG...: the native build
# and the WebAssembly one (under Node.js, whose engine is chromium's) run
# in turns on ARG..., ROUNDS times each; each prints "MS ... digest D".
# Stops when the two digests differ (they must make the same WHAT); prints
# each run, then the medians in UNIT and their ratio (WebAssembly / native).
against_native() {
    local what=$1 unit=$2 native=$3 wasm=$4 rounds=$5 i a b mn mw
    shift 5
    [ -x "$native" ] || { echo "$(basename "$0"): no $native (build the native benchmarks)" >&2; exit 1; }
    [ -f "$wasm" ] || { echo "$(basename "$0"): no $wasm (tools/web/build.sh makes it)" >&2; exit 1; }
    local n=() w=()
    for i in $(seq "$rounds"); do
        a=$("$native" "$@")
        b=$(node --no-experimental-fetch "$wasm" "$@")
        echo "native  $a"
        echo "wasm    $b"
        [ "${a#* digest }" = "${b#* digest }" ] || { echo "$(basename "$0"): the two builds made different $what" >&2; exit 1; }
        n+=("${a%% *}") w+=("${b%% *}")
    done
    mn=$(median "${n[@]}") mw=$(median "${w[@]}")
    awk -v n="$mn" -v w="$mw" -v u="$unit" 'BEGIN {printf "median %s: native %.4g, WebAssembly %.4g; ratio %.2f (aim: at most 2)\n", u, n, w, w / n}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
