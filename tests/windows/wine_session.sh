# Sourced by the Wine tests (never run on its own):
#
#   . tests/windows/wine_session.sh NAME
#
# NAME is the test's name in its messages. Gives:
#   $T            a scratch folder, removed at exit, once the program
#                 ($app_pid, when set), the Wine servers of the prefixes
#                 $T/prefix and $T/fresh and the X server have ended
#   fail / step   a failure (one line, exit 1) / a step done
#   start_xvfb    an X screen of 1024 x 768 for Wine (DISPLAY set), on a
#                 display the X server picks free itself (-displayfd), so
#                 runs side by side never collide
#   close_boxes   gives each of the program's message boxes (titled
#                 "snowscene") the keyboard focus and presses Return, until
#                 the program has ended ($T/rc is written) or ten tries:
#                 without a window manager nothing gives a box the focus
# and the environment: WINEPREFIX=$T/prefix, Wine's debug output off, no
# Mono or Gecko asked for, and no display until start_xvfb.
wine_test_name=$1
T=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  local prefix
  for prefix in "$T/prefix" "$T/fresh"; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

fail() { echo "$wine_test_name: FAILED: $*" >&2; exit 1; }
step() { echo "$wine_test_name: $*"; }

export WINEPREFIX="$T/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$T/displayfd" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$T/displayfd" ] && break; sleep 0.1; done
  [ -s "$T/displayfd" ] || fail "Xvfb did not start"
  export DISPLAY=:$(tr -d '\n' <"$T/displayfd")
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"
}

close_boxes() {
  local box
  for _ in $(seq 10); do
    for box in $(xdotool search --onlyvisible --name '^snowscene$' 2>/dev/null); do
      xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key Return
    done
    sleep 1
    [ -f "$T/rc" ] && break
  done
  return 0
}
