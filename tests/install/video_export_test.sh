#!/usr/bin/env bash
# The record tool's --video, as a user meets it:
#
#   video_export_test.sh CASE RECORD MAKE_ASSETS PCM_DUMP
#
# CASE is one of
#   mp4 webm mkv gif  the format written and read back with ffprobe: codecs,
#                     size, frame count, durations of picture and sound;
#                     nothing else written beside it
#   exact             a lossless .mkv against the --every PNG frames of the
#                     same run (frame for frame, byte for byte) and against
#                     the tune's samples from our decoder, looped and cut
#   safety            failures (no folder, a folder that cannot be written,
#                     a full disk, ffmpeg failing part way, Ctrl+C, no
#                     ffmpeg, an unknown extension): one clear line, a
#                     non-zero exit, nothing under the name asked for (an
#                     old file of that name kept) and no temporary file left
# RECORD is started without --assets except where a short tune is needed
# (MAKE_ASSETS makes those; PCM_DUMP decodes a tune with our decoder).
# Exit 77 (skipped) where ffmpeg is not installed.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../asset_names.sh"
[ $# -eq 4 ] || fail "usage: $0 mp4|webm|mkv|gif|exact|safety RECORD MAKE_ASSETS PCM_DUMP"
CASE=$1
RECORD=$(readlink -f "$2")
MAKE_ASSETS=$(readlink -f "$3")
PCM_DUMP=$(readlink -f "$4")

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "video: ffmpeg/ffprobe not installed (Debian package ffmpeg): skipped"
    exit 77
fi

T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-video-XXXXXX")
mounts=()
cleanup() {
    for m in "${mounts[@]+"${mounts[@]}"}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# probe FILE STREAM ENTRIES: "key=value ..." of one stream, sorted.
probe() {
    ffprobe -v error -count_frames -select_streams "$2" -show_entries "$3" -of default=noprint_wrappers=1 "$1" |
        sed 's/^TAG://' | sort | tr '\n' ' '
}

# The stream's duration in seconds: its own, or the tag Matroska writes.
duration() {
    local d
    d=$(ffprobe -v error -select_streams "$2" -show_entries stream=duration:stream_tags=DURATION -of csv=p=0 "$1" |
        tr ',' '\n' | grep -v '^N/A$' | grep -v '^$' | head -1)
    case "$d" in
        *:*) echo "$d" | awk -F: '{ printf "%.4f\n", $1 * 3600 + $2 * 60 + $3 }' ;;
        *) echo "$d" ;;
    esac
}

near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# ---- each format, read back -----------------------------------------------------
check_format() {
    local ext=$1 vcodec=$2 pix=$3 acodec=$4
    mkdir "$T/run"
    # 24 frames, every 2nd shown, 12 a second: 12 video frames, 1 second.
    (cd "$T/run" && "$RECORD" --seconds 1 --every 2 --fps 12 --video "snow.$ext") 2>"$T/err" ||
        fail "$ext: the record tool failed: $(cat "$T/err")"
    [ "$(ls -A "$T/run")" = "snow.$ext" ] || fail "$ext: more than the video was written: $(ls -A "$T/run")"
    local f="$T/run/snow.$ext"
    local got want
    got=$(probe "$f" v:0 stream=codec_name,width,height,pix_fmt,nb_read_frames)
    want="codec_name=$vcodec height=768 nb_read_frames=12 pix_fmt=$pix width=1024 "
    [ "$got" = "$want" ] || fail "$ext: the picture is '$got', expected '$want'"
    near "$(duration "$f" v:0)" 1.0 0.05 || fail "$ext: the picture lasts $(duration "$f" v:0) s, not 1 s"
    if [ -n "$acodec" ]; then
        got=$(probe "$f" a stream=codec_name,channels | sed 's/nb_read_frames=[0-9]* //')
        want="channels=2 codec_name=$acodec "
        [ "$got" = "$want" ] || fail "$ext: the sound is '$got', expected '$want'"
        near "$(duration "$f" a:0)" 1.0 0.05 || fail "$ext: the sound lasts $(duration "$f" a:0) s, not 1 s"
        # Sound, not silence: the tune starts at once.
        local peak
        peak=$(ffmpeg -nostdin -v info -i "$f" -map 0:a -af volumedetect -f null - 2>&1 |
            sed -n 's/.*max_volume: \(-*[0-9.]*\) dB.*/\1/p')
        near "$peak" -5 25 || fail "$ext: the sound track is silent (peak $peak dB)"
    else
        [ -z "$(probe "$f" a stream=codec_name)" ] || fail "$ext: a sound track in a silent format"
    fi
    if [ "$pix" = yuv420p ]; then
        # One matrix, and every tag a player needs to turn it back into RGB.
        got=$(probe "$f" v:0 stream=color_space,color_primaries,color_transfer,color_range,chroma_location)
        want="chroma_location=center color_primaries=bt709 color_range=tv color_space=bt709 color_transfer=bt709 "
        [ "$got" = "$want" ] || fail "$ext: the colours are tagged '$got', expected '$want'"
    fi
    echo "video: snow.$ext holds 12 frames of 1024 x 768 $vcodec${acodec:+ and $acodec sound}, 1 s each, colours tagged"
}

