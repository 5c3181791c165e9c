#!/usr/bin/env bash
# The Windows zip as a user meets it, run under Wine on a virtual X screen.
#
#   wine_test.sh ZIP LINUX_RECORD SHOT_COMPARE [FRAMES]
#
# ZIP           dist/snowscene-<version>-windows-x64.zip (the installer,
#               snowscene-<version>-setup.exe, is taken from beside it)
# LINUX_RECORD  the Linux build's snowscene-record, whose output the Windows
#               one must match byte for byte
# SHOT_COMPARE  tests/desktop/shot_compare (screenshot against the picture)
# FRAMES        frames for the record comparison (default 20000)
#
# The zip is unpacked into a folder whose name has spaces and letters
# outside ASCII, and Wine gets a fresh prefix of its own. Screenshots are
# kept in $WINE_TEST_SHOTS (default build-windows/wine-shots) to be looked
# at.
set -euo pipefail

zip=$(realpath "$1")
setup=$(realpath "${zip%-windows-x64.zip}-setup.exe")
linux_record=$(realpath "$2")
shot_compare=$(realpath "$3")
frames=${4:-20000}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/asset_names.sh"
PICTURE=$(asset picture) MATTE=$(asset matte) SPRITES=$(asset sprites) TUNE=$(asset tune)
shots=${WINE_TEST_SHOTS:-$root/build-windows/wine-shots}
mkdir -p "$shots"

. "$root/tests/windows/wine_session.sh" "wine test"
# Wine's path for a folder of this machine.
winpath() { echo "Z:${1//\//\\}"; }

# ---- The zip's contents ------------------------------------------------------
dir="$T/Schnee Szene äöü é"
mkdir -p "$dir"
unzip -q "$zip" -d "$dir"
app=$(find "$dir" -mindepth 1 -maxdepth 1 -type d)
[ -n "$app" ] || fail "the zip holds no folder"
for f in snowscene.exe snowscene.scr snowscene-record.exe "$PICTURE" "$MATTE" "$SPRITES" "$TUNE" README.txt; do
  [ -f "$app/$f" ] || fail "the zip has no $f"
done
for lib in libsdl2 libjpeg-turbo libpng1.6 zlib libogg libvorbis mingw-w64 gcc; do
  ls "$app/licenses/$lib/"* >/dev/null 2>&1 || fail "the zip has no licence of $lib"
