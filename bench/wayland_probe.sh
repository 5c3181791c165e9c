#!/usr/bin/env bash
# wayland_probe.sh [PROGRAM SPY] [SECONDS]
# wayland_probe.sh --build DIR
#
# Under sway without a screen (one 1920 x 1080 output, its pixman renderer,
# as the desktop tests run it), the share of one core that sway and a
# client take at 60 frames a second:
#   - bench/wayland_probe.cpp (built here, in a temporary folder) handing
#     sway a 1024 x 768 wl_shm buffer to scale (wp_viewporter), damaged
#     whole, in changed rows, or flake by flake;
#   - with PROGRAM (and SPY, the desktop tests' spy, which counts its
#     frames), snowscene --fps 60 itself, from 55 s on (the snowfall at
#     full strength).
# With --build, only builds the probe as DIR/probe (DIR made if need be),
# to be run under another compositor by wayland_share.sh:
#   bench/wayland_share.sh kwin DIR/probe SPY 1920x1080 55 10 -- rows 70 60 2000
# Needs root (sway runs as nobody), sway, libwayland-dev, wayland-protocols.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=
if [ "${1:-}" = --build ]; then
    [ $# -eq 2 ] || { echo "usage: $0 --build DIR" >&2; exit 2; }
    mkdir -p "$2"
    BUILD=$(cd "$2" && pwd)
    chmod go+rx "$BUILD"  # (wayland_share.sh runs it as nobody)
    set --
fi
PROGRAM=${1:+$(readlink -f "$1")} SPY=${2:+$(readlink -f "$2")} SECS=${3:-10}
source "$HERE/common.sh" wl
chmod 755 "$T"

P=/usr/share/wayland-protocols/stable
wayland-scanner client-header "$P/xdg-shell/xdg-shell.xml" "$T/xdg-shell-client-protocol.h"
wayland-scanner private-code "$P/xdg-shell/xdg-shell.xml" "$T/xdg-shell.c"
wayland-scanner client-header "$P/viewporter/viewporter.xml" "$T/viewporter-client-protocol.h"
wayland-scanner private-code "$P/viewporter/viewporter.xml" "$T/viewporter.c"
cc -O2 -c "$T/xdg-shell.c" -o "$T/xdg-shell.o"
cc -O2 -c "$T/viewporter.c" -o "$T/viewporter.o"
c++ -O2 -std=c++17 -I"$T" "$HERE/wayland_probe.cpp" "$T/xdg-shell.o" "$T/viewporter.o" -lwayland-client -o "$T/probe"
chmod 755 "$T/probe"
if [ -n "$BUILD" ]; then
    install -m 755 "$T/probe" "$BUILD/probe"
    exit 0
fi

RUN=$T/run
install -d -o nobody -g nogroup -m 700 "$RUN"
echo "output HEADLESS-1 mode 1920x1080" >"$T/sway.conf"
chmod 644 "$T/sway.conf"
(exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$RUN" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 setpriv --reuid=nobody --regid=nogroup --clear-groups sway -c "$T/sway.conf") \
    >"$T/sway.log" 2>&1 &
SWAY=$!
pids+=("$SWAY")
for _ in $(seq 150); do ls "$RUN" 2>/dev/null | grep -q '^wayland-[0-9]*$' && break; sleep 0.1; done
WL=$(ls "$RUN" | grep '^wayland-[0-9]*$' | head -n1)
as_nobody() {
    env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$RUN" WAYLAND_DISPLAY="$WL" "$@"
}

for mode in whole rows flakes; do
    s0=$(ticks "$SWAY") t0=$(date +%s%N)
    line=$(as_nobody setpriv --reuid=nobody --regid=nogroup --clear-groups "$T/probe" "$mode" "$SECS" 60 2000)
    s1=$(ticks "$SWAY") t1=$(date +%s%N)
    awk -v l="$line" -v x=$((s1 - s0)) -v ns=$((t1 - t0)) -v hz="$hz" \
        'BEGIN { printf "probe %s sway=%.1f%%\n", l, 100 * x / hz / (ns / 1e9) }'
done

[ -n "$PROGRAM" ] || exit 0
A=$T/app
mkdir -p "$A"
cp "$PROGRAM" "$(dirname "$PROGRAM")"/*.jpg "$(dirname "$PROGRAM")"/*.png "$(dirname "$PROGRAM")"/*.ogg "$A"/
chmod -R a+rX "$A"
install -o nobody -g nogroup -m 644 /dev/null "$T/spy"
(cd "$A" && exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$RUN" WAYLAND_DISPLAY="$WL" LD_PRELOAD="$SPY" \
    SNOWSCENE_SPY="$T/spy" SDL_AUDIODRIVER=dummy setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$A/$(basename "$PROGRAM")" --fps 60) >"$T/out" 2>"$T/err" &
PROG=$!
pids=("$PROG" "${pids[@]}")
sleep 55
kill -0 "$PROG" 2>/dev/null || { echo "the program ended: $(cat "$T/err")" >&2; exit 1; }
p0=$(ticks "$PROG") s0=$(ticks "$SWAY") f0=$(presents) t0=$(date +%s%N)
sleep "$SECS"
p1=$(ticks "$PROG") s1=$(ticks "$SWAY") f1=$(presents) t1=$(date +%s%N)
awk -v p=$((p1 - p0)) -v x=$((s1 - s0)) -v f=$((f1 - f0)) -v ns=$((t1 - t0)) -v hz="$hz" -v prog="$1" \
    'BEGIN { s = ns / 1e9; printf "%s --fps 60: program=%.1f%% sway=%.1f%% frames_per_second=%.0f\n", prog, 100 * p / hz / s, 100 * x / hz / s, f / s }'
