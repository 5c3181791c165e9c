#!/usr/bin/env bash
# snowscene.exe --wallpaper from the Windows zip, run under Wine in a
# virtual desktop of Wine's own (explorer's, 1024 x 600 in a 1024 x 768
# X screen), where Wine places and maximises windows itself.
#
#   wine_wallpaper_test.sh ZIP SHOT_COMPARE
#
# ZIP           dist/snowscene-<version>-windows-x64.zip
# SHOT_COMPARE  tests/desktop/shot_compare (screenshot against the picture)
#
# Wine's explorer makes no Progman and so no WorkerW: there the wallpaper
# is the window of its own kept below every other, which the screenshots
# check (the scene letterboxed on the desktop, a window opened over it
# staying over it, a click on it leaving it below). A maximised window
# over it stops the frames, counted as the Direct3D presents Wine's trace
# reports, and they go on once it goes. Explorer's windows are then played
# by fake_shell.exe (tests/windows/fake_shell.cpp): the wallpaper is made a
# child of the WorkerW that Progman makes on message 0x052C, as Windows 10
# and 11 before 24H2 and as 24H2 lay them out, and ends when that window
# goes; a Progman that makes no WorkerW is named in a message box. (What a
# process draws in a window whose top-level window is another process's
# reaches no screen under Wine, so the picture there is not looked at.)
# Screenshots are kept in $WINE_TEST_SHOTS (default
# build-windows/wine-shots) to be looked at.
set -euo pipefail

zip=$(realpath "$1")
shot_compare=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/asset_names.sh"
PICTURE=$(asset picture)
shots=${WINE_TEST_SHOTS:-$root/build-windows/wine-shots}
mkdir -p "$shots"

. "$root/tests/windows/wine_session.sh" "wine wallpaper test"

unzip -q "$zip" -d "$T/zip"
app=$(find "$T/zip" -mindepth 1 -maxdepth 1 -type d)
[ -f "$app/snowscene.exe" ] || fail "the zip has no snowscene.exe"
for tool in cover_window fake_shell; do
  x86_64-w64-mingw32-g++-posix -O1 -static -o "$T/$tool.exe" "$root/tests/windows/$tool.cpp" -lgdi32 ||
    fail "cannot build $tool"
done

start_xvfb

step "making a Wine prefix whose programs run in a 1024 x 600 virtual desktop"
wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d snow /f >/dev/null 2>&1 || fail "cannot name the desktop"
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v snow /d 1024x600 /f >/dev/null 2>&1 ||
  fail "cannot size the desktop"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