# ---- the lossless video against the pictures and the tune ---------------------------
check_exact() {
    # A mono tune of 0.37 s at 22050 a second: 1.2 s of video loops it three
    # times and cuts it in its fourth.
    mkdir "$T/assets"
    "$MAKE_ASSETS" "$T/assets" --rate 22050 --channels 1 --seconds 0.37 >/dev/null
    local tune="$T/assets/$(asset tune)"
    "$RECORD" --assets "$T/assets" --frames 108 --every 3 --fps 30 --video "$T/snow.mkv" --out "$T/png" 2>"$T/err" ||
        fail "exact: the record tool failed: $(cat "$T/err")"
    [ "$(ls "$T/png" | grep -c '^frame-')" = 36 ] || fail "exact: not 36 numbered frames"
    cmp -s "$T/png/frame-000036.png" "$T/png/frame.png" || fail "exact: the last numbered frame is not the last frame"

    ffmpeg -nostdin -v error -i "$T/snow.mkv" -map 0:v -f rawvideo -pix_fmt rgb24 "$T/video.rgb"
    ffmpeg -nostdin -v error -framerate 30 -i "$T/png/frame-%06d.png" -f rawvideo -pix_fmt rgb24 "$T/png.rgb"
    local size=$((36 * 1024 * 768 * 3))
    [ "$(stat -c %s "$T/video.rgb")" = $size ] || fail "exact: the video decodes to $(stat -c %s "$T/video.rgb") bytes, not 36 frames"
    if ! cmp -s "$T/video.rgb" "$T/png.rgb"; then
        local at
        at=$(cmp "$T/video.rgb" "$T/png.rgb" | awk '{print $5}' | tr -d ,)
        fail "exact: the video's frame $(((at - 1) / (1024 * 768 * 3) + 1)) differs from its PNG frame"
    fi
    # Without --out nothing else is drawn: the same frames all the same.
    "$RECORD" --assets "$T/assets" --frames 108 --every 3 --fps 30 --video "$T/alone.mkv" 2>"$T/err" ||
        fail "exact: the record tool failed: $(cat "$T/err")"
    ffmpeg -nostdin -v error -i "$T/alone.mkv" -map 0:v -f rawvideo -pix_fmt rgb24 - | cmp -s - "$T/png.rgb" ||
        fail "exact: the video made without --out is not the PNG frames"
    cmp -s <(head -c $((1024 * 768 * 3)) "$T/png.rgb") <(tail -c $((1024 * 768 * 3)) "$T/png.rgb") &&
        fail "exact: the first and last frames are the same: no snow falls"

    # The tune's samples, looped and cut at 1.2 s: 26460 samples.
    read -r rate channels frames < <("$PCM_DUMP" "$tune" "$T/tune.raw")
    [ "$rate $channels" = "22050 1" ] || fail "exact: the test tune is $rate/$channels"
    local want=26460
    ((frames < want / 3)) || fail "exact: the test tune ($frames samples) is too long to loop"
    : >"$T/looped.raw"
    while [ "$(stat -c %s "$T/looped.raw")" -lt $((want * 2)) ]; do cat "$T/tune.raw" >>"$T/looped.raw"; done
    truncate -s $((want * 2)) "$T/looped.raw"
    ffmpeg -nostdin -v error -i "$T/snow.mkv" -map 0:a -c:a pcm_s16le -f s16le "$T/sound.raw"
    [ "$(stat -c %s "$T/sound.raw")" = $((want * 2)) ] ||
        fail "exact: the sound track has $(($(stat -c %s "$T/sound.raw") / 2)) samples, not $want"
    cmp -s "$T/sound.raw" "$T/looped.raw" || fail "exact: the sound track is not the tune looped: $(cmp "$T/sound.raw" "$T/looped.raw")"
    echo "video: snow.mkv is the 36 PNG frames to the byte and the tune looped to 1.2 s to the sample"
}

