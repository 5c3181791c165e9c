#!/usr/bin/env bash
# End-to-end tests of snowscene on a real X server.
#
#   desktop_test.sh CASE PROGRAM MAKE_ASSETS PCM_DUMP SHOT_COMPARE X_HELPER SPY
#
# Each case starts its own X server (Xvfb, or Xorg with the dummy driver
# where the screen must offer several modes) on a display number the server
# picks itself (-displayfd), so cases run in parallel. The program is copied
# with test assets made by MAKE_ASSETS into a temporary folder and started
# from another folder. SPY (spy.so, preloaded) counts what the program does
# with SDL: frames presented, drawing calls, the events it received, the
# audio format it asked for. Everything a case starts is ended, and its
# temporary folder removed, when the case ends, passed or not
# (SNOWSCENE_DESKTOP_KEEP=1 keeps the folder, to look into a failure).
set -euo pipefail

[ $# -eq 7 ] || { echo "usage: $0 CASE PROGRAM MAKE_ASSETS PCM_DUMP SHOT_COMPARE X_HELPER SPY" >&2; exit 2; }
abs() { readlink -f "$1"; }
CASE=$1 PROGRAM=$(abs "$2") MAKE_ASSETS=$(abs "$3") PCM_DUMP=$(abs "$4") SHOT_COMPARE=$(abs "$5")
X_HELPER=$(abs "$6") SPY=$(abs "$7")
. "$(dirname "${BASH_SOURCE[0]}")/../asset_names.sh"
PICTURE_NAME=$(asset picture) MATTE_NAME=$(asset matte) SPRITES_NAME=$(asset sprites) TUNE_NAME=$(asset tune)

pids=()  # background processes of this case, ended last first
T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-desktop-XXXXXX")
APP=$T/app        # the program and its assets
ELSEWHERE=$T/cwd  # where it is started from
mkdir -p "$APP" "$ELSEWHERE"

# ---------------------------------------------------------------- plumbing

cleanup() {
    local i p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        p=${pids[i]}
        [ -n "$p" ] || continue
        kill -CONT "$p" 2>/dev/null || true
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    if [ -n "${SNOWSCENE_DESKTOP_KEEP:-}" ]; then echo "kept $T" >&2; else rm -rf "$T"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A case that hangs ends itself, cleaning up, before CTest's time limit
# would kill it and leave its X server behind.
(
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "${SNOWSCENE_DESKTOP_LIMIT:-50}" &
    nap=$!
    wait "$nap"
    echo "FAIL ($CASE): still running after ${SNOWSCENE_DESKTOP_LIMIT:-50}s" >&2
    kill -TERM $$
) &
pids+=($!)

forget() {  # PID: a process that has ended and been waited for
    local i
    for i in "${!pids[@]}"; do [ "${pids[i]}" != "$1" ] || pids[i]=""; done
}

fail() {
    echo "FAIL ($CASE): $*" >&2
    if [ -s "$T/err" ]; then echo "--- the program's stderr:" >&2; cat "$T/err" >&2; fi
    exit 1
}
say() { echo "$CASE: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit=$1 what=$2
    shift 2
    local deadline=$(($(now_ms) + limit * 1000))
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "timed out after ${limit}s waiting for $what"
        sleep 0.02
    done
}

# ------------------------------------------------------------ X servers

# start_xvfb WxH: a fresh Xvfb with one screen of that size; sets DISPLAY.
start_xvfb() {
    local fd_file=$T/displayfd.$RANDOM
    : >"$fd_file"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$fd_file" >"$T/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 15 "Xvfb to start" grep -q '^[0-9][0-9]*$' "$fd_file"
    DISPLAY=":$(head -n1 "$fd_file")"
    export DISPLAY
}

# start_xorg_dummy: an Xorg server with the dummy video driver whose
# desktop is 1280 x 1024 and which also offers 1024 x 768 and 800 x 600.
# Xorg needs root; without it the case is skipped.
start_xorg_dummy() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$CASE: skipped: Xorg with the dummy driver needs root" >&2
        exit 77
    fi
    cat >"$T/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 32768
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024" "1024x768" "800x600"
  EndSubSection
EndSection
EOF
    local fd_file=$T/displayfd.$RANDOM
    : >"$fd_file"
    Xorg -displayfd 3 -config "$T/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
        -logfile "$T/xorg.log" 3>"$fd_file" >"$T/xorg.out" 2>&1 &
    pids+=($!)
    wait_for 20 "Xorg to start" grep -q '^[0-9][0-9]*$' "$fd_file"
    DISPLAY=":$(head -n1 "$fd_file")"
    export DISPLAY
}

start_wm() {
    openbox --sm-disable >"$T/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 10 "openbox to manage the screen" sh -c 'wmctrl -m 2>/dev/null | grep -qi openbox'
}

screen_size() { xdpyinfo | awk '/dimensions:/ {print $2}'; }

# shot NAME: a screenshot of the whole screen into $T/NAME.png
shot() { import -window root "$T/$1.png"; }

# compare_shot NAME [X Y W H]: sets total, differ, brighter, outside_lit
# (see shot_compare.cpp) for the screenshot against the test picture.
compare_shot() {
    local name=$1
    shift
    local line
    line=$("$SHOT_COMPARE" "$T/$name.png" "$APP/picture.png" "$@") || fail "shot_compare failed on $name"
    read -r total differ brighter outside_lit <<<"$(echo "$line" | sed 's/[a-z_]*=//g')"
    say "screenshot $name: $line"
}

# drawn_again NAME: the picture is on the screen again, within 5 s, after
# the window came back (on a busy machine the screen was once seen still
# without it 30 frames after the window showed as mapped again).
drawn_again() {
    local deadline=$(($(now_ms) + 5000))
    while :; do
        wait_frames 30
        shot "$1"
        compare_shot "$1"
        [ "$differ" -lt $((total * 5 / 100)) ] && return 0
        [ "$(now_ms)" -lt "$deadline" ] || fail "the picture is not drawn again after the focus came back"
        sleep 0.2
    done
}

# ------------------------------------------------------------ the program

make_app() {  # [make_assets options]: assets and a copy of the program
    "$MAKE_ASSETS" "$APP" "$@" || fail "cannot make the test assets"
    cp "$PROGRAM" "$APP/snowscene"
}

# launch [VAR=value...]: starts the copied program from another folder, with
# the spy and the arguments in the array ARGS, if set; sets PROG. stdout and stderr go to $T/out and $T/err.
launch() {
    rm -f "$T/spy" "$T/out" "$T/err"
    (
        cd "$ELSEWHERE"
        export LD_PRELOAD=$SPY SNOWSCENE_SPY=$T/spy
        for kv in "$@"; do export "${kv?}"; done
        exec "${EXE:-$APP/snowscene}" ${ARGS[@]+"${ARGS[@]}"}
    ) >"$T/out" 2>"$T/err" &
    PROG=$!
    pids+=("$PROG")
    LAUNCHED_MS=$(now_ms)
}

# spy NAME: a counter of the spy (0 before the program has started).
spy() {
    local i
    case $1 in
        presents) i=0 ;; draws) i=1 ;; escapes) i=2 ;; repeats) i=3 ;;
        focus_lost) i=4 ;; focus_gained) i=5 ;; closes) i=6 ;; queries) i=7 ;;
        quits) i=8 ;; audio_rate) i=9 ;; audio_channels) i=10 ;; audio_format) i=11 ;;
        opened_ms) i=12 ;; exit_ms) i=13 ;; escape_frame) i=14 ;; escape_ms) i=15 ;;
        audio_open_ms) i=16 ;; present_us) i=17 ;; screen_checks) i=18 ;; screen_mismatches) i=19 ;;
        mismatch_pixels) i=20 ;;
        *) fail "no spy counter $1" ;;
    esac
    local v
    v=$(od -An -t d8 -j $((i * 8)) -N 8 "$T/spy" 2>/dev/null | tr -d ' ')
    echo "${v:-0}"
}
spy_at_least() { [ "$(spy "$1")" -ge "$2" ]; }

# screen_held_every_put N: after each of the program's puts of its window's
# pixels so far, at least N of them, the X server held exactly those pixels
# (launched with SNOWSCENE_SPY_SCREEN=1, the spy compares the two after each
# put): what is handed on is all that changed.
screen_held_every_put() {
    local checks mismatches
    checks=$(spy screen_checks) mismatches=$(spy screen_mismatches)
    say "the screen compared with the window's pixels after $checks puts"
    [ "$checks" -ge "$1" ] || fail "the screen was compared with the window's pixels after only $checks puts"
    [ "$mismatches" -eq 0 ] ||
        fail "after $mismatches of $checks puts the screen was not the window's pixels ($(spy mismatch_pixels) pixels differed)"
}

running() {  # [PID]: the program (or PID) has not ended (a zombie counts as ended)
    local state
    state=$(awk '{print $3}' "/proc/${1:-$PROG}/stat" 2>/dev/null) || return 1
    [ "$state" != Z ] && [ "$state" != X ]
}

# wait_frames N: waits until the program has shown N more frames, and fails
# if it ends meanwhile.
wait_frames() {
    local target=$(($(spy presents) + $1)) deadline=$(($(now_ms) + 20000))
    until spy_at_least presents "$target"; do
        running || { reap; fail "the program ended (status $RC) while it should run"; }
        [ "$(now_ms)" -lt "$deadline" ] || fail "timed out waiting for $1 frames"
        sleep 0.02
    done
}

# reap: collects the ended program's status into RC.
reap() {
    RC=0
    wait "$PROG" || RC=$?
    forget "$PROG"
}

# expect_exit STATUS SECONDS: the program ends within SECONDS (from the
# moment of the call) with STATUS; sets TOOK_MS.
expect_exit() {
    local status=$1 limit_ms start
    limit_ms=$(awk -v s="$2" 'BEGIN {print int(s * 1000)}')
    start=$(now_ms)
    while running; do
        [ $(($(now_ms) - start)) -le "$limit_ms" ] ||
            fail "the program still runs ${2}s after being told to end (spy: escapes=$(spy escapes) presents=$(spy presents) focus lost/gained=$(spy focus_lost)/$(spy focus_gained))"
        sleep 0.01
    done
    TOOK_MS=$(($(now_ms) - start))
    reap
    [ "$RC" -eq "$status" ] || fail "exit status $RC, expected $status"
}

