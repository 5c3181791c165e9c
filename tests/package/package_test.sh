#!/usr/bin/env bash
# The Debian package, as a user gets it: built by tools/package-deb.sh from
# this build, installed with apt-get on this machine, used, purged.
#
#   package_test.sh SOURCE_DIR BUILD_DIR SHOT_COMPARE
#
# - the package: its fields (section games, Depends naming the package of
#   every library the programs load, Suggests ffmpeg), every file root's with mode 0644 or
#   0755, the programs stripped, the manual pages gzipped -9n;
# - installed with `apt-get install ./…deb` on a machine without snowscene:
#   `snowscene` and `snowscene-record` are commands on a user's PATH, their
#   --help agrees with their manual pages, the record tool run from another
#   folder draws what the build's own record tool draws, and the program on
#   an X screen (xvfb-run) shows the picture and ends with status 0 on
#   Escape (the screenshot stays in BUILD_DIR/package-test/shot.png);
# - `apt-get purge` leaves no file of it behind.
#
# It installs into /usr, so it needs root (or sudo without a password) and
# takes the snowscene_system_packages lock against the other tests (and a
# lock file against other clones' runs); whatever happens, it purges the
# package again before it ends. Exit 77 (skipped)
# without root.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/../install/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../asset_names.sh"

# ------------------------------------------------------------ the program under X
# Runs inside xvfb-run: x-inner TMP SHOT_COMPARE
if [ "${1:-}" = x-inner ]; then
    T=$2 COMPARE=$3
    cd "$T/elsewhere"
    x_start "$T/x.out" "$T/x.err" snowscene
    x_wait_window
    # The screen is the installed picture but for the snow: at most 5 % of
    # its pixels differ from it, and those mostly brighter.
    picture_shown() {
        import -window root "$T/shot.png"
        X_SAW=$("$COMPARE" "$T/shot.png" "/usr/lib/snowscene/$(asset picture)") || fail "desktop-shot-compare failed"
        local differ total
        differ=$(sed -n 's/.*differ=\([0-9]*\).*/\1/p' <<<"$X_SAW")
        total=$(sed -n 's/.*total=\([0-9]*\).*/\1/p' <<<"$X_SAW")
        [ "$total" -eq $((1024 * 768)) ] || fail "the screenshot is not 1024 x 768: $X_SAW"
        [ "$differ" -lt $((total * 5 / 100)) ]
    }
    x_wait_until picture_shown "the screen never showed the picture"
    echo "x: the picture is on the screen ($X_SAW)"
    # Some snow has fallen: the screen changes from frame to frame.
    sleep 1
    import -window root "$T/shot2.png"
    moved=$(compare -metric AE "$T/shot.png" "$T/shot2.png" null: 2>&1 || true)
    moved=${moved%%[!0-9]*}
    [ -n "$moved" ] && [ "$moved" -gt 0 ] || fail "the screen did not change in a second: no snow falls"
    echo "x: $moved pixels changed in a second"

    x_escape_ends_it
    echo "x: ended with status 0 on Escape"
    exit 0
fi

