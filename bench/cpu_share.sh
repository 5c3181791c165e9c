#!/usr/bin/env bash
# cpu_share.sh PROGRAM SPY WxH [FPS] [FROM] [SECONDS] [root]
#
# The share of one core that snowscene and the X server take while the
# program shows FPS frames a second (default 60; 0: unpaced) on a fresh Xvfb
# screen of WxH, measured over SECONDS (default 10) from FROM seconds after
# the start (default 55: the snowfall at full strength). With "root" the
# program runs as XScreenSaver runs it (--root), in the screen's root
# window, which XSCREENSAVER_WINDOW names. Prints one line:
#   PROGRAM [--root] WxH fps=FPS program=P% x=X% frames_per_second=F
# frames_per_second is what SPY (tests/desktop/spy.cpp, built as
# desktop-spy) counted meanwhile. PROGRAM is run from its own folder (its
# assets beside it), silently. Run two at once to compare two builds in the
# same minutes.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 PROGRAM SPY WxH [FPS] [FROM] [SECONDS] [root]" >&2; exit 2; }
PROGRAM=$(readlink -f "$1") SPY=$(readlink -f "$2") SIZE=$3 FPS=${4:-60} FROM=${5:-55} SECONDS_=${6:-10} WHERE=${7:-own}
case "$WHERE" in own | root) ;; *) echo "cpu_share.sh: where is 'own' or 'root', not '$WHERE'" >&2; exit 2 ;; esac
source "$(dirname "$0")/common.sh" cpu

: >"$T/fd"
Xvfb -displayfd 3 -screen 0 "${SIZE}x24" -nolisten tcp -noreset 3>"$T/fd" >"$T/xvfb.log" 2>&1 &
XPID=$!
pids+=("$XPID")
for _ in $(seq 100); do grep -q '^[0-9]' "$T/fd" && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$T/fd")"

args=()
[ "$FPS" -eq 0 ] || args=(--fps "$FPS")
if [ "$WHERE" = root ]; then
    args+=(--root)
    XSCREENSAVER_WINDOW=$(xwininfo -root | sed -n -E 's/.*Window id: (0x[0-9a-f]+).*/\1/p')
    export XSCREENSAVER_WINDOW
fi
SDL_AUDIODRIVER=dummy LD_PRELOAD=$SPY SNOWSCENE_SPY=$T/spy "$PROGRAM" "${args[@]}" >"$T/out" 2>"$T/err" &
PROG=$!
pids=("$PROG" "${pids[@]}")

sleep "$FROM"
kill -0 "$PROG" 2>/dev/null || { echo "the program ended: $(cat "$T/err")" >&2; exit 1; }
p0=$(ticks "$PROG") x0=$(ticks "$XPID") f0=$(presents) t0=$(date +%s%N)
sleep "$SECONDS_"
p1=$(ticks "$PROG") x1=$(ticks "$XPID") f1=$(presents) t1=$(date +%s%N)
label=$1
[ "$WHERE" = own ] || label="$1 --root"
awk -v size="$SIZE" -v fps="$FPS" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v f=$((f1 - f0)) -v ns=$((t1 - t0)) -v hz="$hz" \
    -v prog="$label" 'BEGIN { s = ns / 1e9; printf "%s %s fps=%s program=%.1f%% x=%.1f%% frames_per_second=%.0f\n", prog, size, fps, 100 * p / hz / s, 100 * x / hz / s, f / s }'