# The program left the loop in the query that saw the last Escape press: no
# frame was presented after it. Load on the machine cannot change this, so
# the time limits around it only guard against a hang.
ended_at_once() {
    [ "$(spy escape_frame)" -ge 0 ] || fail "the program did not see an Escape press"
    [ "$(spy presents)" -eq "$(spy escape_frame)" ] ||
        fail "$(($(spy presents) - $(spy escape_frame))) frames were presented after Escape"
}

# escape_ends_it: Escape ends the program with status 0, at once.
escape_ends_it() {
    xdotool key Escape
    expect_exit 0 3
    ended_at_once
}

quiet_stderr() {
    [ ! -s "$T/err" ] || fail "the program wrote on stderr"
}

# The program's window: the viewable window of its process once it has
# presented its first (black) frame. SDL may replace the first window it
# makes when it sets up the renderer.
prog_window() {
    local w
    wait_for 20 "the program's first frame" spy_at_least presents 1
    wait_for 10 "the program's window" sh -c "xdotool search --onlyvisible --pid $PROG >/dev/null 2>&1"
    w=$(xdotool search --onlyvisible --pid "$PROG" | head -n1)
    echo "$w"
}

pointer_at() {  # X Y
    local X Y
    eval "$(xdotool getmouselocation --shell | grep -E '^[XY]=')"
    [ "$X" -eq "$1" ] && [ "$Y" -eq "$2" ] || fail "the pointer is at ($X, $Y), expected ($1, $2)"
}

# A small window of another client, which can take the focus; sets OTHER.
open_other_window() {
    "$X_HELPER" window other >"$T/other.id" 2>"$T/other.err" &
    pids+=($!)
    wait_for 10 "the other window" grep -q '^[0-9][0-9]*$' "$T/other.id"
    OTHER=$(head -n1 "$T/other.id")
}

