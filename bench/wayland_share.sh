#!/usr/bin/env bash
# wayland_share.sh COMPOSITOR PROGRAM SPY WxH [FROM] [SECONDS] [unseen] [-- ARGS...]
#
# The share of one core that snowscene and the Wayland compositor take
# while the program runs with ARGS (default --fps 60) on a fresh
# compositor with one WxH output, as bench/cpu_share.sh measures it under
# Xvfb: over SECONDS (default 10) from FROM seconds after the start
# (default 55: the snowfall at full strength). COMPOSITOR is sway
# (headless, pixman), kwin (kwin_wayland --virtual, composing with
# QPainter), kwin-gl (the same, composing with OpenGL: here Mesa's
# llvmpipe) or weston (its X11 backend in an Xvfb of its own, pixman). With
# "unseen" the scene cannot be seen while it is measured: under sway the
# program's workspace is left for another (the wallpaper: a client window
# is made full screen over it), from 5 s before. Everything runs as nobody
# (sway refuses root), so this needs root. Prints one line:
#   COMPOSITOR PROGRAM ARGS WxH program=P% compositor=C% frames_per_second=F
# frames_per_second is what SPY (tests/desktop/spy.cpp) counted: the
# program's commits (or SDL presents). Run several at once to compare them
# in the same minutes.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 COMPOSITOR PROGRAM SPY WxH [FROM] [SECONDS] [unseen] [-- ARGS...]" >&2; exit 2; }
LABEL=$2 KIND=$1 PROGRAM=$(readlink -f "$2") SPY=$(readlink -f "$3") SIZE=$4
shift 4
FROM=55 SECONDS_=10 UNSEEN=
[ $# -gt 0 ] && [ "$1" != -- ] && { FROM=$1; shift; }
[ $# -gt 0 ] && [ "$1" != -- ] && { SECONDS_=$1; shift; }
[ $# -gt 0 ] && [ "$1" = unseen ] && { UNSEEN=1; shift; }
[ $# -gt 0 ] && [ "$1" = -- ] && shift
ARGS=("$@")
[ ${#ARGS[@]} -gt 0 ] || ARGS=(--fps 60)
source "$(dirname "$0")/common.sh" wayland-share
chmod 755 "$T"
RUN=$T/run
install -d -o nobody -g nogroup -m 700 "$RUN"
W=${SIZE%x*} H=${SIZE#*x}
nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
session=(env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$RUN")

case $KIND in
    sway)
        echo "output HEADLESS-1 mode $SIZE" >"$T/sway.conf"
        chmod 644 "$T/sway.conf"
        "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${nobody[@]}" \
            sway -c "$T/sway.conf" >"$T/compositor.log" 2>&1 &
        CPID=$!
        ;;
    kwin | kwin-gl)
        install -m 755 "$(command -v kwin_wayland)" "$T/kwin_wayland"
        # KWin composes in software with QPainter, as sway and weston do here
        # with pixman. With OpenGL (kwin-gl) its virtual backend repaints
        # the whole output at every frame, whatever the damage.
        compose=KWIN_COMPOSE=Q
        [ "$KIND" = kwin ] || compose=
        # (Without its permission checks off, this KWin takes no client here,
        # not even weston-info.)
        "${session[@]}" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 $compose "${nobody[@]}" dbus-run-session -- "$T/kwin_wayland" --virtual --width "$W" --height "$H" \
            --socket wayland-1 --no-lockscreen --no-global-shortcuts >"$T/compositor.log" 2>&1 &
        CPID=$!
        ;;
    weston)
        : >"$T/fd"
        Xvfb -displayfd 3 -screen 0 "${SIZE}x24" -nolisten tcp -noreset 3>"$T/fd" >"$T/xvfb.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do grep -q '^[0-9]' "$T/fd" && break; sleep 0.1; done
        "${session[@]}" DISPLAY=":$(head -n1 "$T/fd")" "${nobody[@]}" weston --backend=x11-backend.so --use-pixman \
            --width="$W" --height="$H" --socket=wayland-1 >"$T/compositor.log" 2>&1 &
        CPID=$!
        ;;
    *) echo "wayland_share.sh: the compositor is sway, kwin, kwin-gl or weston, not '$KIND'" >&2; exit 2 ;;
esac
pids=("$CPID" "${pids[@]}")
for _ in $(seq 200); do ls "$RUN" | grep -q '^wayland-[0-9]*$' && break; sleep 0.1; done
WAYLAND_DISPLAY=$(ls "$RUN" | grep '^wayland-[0-9]*$' | head -n1)
# The compositor's own process: sway and weston are CPID; KWin runs below
# dbus-run-session.
comp=$CPID
if [[ $KIND == kwin* ]]; then
    for _ in $(seq 50); do comp=$(pgrep -f -n "^$T/kwin_wayland" || true); [ -n "$comp" ] && break; sleep 0.1; done
    # KWin and the session's bus, ended before dbus-run-session (which
    # leaves them running when it is ended itself).
    pids=($(pgrep -P "$CPID") "${pids[@]}")
    sleep 2  # its socket comes before it takes clients
fi

install -o nobody -g nogroup -m 644 /dev/null "$T/spy"
(cd "$(dirname "$PROGRAM")" && exec "${session[@]}" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" SDL_AUDIODRIVER=dummy \
    LD_PRELOAD="$SPY" SNOWSCENE_SPY="$T/spy" "${nobody[@]}" "$PROGRAM" "${ARGS[@]}") >"$T/out" 2>"$T/err" &
PROG=$!
pids=("$PROG" "${pids[@]}")

if [ -n "$UNSEEN" ]; then
    sleep $((FROM - 5))
    ipc=$(ls "$RUN"/sway-ipc.*.sock)
    if [[ " ${ARGS[*]} " == *" --wallpaper"* ]]; then
        "${session[@]}" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" "${nobody[@]}" weston-flower >/dev/null 2>&1 &
        pids=($! "${pids[@]}")
        sleep 1
        "${session[@]}" "${nobody[@]}" swaymsg -s "$ipc" "[app_id=\"^(?!snowscene$)\"]" fullscreen enable >/dev/null
    else
        "${session[@]}" "${nobody[@]}" swaymsg -s "$ipc" workspace 2 >/dev/null
    fi
    sleep 4
else
    sleep "$FROM"
fi
kill -0 "$PROG" 2>/dev/null || { echo "the program ended: $(cat "$T/err")" >&2; exit 1; }
p0=$(ticks "$PROG") c0=$(ticks "$comp") f0=$(presents) t0=$(date +%s%N)
sleep "$SECONDS_"
p1=$(ticks "$PROG") c1=$(ticks "$comp") f1=$(presents) t1=$(date +%s%N)
awk -v kind="$KIND${UNSEEN:+ (unseen)}" -v prog="$LABEL ${ARGS[*]}" -v size="$SIZE" -v p=$((p1 - p0)) -v c=$((c1 - c0)) \
    -v f=$((f1 - f0)) -v ns=$((t1 - t0)) -v hz="$hz" 'BEGIN { s = ns / 1e9;
    printf "%s %s %s program=%.1f%% compositor=%.1f%% frames_per_second=%.0f\n", kind, prog, size, 100 * p / hz / s,
        100 * c / hz / s, f / s }'