# ---- the MP4's frames against the pictures, as a viewer sees them -------------------
# The scaler's options that decode a video as its tags say (the matrix, the
# range, where the chroma samples sit).
decode_as_tagged() {
    local tags space range loc
    tags=$(ffprobe -v error -select_streams v:0 -show_entries stream=color_space,color_range,chroma_location \
        -of default=noprint_wrappers=1 "$1")
    space=$(echo "$tags" | sed -n 's/^color_space=//p')
    range=$(echo "$tags" | sed -n 's/^color_range=//p')
    loc=$(echo "$tags" | sed -n 's/^chroma_location=//p')
    local matrix=$space
    [ "$space" = bt470bg ] || [ "$space" = smpte170m ] && matrix=bt601
    local pos
    case "$loc" in
        left) pos="in_h_chr_pos=0:in_v_chr_pos=128" ;;
        center) pos="in_h_chr_pos=128:in_v_chr_pos=128" ;;
        topleft) pos="in_h_chr_pos=0:in_v_chr_pos=0" ;;
        *) pos="in_h_chr_pos=0:in_v_chr_pos=128" ;; # unspecified: H.264's own default
    esac
    echo "in_color_matrix=$matrix:in_range=$range:$pos:flags=bilinear+accurate_rnd+full_chroma_int"
}

# Decoded back to RGB as its tags say, every frame of the MP4 keeps at
# least 40 dB PSNR against the record tool's picture of the same frame.
check_quality() {
    # 30 frames spread over the first minute of the snowfall, the flakes in
    # each far from where they were in the last.
    "$RECORD" --frames 1800 --every 60 --fps 30 --video "$T/snow.mp4" --out "$T/png" 2>"$T/err" ||
        fail "quality: the record tool failed: $(cat "$T/err")"
    local decode
    decode=$(decode_as_tagged "$T/snow.mp4")
    # Frame k of the video against frame-k.png, each numbered from 0.
    ffmpeg -nostdin -v error -i "$T/snow.mp4" -framerate 30 -i "$T/png/frame-%06d.png" -lavfi \
        "[0:v]settb=1/30,setpts=N,scale=$decode,format=gbrp[v];[1:v]settb=1/30,setpts=N,format=gbrp[p];[v][p]psnr=stats_file=$T/psnr.txt" \
        -f null - || fail "quality: ffmpeg could not compare the video with its frames"
    [ "$(wc -l <"$T/psnr.txt")" = 30 ] || fail "quality: $(wc -l <"$T/psnr.txt") frames compared, not 30"
    local worst mean
    worst=$(sed -n 's/.*psnr_avg:\([0-9.inf]*\).*/\1/p' "$T/psnr.txt" | sort -g | head -1)
    mean=$(sed -n 's/.*psnr_avg:\([0-9.inf]*\).*/\1/p' "$T/psnr.txt" | awk '{ s += $1 } END { printf "%.2f", s / NR }')
    awk -v w="$worst" 'BEGIN { exit !(w >= 40) }' ||
        fail "quality: a frame of the MP4 is $worst dB from its PNG frame in RGB (at least 40 wanted): $(grep "psnr_avg:$worst" "$T/psnr.txt")"
    echo "video: snow.mp4 in RGB, decoded as tagged ($decode): worst of 30 frames $worst dB, mean $mean dB"
}

