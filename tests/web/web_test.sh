#!/usr/bin/env bash
# The web build as its users meet it.
#
#   web_test.sh record WASM_RECORD NATIVE_RECORD ASSETS [FRAMES]
#       The record tool built as WebAssembly, run by Node.js, writes the same
#       files as the native one over FRAMES frames (default 20000).
#   web_test.sh page ENGINE FOLDER SINGLE_FILE NATIVE_RECORD ASSETS [SHOTS]
#       The page in one engine (tests/web/page_test.js; ENGINE chromium,
#       firefox or webkit): the folder served from 127.0.0.1 and the single
#       file from disk, the browser playing into a PulseAudio null sink of
#       the test's own (and WebKit's MiniBrowser on an Xvfb screen of its
#       own). Screenshots go to SHOTS (default build-web/web-shots), to be
#       looked at.
#
# Either exits 77 (skipped, for ctest) when the web build is not there: it
# is made by tools/web/build.sh, which test.sh runs after the native stages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-}
shift || true
T=$(mktemp -d)
pids=()
stop() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap stop EXIT
fail() { echo "web test: FAILED: $*" >&2; exit 1; }

case "$mode" in
  record)
    wasm=$1 native=$2 assets=$3 frames=${4:-20000}
    [ -f "$wasm" ] || { echo "web test: no $wasm (tools/web/build.sh makes it); skipped"; exit 77; }
    "$native" --assets "$assets" --frames "$frames" --out "$T/native" 2>/dev/null
    # Node's own fetch confuses emscripten's loader: the module reads its
    # .wasm from disk without it.
    node --no-experimental-fetch "$wasm" --assets "$assets" --frames "$frames" --out "$T/wasm" 2>/dev/null ||
      fail "the WebAssembly record tool failed"
    diff -r "$T/native" "$T/wasm" >/dev/null || fail "the WebAssembly record tool wrote other files than the native one after $frames frames: $(diff -rq "$T/native" "$T/wasm" | head -n 3 | tr '\n' ' ')"
    echo "web test: the WebAssembly record tool wrote the native one's files byte for byte after $frames frames ($(ls "$T/wasm" | tr '\n' ' '))"
    # A camera's photo, stored upside down (EXIF orientation 3): the turn,
    # the scaled decode, the matte and the grade in WebAssembly too.
    picture=$(sed -n -E 's/^picture //p' "$root/assets/names.txt")
    /usr/bin/python3 "$root/tests/photo/make_photo.py" "$assets/$picture" "$T/my photo.jpg" 4096 3072 3
    photo_frames=$(( frames < 3000 ? frames : 3000 ))
    "$native" --assets "$assets" --photo "$T/my photo.jpg" --frames "$photo_frames" --out "$T/native-photo" 2>/dev/null
    node --no-experimental-fetch "$wasm" --assets "$assets" --photo "$T/my photo.jpg" --frames "$photo_frames" \
      --out "$T/wasm-photo" 2>/dev/null || fail "the WebAssembly record tool failed on the photo"
    diff -r "$T/native-photo" "$T/wasm-photo" >/dev/null ||
      fail "on the photo the WebAssembly record tool wrote other files than the native one: $(diff -rq "$T/native-photo" "$T/wasm-photo" | head -n 3 | tr '\n' ' ')"
    echo "web test: with --photo, the WebAssembly record tool wrote the native one's picture, matte and files byte for byte after $photo_frames frames"
    ;;
  page)
    engine=$1 folder=$2 single=$3 native=$4 assets=$5 shots=${6:-$root/build-web/web-shots}
    [ -f "$folder/index.html" ] && [ -f "$single" ] ||
      { echo "web test: no $folder or $single (tools/web/build.sh makes them); skipped"; exit 77; }
    for n in 1 5 240 3000; do
      "$native" --assets "$assets" --frames "$n" --out "$T/frames/$n" 2>/dev/null
    done
    # A camera's photo, stored upside down (EXIF orientation 3), for the
    # page's "Your photo".
    picture=$(sed -n -E 's/^picture //p' "$root/assets/names.txt")
    /usr/bin/python3 "$root/tests/photo/make_photo.py" "$assets/$picture" "$T/my-photo.jpg" 4096 3072 3
    "$native" --assets "$assets" --photo "$T/my-photo.jpg" --frames 240 --out "$T/photo-frames/240" 2>/dev/null
    modules=$("$root/tools/web/node_modules.sh")
    mkdir -p "$shots"
    # The browser's own runtime and home folders, and a sound server of the
    # test's own whose only output is a null sink: Web Audio runs as on a
    # machine with speakers, and nothing is heard.
    mkdir -m 700 "$T/run" "$T/home"
    export XDG_RUNTIME_DIR=$T/run HOME=$T/home XDG_CONFIG_HOME=$T/home/.config XDG_CACHE_HOME=$T/home/.cache
    pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 -n \
      --load="module-null-sink sink_name=snowscene_test" \
      --load="module-native-protocol-unix socket=$T/pulse auth-anonymous=1" --log-target=stderr \
      2>"$T/pulseaudio.log" &
    pids+=($!)
    export PULSE_SERVER=unix:$T/pulse
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl info >/dev/null 2>&1 || fail "PulseAudio did not start: $(tail -n 3 "$T/pulseaudio.log")"
    if [ "$engine" = webkit ]; then
      # WebKitGTK's MiniBrowser wants a display: an X screen of its own.
      Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$T/display" 2>"$T/xvfb.log" &
      pids+=($!)
      for _ in $(seq 100); do [ -s "$T/display" ] && break; sleep 0.1; done
      [ -s "$T/display" ] || fail "Xvfb did not start: $(tail -n 3 "$T/xvfb.log")"
      export DISPLAY=:$(cat "$T/display") GDK_BACKEND=x11
      unset WAYLAND_DISPLAY
    fi
    NODE_PATH="$modules" node "$root/tests/web/page_test.js" "$engine" "$folder" "$single" "$T/frames" "$shots" \
      "$T/my-photo.jpg" "$T/photo-frames"
    ;;
  *)
    echo "usage: web_test.sh record WASM_RECORD NATIVE_RECORD ASSETS [FRAMES]" >&2
    echo "       web_test.sh page ENGINE FOLDER SINGLE_FILE NATIVE_RECORD ASSETS [SHOTS]" >&2
    exit 2
    ;;
esac