done
grep -q $'\r$' "$app/README.txt" && ! grep -q $'[^\r]$' "$app/README.txt" || fail "README.txt does not have CRLF line ends throughout"
objdump=x86_64-w64-mingw32-objdump
grep -q 'Subsystem.*(Windows GUI)' <<<"$($objdump -p "$app/snowscene.exe")" || fail "snowscene.exe is not a GUI program"
grep -q "Subsystem.*(Windows GUI)" <<<"$($objdump -p "$app/snowscene.scr")" || fail "snowscene.scr is not a GUI program"
grep -q 'Subsystem.*(Windows CUI)' <<<"$($objdump -p "$app/snowscene-record.exe")" || fail "snowscene-record.exe is not a console program"
grep -q . <<<"$(wrestool -l --type=group_icon "$app/snowscene.exe")" || fail "snowscene.exe has no icon"
# Only Windows' own DLLs: everything else is linked in.
for exe in snowscene.exe snowscene.scr snowscene-record.exe; do
  other=$($objdump -p "$app/$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -v -x -E 'kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll|advapi32.dll|comdlg32.dll|imm32.dll|ole32.dll|oleaut32.dll|setupapi.dll|shell32.dll|version.dll|winmm.dll' || true)
  [ -z "$other" ] || fail "$exe needs DLLs that are not in the zip: $other"
done
step "the zip holds the programs, the assets, README.txt and the licences"

step "making a Wine prefix"
wineboot -i >/dev/null 2>&1 || fail "wineboot failed"

# ---- The record tool: the same bytes as on Linux ------------------------------
# It finds the assets next to itself, in the folder with the unusual name.
step "recording $frames frames on Linux and under Wine"
"$linux_record" --frames "$frames" --assets "$root/assets" --out "$T/linux" 2>/dev/null &
linux_pid=$!
(cd "$T" && wine "$app/snowscene-record.exe" --frames "$frames" --out "$(winpath "$T/windows")") >"$T/record.log" 2>&1 ||
  { cat "$T/record.log"; fail "snowscene-record.exe failed"; }
wait "$linux_pid" || fail "the Linux record tool failed"
diff -r "$T/linux" "$T/windows" >/dev/null || fail "the Windows record tool wrote other files than the Linux one"
step "snowscene-record.exe wrote the same files as on Linux, byte for byte"

# A photo: a 12-megapixel camera JPEG stored upside down (EXIF orientation
# 3), so that the turn, the decode at a quarter of its size in the DCT, the
# fit, the matte and the grade are all compared. It is the picture in
# negative, a bright sky over dark houses: it is darkened to moonlight, and
# on the screen it is plainly not the village.
/usr/bin/convert "$root/assets/$PICTURE" -negate "$T/negative.png" || fail "cannot make the photo's source"
/usr/bin/python3 "$root/tests/photo/make_photo.py" "$T/negative.png" "$T/my photo.jpg" 4096 3072 3 ||
  fail "cannot make the photo"
photo_frames=$(( frames < 3000 ? frames : 3000 ))
"$linux_record" --frames "$photo_frames" --assets "$root/assets" --photo "$T/my photo.jpg" \
  --out "$T/linux-photo" 2>/dev/null || fail "the Linux record tool failed on the photo"
(cd "$T" && wine "$app/snowscene-record.exe" --frames "$photo_frames" --photo "$(winpath "$T/my photo.jpg")" \
  --out "$(winpath "$T/windows-photo")") >"$T/record.log" 2>&1 ||
  { cat "$T/record.log"; fail "snowscene-record.exe failed on the photo"; }
diff -r "$T/linux-photo" "$T/windows-photo" >/dev/null ||
  fail "on the photo the Windows record tool wrote other files than the Linux one"
step "with --photo, snowscene-record.exe wrote the same picture, matte and files as on Linux over $photo_frames frames"

# Ctrl+C (SIGINT to the console's process group: Wine passes it on as
# CTRL_C_EVENT) stops it between two frames with status 130.
setsid bash -c 'exec wine "$0" --frames 100000000 --out "$1"' "$app/snowscene-record.exe" "$(winpath "$T/interrupted")" \
  >"$T/ctrl-c.log" 2>&1 &
rec_pid=$!
for _ in $(seq 100); do
  sleep 0.2
  ls "$T/interrupted" >/dev/null 2>&1 && break
done
sleep 2
kill -INT -- "-$rec_pid"
rc=0
wait "$rec_pid" || rc=$?
[ "$rc" -eq 130 ] || { cat "$T/ctrl-c.log"; fail "after Ctrl+C snowscene-record.exe ended with $rc, not 130"; }
grep -q "interrupted after" "$T/ctrl-c.log" || fail "after Ctrl+C snowscene-record.exe did not say it was interrupted"
[ -z "$(ls -A "$T/interrupted")" ] || fail "after Ctrl+C snowscene-record.exe left files"
step "Ctrl+C ends snowscene-record.exe at once, with status 130 and nothing written"

# ---- The program on an X screen ----------------------------------------------
# Wine's server and desktop process, started above without a display, end
# first: the next ones start on the X screen.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
start_xvfb

start() {  # start FOLDER: runs snowscene.exe from it; its status goes to $T/rc
  rm -f "$T/rc"
  (rc=0; wine "$1/snowscene.exe" >"$T/program.log" 2>&1 || rc=$?; echo "$rc" >"$T/rc") &
  app_pid=$!
}
wait_end() {  # wait_end SECONDS: the program's exit status, or fails
  for _ in $(seq $(( $1 * 10 ))); do
    [ -f "$T/rc" ] && { app_pid=; cat "$T/rc"; return 0; }
    sleep 0.1
  done
  fail "snowscene.exe did not end"
}
# wait_window --class|--name PATTERN: waits up to 30 s until a window whose
# class or name matches is shown (Wine names a program's window class after
# its .exe).
wait_window() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible "$1" "$2" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Picture and falling snow; Escape ends it with 0.
start "$app"
wait_window --class 'snowscene\.exe' || { cat "$T/program.log"; fail "snowscene.exe opened no window"; }
# The flakes start above the screen: the first ones take a while to fall
# into view.
for _ in $(seq 30); do
  sleep 2
  import -window root "$shots/picture-1.png"
  line=$("$shot_compare" "$shots/picture-1.png" "$root/assets/$PICTURE")
  read -r total differ brighter _ <<<"$(echo "$line" | sed -E 's/[a-z_]+=//g')"
  [ "$brighter" -gt 1000 ] && break
done
sleep 1
import -window root "$shots/picture-2.png"
# All but the snow is the picture; the snow is there and brighter.
[ "$differ" -lt $(( total / 20 )) ] || fail "the screen is not the picture ($line)"
[ "$brighter" -gt 1000 ] || fail "no snow on the picture ($line)"
moved=$(compare -metric AE "$shots/picture-1.png" "$shots/picture-2.png" null: 2>&1 || true)
[ "${moved%% *}" -gt 100 ] 2>/dev/null || fail "the snow does not move ($moved pixels changed in a second)"
xdotool key Escape
rc=$(wait_end 20)
[ "$rc" -eq 0 ] || fail "after Escape snowscene.exe ended with $rc, not 0"
step "snowscene.exe shows the picture with snow falling ($line, $moved pixels moved in a second); Escape ends it with 0"

# A missing asset: a message box that names it; closing it ends with 1.
broken="$T/without $SPRITES"
cp -r "$app" "$broken"
rm "$broken/$SPRITES"
start "$broken"
wait_window --name '^snowscene$' || { cat "$T/program.log"; fail "no message box for a missing asset"; }
sleep 2
import -window root "$shots/missing-asset.png"
grep -qF "$SPRITES" "$T/program.log" || { cat "$T/program.log"; fail "the message does not name $SPRITES"; }
[ ! -f "$T/rc" ] || fail "snowscene.exe ended before its message box was closed"
close_boxes
import -window root "$shots/missing-asset-closed.png"
rc=$(wait_end 20)
[ "$rc" -eq 1 ] || fail "after the message box snowscene.exe ended with $rc, not 1"
step "with $SPRITES missing, snowscene.exe says so in a message box ($(head -n 1 "$T/program.log")) and ends with 1"
# ---- The screensaver ------------------------------------------------------------
# snowscene.scr as Windows starts it: /s full screen at the desktop's mode,
# ended by a mouse move of more than a few pixels and by a key; /p in a
# child of a window another program made, ended when that window goes; /c
# (and no argument) its settings dialog, which keeps them in the registry.
scr() {  # scr ARGS...: runs snowscene.scr from the zip's folder; status to $T/rc
  rm -f "$T/rc"
  (rc=0; wine "$app/snowscene.scr" "$@" >"$T/program.log" 2>&1 || rc=$?; echo "$rc" >"$T/rc") &
  app_pid=$!
}
running() { [ ! -f "$T/rc" ]; }
snow_shown() {  # snow_shown NAME [X Y W H]: a screenshot, checked for the picture with snow (in that rectangle)
  local name=$1 area
  shift
  for _ in $(seq 20); do
    sleep 1
    import -window root "$shots/$name.png"
    line=$("$shot_compare" "$shots/$name.png" "${reference:-$root/assets/$PICTURE}" "$@")
    read -r total differ brighter lit <<<"$(echo "$line" | sed -E 's/[a-z_]+=//g')"
    area=$total
    [ $# -eq 4 ] && area=$(( $3 * $4 ))
    [ "$brighter" -gt 30 ] && [ "$differ" -lt $(( area / 10 )) ] && return 0
  done
  fail "$name: not the picture with snow ($line)"
}

# Listed by the Screen Saver settings under its name, which Windows reads
# from string 1 of the file's resources.
x86_64-w64-mingw32-g++-posix -O1 -static -o "$T/saver_name.exe" "$root/tests/windows/saver_name.cpp" ||
  fail "cannot build saver_name"
saver_name() {  # saver_name WINDOWS_PATH: the name Windows lists the screensaver under
  wine "$T/saver_name.exe" "$1" 2>&1 | tr -d '\r'
}
name=$(saver_name "$(winpath "$app")\\snowscene.scr")
[ "$name" = "Snow scene" ] || fail "snowscene.scr is listed as '$name', not 'Snow scene'"
step "snowscene.scr is listed as '$name'"

xdotool mousemove 300 300
scr /s
wait_window --class 'snowscene\.scr' || { cat "$T/program.log"; fail "snowscene.scr /s opened no window"; }
snow_shown scr-s
[ "$(xdpyinfo | awk '/dimensions:/ {print $2}')" = 1024x768 ] || fail "/s changed the screen's mode"
xdotool mousemove 302 301
sleep 1.5
running || fail "/s ended on a move of two pixels"
xdotool mousemove 340 330
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "after a mouse move snowscene.scr /s ended with $rc, not 0"
step "snowscene.scr /s shows the picture with snow ($line); a move of two pixels leaves it, one of forty ends it with 0"
scr -S
wait_window --class 'snowscene\.scr' || fail "snowscene.scr -S opened no window"
sleep 3
xdotool key a
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "after a key snowscene.scr -S ended with $rc, not 0"
step "snowscene.scr -S ends on a key with 0"

# /p: a small program makes a white 320 x 240 window and starts the preview
# in it: the scene, scaled to the window, is shown there with its snow, and
# goes with the window when it moves.
x86_64-w64-mingw32-g++-posix -O1 -static -o "$T/preview_host.exe" "$root/tests/windows/preview_host.cpp" -lgdi32 ||
  fail "cannot build the preview host"
(wine "$T/preview_host.exe" "$(winpath "$app")\\snowscene.scr" 20 >"$T/host.log" 2>&1; echo $? >"$T/host.rc") &
wait_window --name '^preview host$' || fail "the preview host made no window"
client_at() {  # client_at N: where the host's client area is after its (N-1)th move, waiting for it
  for _ in $(seq 150); do
    sed -n -E 's/^client at ([0-9]+),([0-9]+).*/\1 \2/p' "$T/host.log" | sed -n "$1p" | grep . && return 0
    sleep 0.1
  done
  cat "$T/host.log"
  fail "the preview host did not say where its window is"
}
at=$(client_at 1)
snow_shown scr-p $at 320 240
step "snowscene.scr /p shows the scene with snow in the host's 320 x 240 window ($line)"
at=$(client_at 2)
snow_shown scr-p-moved $at 320 240
step "moved, the host's window still shows the scene with snow ($line)"
for _ in $(seq 250); do [ -f "$T/host.rc" ] && break; sleep 0.1; done
[ -f "$T/host.rc" ] && [ "$(cat "$T/host.rc")" -eq 0 ] || { cat "$T/host.log"; fail "the preview did not end when its window went"; }
sed -i 's/\r$//' "$T/host.log"  # (Wine's console writes CRLF)
grep -q '^child 320 x 240 at 0,0$' "$T/host.log" || { cat "$T/host.log"; fail "the preview made no child window covering the host's client area"; }
grep -q '^status 0,' "$T/host.log" || { cat "$T/host.log"; fail "the preview ended badly"; }
step "snowscene.scr /p makes a child window over the host's client area and ends when the host's window goes: $(grep -v '^client at' "$T/host.log" | tr '\n' ' ')"

# /c: the settings dialog; the box ticked and OK pressed keeps sound on.
for args in "/c" "/C:1234" ""; do
  scr $args
  wait_window --name '^Snow scene settings$' || { cat "$T/program.log"; fail "snowscene.scr $args showed no settings dialog"; }
  sleep 1
  dialog=$(xdotool search --onlyvisible --name '^Snow scene settings$' | head -n1)
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  if [ "$args" = /c ]; then
    import -window root "$shots/scr-c.png"
    xdotool key alt+p
    sleep 0.3
    xdotool key Return
  else
    xdotool key Escape
  fi
  rc=$(wait_end 10)
  [ "$rc" -eq 0 ] || fail "snowscene.scr $args ended with $rc, not 0"
done
wine reg query 'HKCU\Software\snowscene' /v Sound 2>/dev/null | grep -q '0x1' ||
  fail "the settings dialog did not keep the sound on in HKCU\\Software\\snowscene"
wine reg query 'HKCU\Software\snowscene' /v FramesPerSecond 2>/dev/null | grep -q '0x3c' ||
  fail "the settings dialog did not keep 60 frames a second"
# What the dialog shows is what is kept: a frame rate set from outside and
# the sound kept on survive opening it and pressing OK unchanged (a dialog
# that read another key, or nothing, would write its defaults back).
wine reg add 'HKCU\Software\snowscene' /v FramesPerSecond /t REG_DWORD /d 24 /f >/dev/null 2>&1 ||
  fail "cannot set the frame rate in the registry"
scr /c
wait_window --name '^Snow scene settings$' || fail "snowscene.scr /c showed no settings dialog the second time"
sleep 1
dialog=$(xdotool search --onlyvisible --name '^Snow scene settings$' | head -n1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Return
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "snowscene.scr /c ended with $rc, not 0, the second time"
wine reg query 'HKCU\Software\snowscene' /v Sound 2>/dev/null | grep -q '0x1' ||
  fail "the settings dialog did not show the sound as kept: OK turned it off"
wine reg query 'HKCU\Software\snowscene' /v FramesPerSecond 2>/dev/null | grep -q '0x18' ||
  fail "the settings dialog did not show the frame rate as kept: OK wrote $(wine reg query 'HKCU\Software\snowscene' /v FramesPerSecond 2>/dev/null | tr -d '\r' | awk '/FramesPerSecond/ {print $3}')"
scr /a
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "snowscene.scr /a ended with $rc, not 0"
step "snowscene.scr /c, /C:1234 and no argument show the settings dialog, kept under HKCU\\Software\\snowscene; /a is ignored"

# The photo in the settings: Browse... opens Windows' file chooser, the
# photo chosen there is kept with the other settings and /s shows it;
# Village goes back to the village.
settings_dialog() {  # settings_dialog: /c's dialog, focused
  scr /c
  wait_window --name '^Snow scene settings$' || { cat "$T/program.log"; fail "snowscene.scr /c showed no settings dialog"; }
  sleep 1
  dialog=$(xdotool search --onlyvisible --name '^Snow scene settings$' | head -n1)
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
}
settings_dialog
xdotool key alt+b
wait_window --name '^Your photo$' || fail "Browse... opened no file chooser"
sleep 1
chooser=$(xdotool search --onlyvisible --name '^Your photo$' | head -n1)
xdotool windowfocus --sync "$chooser" 2>/dev/null || true
xdotool type --delay 20 "$(winpath "$T/my photo.jpg")"
xdotool key Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Your photo$' >/dev/null 2>&1 || break
  sleep 0.1
done
sleep 0.5
import -window root "$shots/scr-c-photo.png"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Return
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "the settings dialog with a photo ended with $rc, not 0"
kept=$(wine reg query 'HKCU\Software\snowscene' /v Photo 2>/dev/null | tr -d '\r' | sed -n -E 's/.*REG_SZ +//p')
[ "$kept" = "$(winpath "$T/my photo.jpg")" ] || fail "the settings dialog kept the photo as '$kept'"
"$linux_record" --frames 0 --assets "$root/assets" --photo "$T/my photo.jpg" --out "$T/photo-scene" 2>/dev/null ||
  fail "the Linux record tool failed on the photo"
xdotool mousemove 300 300
scr /s
wait_window --class 'snowscene\.scr' || { cat "$T/program.log"; fail "snowscene.scr /s with a photo opened no window"; }
reference="$T/photo-scene/$PICTURE" snow_shown scr-s-photo
# (and not the village: the negative differs from it nearly everywhere)
[ "$("$shot_compare" "$shots/scr-s-photo.png" "$root/assets/$PICTURE" | sed -E 's/.*differ=([0-9]+).*/\1/')" -gt 400000 ] ||
  fail "snowscene.scr /s with a photo shows the village"
xdotool mousemove 340 330
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "snowscene.scr /s with a photo ended with $rc, not 0"
step "Browse... in the settings picks a photo, kept as HKCU\\Software\\snowscene Photo; snowscene.scr /s shows it with snow ($line)"
settings_dialog
xdotool key alt+v
sleep 0.3
xdotool key Return
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "the settings dialog ended with $rc, not 0"
kept=$(wine reg query 'HKCU\Software\snowscene' /v Photo 2>/dev/null | tr -d '\r' | sed -n -E 's/.*REG_SZ *//p')
[ -z "$kept" ] || fail "Village left the photo '$kept' in the settings"
xdotool mousemove 300 300
scr /s
wait_window --class 'snowscene\.scr' || fail "snowscene.scr /s opened no window"
snow_shown scr-s-village
xdotool mousemove 340 330
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "snowscene.scr /s ended with $rc, not 0"
step "Village in the settings goes back to the village: snowscene.scr /s shows it again ($line)"

# ---- The installer ---------------------------------------------------------------
# In a fresh prefix: /S installs silently; the screensaver from Windows'
# folder finds the program's assets; the uninstaller, with /S too, removes
# everything the installer put in place.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
export WINEPREFIX="$T/fresh"
wineboot -i >/dev/null 2>&1 || fail "wineboot failed for the installer's prefix"
wine "$setup" /S >"$T/setup.log" 2>&1 || { cat "$T/setup.log"; fail "the installer failed"; }
wineserver -w 2>/dev/null || true
c="$WINEPREFIX/drive_c"
for f in "Program Files/snowscene/snowscene.exe" "Program Files/snowscene/snowscene.scr" \
    "Program Files/snowscene/$PICTURE" "Program Files/snowscene/uninstall.exe" \
    "Program Files/snowscene/licenses/libsdl2/LICENSE.txt" "windows/system32/snowscene.scr" \
    "ProgramData/Microsoft/Windows/Start Menu/Programs/Snow scene.lnk"; do
  [ -f "$c/$f" ] || fail "the installer did not put $f in place"
done
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\snowscene'
wine reg query "$uninstall_key" /v DisplayName 2>/dev/null | grep -q 'Snow scene' ||
  fail "no uninstaller registered in Apps and Features"
wine reg query "$uninstall_key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' ||
  fail "no uninstall command registered"
scr_installed() {
  rm -f "$T/rc"
  (rc=0; wine 'C:\windows\system32\snowscene.scr' /s >"$T/program.log" 2>&1 || rc=$?; echo "$rc" >"$T/rc") &
  app_pid=$!
}
scr_installed
wait_window --class 'snowscene\.scr' || { cat "$T/program.log"; fail "the installed snowscene.scr /s opened no window"; }
snow_shown installed-scr-s
xdotool key space
rc=$(wait_end 10)
[ "$rc" -eq 0 ] || fail "the installed snowscene.scr ended with $rc"
name=$(saver_name 'C:\windows\system32\snowscene.scr')
[ "$name" = "Snow scene" ] || fail "the installed snowscene.scr is listed as '$name', not 'Snow scene'"
step "the installer with /S put the program, the screensaver, the Start menu entry and the uninstaller in place; the screensaver from System32, listed as '$name', shows the scene ($line)"
wine 'C:\Program Files\snowscene\uninstall.exe' /S >"$T/uninstall.log" 2>&1 || true
for _ in $(seq 100); do
  [ ! -e "$c/Program Files/snowscene" ] && break
  sleep 0.2
done
wineserver -w 2>/dev/null || true
[ ! -e "$c/Program Files/snowscene" ] || fail "the uninstaller left $(ls "$c/Program Files/snowscene")"
[ ! -e "$c/windows/system32/snowscene.scr" ] || fail "the uninstaller left snowscene.scr in System32"
[ ! -e "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Snow scene.lnk" ] || fail "the uninstaller left the Start menu entry"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its Apps and Features entry"
! wine reg query 'HKLM\Software\snowscene' >/dev/null 2>&1 || fail "the uninstaller left HKLM\\Software\\snowscene"
step "the uninstaller with /S removed everything the installer put in place"
step "all passed; screenshots in $shots"
