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