# ---- failures ----------------------------------------------------------------------
# nothing_left NAME VIDEO: VIDEO is as it was (missing, or as VIDEO.old
# holds it), and its folder has no temporary file.
nothing_left() {
    local name=$1 video=$2
    if [ -f "$video.old" ]; then
        cmp -s "$video" "$video.old" || fail "$name: the old $(basename "$video") was replaced"
    else
        [ ! -e "$video" ] || fail "$name: $video was left behind"
    fi
    local dir
    dir=$(dirname "$video")
    if [ -d "$dir" ] && ls -A "$dir" | grep -q '\.part-'; then fail "$name: a temporary file was left: $(ls -A "$dir")"; fi
    return 0
}

# expect_failure NAME MESSAGE_PART VIDEO COMMAND...: the command fails with
# one line holding MESSAGE_PART, and nothing_left.
expect_failure() {
    local name=$1 says=$2 video=$3
    shift 3
    local rc=0
    "$@" >/dev/null 2>"$T/err" || rc=$?
    [ $rc -ne 0 ] || fail "$name: exit status 0"
    [ "$(wc -l <"$T/err")" = 1 ] || fail "$name: not one line: $(cat "$T/err")"
    grep -qF -- "$says" "$T/err" || fail "$name: '$(cat "$T/err")' does not say '$says'"
    nothing_left "$name" "$video"
    echo "video: $name: exit $rc, '$(cat "$T/err")'"
}

