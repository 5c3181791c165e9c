#!/usr/bin/env bash
# The video export, two ways, in one run:
#
#   video_export.sh RECORD [FRAMES]
#
# 1. one command: RECORD --frames FRAMES --video one.mp4 (the frames go to
#    ffmpeg through a pipe, the tune with them);
# 2. the picture route: RECORD --frames FRAMES --every 1 writes numbered
#    PNG frames, ffmpeg encodes them as README.md used to show, and they are
#    removed.
#
# Prints the time of each, their ratio, the most the one command ever had in
# its folder (nothing but the video it writes), and the PSNR of the one
# command's frames against the PNG frames: in the video's own colour format
# (the PNG frames converted to yuv420p as ffmpeg converts them for the
# encoder: what H.264 lost), and in RGB (which adds what yuv420p's halved
# colour resolution loses). FRAMES is 1800 by default: a minute at 30 frames
# a second. Needs ffmpeg; takes some minutes, nearly all of them for the
# picture route. Run it from anywhere; it writes under $TMPDIR (or /tmp).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 RECORD [FRAMES]" >&2; exit 2; }
RECORD=$(readlink -f "$1")
FRAMES=${2:-1800}
command -v ffmpeg >/dev/null || { echo "$0: needs ffmpeg (Debian package ffmpeg)" >&2; exit 1; }

T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-video-bench-XXXXXX")
watcher=
cleanup() {
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir "$T/one" "$T/one-tmp" "$T/png"

now() { date +%s.%N; }

# 1. One command, its folder watched: the most bytes it ever held.
(
    most=0
    while :; do
        b=$(du -sb "$T/one" "$T/one-tmp" 2>/dev/null | awk '{s += $1} END {print s + 0}')
        [ "$b" -gt "$most" ] && most=$b && echo "$most" >"$T/most"
        sleep 0.2
    done
) &
watcher=$!
start=$(now)
TMPDIR="$T/one-tmp" "$RECORD" --frames "$FRAMES" --video "$T/one/snow.mp4" 2>/dev/null
one=$(echo "$(now) - $start" | bc -l)
kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null || true; watcher=
video_bytes=$(stat -c %s "$T/one/snow.mp4")
left=$(cd "$T" && find one one-tmp -mindepth 1 | sort | tr '\n' ' ')

# 2. The picture route.
start=$(now)
"$RECORD" --frames "$FRAMES" --every 1 --out "$T/png" 2>/dev/null
png_bytes=$(du -sb "$T/png" | cut -f1)
ffmpeg -nostdin -loglevel error -framerate 30 -i "$T/png/frame-%06d.png" -pix_fmt yuv420p "$T/route.mp4"
route=$(echo "$(now) - $start" | bc -l)

# The one command's frames against the PNG frames (not timed).
psnr() {
    ffmpeg -nostdin -i "$T/one/snow.mp4" -framerate 30 -i "$T/png/frame-%06d.png" -lavfi "$1" -f null - 2>&1 |
        grep -o 'average:[0-9.inf]*' | tail -1 | cut -d: -f2
}
psnr_yuv=$(psnr "[1:v]format=yuv420p[b];[0:v][b]psnr")
psnr_rgb=$(psnr "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr")

# Removing the frames belongs to the route.
start=$(now)
rm -r "$T/png"
route=$(echo "$route + $(now) - $start" | bc -l)

printf 'frames                 %d at 1024 x 768, %d s of video at 30 a second\n' "$FRAMES" $((FRAMES / 30))
printf 'one command            %6.1f s  (video %.1f MB, with sound)\n' "$one" "$(echo "$video_bytes / 1000000" | bc -l)"
printf 'picture route          %6.1f s  (PNG frames %.0f MB, silent video)\n' "$route" "$(echo "$png_bytes / 1000000" | bc -l)"
printf 'speed-up               %6.1f x\n' "$(echo "$route / $one" | bc -l)"
printf 'one command held       %d bytes at most in its folder and TMPDIR (the video: %d); left: %s\n' \
    "$(cat "$T/most" 2>/dev/null || echo 0)" "$video_bytes" "$left"
printf 'PSNR, yuv420p          %s dB\n' "$psnr_yuv"
printf 'PSNR, RGB              %s dB\n' "$psnr_rgb"
