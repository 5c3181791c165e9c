#!/usr/bin/env bash
# The numbered frames of --every, and a video ffmpeg makes of them:
#
#   snowscene-record --frames N --every K --out DIR
#   ffmpeg -framerate 30 -i DIR/frame-%06d.png -pix_fmt yuv420p snow.mp4
#
# (The record tool's own --video is tested by video_export_test.sh.)
#
#   video_test.sh RECORD
#
# RECORD is started from another folder without --assets, so it takes the
# assets next to itself. The numbered frames must be N / K consecutive
# 1024 x 768 RGB pictures, the last one frame.png. Where ffmpeg is
# installed they are encoded and the video checked with ffprobe; where it
# is not, that part is skipped with a message.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ $# -eq 1 ] || fail "usage: $0 RECORD"
RECORD=$(readlink -f "$1")

T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-video-XXXXXX")
trap 'rm -rf "$T"' EXIT
trap 'exit 1' INT TERM
mkdir "$T/elsewhere"

frames=48 every=4 count=12
(cd "$T/elsewhere" && "$RECORD" --frames $frames --every $every --out "$T/video") 2>"$T/err" >/dev/null ||
    fail "the record tool failed: $(cat "$T/err")"

# frame-000001.png ... frame-000030.png and nothing else numbered.
want=$(for ((i = 1; i <= count; i++)); do printf 'frame-%06d.png\n' "$i"; done)
got=$(cd "$T/video" && ls | grep '^frame-' | sort || true)
[ "$got" = "$want" ] || fail "the numbered frames are not frame-000001.png to frame-$(printf %06d "$count").png:
$(diff <(echo "$want") <(echo "$got") || true)"
for ((i = 1; i <= count; i++)); do
    f=$(printf '%s/video/frame-%06d.png' "$T" "$i")
    [ "$(png_info "$f")" = "1024 768 8 2" ] || fail "$f is not a 1024 x 768 RGB picture: $(png_info "$f")"
done
last=$(printf '%s/video/frame-%06d.png' "$T" $count)
cmp -s "$last" "$T/video/frame.png" || fail "the last numbered frame is not frame.png"
cmp -s "$T/video/frame-000001.png" "$last" && fail "the first and last numbered frames are the same: no snow falls"
echo "video: $count numbered frames, 1024 x 768, the last one frame.png"

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "video: ffmpeg/ffprobe not installed (Debian package ffmpeg): the frames were not encoded"
    exit 0
fi

ffmpeg -nostdin -loglevel error -framerate 30 -i "$T/video/frame-%06d.png" -pix_fmt yuv420p "$T/snow.mp4" ||
    fail "ffmpeg could not encode the frames"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,pix_fmt,nb_read_frames,avg_frame_rate -of default=noprint_wrappers=1 \
    "$T/snow.mp4") || fail "ffprobe cannot read the video"
probe=$(echo "$probe" | sort | tr '\n' ' ')
want="avg_frame_rate=30/1 height=768 nb_read_frames=$count pix_fmt=yuv420p width=1024 "
[ "$probe" = "$want" ] || fail "the video is '$probe', expected '$want'"
echo "video: snow.mp4 holds $count frames of 1024 x 768 at 30 per second"