# The program is blocked opening a named pipe that has no writer yet.
# Some thread of the program is blocked opening a FIFO.
waits_on_fifo() {
    local f
    for f in /proc/"$PROG"/task/*/wchan; do
        [ "$(cat "$f" 2>/dev/null)" = wait_for_partner ] && return 0
    done
    return 1
}

map_state() { xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ {print $3}'; }
has_focus() { [ "$(xdotool getwindowfocus)" = "$1" ]; }

# wait_for_own_focus WIN: until X has given the program's window the focus
# and the program has seen it. SDL reports a window's focus a moment after X
# gives it (to ride out flicker); a focus change before that report goes
# unseen.
wait_for_own_focus() {
    wait_for 5 "the program to have the focus" has_focus "$1"
    wait_for 5 "the program to see its focus" spy_at_least focus_gained 1
}

# launch_focused [VAR=VALUE...]: launches the program and waits until it has
# drawn 30 frames and holds the focus; its window is then in WIN.
launch_focused() {
    launch "$@"
    WIN=$(prog_window)
    wait_frames 30
    wait_for_own_focus "$WIN"
}

# ------------------------------------------------------------------ cases

# Started from another folder it finds its assets next to itself, shows the
# picture unscaled with the pointer at the centre, and snow falls.
case_start() {
    start_xvfb 1024x768
    make_app
    launch SNOWSCENE_SPY_SCREEN=1
    wait_frames 30
    # Stopped until the screen is taken: unpaced, the program shows a
    # thousand frames a second and more, and the snow would go on gathering
    # for as long as the checks and the screenshot take on a busy machine.
    kill -STOP "$PROG"
    pointer_at 512 384
    # Task switchers and docks name it.
    local title
    title=$(xdotool getwindowname "$(prog_window)")
    [ "$title" = "Snow scene" ] || fail "the window's title is '$title', not 'Snow scene'"
    shot early
    kill -CONT "$PROG"
    compare_shot early
    # Snow may cover a few per cent; everything else is the picture.
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "the screen is not the picture ($differ pixels differ)"
    wait_frames 100
    kill -STOP "$PROG"
    shot later
    kill -CONT "$PROG"
    compare_shot later
    [ "$differ" -lt $((total * 5 / 100)) ] || fail "the screen is not the picture ($differ pixels differ)"
    [ "$brighter" -gt 50 ] || fail "no snow on the picture"
    [ "$brighter" -gt $((differ * 9 / 10)) ] || fail "the screen differs from the picture other than by snow"
    cmp -s "$T/early.png" "$T/later.png" && fail "the screen does not change: no falling snow"
    screen_held_every_put 130
    escape_ends_it
    quiet_stderr
}

# Escape ends it at once with status 0; the screen is left as it was. The
# program is started through a symbolic link from another folder: it finds
# its assets next to the real executable.
case_escape() {
    start_xvfb 1024x768
    make_app
    mkdir "$T/bin"
    ln -s "$APP/snowscene" "$T/bin/snowscene"
    local before
    before=$(screen_size)
    EXE=$T/bin/snowscene launch
    local win
    win=$(prog_window)
    wait_frames 30
    [ "$(map_state "$win")" = IsViewable ] || fail "the window is not shown"
    escape_ends_it
    say "ended ${TOOK_MS} ms after Escape, $(($(spy exit_ms) - $(spy escape_ms))) ms after it saw the press, no frame after it"
    quiet_stderr
    [ "$(screen_size)" = "$before" ] || fail "the screen size changed from $before to $(screen_size)"
    xwininfo -id "$win" >/dev/null 2>&1 && fail "the window is still there"
    shot after
    compare_shot after 0 0 0 0
    [ "$outside_lit" -eq 0 ] || fail "the picture is still on the screen after the program ended"
}

# An Escape pressed while the assets load ends the program at the first
# loop test, before any frame is drawn. The tune is a named pipe, so that
# start-up waits for it with the display open.
case_escape_while_loading() {
    start_xvfb 1024x768
    make_app
    mv "$APP/$TUNE_NAME" "$T/tune.ogg"
    mkfifo "$APP/$TUNE_NAME"
    launch
    local win
    win=$(prog_window)
    wait_for 10 "the black screen of start-up" spy_at_least presents 1
    wait_for 10 "start-up to wait for the tune" waits_on_fifo
    pointer_at 512 384
    shot loading
    compare_shot loading 0 0 0 0
    [ "$outside_lit" -eq 0 ] || fail "the screen is not black while the assets load"
    xdotool key Escape
    cat "$T/tune.ogg" >"$APP/$TUNE_NAME"
    expect_exit 0 3
    say "ended ${TOOK_MS} ms after the tune was written; presents=$(spy presents) draws=$(spy draws)"
    [ "$(spy escapes)" -eq 1 ] || fail "the program did not see the Escape press"
    [ "$(spy draws)" -eq 0 ] || fail "a frame was drawn before the program ended"
    [ "$(spy presents)" -eq 1 ] || fail "something other than the black screen of start-up was presented"
    quiet_stderr
}

# A held Escape key: the X server repeats it, and the program ends once,
# with status 0. First the key goes down while the program runs; then it is
# held while the program is stopped, so that the press and its repeats are
# all processed in one query.
case_held_escape() {
    start_xvfb 1024x768
    xset r on
    xset r rate 200 30
    make_app

    launch
    wait_frames 30
    xdotool keydown Escape
    expect_exit 0 3
    ended_at_once
    say "held Escape: ended ${TOOK_MS} ms after the key went down"
    xdotool keyup Escape
    quiet_stderr

    launch
    wait_frames 30
    kill -STOP "$PROG"
    xdotool keydown Escape
    sleep 1  # the key is held: the server repeats it (after 200 ms, 30 a second)
    kill -CONT "$PROG"
    expect_exit 0 2
    xdotool keyup Escape
    say "held Escape while stopped: escapes=$(spy escapes) repeats=$(spy repeats)"
    [ "$(spy escapes)" -eq 1 ] || fail "the program saw $(spy escapes) presses, expected 1"
    [ "$(spy repeats)" -ge 3 ] || fail "the program saw no auto-repeats of the held key"
    quiet_stderr
}

# A key-down of Escape that SDL marks as an auto-repeat does not count as a
# press. On X11, SDL marks a key-down as a repeat only while it thinks the
# key is down, that is after a real press that would already have ended the
# program; so the spy puts the repeat into the event queue itself.
case_repeat_not_counted() {
    start_xvfb 1024x768
    make_app
    launch
    wait_frames 30
    kill -USR1 "$PROG"
    wait_for 5 "the repeated Escape to reach the program" spy_at_least repeats 1
    wait_frames 50
    [ "$(spy escapes)" -eq 0 ] || fail "the program saw an Escape press"
    escape_ends_it
    quiet_stderr
}

# A close request, as a window manager sends it for the close box or
# Alt+F4, is ignored: the program draws on and still ends on Escape.
close_is_ignored() {  # HOW COMMAND...
    local how=$1 win closes0
    shift
    launch_focused
    win=$WIN
    closes0=$(spy closes)
    "$@" "$win" || fail "$how: cannot send the close request"
    wait_for 5 "the close request ($how) to reach the program" spy_at_least closes $((closes0 + 1))
    wait_frames 50
    [ "$(map_state "$win")" = IsViewable ] || fail "$how: the window is no longer shown"
    say "$how: closes=$(spy closes) quits=$(spy quits), still running"
    escape_ends_it
    quiet_stderr
}
send_close_request() { "$X_HELPER" close "$1"; }
wmctrl_close() { wmctrl -i -c "$1"; }
alt_f4() { xdotool key alt+F4; }

case_close_request() {
    start_xvfb 1024x768
    make_app
    close_is_ignored "WM_DELETE_WINDOW without a window manager" send_close_request
}
case_close_request_wm() {
    start_xvfb 1024x768
    start_wm
    make_app
    close_is_ignored "wmctrl -c under openbox" wmctrl_close
    close_is_ignored "Alt+F4 under openbox" alt_f4
}

# While another window has the focus the loop runs on; an Escape press made
# just before the focus went away is dropped with it. The program is stopped
# while the key goes down and the focus moves, so that it finds both in one
# query. Given the focus back, Escape ends it.
case_focus() {
    start_xvfb 1024x768
    make_app
    launch_focused
    local win=$WIN
    open_other_window
    local escapes0 lost0 gained0
    escapes0=$(spy escapes) lost0=$(spy focus_lost) gained0=$(spy focus_gained)

    kill -STOP "$PROG"
    xdotool key Escape
    timeout 10 xdotool windowfocus --sync "$OTHER"
    kill -CONT "$PROG"
    wait_for 5 "the program to see the Escape press" spy_at_least escapes $((escapes0 + 1))
    wait_for 5 "the program to see the focus go" spy_at_least focus_lost $((lost0 + 1))
    wait_frames 100
    has_focus "$OTHER" || fail "the other window lost the focus"
    say "Escape then focus lost in one query: still running, $(spy presents) frames"

    timeout 10 xdotool windowfocus --sync "$win"
    wait_for 5 "the program to see the focus come back" spy_at_least focus_gained $((gained0 + 1))
    wait_frames 10
    escape_ends_it
    quiet_stderr
}

# Under a window manager, SDL minimises the exclusive full-screen window when
# another window takes the focus: the loop runs on unseen; given the focus
# back, the window is shown and drawn again.
case_focus_wm() {
    start_xvfb 1024x768
    start_wm
    make_app
    launch_focused
    local win=$WIN
    # With a window manager the window asks it for full screen.
    xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN || fail "the window is not full screen under openbox"

    open_other_window
    timeout 10 xdotool windowactivate --sync "$OTHER"
    wait_for 5 "the program to see the focus go" spy_at_least focus_lost 1
    wait_for 5 "the window to be minimised" sh -c "xprop -id $win WM_STATE | grep -q Iconic"
    wait_frames 100
    shot away
    compare_shot away
    [ "$differ" -gt $((total / 2)) ] || fail "the picture is still shown while the window is minimised"

    timeout 10 xdotool windowactivate --sync "$win"
    wait_for 5 "the program to see the focus come back" spy_at_least focus_gained 2
    wait_for 5 "the window to be shown again" sh -c "xprop -id $win WM_STATE | grep -q Normal"
    drawn_again back
    escape_ends_it
    quiet_stderr
}

# Sound through SDL's disk audio driver: the bytes it writes must be the
# program's own decoding of the tune, from its first sample, looped without
# a gap, in the tune's channel layout, asked for at the tune's rate.
sound_case() {  # RATE CHANNELS OUT_CHANNELS
    local rate=$1 channels=$2 out_channels=$3
    start_xvfb 1024x768
    make_app --rate "$rate" --channels "$channels" --seconds 1
    local info
    info=$("$PCM_DUMP" "$APP/$TUNE_NAME" "$T/tune.raw") || fail "cannot decode the test tune"
    say "decoded tune: $info (rate channels frames)"
    read -r pcm_rate pcm_channels pcm_frames <<<"$info"
    [ "$pcm_rate" -eq "$rate" ] && [ "$pcm_channels" -eq "$out_channels" ] || fail "the decoder gave $info"
    local tune_bytes=$((pcm_frames * out_channels * 2))

    launch SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$T/out.raw"
    wait_frames 10
    # Over two seconds of sound, so that the loop point is crossed twice.
    wait_for 15 "the sound to loop twice" sh -c "[ \$(stat -c %s '$T/out.raw' 2>/dev/null || echo 0) -ge $((tune_bytes * 5 / 2)) ]"
    escape_ends_it
    say "the device was opened at $(spy audio_rate) Hz, $(spy audio_channels) channels, format $(spy audio_format)"
    [ "$(spy audio_rate)" -eq "$rate" ] || fail "the device was opened at $(spy audio_rate) Hz, not $rate"
    [ "$(spy audio_channels)" -eq "$out_channels" ] || fail "the device was opened with $(spy audio_channels) channels"
    [ "$(spy audio_format)" -eq $((0x8010)) ] || fail "the device was not opened for signed 16-bit samples"
    # The disk driver paces itself by the device's rate: it writes a buffer
    # (SDL's default, at most 4096 frames) and then sleeps for as long as the
    # buffer plays, less the fraction of a millisecond that SDL rounds off.
    # So it never runs ahead of the rate by more than that, and a busy
    # machine only makes it lag.
    local open_ms=$(($(spy exit_ms) - $(spy audio_open_ms))) frames_written
    frames_written=$(($(stat -c %s "$T/out.raw") / (out_channels * 2)))
    say "$frames_written frames in the $open_ms ms the device was open: $((frames_written * 1000 / open_ms)) a second"
    [ "$frames_written" -le $((rate * open_ms / 1000 * 103 / 100 + 2 * 4096)) ] ||
        fail "$frames_written frames in $open_ms ms is faster than $rate frames a second"
    [ "$frames_written" -ge $((rate * open_ms / 1000 / 2)) ] ||
        fail "$frames_written frames in $open_ms ms is far slower than $rate frames a second"

    # SDL starts a device paused, and a paused device plays silence: the
    # stream may begin with a buffer or two of it, until the tune begins.
    local frame=$((out_channels * 2)) out_bytes first lead copies i
    cmp -s -n "$frame" "$T/tune.raw" /dev/zero && fail "the test tune must not begin with silence"
    out_bytes=$(stat -c %s "$T/out.raw")
    [ $((out_bytes % frame)) -eq 0 ] || fail "the sound output is not whole frames"
    first=$( (cmp "$T/out.raw" /dev/zero 2>/dev/null || true) | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
    [ -n "$first" ] || fail "the sound output is all silence"
    lead=$(((first - 1) / frame * frame))
    [ "$lead" -le $((2 * 4096 * frame)) ] || fail "the tune begins only after $((lead / frame)) frames of silence"
    copies=$((out_bytes / tune_bytes + 1))
    for ((i = 0; i < copies; i++)); do cat "$T/tune.raw"; done >"$T/looped.raw"
    cmp -n $((out_bytes - lead)) -i "$lead:0" "$T/out.raw" "$T/looped.raw" ||
        fail "the sound written is not the tune looped from its first sample"
    say "$out_bytes bytes of sound = $((lead / frame)) frames of silence, then the tune looped $(((out_bytes - lead) / tune_bytes)) times and a part"
    # SDL's disk driver announces itself on stderr; nothing else may be there.
    if grep -v -e '^CRITICAL: You are using the SDL disk i/o audio driver!$' -e '^CRITICAL:  Writing to file \[' "$T/err" | grep -q .; then
        fail "the program wrote on stderr"
    fi
}
case_sound_stereo() { sound_case 44100 2 2; }
case_sound_mono() { sound_case 22050 1 1; }
case_sound_48k() { sound_case 48000 2 2; }
case_sound_4ch() { sound_case 44100 4 2; }

# Without a usable audio device the program runs silently and says nothing:
# with the machine's own audio setup (no sound card here), and with an audio
# driver that does not exist.
case_no_audio() {
    start_xvfb 1024x768
    make_app
    local env_setting
    for env_setting in "" SDL_AUDIODRIVER=nonexistent SDL_AUDIODRIVER=alsa; do
        launch ${env_setting:+"$env_setting"}
        wait_frames 30
        escape_ends_it
        quiet_stderr
        say "${env_setting:-default audio}: ran and ended quietly"
    done
}

# Where the screen has no 1024 x 768 mode, the whole scene is shown scaled
# to fit and letterboxed: on 1280 x 1024, 1280 x 960 with black bars of 32
# rows above and below; the snow moves on it from frame to frame (the
# window hands the X server the rows it scaled anew).
case_letterbox() {
    start_xvfb 1280x1024
    make_app
    launch SNOWSCENE_SPY_SCREEN=1
    wait_frames 30
    shot scaled
    compare_shot scaled 0 32 1280 960
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "the screen is not the picture scaled to 1280 x 960"
    [ "$outside_lit" -eq 0 ] || fail "the bars above and below are not black"
    wait_frames 30
    shot later
    compare_shot later 0 32 1280 960
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "30 frames on, the screen is not the picture scaled to 1280 x 960"
    local moved
    moved=$(compare -metric AE "$T/scaled.png" "$T/later.png" null: 2>&1 >/dev/null | cut -d' ' -f1) || true
    say "pixels changed in 30 frames: $moved"
    [ "${moved:-0}" -gt 100 ] 2>/dev/null || fail "the snow did not move on the screen in 30 frames ($moved pixels changed)"
    [ -z "$(children)" ] || fail "a mode watcher runs, without a mode switch"
    screen_held_every_put 60
    escape_ends_it
    quiet_stderr
    [ "$(screen_size)" = 1280x1024 ] || fail "the screen size changed"
}

# On a screen whose desktop is 1280 x 1024 and which offers 1024 x 768, the
# program switches to 1024 x 768 and, however it ends (Escape, SIGINT,
# SIGTERM, a missing asset), puts the desktop mode back.
case_mode_restore() {
    start_xorg_dummy
    make_app
    local ending
    current() { xrandr | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }
    [ "$(current)" = 1280x1024 ] || fail "the dummy screen starts at $(current), not 1280x1024"
    for ending in escape SIGINT SIGTERM missing; do
        if [ $ending = missing ]; then mv "$APP/$SPRITES_NAME" "$T/$SPRITES_NAME"; fi
        launch
        if [ $ending = missing ]; then
            expect_exit 1 5
            grep -q "cannot load $SPRITES_NAME" "$T/err" || fail "the missing asset is not named"
            mv "$T/$SPRITES_NAME" "$APP/$SPRITES_NAME"
        else
            wait_frames 30
            [ "$(current)" = 1024x768 ] || fail "$ending: the screen is $(current) while the program runs, not 1024x768"
            pointer_at 512 384
            shot "$ending"
            compare_shot "$ending"
            [ "$differ" -lt $((total * 3 / 100)) ] || fail "$ending: the screen is not the picture"
            case $ending in
                escape) escape_ends_it ;;
                SIGINT) kill -INT "$PROG"; expect_exit 130 3 ;;
                SIGTERM) kill -TERM "$PROG"; expect_exit 143 3 ;;
            esac
            quiet_stderr
        fi
        wait_for 5 "the desktop mode to come back after $ending" sh -c "xrandr | grep -q 'current 1280 x 1024'"
        say "$ending: 1280x1024 again afterwards"
    done
}

# The watcher itself, started as the program starts it (the program's own
# executable with the watcher's arguments and its end of a socket), driven
# by hand: it answers once it has saved the screen's configuration. Told
# that the program gave the mode back, it leaves the screen as it finds it,
# even in another mode than the one it saved; left without a word (the
# program gone), it puts the saved mode back.
case_mode_watcher() {
    start_xorg_dummy
    make_app
    current() { xrandr --current | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }
    [ "$(current)" = 1280x1024 ] || fail "the dummy screen starts at $(current), not 1280x1024"
    local how
    for how in done gone; do
        /usr/bin/python3 - "$APP/snowscene" "$how" "$T" <<'PY' || fail "$how: the watcher did not behave"
import socket, subprocess, sys, time
program, how, tmp = sys.argv[1:4]
ours, theirs = socket.socketpair()
watcher = subprocess.Popen([program, "--x-mode-watcher", str(theirs.fileno())], pass_fds=[theirs.fileno()])
theirs.close()
ours.settimeout(5)
if ours.recv(1) != b"w":
    sys.exit("no answer from the watcher")
# The mode changes while the watcher watches (as the program's switch does).
subprocess.run(["xrandr", "-s", "1024x768"], check=True)
if how == "done":
    ours.send(b"d")
ours.close()
watcher.wait(timeout=5)
PY
        sleep 0.5
        case $how in
            done) [ "$(current)" = 1024x768 ] || fail "told the program was done, the watcher touched the screen ($(current))" ;;
            gone) [ "$(current)" = 1280x1024 ] || fail "the program gone, the watcher left the screen at $(current)" ;;
        esac
        say "$how: the screen is $(current) after the watcher"
        xrandr -s 1280x1024
    done
}

# gone PID: the process has ended (a zombie left to a parent that does not
# reap it counts as ended).
gone() { ! awk '$3 != "Z" {found = 1} END {exit !found}' "/proc/$1/stat" 2>/dev/null; }

# The processes the program has started (its mode watcher), by pid.
children() { cat "/proc/$PROG/task/"*/children 2>/dev/null | tr -s ' ' '\n' | grep . || true; }