# A stand-in for ffmpeg that takes some input and output, then fails.
fake_ffmpeg() {
    mkdir -p "$T/fake"
    cat >"$T/fake/ffmpeg" <<'SH'
#!/bin/sh
for a; do out=$a; done
out=${out#file:}
head -c 10000000 >/dev/null
echo partial >"$out"
echo "[libx264 @ 0x1] the encoder gave up" >&2
exit 1
SH
    chmod +x "$T/fake/ffmpeg"
}

# A stand-in for ffmpeg that reads everything it is given (the frames and
# the sound track), writes part of its file and then fails: the end of the
# frames comes through, yet the video is not complete.
failing_ffmpeg() {
    mkdir -p "$T/failing"
    cat >"$T/failing/ffmpeg" <<'SH'
#!/bin/sh
for a; do out=$a; done
out=${out#file:}
cat <&3 >/dev/null &
cat >/dev/null
wait
echo partial >"$out"
echo "[mp4 @ 0x1] cannot write the trailer" >&2
exit 1
SH
    chmod +x "$T/failing/ffmpeg"
}

check_safety() {
    local R=("$RECORD" --frames 60)
    mkdir "$T/ok" "$T/old"
    echo old >"$T/old/snow.mp4"
    cp "$T/old/snow.mp4" "$T/old/snow.mp4.old"

    expect_failure "no such folder" "$T/nope" "$T/nope/snow.mp4" "${R[@]}" --video "$T/nope/snow.mp4"
    echo x >"$T/file"
    expect_failure "a file for a folder" "Not a directory" "$T/file/snow.mp4" "${R[@]}" --video "$T/file/snow.mp4"
    mkdir "$T/folder.mkv"
    expect_failure "a folder for the video" "it is a folder" "$T/folder.mkv/x" "${R[@]}" --video "$T/folder.mkv"
    [ -d "$T/folder.mkv" ] && [ -z "$(ls -A "$T/folder.mkv")" ] || fail "the folder named like the video was changed"
    expect_failure "unknown extension" ".mp4 (H.264 and AAC), .webm (VP9 and Opus), .mkv (lossless FFV1 and FLAC), .gif" \
        "$T/ok/snow.avi" "${R[@]}" --video "$T/ok/snow.avi"
    [ "$("${R[@]}" --video "$T/ok/snow.avi" 2>/dev/null; echo $?)" = 2 ] || fail "an unknown extension does not exit with 2"
    expect_failure "no ffmpeg" "Debian's package ffmpeg" "$T/ok/snow.mp4" env PATH="$T/empty" "${R[@]}" --video "$T/ok/snow.mp4"
    expect_failure "no ffmpeg, old file kept" "Debian's package ffmpeg" "$T/old/snow.mp4" \
        env PATH="$T/empty" "${R[@]}" --video "$T/old/snow.mp4"
    [ "$(env PATH="$T/empty" "${R[@]}" --video "$T/ok/snow.mp4" 2>/dev/null; echo $?)" = 1 ] || fail "no ffmpeg does not exit with 1"

    fake_ffmpeg
    expect_failure "ffmpeg failing part way" "ffmpeg stopped: [libx264 @ 0x1] the encoder gave up" "$T/old/snow.mp4" \
        env PATH="$T/fake:$PATH" "$RECORD" --frames 300 --video "$T/old/snow.mp4"

    failing_ffmpeg
    expect_failure "ffmpeg failing at the end" "ffmpeg failed (exit status 1): [mp4 @ 0x1] cannot write the trailer" \
        "$T/old/snow.mp4" env PATH="$T/failing:$PATH" "$RECORD" --frames 60 --video "$T/old/snow.mp4"
    expect_failure "ffmpeg failing at the end, no old file" "cannot write $T/ok/snow.mp4: ffmpeg failed (exit status 1)" \
        "$T/ok/snow.mp4" env PATH="$T/failing:$PATH" "$RECORD" --frames 60 --video "$T/ok/snow.mp4"

    # Ctrl+C once ffmpeg is writing: the tool stops it and removes its file.
    for video in "$T/ok/snow.webm" "$T/old/snow.mp4"; do
        local dir
        dir=$(dirname "$video")
        # As Ctrl+C on a terminal: to the whole process group.
        setsid "$RECORD" --frames 100000 --video "$video" 2>"$T/err" &
        local pid=$! n=0
        until [ -n "$(find "$dir" -name '.*.part-*' -size +0)" ]; do
            sleep 0.1
            n=$((n + 1))
            [ $n -lt 300 ] || { kill $pid; fail "Ctrl+C: no video was begun within 30 s"; }
        done
        kill -INT -- -$pid
        local rc=0
        wait $pid || rc=$?
        [ $rc = 130 ] || fail "Ctrl+C: exit status $rc, not 130: $(cat "$T/err")"
        [ "$(cat "$T/err")" = "snowscene-record: interrupted: $video was not written" ] || fail "Ctrl+C: '$(cat "$T/err")'"
        nothing_left "Ctrl+C" "$video"
        ! pgrep -f "$dir/\\." >/dev/null || fail "Ctrl+C: ffmpeg still runs"
        echo "video: Ctrl+C while writing $(basename "$video"): exit 130, '$(cat "$T/err")'"
    done

    # A full disk and a read-only folder need mounts of our own.
    mkdir "$T/small" "$T/ro"
    if mount -t tmpfs -o size=256k tmpfs "$T/small" 2>/dev/null; then
        mounts+=("$T/small")
        expect_failure "full disk" "No space left on device" "$T/small/snow.mkv" "$RECORD" --frames 30 --video "$T/small/snow.mkv"
        [ -z "$(ls -A "$T/small")" ] || fail "full disk: left $(ls -A "$T/small")"
        mount -t tmpfs -o ro tmpfs "$T/ro"
        mounts+=("$T/ro")
        expect_failure "read-only folder" "$T/ro: Read-only file system" "$T/ro/snow.mp4" "${R[@]}" --video "$T/ro/snow.mp4"
    elif [ "$(id -u)" != 0 ]; then
        chmod 555 "$T/ro"
        expect_failure "read-only folder" "$T/ro: Permission denied" "$T/ro/snow.mp4" "${R[@]}" --video "$T/ro/snow.mp4"
        echo "video: full disk not tried: no tmpfs can be mounted here"
    else
        echo "video: full disk and read-only folder not tried: no tmpfs can be mounted here"
    fi

    # And the old file is replaced once a video is complete.
    "${R[@]}" --video "$T/old/snow.mp4" 2>"$T/err" || fail "replacing: $(cat "$T/err")"
    [ "$(probe "$T/old/snow.mp4" v:0 stream=codec_name)" = "codec_name=h264 " ] || fail "the old file was not replaced by the video"
    [ "$(ls -A "$T/old")" = "snow.mp4
snow.mp4.old" ] || fail "replacing: left $(ls -A "$T/old")"
    echo "video: a complete video replaces the old file"
}

case "$CASE" in
    mp4) check_format mp4 h264 yuv420p aac; check_quality ;;
    webm) check_format webm vp9 yuv420p opus ;;
    mkv) check_format mkv ffv1 bgr0 flac ;;
    gif) check_format gif gif bgra "" ;;
    exact) check_exact ;;
    safety) check_safety ;;
    *) fail "unknown case $CASE" ;;
esac
