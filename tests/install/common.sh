# Helpers the install, video and package tests share; sourced, not run.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# png_info FILE: "WIDTH HEIGHT BITDEPTH COLOURTYPE" from the PNG header.
png_info() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not-a-png"; return; }
    local h
    h=$(od -An -tu1 -j16 -N10 "$1")
    set -- $h
    echo "$(($1 << 24 | $2 << 16 | $3 << 8 | $4)) $(($5 << 24 | $6 << 16 | $7 << 8 | $8)) $9 ${10}"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The installed program on an X screen (inside xvfb-run), as the install and
# package tests drive it:
#   x_start OUT ERR COMMAND...  starts it in the background
#   x_wait_window               until it shows a window (30 s)
#   x_wait_until CHECK WHAT     until the function CHECK succeeds (30 s);
#                               CHECK runs in this shell, may fail the test
#                               at once, and leaves what it saw in X_SAW
#   x_escape_ends_it            Escape ends it within 5 s with status 0 and
#                               nothing on stderr
# Each fails the test if the program ends by itself meanwhile.
x_start() {
    local out=$1
    X_ERR=$2
    shift 2
    "$@" >"$out" 2>"$X_ERR" &
    X_PID=$!
}
x_alive() { kill -0 "$X_PID" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$X_PID/stat" 2>/dev/null)" != Z ]; }
x_ended_early() {
    local rc=0
    wait "$X_PID" || rc=$?
    fail "the installed program ended by itself with status $rc; stderr: $(cat "$X_ERR")"
}
x_wait_window() {
    local deadline=$(($(now_ms) + 30000))
    until xdotool search --onlyvisible --pid "$X_PID" >/dev/null 2>&1; do
        x_alive || x_ended_early
        [ "$(now_ms)" -lt "$deadline" ] || { kill "$X_PID"; fail "no window after 30 s"; }
        sleep 0.1
    done
}
x_wait_until() {
    local deadline=$(($(now_ms) + 30000))
    X_SAW=
    while :; do
        x_alive || x_ended_early
        "$1" && return 0
        [ "$(now_ms)" -lt "$deadline" ] || { kill "$X_PID"; fail "$2 ($X_SAW)"; }
        sleep 0.2
    done
}
x_escape_ends_it() {
    local deadline=$(($(now_ms) + 5000)) rc=0
    xdotool key Escape
    while x_alive; do
        [ "$(now_ms)" -lt "$deadline" ] || { kill "$X_PID"; fail "still running 5 s after Escape"; }
        sleep 0.05
    done
    wait "$X_PID" || rc=$?
    [ "$rc" -eq 0 ] || fail "exit status $rc after Escape; stderr: $(cat "$X_ERR")"
    [ ! -s "$X_ERR" ] || fail "the program wrote on stderr: $(cat "$X_ERR")"
}