# However the program ends, the desktop's 1280 x 1024 is back within a
# second: on Escape and the termination signals the program gives it back
# itself; on a crash its handler has the watcher give it back before the
# process dies of the signal; on SIGKILL the watcher sees it gone. The
# watcher is the program's one child while it runs, and is gone with it.
case_mode_restore_any_end() {
    start_xorg_dummy
    make_app
    ulimit -c 0  # no core files from the crashes
    current() { xrandr --current | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }
    [ "$(current)" = 1280x1024 ] || fail "the dummy screen starts at $(current), not 1280x1024"
    local ending status watcher start took
    while read -r ending status; do
        launch
        wait_frames 30
        [ "$(current)" = 1024x768 ] || fail "$ending: the screen is $(current) while the program runs, not 1024x768"
        watcher=$(children)
        [ "$(echo "$watcher" | wc -w)" -eq 1 ] || fail "$ending: the program has children '$watcher', expected its watcher"
        start=$(now_ms)
        case $ending in
            Escape) xdotool key Escape ;;
            *) kill -"$ending" "$PROG" ;;
        esac
        until [ "$(current)" = 1280x1024 ]; do
            [ $(($(now_ms) - start)) -le 1000 ] || fail "$ending: the screen is $(current) a second after it"
            sleep 0.01
        done
        took=$(($(now_ms) - start))
        expect_exit "$status" 3
        wait_for 1 "the watcher to end after $ending" gone "$watcher"
        case $ending in
            Escape | HUP | QUIT) quiet_stderr ;;
        esac
        say "$ending: 1280x1024 again ${took} ms after it, status $status"
    done <<'EOF'
Escape 0
HUP 129
QUIT 131
SEGV 139
ABRT 134
KILL 137
EOF
}

# Under a window manager, on a screen with several modes: while another
# window has the focus, the program's window is minimised and the desktop
# has its own mode back; given the focus back, the program has its mode
# and draws again.
case_mode_focus_wm() {
    start_xorg_dummy
    start_wm
    make_app
    current() { xrandr | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }
    launch_focused
    local win=$WIN
    [ "$(current)" = 1024x768 ] || fail "the screen is $(current) while the program runs, not 1024x768"

    open_other_window
    timeout 10 xdotool windowactivate --sync "$OTHER"
    wait_for 5 "the window to be minimised" sh -c "xprop -id $win WM_STATE | grep -q Iconic"
    wait_for 5 "the desktop mode while the program is away" sh -c "xrandr | grep -q 'current 1280 x 1024'"
    wait_frames 50
    say "away: minimised, the desktop at 1280x1024, the loop still running"

    timeout 10 xdotool windowactivate --sync "$win"
    wait_for 5 "the window to be shown again" sh -c "xprop -id $win WM_STATE | grep -q Normal"
    wait_for 5 "the program's mode again" sh -c "xrandr | grep -q 'current 1024 x 768'"
    drawn_again back
    escape_ends_it
    quiet_stderr
    wait_for 5 "the desktop mode to come back" sh -c "xrandr | grep -q 'current 1280 x 1024'"
}

# No display: one line on stderr and status 1, never an invisible run.
case_no_display() {
    make_app
    local n=200
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    while IFS='|' read -r name vars; do
        rm -f "$T/err"
        # shellcheck disable=SC2086
        (cd "$ELSEWHERE" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $vars timeout 10 "$APP/snowscene") \
            >"$T/out" 2>"$T/err" && RC=0 || RC=$?
        [ "$RC" -eq 1 ] || fail "$name: exit status $RC, expected 1"
        [ "$(wc -l <"$T/err")" -eq 1 ] || fail "$name: expected one line on stderr"
        grep -q '^snowscene: .*display' "$T/err" || fail "$name: the message does not speak of the display"
        say "$name: $(cat "$T/err")"
    done <<EOF
neither DISPLAY nor WAYLAND_DISPLAY|
DISPLAY without a server|DISPLAY=:$n
WAYLAND_DISPLAY without a compositor|WAYLAND_DISPLAY=snowscene-test-none-$n XDG_RUNTIME_DIR=$T
both without a server|DISPLAY=:$n WAYLAND_DISPLAY=snowscene-test-none-$n XDG_RUNTIME_DIR=$T
EOF
}

# SIGINT and SIGTERM end the program with status 128 + the signal's number;
# the window goes and the screen is as before. So does a signal that comes
# while start-up waits for an asset (the tune is a named pipe): it is not a
# broken asset, and no frame is drawn.
case_signals() {
    start_xvfb 1024x768
    make_app
    local sig status win before
    before=$(screen_size)
    for sig in INT TERM; do
        [ $sig = INT ] && status=130 || status=143
        launch
        win=$(prog_window)
        wait_frames 30
        kill -$sig "$PROG"
        expect_exit $status 3
        quiet_stderr
        xwininfo -id "$win" >/dev/null 2>&1 && fail "SIG$sig: the window is still there"
        [ "$(screen_size)" = "$before" ] || fail "SIG$sig: the screen size changed"
        say "SIG$sig: ended with status $status after ${TOOK_MS} ms"
    done

    mv "$APP/$TUNE_NAME" "$T/tune.ogg"
    mkfifo "$APP/$TUNE_NAME"
    launch
    win=$(prog_window)
    wait_for 10 "start-up to wait for the tune" waits_on_fifo
    kill -TERM "$PROG"
    # Should the program not end on the signal, the tune lets it go on.
    (cat "$T/tune.ogg" >"$APP/$TUNE_NAME") &
    pids+=($!)
    expect_exit 143 3
    quiet_stderr
    [ "$(spy draws)" -eq 0 ] || fail "SIGTERM during start-up: a frame was drawn"
    say "SIGTERM during start-up: ended with status 143"
}