wallpaper() {  # wallpaper ARGS...: snowscene.exe ARGS, Direct3D traced; its status goes to $T/rc
  rm -f "$T/rc"
  # (The shell's own word on a process that taskkill /f ended goes nowhere.)
  (rc=0; WINEDEBUG=trace+d3d9 wine "$app/snowscene.exe" "$@" >"$T/trace.log" 2>"$T/program.log" || rc=$?
   echo "$rc" >"$T/rc") 2>/dev/null &
  app_pid=$!
}
presents() { grep -c 'd3d9_device_Present' "$T/program.log" || true; }
frames_in() {  # frames_in SECONDS: the frames presented in that many seconds from now
  local a b
  a=$(presents)
  sleep "$1"
  b=$(presents)
  echo $(( b - a ))
}
said() { grep -h '^snowscene: ' "$T/program.log" | head -n 1; }
wait_end() {  # wait_end SECONDS: the program's exit status, or fails
  for _ in $(seq $(( $1 * 10 ))); do
    [ -f "$T/rc" ] && { cat "$T/rc"; return 0; }
    sleep 0.1
  done
  fail "snowscene.exe --wallpaper did not end"
}
end_wallpaper() {  # as Task Manager's End task does to a process without a window of its own
  wine taskkill /f /im snowscene.exe >/dev/null 2>&1 || true
  wait_end 20 >/dev/null
}
# The scene letterboxed on the 1024 x 600 desktop: 800 x 600 at 112, 0.
scene_shown() {  # scene_shown NAME: a screenshot, checked for the picture with snow in its letterbox
  for _ in $(seq 30); do
    sleep 1
    import -window root "$shots/$1.png"
    line=$("$shot_compare" "$shots/$1.png" "$root/assets/$PICTURE" 112 0 800 600)
    read -r _ differ brighter lit <<<"$(echo "$line" | sed -E 's/[a-z_]+=//g')"
    [ "$brighter" -gt 30 ] && [ "$differ" -lt $(( 800 * 600 / 10 )) ] && [ "$lit" -lt 100 ] && return 0
  done
  cat "$T/program.log" | grep -v trace: | head -n 20
  fail "$1: not the picture with snow letterboxed on the desktop ($line)"
}
# white_at X Y W H FILE: how many pixels of that rectangle of the screenshot are white
white_at() {
  convert "$5" -crop "$3x$4+$1+$2" +repage -fill black +opaque white -fill white -opaque white \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# ---- Below every window ---------------------------------------------------------
wallpaper --wallpaper
scene_shown wallpaper
running=$(frames_in 2)
[ "$running" -gt 30 ] || fail "the wallpaper presented $running frames in 2 s, not about 120"
step "snowscene.exe --wallpaper shows the scene with snow letterboxed on the desktop ($line), $running frames in 2 s"

# A window of another program opened over it stays over it, and so does
# it after a click on the wallpaper (which takes no input).
wine "$T/cover_window.exe" normal 12 >"$T/cover.log" 2>&1 &
cover_pid=$!
for _ in $(seq 100); do grep -q shown "$T/cover.log" && break; sleep 0.1; done
grep -q shown "$T/cover.log" || fail "the window to put over it did not show"
sleep 2
import -window root "$shots/wallpaper-window-over.png"
over=$(white_at 120 140 360 240 "$shots/wallpaper-window-over.png")
[ "$over" -gt $(( 360 * 240 * 9 / 10 )) ] || fail "a window opened over the wallpaper is not over it ($over white pixels)"
xdotool mousemove 800 400 click 1
sleep 2
import -window root "$shots/wallpaper-clicked.png"
over=$(white_at 120 140 360 240 "$shots/wallpaper-clicked.png")
[ "$over" -gt $(( 360 * 240 * 9 / 10 )) ] || fail "after a click on the wallpaper it came over the window ($over white pixels)"
beside=$(frames_in 2)
[ "$beside" -gt 30 ] || fail "with a window over part of it the wallpaper presented $beside frames in 2 s"
[ -f "$T/rc" ] && fail "the wallpaper ended on a click"
wait "$cover_pid" || true
step "a window opened over the wallpaper stays over it, also after a click on the wallpaper; it goes on meanwhile ($beside frames in 2 s)"

# Covered: a maximised window of another program in the foreground stops
# the frames; a minimised one does not; once it goes, they go on.
wine "$T/cover_window.exe" maximised 8 >"$T/cover.log" 2>&1 &
cover_pid=$!
for _ in $(seq 100); do grep -q shown "$T/cover.log" && break; sleep 0.1; done
grep -q 'shown maximised.*foreground 1' "$T/cover.log" || { cat "$T/cover.log"; fail "no maximised window in the foreground"; }
sleep 1
covered=$(frames_in 3)
import -window root "$shots/wallpaper-covered.png"
[ "$covered" -eq 0 ] || fail "under a maximised window the wallpaper presented $covered frames in 3 s, not 0"
wait "$cover_pid" || true
sleep 1
after=$(frames_in 2)
[ "$after" -gt 30 ] || fail "once the maximised window went, the wallpaper presented $after frames in 2 s"
wine "$T/cover_window.exe" minimised 5 >"$T/cover.log" 2>&1 &
cover_pid=$!
for _ in $(seq 100); do grep -q shown "$T/cover.log" && break; sleep 0.1; done
minimised=$(frames_in 2)
[ "$minimised" -gt 30 ] || fail "with a minimised window the wallpaper presented $minimised frames in 2 s"
wait "$cover_pid" || true
scene_shown wallpaper-uncovered
[ -f "$T/rc" ] && fail "the wallpaper ended while covered"
end_wallpaper
step "under a maximised window no frames ($covered in 3 s); once it goes they go on ($after in 2 s), and a minimised one stops nothing ($minimised in 2 s)"

# One monitor by its device name; a name no monitor has is said in a
# message box, which ends it with 1.
wallpaper --wallpaper=display1
scene_shown wallpaper-display1
end_wallpaper
wallpaper '--wallpaper=\\.\DISPLAY9'
for _ in $(seq 200); do xdotool search --onlyvisible --name '^snowscene$' >/dev/null 2>&1 && break; sleep 0.1; done
grep -q 'no monitor named \\\\.\\DISPLAY9 (there are \\\\.\\DISPLAY1)' "$T/trace.log" "$T/program.log" ||
  { cat "$T/program.log" | grep -v trace: ; fail "--wallpaper=\\\\.\\DISPLAY9 did not say there is no such monitor"; }
close_boxes
rc=$(wait_end 10)
[ "$rc" -eq 1 ] || fail "--wallpaper=\\\\.\\DISPLAY9 ended with $rc, not 1"
step "--wallpaper=display1 shows it on that monitor; --wallpaper=\\\\.\\DISPLAY9 says '$(said)' and ends with 1"

# ---- Behind the desktop's icons ---------------------------------------------------
for layout in worker child; do
  wine "$T/fake_shell.exe" "$layout" 10 >"$T/shell.log" 2>&1 &
  shell_pid=$!
  for _ in $(seq 100); do grep -q 'shell ready' "$T/shell.log" && break; sleep 0.1; done
  wallpaper --wallpaper
  sleep 3
  [ -f "$T/rc" ] && { grep -v trace: "$T/program.log"; fail "with Explorer's windows ($layout) the wallpaper ended at once"; }
  import -window root "$shots/wallpaper-shell-$layout.png"
  # The icons (three white squares) stay over it.
  icon=$(white_at 20 100 50 50 "$shots/wallpaper-shell-$layout.png")
  [ "$icon" -ge 2400 ] || fail "with Explorer's windows ($layout) the wallpaper hides the desktop's icons ($icon white pixels of 2500)"
  wait "$shell_pid" || true
  sed -i 's/\r$//' "$T/shell.log"
  grep -q -x 'in WorkerW: snowscene wallpaper 0,0 1024x600' "$T/shell.log" ||
    { cat "$T/shell.log"; fail "the wallpaper is not a child of Progman's WorkerW over the desktop ($layout)"; }
  rc=$(wait_end 10)
  [ "$rc" -eq 0 ] || fail "once Explorer's WorkerW went ($layout) the wallpaper ended with $rc, not 0"
  step "with Explorer's windows laid out as '$layout', the wallpaper is $(grep 'in WorkerW' "$T/shell.log" | tr '\n' ' ')below the icons, and ends with 0 when that window goes"
done
wine "$T/fake_shell.exe" none 15 >"$T/shell.log" 2>&1 &
shell_pid=$!
for _ in $(seq 100); do grep -q 'shell ready' "$T/shell.log" && break; sleep 0.1; done
wallpaper --wallpaper
for _ in $(seq 200); do xdotool search --onlyvisible --name '^snowscene$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
import -window root "$shots/wallpaper-no-worker.png"
close_boxes
rc=$(wait_end 10)
said=$(said)
[ "$rc" -eq 1 ] || fail "with a Progman that makes no WorkerW the wallpaper ended with $rc, not 1"
grep -q "made no WorkerW" <<<"$said" || fail "with a Progman that makes no WorkerW the wallpaper said '$said'"
wait "$shell_pid" || true
step "with a Progman that makes no WorkerW it says '$said' and ends with 1"
step "all passed; screenshots in $shots"