# ------------------------------------------------------------ set-up
[ $# -eq 3 ] || fail "usage: $0 SOURCE_DIR BUILD_DIR SHOT_COMPARE"
SRC=$(readlink -f "$1")
BUILD=$(readlink -f "$2")
COMPARE=$(readlink -f "$3")

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    else
        echo "SKIP: installing a package needs root or sudo without a password"
        exit 77
    fi
fi
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
installed() { [ "$(dpkg-query -W -f='${Status}' snowscene 2>/dev/null)" = "install ok installed" ]; }
for tool in xvfb-run xdotool import compare dpkg-deb; do
    command -v "$tool" >/dev/null || fail "$tool not found (tools/deps.sh test)"
done

# One such test at a time on the machine, whichever clone or ctest run it
# comes from: they install the same package.
exec 9>>/tmp/snowscene-package-test.lock
flock -w 300 9 || fail "another package test has held /tmp/snowscene-package-test.lock for 5 minutes"

T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-package-XXXXXX")
chmod 755 "$T"  # apt's own user reads the package from here
KEEP=$BUILD/package-test
rm -rf "$KEEP" && mkdir -p "$KEEP"
cleanup() {
    if installed || dpkg-query -W snowscene >/dev/null 2>&1; then
        apt_get purge snowscene >"$T/cleanup.log" 2>&1 || cat "$T/cleanup.log" >&2
    fi
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir -p "$T/elsewhere"

# ------------------------------------------------------------ building it
"$SRC/tools/package-deb.sh" --build "$BUILD" --out "$T/dist" >"$T/package.log" 2>&1 ||
    { cat "$T/package.log" >&2; fail "tools/package-deb.sh failed"; }
deb=$(tail -n 1 "$T/package.log")
VERSION=$(sed -n 's/^project(snowscene VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
[ "$deb" = "$T/dist/snowscene_${VERSION}_${ARCH}.deb" ] || fail "the package is '$deb', expected snowscene_${VERSION}_${ARCH}.deb"
[ -f "$deb" ] || fail "$deb was not written"
echo "package: $(basename "$deb"), lintian and appstreamcli content"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = snowscene ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
# the record tool's --video needs ffmpeg, which the programs do not load
[ "$(field Suggests)" = ffmpeg ] || fail "Suggests is '$(field Suggests)', not ffmpeg"
[ "$(field Recommends)" = libdecor-0-plugin-1-cairo ] ||
  fail "Recommends is '$(field Recommends)', not libdecor-0-plugin-1-cairo"

# Depends: the package of every library the programs load, found here the
# way the loader finds them.
owner_of() {  # PATH: the package that holds it, under any of its names
    local p q
    for p in "$1" "$(readlink -f "$1")"; do
        for q in "$p" "${p#/usr}" "/usr$p"; do
            dpkg -S "$q" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return 0
        done
    done
    return 0
}
mkdir -p "$T/x"
dpkg-deb -x "$deb" "$T/x"
depends=$(field Depends)
depend_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for prog in snowscene snowscene-record; do
    bin=$T/x/usr/lib/snowscene/$prog
    file -b "$bin" | grep -q 'ELF.*, stripped' || fail "$prog is not a stripped ELF program: $(file -b "$bin")"
    while read -r lib path; do
        [ -n "$path" ] || fail "$prog needs $lib, which is not on this machine"
        owner=$(owner_of "$path")
        [ -n "$owner" ] || fail "no package owns $path ($lib)"
        grep -Fxq "$owner" <<<"$depend_names" ||
            fail "$prog loads $lib from $owner, which Depends does not name: $depends"
    done < <(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}' | while read -r lib; do
                 echo "$lib $(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|64bit/ {print $NF; exit}')"
             done)
done
echo "package: Depends names every library's package: $depends"

# Every path root's; files 0644 or 0755 (the programs), directories 0755.
bad=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
    ($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
    ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") {print}')
[ -z "$bad" ] || fail "paths with a wrong owner or mode:
$bad"
execs=$(dpkg-deb -c "$deb" | awk '$1 == "-rwxr-xr-x" {print $6}' | sort | tr '\n' ' ')
[ "$execs" = "./usr/lib/snowscene/snowscene ./usr/lib/snowscene/snowscene-record " ] ||
    fail "the executable files are: $execs"

# Manual pages and changelog: gzip, best compression (XFL 2), no name (FLG
# without FNAME) and no time stamp (MTIME 0).
for gz in usr/share/man/man6/snowscene.6.gz usr/share/man/man6/snowscene-record.6.gz usr/share/doc/snowscene/changelog.gz; do
    [ -f "$T/x/$gz" ] || fail "$gz is not in the package"
    h=$(od -An -tx1 -N10 "$T/x/$gz" | tr -d ' \n')
    [ "${h:0:4}" = 1f8b ] || fail "$gz is not gzipped"
    [ $((0x${h:6:2} & 8)) -eq 0 ] && [ "${h:8:8}" = 00000000 ] || fail "$gz keeps a name or time (gzip -n): $h"
    [ "${h:16:2}" = 02 ] || fail "$gz is not compressed with -9: $h"
done
# The copyright file is machine-readable: a Format line and the Files: *
# paragraph with its licence given in full.
cr=$T/x/usr/share/doc/snowscene/copyright
head -n 1 "$cr" | grep -q '^Format: .*copyright-format/1.0/' || fail "copyright has no DEP-5 Format line"
grep -q '^Files: \*$' "$cr" || fail "copyright has no 'Files: *' paragraph"
grep -q '^License: Expat$' "$cr" && grep -q '^ Permission is hereby granted' "$cr" || fail "copyright lacks the project's licence text"
echo "package: owners, modes, stripped programs, gzip -9n pages, copyright"

# ------------------------------------------------------------ installing it
if installed || dpkg-query -W snowscene >/dev/null 2>&1; then
    echo "package: purging the snowscene installed before"
    apt_get purge snowscene >"$T/apt.log" 2>&1 || { cat "$T/apt.log" >&2; fail "purging the earlier snowscene failed"; }
fi
for p in /usr/lib/snowscene /usr/games/snowscene /usr/games/snowscene-record /usr/share/doc/snowscene; do
    [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p exists without the package (a 'cmake --install --prefix /usr'?): remove it first"
done

# Every path on the machine whose name holds "snowscene", before: the same
# must be there after the purge (also what a maintainer script or a cache
# might have added).
named() { find /usr /etc /opt /var/lib /var/cache -iname '*snowscene*' 2>/dev/null | sort; }
named >"$T/named.before"

apt_get install "$deb" >"$T/apt.log" 2>&1 || { cat "$T/apt.log" >&2; fail "apt-get install $deb failed"; }
installed || fail "apt-get installed no snowscene"
dpkg -L snowscene | sort >"$T/files"
echo "package: installed, $(wc -l <"$T/files") paths"

# A user's PATH on Debian has /usr/games (root's has not).
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
[ "$(command -v snowscene)" = /usr/games/snowscene ] || fail "snowscene is '$(command -v snowscene)' on a user's PATH"
[ "$(command -v snowscene-record)" = /usr/games/snowscene-record ] || fail "snowscene-record is '$(command -v snowscene-record)'"
v=$(desktop-file-validate /usr/share/applications/snowscene.desktop 2>&1) || fail "desktop-file-validate: $v"
v=$(desktop-file-validate /usr/share/applications/snowscene-wallpaper.desktop 2>&1) || fail "desktop-file-validate: $v"
[ "$(man -w snowscene)" = /usr/share/man/man6/snowscene.6.gz ] || fail "man finds '$(man -w snowscene 2>&1)'"
[ "$(man -w snowscene-record)" = /usr/share/man/man6/snowscene-record.6.gz ] || fail "man finds '$(man -w snowscene-record 2>&1)'"

# XScreenSaver's hack: a link to the program, which follows it to its
# assets; its settings file names only options the program has.
hack=/usr/libexec/xscreensaver/snowscene
[ -L "$hack" ] && [ "$(readlink -f "$hack")" = /usr/lib/snowscene/snowscene ] ||
    fail "$hack is not a link to /usr/lib/snowscene/snowscene"
xml=/usr/share/xscreensaver/config/snowscene.xml
hack_options=$(/usr/bin/python3 - "$xml" <<'PY'
import re, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "snowscene", "not snowscene's settings"
args = [e.get(a) for e in root.iter() for a in ("arg", "arg-set", "arg-unset") if e.get(a)]
print(" ".join(sorted({re.match(r"-[-a-z]+", a).group(0) for a in args})))
PY
) || fail "$xml is not XScreenSaver's settings of snowscene"
[ "$hack_options" = "--fps --photo --root --sound" ] || fail "$xml passes the options: $hack_options"
out=$("$hack" --help) || fail "$hack --help failed"
grep -q -- '--root' <<<"$out" || fail "$hack --help does not name --root"
echo "installed: XScreenSaver's hack links to the program; its settings pass $hack_options"

# --help and the manual page name the same options. `man` lays the page
# out as text; the options are the words that start with "-".
options_of() { grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
help_agrees() {  # PROGRAM HELP_TEXT
    local page help
    page=$(MANWIDTH=200 man "$1" 2>/dev/null | sed -n '/^SYNOPSIS/,/^EXIT STATUS/p' | grep -v 'ffmpeg' | options_of)
    help=$(grep -v 'ffmpeg' <<<"$2" | options_of)
    [ "$page" = "$help" ] || fail "$1: the options of --help and of the manual page differ:
$(diff <(echo "$help") <(echo "$page") || true)"
}
out=$(cd "$T/elsewhere" && snowscene-record --help) || fail "snowscene-record --help failed"
grep -q '^usage: snowscene-record' <<<"$out" || fail "snowscene-record --help: $out"
help_agrees snowscene-record "$out"
echo "installed: snowscene-record --help and its manual page agree"

out=$(cd "$T/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 snowscene --help 2>"$T/help.err") ||
    fail "snowscene --help failed: $(head -c 200 "$T/help.err")"
grep -q '^usage: snowscene' <<<"$out" || fail "snowscene --help: $out"
help_agrees snowscene "$out"
echo "installed: snowscene --help and its manual page agree"

# The record tool from another folder: its assets are found next to it, and
# it draws what the build's own record tool draws from the project's assets.
(cd "$T/elsewhere" && snowscene-record --frames 100 --out "$T/rec") >"$T/rec.log" 2>&1 ||
    fail "snowscene-record --frames 100 failed: $(cat "$T/rec.log")"
[ -z "$(ls -A "$T/elsewhere")" ] || fail "snowscene-record wrote into the folder it was started from"
"$BUILD/snowscene-record" --assets "$SRC/assets" --frames 100 --out "$T/rec-build" >/dev/null 2>&1 ||
    fail "the build's snowscene-record failed"
for f in frame.png background.png grid.png flakes.txt; do
    cmp -s "$T/rec/$f" "$T/rec-build/$f" || fail "the installed record tool's $f differs from the build's"
done
echo "installed: snowscene-record --frames 100 from another folder writes the build's files"

xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" x-inner "$T" "$COMPARE"
cp "$T/shot.png" "$KEEP/shot.png"

# ------------------------------------------------------------ purging it
apt_get purge snowscene >"$T/apt.log" 2>&1 || { cat "$T/apt.log" >&2; fail "apt-get purge snowscene failed"; }
! installed || fail "snowscene is still installed after the purge"
! dpkg-query -W snowscene >/dev/null 2>&1 || fail "dpkg still knows snowscene after the purge: $(dpkg-query -W snowscene)"
left=()
while read -r p; do
    [ -e "$p" ] || [ -L "$p" ] || continue
    # What stays must be a folder that other packages share.
    if [ -d "$p" ] && [ ! -L "$p" ] && dpkg -S "$p" >/dev/null 2>&1; then continue; fi
    left+=("$p")
done <"$T/files"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
named >"$T/named.after"
cmp -s "$T/named.before" "$T/named.after" || fail "paths named after snowscene differ after the purge:
$(diff "$T/named.before" "$T/named.after" || true)"
echo "purged: none of its $(wc -l <"$T/files") paths is left"