# A missing or broken asset: one line naming it on stderr and status 1, within
# a second of the display opening (which itself takes most of a second on
# Xvfb's software GL, and longer when the machine is busy).
bad_asset_case() {  # missing|broken
    local how=$1 name after_open
    start_xvfb 1024x768
    make_app
    for name in "$PICTURE_NAME" "$MATTE_NAME" "$SPRITES_NAME" "$TUNE_NAME"; do
        mv "$APP/$name" "$T/saved"
        [ "$how" = missing ] || head -c 1000 /dev/urandom >"$APP/$name"
        launch
        expect_exit 1 10
        rm -f "$APP/$name"
        mv "$T/saved" "$APP/$name"
        [ "$(wc -l <"$T/err")" -eq 1 ] || fail "$how $name: expected one line on stderr"
        grep -qF "snowscene: cannot load $name: " "$T/err" || fail "$how $name: the message does not name it"
        [ "$(spy draws)" -eq 0 ] || fail "$how $name: frames were drawn"
        [ "$(spy opened_ms)" -gt 0 ] || fail "$how $name: the display was not opened"
        after_open=$(($(spy exit_ms) - $(spy opened_ms)))
        [ "$after_open" -le 1000 ] || fail "$how $name: ended ${after_open} ms after the display opened"
        say "$how $name: $(cat "$T/err") (${after_open} ms after the display opened, $(($(now_ms) - LAUNCHED_MS)) ms after start)"
    done
}
# --photo: the scene on the user's photo, named relative to where the
# program is started, without the picture and matte assets. The test
# picture is the photo: at 1024 x 768 and with --photo-grade none the
# scene's picture is its pixels exactly. A photo smaller than the screen
# runs with a warning; a bad one is one line naming it and status 1, before
# any frame.
case_photo() {
    start_xvfb 1024x768
    make_app
    cp "$APP/picture.png" "$ELSEWHERE/my photo.png"
    rm "$APP/$PICTURE_NAME" "$APP/$MATTE_NAME"
    ARGS=(--photo "my photo.png" --photo-grade none)
    launch
    # (Enough frames that snow has fallen wherever the screenshot catches it.)
    wait_frames 100
    kill -STOP "$PROG"
    shot photo
    kill -CONT "$PROG"
    compare_shot photo
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "the screen is not the photo ($differ pixels differ)"
    [ "$brighter" -gt 50 ] || fail "no snow on the photo"
    [ "$brighter" -gt $((differ * 9 / 10)) ] || fail "the screen differs from the photo other than by snow"
    escape_ends_it
    quiet_stderr
    say "--photo 'my photo.png' (relative to where it was started): the photo with snow, Escape ends it"

    /usr/bin/convert "$APP/picture.png" -resize 320x240 "$ELSEWHERE/small.png"
    ARGS=(--photo small.png)
    launch
    wait_frames 10
    escape_ends_it
    [ "$(cat "$T/err")" = "snowscene: $ELSEWHERE/small.png is 320 x 240, enlarged to fit 1024 x 768: it will look soft" ] ||
        fail "a small photo: stderr says '$(cat "$T/err")'"
    say "a small photo runs, with: $(cat "$T/err")"

    printf 'not a photo\n' >"$ELSEWHERE/text.jpg"
    local name why
    while IFS='|' read -r name why; do
        ARGS=(--photo "$name")
        launch
        expect_exit 1 10
        [ "$(wc -l <"$T/err")" -eq 1 ] || fail "photo $name: expected one line on stderr"
        grep -qF "snowscene: cannot load $ELSEWHERE/$name: $why" "$T/err" || fail "photo $name: stderr says '$(cat "$T/err")'"
        [ "$(spy draws)" -eq 0 ] || fail "photo $name: frames were drawn"
        say "photo $name: $(cat "$T/err")"
    done <<'EOF'
text.jpg|not a PNG or JPEG file
missing.jpg|No such file or directory
EOF
}

case_missing_asset() { bad_asset_case missing; }
case_broken_asset() { bad_asset_case broken; }

# --help, -h, --version, an unknown option and an operand are answered
# without the display being touched: first with no display at all (had the
# program tried to open one it would say "no display" and end with 1), then
# on an X server with the spy watching (no frame, not even the black one of
# start-up, and no window).
case_command_line() {
    make_app
    run_args() {  # ENV-SETTINGS ARGS...: runs the program, sets RC
        local envs=$1
        shift
        # shellcheck disable=SC2086
        (cd "$ELSEWHERE" && exec env $envs timeout 10 "$APP/snowscene" "$@") >"$T/out" 2>"$T/err" && RC=0 || RC=$?
    }
    check_answers() {  # ENV-SETTINGS
        local envs=$1 name status args
        while IFS='|' read -r name status args; do
            # shellcheck disable=SC2086
            run_args "$envs" $args
            [ "$RC" -eq "$status" ] || fail "$name: exit status $RC, expected $status"
            if [ "$status" -eq 0 ]; then
                [ ! -s "$T/err" ] || fail "$name: something on stderr"
            else
                [ ! -s "$T/out" ] || fail "$name: something on stdout"
                [ "$(wc -l <"$T/err")" -eq 1 ] || fail "$name: expected one line on stderr"
                grep -q -- "--help" "$T/err" || fail "$name: no hint to --help"
                grep -qF -- "'${args##* }'" "$T/err" || fail "$name: the line does not name '${args##* }'"
            fi
            grep -qi display "$T/err" && fail "$name: the display was tried"
            case $name in
                help*) grep -q '^usage: snowscene' "$T/out" && grep -q Escape "$T/out" &&
                    grep -qF "$TUNE_NAME" "$T/out" && grep -q -- '--fps N' "$T/out" ||
                    fail "$name: this is not the help text" ;;
                version) grep -qx 'snowscene [0-9][0-9.]*' "$T/out" || fail "version: printed $(cat "$T/out")" ;;
            esac
            say "$name: status $RC$(sed -n '1s/^/, /p' "$T/err")"
        done <<'EOF'
help|0|--help
help short|0|-h
version|0|--version
unknown option|2|--bogus
operand|2|nonsense
operand after an option|2|--fps 60 nonsense
fps out of range|2|--fps 0
EOF
    }
    check_answers "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"

    start_xvfb 1024x768
    top_windows() { xwininfo -root -children | awk '/^ +0x/ {n++} END {print n + 0}'; }
    local before
    before=$(top_windows)
    rm -f "$T/spy"
    check_answers "LD_PRELOAD=$SPY SNOWSCENE_SPY=$T/spy"
    [ "$(spy presents)" -eq 0 ] && [ "$(spy opened_ms)" -eq 0 ] || fail "a frame was presented"
    [ "$(top_windows)" -eq "$before" ] || fail "a window was left on the screen"
}

# cpu_ticks: the program's processor time so far, user and system, in clock
# ticks (all its threads).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$PROG/stat"; }

# measure_frames N: waits for N more frames; sets FRAMES_MS, the time from
# the present before them to the last of them as the spy timed them, and
# CPU_PERCENT, the processor time the program took meanwhile (of one core).
# A present is timed just before it is counted: a snapshot of both that
# falls between the two is one frame off.
# (-v: without it od shows a line of counters equal to the one before as
# "*", and the fields after it move.)
presents_and_time() { od -v -An -t d8 "$T/spy" | tr -s ' \n' ' ' | awk '{print $1, $18}'; }
measure_frames() {
    local p0 us0 p1 us1 c0 t0 hz
    hz=$(getconf CLK_TCK)
    read -r p0 us0 <<<"$(presents_and_time)"
    c0=$(cpu_ticks) t0=$(now_ms)
    wait_for 40 "$1 frames" spy_at_least presents $((p0 + $1))
    CPU_PERCENT=$((($(cpu_ticks) - c0) * 100000 / hz / ($(now_ms) - t0)))
    read -r p1 us1 <<<"$(presents_and_time)"
    FRAMES_MS=$(((us1 - us0) * $1 / (p1 - p0) / 1000))
}

# --fps 60: 600 frames take 10 s within 5 per cent (the pace gives up the
# frames of a stall over 0.1 s, which a machine busy with other work has
# now and then: a second run of 600 frames may make up for the first), and
# the program uses less than a quarter of one core.
# Without it the frames come as fast as they can: 600 of them take far less
# than 10 s.
case_fps() {
    start_xvfb 1024x768
    make_app
    ARGS=(--fps 60)
    launch
    wait_frames 30
    local attempt
    for attempt in 1 2; do
        measure_frames 600
        say "--fps 60: 600 frames in $FRAMES_MS ms, $CPU_PERCENT% of a core"
        [ "$CPU_PERCENT" -lt 25 ] || fail "$CPU_PERCENT% of a core at 60 frames a second"
        [ "$FRAMES_MS" -lt 9500 ] || [ "$FRAMES_MS" -gt 10500 ] || break
        # A pace that is wrong is wrong every time; a machine busy enough to
        # stall the program is seldom so for twenty seconds.
        [ "$attempt" -eq 1 ] || fail "600 frames took $FRAMES_MS ms, not 10 s"
    done
    escape_ends_it
    quiet_stderr

    ARGS=()
    launch
    wait_frames 30
    measure_frames 600
    say "unpaced: 600 frames in $FRAMES_MS ms, $CPU_PERCENT% of a core"
    [ "$FRAMES_MS" -lt 8000 ] || fail "unpaced, 600 frames took $FRAMES_MS ms"
    escape_ends_it
    quiet_stderr
}

# ------------------------------------------------------------ as a screensaver

# --window-id into a small window of another client: the scene letterboxed
# in it, following its size; the pointer left where it was; silent (SDL's
# disk audio driver writes nothing); SIGTERM, and the window going away,
# end it quietly with status 0.
case_window_id() {
    start_xvfb 1024x768
    make_app
    open_other_window
    local helper=${pids[-1]}
    xdotool windowsize --sync "$OTHER" 320 240
    xdotool mousemove 700 600
    local x y
    eval "$(xwininfo -id "$OTHER" | awk '/Absolute upper-left X:/ {print "x=" $4} /Absolute upper-left Y:/ {print "y=" $4}')"
    ARGS=(--window-id "$(printf '0x%x' "$OTHER")")
    launch SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$T/out.raw" SNOWSCENE_SPY_SCREEN=1
    wait_frames 200
    shot small
    compare_shot small "$x" "$y" 320 240
    [ "$differ" -lt $((total * 5 / 100)) ] || fail "the 320 x 240 window does not show the picture"
    [ "$outside_lit" -eq 0 ] || fail "the program drew outside the window"
    [ "$brighter" -gt 20 ] || fail "no snow in the window"
    pointer_at 700 600
    # Wider: black bars left and right, the scene 267 x 200 in the middle.
    xdotool windowsize --sync "$OTHER" 400 200
    wait_frames 30
    shot wide
    compare_shot wide $((x + 66)) "$y" 267 200
    [ "$differ" -lt $((total * 5 / 100)) ] || fail "the scene is not letterboxed in the resized window"
    [ "$outside_lit" -eq 0 ] || fail "the bars are not black"
    screen_held_every_put 200
    kill -TERM "$PROG"
    expect_exit 0 1
    quiet_stderr
    [ ! -e "$T/out.raw" ] || fail "a silent screensaver opened the sound device"
    say "SIGTERM ended it with 0 in $TOOK_MS ms"

    # The window goes away: the program ends by itself, quietly, with 0.
    launch
    wait_frames 30
    kill "$helper"
    expect_exit 0 2
    quiet_stderr
    say "the window's end ended it with 0 in $TOOK_MS ms"

    # No such window: one line, status 1.
    ARGS=(--window-id 0x7ffffff)
    launch
    expect_exit 1 5
    grep -q "^snowscene: cannot use the window 0x7ffffff: there is no such window$" "$T/err" ||
        fail "no clear line for a window that does not exist"

    # An id above 32 bits names no window, though cut short it would name
    # the other program's: refused, by option (status 2) and from
    # XScreenSaver's variable (status 1), before anything is drawn.
    open_other_window
    local long_id
    long_id=$(printf '0x1%08x' "$OTHER")
    ARGS=(--window-id "$long_id")
    launch
    expect_exit 2 5
    grep -q "^snowscene: --window-id needs a window's id of at most 32 bits.*not '$long_id'" "$T/err" ||
        fail "an id above 32 bits is not refused in one line: $(cat "$T/err")"
    ARGS=(--root)
    launch XSCREENSAVER_WINDOW="$long_id"
    expect_exit 1 5
    grep -q "^snowscene: XSCREENSAVER_WINDOW is not a window's id: '$long_id'$" "$T/err" ||
        fail "XSCREENSAVER_WINDOW above 32 bits is not refused in one line: $(cat "$T/err")"
    say "ids above 32 bits refused"
}

# The real XScreenSaver daemon (as nobody: it will not run hacks as root)
# runs the program as its one hack with --root. Activated, its window
# shows the picture with snow falling at 60 frames a second, nothing is
# played, and the program takes under 15 % of one core with the flake
# list full; deactivated, the program has ended within a second.
case_xscreensaver() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$CASE: skipped: XScreenSaver runs as an unprivileged user, which needs root" >&2
        exit 77
    fi
    command -v xscreensaver >/dev/null || { echo "$CASE: skipped: no xscreensaver (tools/deps.sh test)" >&2; exit 77; }
    start_xvfb 1024x768
    make_app
    chmod 755 "$T" "$APP"
    local home=$T/home
    install -d -o nobody -g nogroup -m 755 "$home"
    install -o nobody -g nogroup -m 666 /dev/null "$T/spy"
    # The hack's environment: the spy, and SDL's disk audio driver, which
    # would write anything played into a file.
    {
        echo "mode: one"
        echo "selected: 0"
        echo "timeout: 0:30:00"
        echo "lock: False"
        echo "fade: False"
        echo "unfade: False"
        echo "splash: False"
        echo "dpmsEnabled: False"
        echo "programs: env LD_PRELOAD=$SPY SNOWSCENE_SPY=$T/spy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$home/out.raw $APP/snowscene --root \\n"
    } >"$home/.xscreensaver"
    chown nobody:nogroup "$home/.xscreensaver"
    saver() { env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    (exec env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" setpriv --reuid=nobody --regid=nogroup \
        --clear-groups xscreensaver -no-splash -verbose) >"$T/xscreensaver.log" 2>&1 &
    pids+=($!)
    saver_answers() { saver xscreensaver-command -version >/dev/null 2>&1; }
    wait_for 15 "xscreensaver to answer" saver_answers
    saver xscreensaver-command -activate >/dev/null || fail "xscreensaver-command -activate failed"
    # This case's hack, by its own path: other programs of that name may run
    # as nobody beside it (another case, a measurement).
    wait_for 20 "the hack to run" pgrep -u nobody -f "^$APP/snowscene --root" >/dev/null
    PROG=$(pgrep -u nobody -f "^$APP/snowscene --root" | head -n1)
    wait_for 20 "the hack's first frames" spy_at_least presents 60
    wait_frames 200
    shot xscreensaver
    compare_shot xscreensaver 0 0 1024 768
    [ "$differ" -lt $((total * 5 / 100)) ] || fail "xscreensaver's window does not show the picture"
    [ "$brighter" -gt 50 ] || fail "no snow in xscreensaver's window"
    wait_frames 30
    shot xscreensaver-later
    cmp -s "$T/xscreensaver.png" "$T/xscreensaver-later.png" && fail "the snow does not fall"
    # With the flake list full (some 800 frames in): 60 frames a second,
    # and the processor's share.
    wait_for 30 "900 frames" spy_at_least presents 900
    local p0 c0 t0 hz fps cpu
    hz=$(getconf CLK_TCK)
    p0=$(spy presents) c0=$(cpu_ticks) t0=$(now_ms)
    sleep 5
    fps=$((($(spy presents) - p0) * 1000 / ($(now_ms) - t0)))
    cpu=$((($(cpu_ticks) - c0) * 100000 / hz / ($(now_ms) - t0)))
    say "as xscreensaver's hack with the flake list full: $fps frames a second, $cpu% of a core"
    # Paced, not as fast as it can (hundreds a second); a busy machine may
    # hold it a little under its pace.
    [ "$fps" -ge 40 ] && [ "$fps" -le 62 ] || fail "$fps frames a second, not 60"
    [ "$cpu" -lt 15 ] || fail "$cpu% of a core at 60 frames a second"
    [ ! -e "$home/out.raw" ] || fail "the hack played sound"
    # The daemon ends the hack's parent, xscreensaver-gfx, which sends the
    # hack SIGTERM as it goes. Now and then, on a loaded machine, that
    # xscreensaver-gfx does not end; it is then killed, which takes its
    # windows away, the hack's included: the hack ends on that instead. The
    # hack is held to a second from the moment its parent is gone.
    local gfx t1 why=-deactivate
    gfx=$(ps -o ppid= -p "$PROG" | tr -d ' ')
    [ "$(cat "/proc/$gfx/comm" 2>/dev/null)" = xscreensaver-gf ] || gfx=
    t0=$(now_ms)
    saver xscreensaver-command -deactivate >/dev/null || fail "xscreensaver-command -deactivate failed"
    while [ -n "$gfx" ] && running "$gfx"; do
        if [ "$why" = -deactivate ] && [ $(($(now_ms) - t0)) -ge 5000 ]; then
            say "xscreensaver-gfx did not end in 5 s after -deactivate: killed, which takes the hack's window away"
            kill -KILL "$gfx" 2>/dev/null || true
            why="its window's end"
        fi
        sleep 0.02
    done
    t1=$(now_ms)
    while running "$PROG"; do
        [ $(($(now_ms) - t1)) -lt 1000 ] || fail "the hack still runs a second after xscreensaver-gfx ended"
        sleep 0.02
    done
    say "$why ended the hack in $(($(now_ms) - t1)) ms after xscreensaver-gfx ended ($((t1 - t0)) ms after -deactivate)"
    sleep 0.5
    if grep -q -i -E 'snowscene:|abnormally|crashed' "$T/xscreensaver.log"; then
        cat "$T/xscreensaver.log" >&2
        fail "the hack complained or ended badly"
    fi
}

# frames_stop: the program puts (or, under Wayland, commits) no frame
# over a second (it may finish the one it was on).
frames_stop() {
    sleep 0.5
    local before
    before=$(spy presents)
    sleep 1
    [ "$(spy presents)" -le $((before + 1)) ] || fail "$(($(spy presents) - before)) frames were put while unseen"
}

# fullscreen_other on|off: the other window (open_other_window) full
# screen over everything, or back.
fullscreen_other() {
    local how=add
    [ "$1" = on ] || how=remove
    wmctrl -i -r "$OTHER" -b "$how,fullscreen" || fail "wmctrl cannot make the other window full screen"
}

# --wallpaper on X with a window manager: a window of the desktop's type
# over the whole screen, below every other window, taking no keys
# (Escape does nothing); while a full-screen window covers it no frame is
# put, and when uncovered the frames go on; SIGTERM ends it with 0.
case_wallpaper_x() {
    start_xvfb 1280x1024
    start_wm
    make_app
    ARGS=(--wallpaper)
    launch
    local win
    win=$(prog_window)
    xprop -id "$win" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DESKTOP ||
        fail "the window is not of the desktop's type"
    wait_frames 30
    shot wallpaper
    compare_shot wallpaper 0 32 1280 960
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "the screen is not the picture letterboxed"
    open_other_window
    local stacking first
    stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    first=$(echo "$stacking" | awk '{print $1}')
    [ "$((first))" -eq "$((win))" ] || fail "the wallpaper is not below the other window (stacking: $stacking)"
    xdotool key Escape
    wait_frames 30
    fullscreen_other on
    frames_stop
    fullscreen_other off
    wait_frames 30
    kill -TERM "$PROG"
    expect_exit 0 5
    quiet_stderr
}

# --wallpaper on X's monitors, two side by side (as xrandr --setmonitor
# lays them out): with no name the window spans both and the scene is
# letterboxed on each; --wallpaper=NAME (any letter case) puts it on that
# one only; an unknown name is one line naming the ones there are, and 1.
case_wallpaper_x_outputs() {
    start_xvfb 1600x600
    start_wm
    xrandr --setmonitor left 800/211x600/158+0+0 screen >/dev/null &&
        xrandr --setmonitor right 800/211x600/158+800+0 none >/dev/null || fail "xrandr cannot lay out two monitors"
    make_app
    local name geometry
    for name in "" RIGHT; do
        ARGS=(--wallpaper${name:+=$name})
        launch
        geometry=$(xwininfo -id "$(prog_window)" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
            /Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h "+" x "+" y}')
        wait_frames 30
        shot "outputs${name:+-$name}"
        if [ -z "$name" ]; then
            [ "$geometry" = 1600x600+0+0 ] || fail "--wallpaper: the window is $geometry, not over both monitors"
            compare_shot outputs 0 0 800 600
            [ "$differ" -lt $((total * 3 / 100)) ] || fail "--wallpaper: the left monitor is not the picture"
        else
            [ "$geometry" = 800x600+800+0 ] || fail "--wallpaper=$name: the window is $geometry, not the right monitor"
        fi
        compare_shot "outputs${name:+-$name}" 800 0 800 600
        [ "$differ" -lt $((total * 3 / 100)) ] || fail "--wallpaper${name:+=$name}: the right monitor is not the picture"
        kill -TERM "$PROG"
        expect_exit 0 5
        quiet_stderr
    done
    ARGS=(--wallpaper=HDMI-9)
    launch
    expect_exit 1 10
    [ "$(wc -l <"$T/err")" -eq 1 ] && grep -qx "snowscene: no output named HDMI-9 (there are [a-z, ]*)" "$T/err" ||
        fail "--wallpaper=HDMI-9 said: $(cat "$T/err")"
    grep -q left "$T/err" && grep -q right "$T/err" || fail "the monitors there are are not named: $(cat "$T/err")"
    say "--wallpaper=HDMI-9: $(cat "$T/err")"
}

# Paced (--fps), a window covered by a full-screen one puts no frame and
# the snowfall waits; uncovered, the frames go on; Escape still ends it.
# Unpaced, the frames go on covered (the plain program is as it was).
case_unseen_x() {
    start_xvfb 1024x768
    start_wm
    make_app
    ARGS=(--fps 60)
    launch
    local win
    win=$(prog_window)
    wait_frames 30
    open_other_window
    fullscreen_other on
    frames_stop
    fullscreen_other off
    timeout 10 xdotool windowactivate --sync "$win"
    wait_frames 30
    escape_ends_it
    ARGS=()
    launch
    win=$(prog_window)
    wait_frames 30
    fullscreen_other on
    sleep 0.5
    wait_frames 30
    kill -TERM "$PROG"
    expect_exit 143 5
}

# ------------------------------------------------------------ Wayland

# as_nobody COMMAND...: runs COMMAND as the unprivileged user, with nothing
# of this environment but PATH, HOME and the Wayland session in $WL_RUN.
as_nobody() {
    env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} \
        ${DISPLAY:+DISPLAY=$DISPLAY} setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}

# wl_session KIND TOOL...: the Wayland session's folder $WL_RUN, owned by
# the unprivileged user the compositor KIND runs as; WL_KIND=KIND. Skips
# the case without root (needed to become that user) or without a TOOL.
wl_session() {
    local kind=$1 tool
    shift
    if [ "$(id -u)" -ne 0 ]; then
        echo "$CASE: skipped: becoming an unprivileged user for $kind needs root" >&2
        exit 77
    fi
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$CASE: skipped: no $tool (tools/deps.sh test)" >&2; exit 77; }
    done
    chmod 755 "$T"
    WL_RUN=$T/run
    WL_KIND=$kind
    install -d -o nobody -g nogroup -m 700 "$WL_RUN"
}

# start_sway [xwayland]: sway without a screen (it refuses to run as root:
# it runs as nobody, as does everything that talks to it) with one output
# of SWAY_MODE (1920x1080 unless set); sets WAYLAND_DISPLAY, and with
# xwayland also DISPLAY, its Xwayland's. Windows of other programs float.
# Needs root to become nobody; skipped without it or without sway, grim
# and wtype (or Xwayland).
start_sway() {
    wl_session sway sway grim wtype setpriv ${1:+Xwayland xdotool}
    {
        echo "output HEADLESS-1 mode ${SWAY_MODE:-1920x1080} scale ${SWAY_SCALE:-1}"
        echo 'for_window [app_id="^(?!snowscene$)"] floating enable, resize set 400 300, move position 100 100'
    } >"$T/sway.conf"
    [ -z "${1:-}" ] || echo "xwayland force" >>"$T/sway.conf"
    chmod 644 "$T/sway.conf"
    unset WAYLAND_DISPLAY
    # (exec: the process to end at the end of the case is sway itself)
    (exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$T/sway.conf") >"$T/sway.log" 2>&1 &
    pids+=($!)
    wait_for 15 "sway to start" sh -c "ls '$WL_RUN' | grep -q '^wayland-[0-9]*\$'"
    WAYLAND_DISPLAY=$(ls "$WL_RUN" | grep '^wayland-[0-9]*$' | head -n1)
    wait_for 10 "sway's IPC" sh -c "ls '$WL_RUN'/sway-ipc.*.sock >/dev/null 2>&1"
    SWAY_IPC=$(ls "$WL_RUN"/sway-ipc.*.sock)
    if [ -n "${1:-}" ]; then
        # What sway starts has its Xwayland's DISPLAY.
        as_nobody swaymsg -s "$SWAY_IPC" exec "echo \$DISPLAY >$WL_RUN/display" >/dev/null
        wait_for 10 "Xwayland's display" sh -c "grep -q '^:[0-9]' '$WL_RUN/display'"
        DISPLAY=$(cat "$WL_RUN/display")
        wait_for 10 "Xwayland to answer" as_nobody env DISPLAY="$DISPLAY" xdpyinfo
    fi
}
swaymsg_() { as_nobody swaymsg -s "$SWAY_IPC" "$@" >/dev/null || fail "swaymsg $* failed"; }

# start_weston WxH: weston on its X11 backend in an Xvfb of that size (X
# gives it a seat: xdotool's keys reach the program through it), drawing
# with pixman, as nobody; sets WAYLAND_DISPLAY and, for the test's own X
# tools, DISPLAY (the program is started without it).
start_weston() {
    wl_session weston weston
    start_xvfb "$1"
    (exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" DISPLAY="$DISPLAY" setpriv --reuid=nobody \
        --regid=nogroup --clear-groups weston --backend=x11-backend.so --use-pixman --width="${1%x*}" \
        --height="${1#*x}" --socket=wayland-1 --idle-time=0) >"$T/weston.log" 2>&1 &
    pids+=($!)
    wait_for 15 "weston to start" test -S "$WL_RUN/wayland-1"
    WAYLAND_DISPLAY=wayland-1
    wait_for 10 "weston's window" sh -c "xwininfo -root -tree | grep -qi weston"
}

# start_kwin WxH: KWin's virtual backend with one output of that size, as
# nobody, in a D-Bus session of its own; sets WAYLAND_DISPLAY. Its binary is copied: the installed one
# carries a file capability that an unprivileged exec is refused.
start_kwin() {
    wl_session kwin kwin_wayland dbus-run-session
    install -m 755 "$(command -v kwin_wayland)" "$T/kwin_wayland"
    local w=${1%x*} h=${1#*x}
    (exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        setpriv --reuid=nobody --regid=nogroup --clear-groups dbus-run-session -- \
        sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"; exec "$0" "$@"' \
        "$T/kwin_wayland" --virtual --width "$w" --height "$h" --socket wayland-1 --no-lockscreen \
        --no-global-shortcuts) >"$T/kwin.log" 2>&1 &
    local session=$!
    pids+=("$session")
    wait_for 20 "KWin to start" test -S "$WL_RUN/wayland-1"
    WAYLAND_DISPLAY=wayland-1
    # KWin and the session's bus, ended before dbus-run-session (which
    # leaves them running when it is ended itself).
    pids+=($(pgrep -P "$session"))
}

# wl_shot NAME: the compositor's screen into $T/NAME.png.
wl_shot() {
    case $WL_KIND in
        sway) as_nobody grim "$WL_RUN/$1.png" || fail "grim cannot take a screenshot"; cp "$WL_RUN/$1.png" "$T/$1.png" ;;
        weston) import -window root "$T/$1.png" || fail "cannot take a screenshot of weston's X screen" ;;
    esac
}

# launch_as_nobody [VAR=VALUE ...] [-- ARGS...]: launch, as nobody, in the
# session of start_sway (only its variables set, and these), the tune
# going to $WL_RUN/sound.raw and each frame the spy sees committed to
# $WL_RUN/frame.
launch_as_nobody() {
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    [ $# -eq 0 ] || shift
    chmod -R a+rX "$APP" "$ELSEWHERE"
    rm -f "$T/spy" "$T/out" "$T/err" "$WL_RUN/frame"
    install -o nobody -g nogroup -m 644 /dev/null "$T/spy"  # the spy writes it as nobody
    (
        cd "$ELSEWHERE"
        exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
            ${PROG_DISPLAY:+DISPLAY=$PROG_DISPLAY} LD_PRELOAD="$SPY" SNOWSCENE_SPY="$T/spy" \
            SNOWSCENE_SPY_FRAME="$WL_RUN/frame" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WL_RUN/sound.raw" \
            ${vars[@]+"${vars[@]}"} setpriv --reuid=nobody --regid=nogroup --clear-groups "$APP/snowscene" "$@"
    ) >"$T/out" 2>"$T/err" &
    PROG=$!
    pids+=("$PROG")
}

# letterboxed_on_wayland NAME X Y W H: the screen shows the scene scaled
# into that rectangle between black bars, and snow falls.
letterboxed_on_wayland() {
    local name=$1
    shift
    wl_shot "$name"
    compare_shot "$name" "$@"
    [ "$differ" -lt $((total * 3 / 100)) ] || fail "the screen is not the picture scaled into $* between bars"
    [ "$outside_lit" -eq 0 ] || fail "the bars are not black"
    wait_frames 30
    wl_shot "$name-later"
    cmp -s "$T/$name.png" "$T/$name-later.png" && fail "the screen does not change: no falling snow"
    return 0
}

# exact_on_wayland NAME X Y: the screen holds the frame last committed,
# pixel for pixel, at (X, Y), and black around it. The program is stopped
# for the screenshot and the spy's copy of the frame; it may have been
# stopped between its commit and the flush that sends it, so a mismatch is
# tried again a few times.
exact_on_wayland() {
    local name=$1 x=$2 y=$3 try line rc
    for try in 1 2 3 4 5; do
        wait_frames 5
        sleep 0.05
        running || { reap; fail "the program ended (status $RC) while it should run"; }
        kill -STOP "$PROG"
        sleep 0.5
        wl_shot "$name"
        cp "$WL_RUN/frame" "$T/$name.frame"
        kill -CONT "$PROG"
        rc=0
        line=$("$SHOT_COMPARE" --exact "$T/$name.png" "$T/$name.frame" "$x" "$y" ${POINTER_BOX:-}) || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || fail "shot_compare failed on $name"
        [ "$rc" -eq 3 ] && continue
        read -r total differ brighter outside_lit <<<"$(echo "$line" | sed 's/[a-z_]*=//g')"
        say "screenshot $name (try $try): $line"
        [ "$differ" -eq 0 ] && [ "$outside_lit" -eq 0 ] && return 0
    done
    fail "the screen is not the frame the program committed ($line)"
}

# The program is the compositor's own client: no OpenGL is loaded.
no_opengl_loaded() {
    ! grep -q -E 'libEGL|libGL' "/proc/$PROG/maps" || fail "the program loaded OpenGL"
}

stderr_but_disk_audio() {
    if grep -v -e '^CRITICAL: You are using the SDL disk i/o audio driver!$' -e '^CRITICAL:  Writing to file \[' "$T/err" | grep -q .; then
        fail "the program wrote on stderr"
    fi
}

# Under Wayland alone (no DISPLAY), the compositor draws the scene: full
# screen on the 1920 x 1080 output, scaled to 1440 x 1080 and centred
# between black bars, never stretched, with no OpenGL loaded; snow falls,
# the tune plays, no mode watcher runs, and Escape ends it with status 0.
case_wayland() {
    start_sway
    make_app
    launch_as_nobody
    wait_frames 30
    [ -z "$(children)" ] || fail "a mode watcher runs under Wayland"
    no_opengl_loaded
    letterboxed_on_wayland wayland 240 0 1440 1080
    [ "$(stat -c %s "$WL_RUN/sound.raw")" -gt 0 ] || fail "no sound was played"
    cmp -s -n 65536 "$WL_RUN/sound.raw" /dev/zero && fail "the sound is silence"
    # The virtual keyboard stays a moment after the key: its going is the
    # window losing the keyboard's focus, which drops a press not yet seen.
    as_nobody wtype -s 1500 -k Escape -s 1000 || fail "wtype cannot type"
    expect_exit 0 5
    say "ended with status 0 after $(spy presents) frames"
    stderr_but_disk_audio
}

# On an output of the frame's own size the screen is the frame, pixel for
# pixel, frame after frame, paced and not; closing the window does not end
# it; Escape ends it with status 0. (The focus rule is the presenter's
# escape_counter, tested in tests/wayland_rules_test.cpp: a press typed
# while the program is stopped never reaches it under sway, so the rule
# cannot be shown here the way the X cases show it.)
case_wayland_exact() {
    SWAY_MODE=1024x768 start_sway
    make_app
    launch_as_nobody -- --fps 60
    wait_frames 30
    exact_on_wayland exact 0 0
    wait_frames 60
    exact_on_wayland exact-later 0 0
    swaymsg_ kill
    wait_frames 30
    as_nobody wtype -s 1500 -k Escape -s 1000 || fail "wtype cannot type"
    expect_exit 0 5
    stderr_but_disk_audio
    # As fast as it can go, the frames are still exact.
    launch_as_nobody
    wait_frames 30
    exact_on_wayland unpaced 0 0
    as_nobody wtype -s 1500 -k Escape -s 1000 || fail "wtype cannot type"
    expect_exit 0 5
}

# On an output of scale 2 (960 x 540 logical units) the letterbox is
# placed on the output's pixels: the same 1440 x 1080 in its middle.
case_wayland_scaled() {
    SWAY_SCALE=2 start_sway
    make_app
    launch_as_nobody -- --fps 60
    wait_frames 30
    letterboxed_on_wayland scaled 240 0 1440 1080
    kill -TERM "$PROG"
    expect_exit 143 5
}

# Under Wayland with Xwayland (both DISPLAY and WAYLAND_DISPLAY set) the
# compositor draws the scene too; with SDL_VIDEODRIVER=x11 the program is
# an X client: on Xwayland's one screen mode the scene is shown letterboxed
# as on any X screen without the mode, no mode watcher runs, and Escape
# ends it with status 0.
case_xwayland() {
    start_sway xwayland
    make_app
    PROG_DISPLAY=$DISPLAY launch_as_nobody
    wait_frames 30
    no_opengl_loaded
    [ "$(spy draws)" -gt 0 ] || fail "no frame was committed to the compositor"
    xdotool search --onlyvisible --pid "$PROG" >/dev/null 2>&1 && fail "the program made an X window"
    kill -TERM "$PROG"
    expect_exit 143 5
    PROG_DISPLAY=$DISPLAY launch_as_nobody SDL_VIDEODRIVER=x11
    wait_frames 30
    [ -z "$(children)" ] || fail "a mode watcher runs under Xwayland"
    letterboxed_on_wayland xwayland 240 0 1440 1080
    as_nobody xdotool key Escape
    expect_exit 0 5
    say "ended with status 0 after $(spy presents) frames"
    stderr_but_disk_audio
}

# Under Wayland on a machine whose EGL finds no driver the compositor
# still draws the scene: the program needs no OpenGL.
case_wayland_no_gl() {
    start_sway
    make_app
    launch_as_nobody __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json LIBGL_DRIVERS_PATH=/nonexistent
    wait_frames 30
    no_opengl_loaded
    letterboxed_on_wayland no_gl 240 0 1440 1080
    kill -TERM "$PROG"
    expect_exit 143 5
    stderr_but_disk_audio
}

# Under weston's headless backend, which offers no seat (no keyboard, no
# pointer): nothing could end the program with Escape. It says so in one
# line and ends with 1, having drawn nothing.
case_weston_no_seat() {
    wl_session weston weston
    unset WAYLAND_DISPLAY DISPLAY
    (exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" setpriv --reuid=nobody --regid=nogroup \
        --clear-groups weston --backend=headless-backend.so --width=1920 --height=1080 --socket=wayland-1) \
        >"$T/weston.log" 2>&1 &
    pids+=($!)
    wait_for 15 "weston to start" test -S "$WL_RUN/wayland-1"
    WAYLAND_DISPLAY=wayland-1
    make_app
    launch_as_nobody
    expect_exit 1 10
    say "stderr: $(cat "$T/err")"
    [ "$(wc -l <"$T/err")" -eq 1 ] || fail "expected one line on stderr"
    grep -q '^snowscene: cannot open a window: .*no seat' "$T/err" || fail "the message does not say what is missing"
    [ "$(spy draws)" -eq 0 ] || fail "frames were drawn"
}

# Under weston (its X11 backend, whose seat is X's), full screen on an
# output of the frame's size the screen is the frame exactly, and on a
# wider one letterboxed; Escape, typed on the X screen, ends it with 0.
case_weston() {
    start_weston 1024x768
    make_app
    launch_as_nobody -- --fps 60
    wait_frames 30
    no_opengl_loaded
    # The pointer's arrow, which weston draws over the scene at the
    # output's top-left corner until the pointer moves, is not compared.
    POINTER_BOX="0 0 32 32" exact_on_wayland weston 0 0
    xdotool key Escape
    expect_exit 0 5
    stderr_but_disk_audio
}

# Under KWin (its virtual backend) the compositor draws the scene, full
# screen, with no OpenGL loaded, frame after frame; SIGTERM ends it. (Its
# screenshots over D-Bus end this KWin: the screen is not compared here.)
case_kwin() {
    start_kwin 1920x1080
    make_app
    launch_as_nobody -- --fps 60
    wait_frames 30
    no_opengl_loaded
    [ "$(spy draws)" -gt 10 ] || fail "no frames were committed"
    kill -TERM "$PROG"
    expect_exit 143 5
    stderr_but_disk_audio
}

# --wallpaper under a compositor with a layer shell: the scene is the
# background, exact on an output of its size, behind another program's
# window (which the program takes no input from); while a full-screen
# window covers it no frame is committed, and once uncovered the frames
# go on. SIGTERM ends it with 0, as a screensaver.
wallpaper_case() {
    make_app
    launch_as_nobody -- --wallpaper
    wait_frames 30
    exact_on_wayland wallpaper 0 0
    as_nobody env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" weston-flower >"$T/client.log" 2>&1 &
    pids+=($!)
    sleep 1.5
    wait_frames 10
    kill -STOP "$PROG"
    sleep 0.5
    wl_shot behind
    cp "$WL_RUN/frame" "$T/behind.frame"
    kill -CONT "$PROG"
    local line
    line=$("$SHOT_COMPARE" --exact "$T/behind.png" "$T/behind.frame" 0 0) || fail "shot_compare failed"
    read -r total differ brighter outside_lit <<<"$(echo "$line" | sed 's/[a-z_]*=//g')"
    say "with a window over it: $line"
    [ "$differ" -gt 1000 ] || fail "no window is seen over the wallpaper"
    [ "$differ" -lt $((total / 4)) ] || fail "the wallpaper is not seen around the window"
}

case_wallpaper_sway() {
    SWAY_MODE=1024x768 start_sway
    wallpaper_case
    swaymsg_ '[floating] fullscreen enable'
    frames_stop
    swaymsg_ '[app_id="^(?!snowscene$)"] fullscreen disable'
    wait_frames 30
    kill -TERM "$PROG"
    expect_exit 0 5
    quiet_stderr
}

# Under KWin the wallpaper is drawn on its layer shell, frame after frame.
case_wallpaper_kwin() {
    start_kwin 1024x768
    make_app
    launch_as_nobody -- --wallpaper
    wait_frames 60
    no_opengl_loaded
    kill -TERM "$PROG"
    expect_exit 0 5
    quiet_stderr
}

# Under GNOME's mutter, which has no layer shell: --wallpaper says so in
# one line and ends with 1.
case_wallpaper_mutter() {
    wl_session mutter mutter
    (exec env -i PATH=/usr/bin:/bin HOME="$T" XDG_RUNTIME_DIR="$WL_RUN" setpriv --reuid=nobody --regid=nogroup \
        --clear-groups dbus-run-session -- mutter --headless --wayland --no-x11 --virtual-monitor 1024x768 \
        --wayland-display wayland-1) >"$T/mutter.log" 2>&1 &
    local session=$!
    pids+=("$session")
    wait_for 20 "mutter to start" test -S "$WL_RUN/wayland-1"
    pids+=($(pgrep -P "$session"))
    WAYLAND_DISPLAY=wayland-1
    make_app
    launch_as_nobody -- --wallpaper
    expect_exit 1 10
    say "stderr: $(cat "$T/err")"
    [ "$(wc -l <"$T/err")" -eq 1 ] || fail "expected one line on stderr"
    grep -q '^snowscene: no layer shell' "$T/err" || fail "the message does not say the layer shell is missing"
    [ "$(spy draws)" -eq 0 ] || fail "frames were drawn"
}

declare -F "case_$CASE" >/dev/null || { echo "no such case: $CASE" >&2; exit 2; }
"case_$CASE"
say "passed"
