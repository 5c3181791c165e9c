#!/usr/bin/env bash
# The installation, as a user gets it from `cmake --install`.
#
#   install_test.sh layout  BUILD_DIR SOURCE_DIR
#   install_test.sh desktop BUILD_DIR
#
# layout: installs into a temporary prefix (with a space in its name) and
#   checks every file and link, the desktop entry (desktop-file-validate),
#   that the installed record tool finds its assets through its link from
#   another folder, also after the prefix has moved, that DESTDIR is
#   honoured, that installing again over an installation works, and that
#   the manifest removes everything.
# desktop: starts the installed program through its link from another
#   folder under xvfb-run, waits for the picture, ends it with Escape and
#   expects status 0 and nothing on stderr.
#
# `cmake --install` writes BUILD_DIR/install_manifest.txt; the one that was
# there before (a real installation's) is put back afterwards.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../asset_names.sh"

# ------------------------------------------------------------ the program under X
# Runs inside xvfb-run: desktop-inner PREFIX TMP
if [ "${1:-}" = desktop-inner ]; then
    P=$2 T=$3
    cd "$T/elsewhere"
    x_start "$T/out" "$T/err" "$P/bin/snowscene"

    # Its window, then the picture: the screen is the installed picture but
    # for a little snow.
    x_wait_window
    picture_shown() {
        import -window root "$T/shot.png"
        local differ
        differ=$(compare -metric AE -fuzz 10% "$T/shot.png" "$P/lib/snowscene/$(asset picture)" null: 2>&1 || true)
        differ=${differ%%[!0-9]*}
        X_SAW="$differ pixels differ"
        [ -n "$differ" ] && [ "$differ" -lt $((1024 * 768 * 5 / 100)) ]
    }
    x_wait_until picture_shown "the screen never showed the picture"
    echo "desktop: the picture is on the screen ($X_SAW from it)"

    x_escape_ends_it
    echo "desktop: ended with status 0 on Escape"
    exit 0
fi

# ------------------------------------------------------------ set-up
mode=${1:-}
case $mode in
    layout) [ $# -eq 3 ] || fail "usage: $0 layout BUILD_DIR SOURCE_DIR" ;;
    desktop) [ $# -eq 2 ] || fail "usage: $0 desktop BUILD_DIR" ;;
    *) fail "usage: $0 layout BUILD_DIR SOURCE_DIR | desktop BUILD_DIR" ;;
esac
BUILD=$(readlink -f "$2")
SRC=$(readlink -f "${3:-.}")
MANIFEST=$BUILD/install_manifest.txt

T=$(mktemp -d "${TMPDIR:-/tmp}/snowscene-install-XXXXXX")
had_manifest=0
if [ -e "$MANIFEST" ]; then
    cp -p "$MANIFEST" "$T/manifest.saved"
    had_manifest=1
fi
cleanup() {
    if [ "$had_manifest" = 1 ]; then cp -p "$T/manifest.saved" "$MANIFEST"; else rm -f "$MANIFEST"; fi
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

P="$T/pre fix"
mkdir -p "$T/elsewhere"

install_into() {  # PREFIX [VAR=value...]: cmake --install, its log in $T/install.log
    local prefix=$1
    shift
    env "$@" cmake --install "$BUILD" --prefix "$prefix" >"$T/install.log" 2>&1 ||
        { cat "$T/install.log" >&2; fail "cmake --install failed"; }
}

install_into "$P"

if [ "$mode" = desktop ]; then
    command -v xvfb-run >/dev/null || fail "xvfb-run not found (Debian package xvfb; tools/deps.sh test)"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" desktop-inner "$P" "$T"
    exit 0
fi

# ------------------------------------------------------------ layout
# Every installed path: its kind and what it must be.
#   x FILE       an executable
#   = FILE SRC   a copy of SRC (relative to the source tree)
#   l LINK DEST  a symbolic link reading DEST
#   m PAGE SRC   a manual page, gzipped, made from SRC (version filled in)
PICTURE=$(asset picture) MATTE=$(asset matte) SPRITES=$(asset sprites) TUNE=$(asset tune)
VERSION=$(sed -n 's/^project(snowscene VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ -n "$VERSION" ] || fail "no project version in CMakeLists.txt"
expected=(
    "x|lib/snowscene/snowscene|"
    "x|lib/snowscene/snowscene-record|"
    "=|lib/snowscene/$PICTURE|assets/$PICTURE"
    "=|lib/snowscene/$MATTE|assets/$MATTE"
    "=|lib/snowscene/$SPRITES|assets/$SPRITES"
    "=|lib/snowscene/$TUNE|assets/$TUNE"
    "l|bin/snowscene|../lib/snowscene/snowscene"
    "l|bin/snowscene-record|../lib/snowscene/snowscene-record"
    "=|share/applications/snowscene.desktop|assets/snowscene.desktop"
    "=|share/applications/snowscene-wallpaper.desktop|packaging/snowscene-wallpaper.desktop"
    "=|share/icons/hicolor/128x128/apps/snowscene.png|assets/snowscene.png"
    "m|share/man/man6/snowscene.6.gz|packaging/snowscene.6.in"
    "m|share/man/man6/snowscene-record.6.gz|packaging/snowscene-record.6.in"
    "=|share/metainfo/invalid.snowscene.snowscene.metainfo.xml|packaging/snowscene.metainfo.xml"
    "=|share/doc/snowscene/copyright|packaging/copyright"
)

check_layout() {  # PREFIX
    local prefix=$1 e kind path what
    for e in "${expected[@]}"; do
        IFS='|' read -r kind path what <<<"$e"
        local f="$prefix/$path"
        case $kind in
            x) [ -f "$f" ] && [ ! -L "$f" ] && [ -x "$f" ] || fail "$path is not an executable file" ;;
            =) [ -f "$f" ] && [ ! -L "$f" ] || fail "$path is missing"
               cmp -s "$f" "$SRC/$what" || fail "$path differs from $what" ;;
            m) [ -f "$f" ] && [ ! -L "$f" ] || fail "$path is missing"
               gzip -t "$f" 2>/dev/null || fail "$path is not gzipped"
               cmp -s <(zcat "$f") <(sed "s/@PROJECT_VERSION@/$VERSION/" "$SRC/$what") ||
                   fail "$path is not $what with the version $VERSION" ;;
            l) [ -L "$f" ] || fail "$path is not a symbolic link"
               [ "$(readlink "$f")" = "$what" ] || fail "$path points to '$(readlink "$f")', expected '$what'"
               [ -x "$f" ] || fail "$path does not lead to an executable" ;;
        esac
    done
    # Nothing else: no test, benchmark or build file comes along.
    local want got
    want=$(for e in "${expected[@]}"; do IFS='|' read -r kind path what <<<"$e"; echo "$path"; done | sort)
    got=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
    [ "$got" = "$want" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$want") <(echo "$got") || true)"
}

check_layout "$P"
echo "layout: every file and link in place"

# The manifest lists exactly what was installed, links included, so that it
# removes everything.
want=$(for e in "${expected[@]}"; do IFS='|' read -r kind path what <<<"$e"; echo "$P/$path"; done | sort)
[ "$(sort "$MANIFEST")" = "$want" ] || fail "install_manifest.txt is not the installed files:
$(diff <(echo "$want") <(sort "$MANIFEST") || true)"
cp "$MANIFEST" "$T/manifest"

# The desktop entry: valid, and its Exec and Icon name what was installed.
entry=$P/share/applications/snowscene.desktop
command -v desktop-file-validate >/dev/null ||
    fail "desktop-file-validate not found (Debian package desktop-file-utils; tools/deps.sh test)"
v=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $v"
[ -z "$v" ] || fail "desktop-file-validate complains: $v"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
[ "$(key Name)" = "Snow scene" ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
[ "$(key Exec)" = snowscene ] || fail "Exec is '$(key Exec)'"
[ -x "$P/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not installed in bin"
[ -f "$P/share/icons/hicolor/128x128/apps/$(key Icon).png" ] || fail "Icon=$(key Icon) is not installed"
[ "$(png_info "$P/share/icons/hicolor/128x128/apps/$(key Icon).png")" = "128 128 8 6" ] ||
    fail "the icon is not a 128 x 128 RGBA PNG: $(png_info "$P/share/icons/hicolor/128x128/apps/$(key Icon).png")"
echo "layout: the desktop entry validates"

# The installed record tool, run through its link from another folder with
# no --assets, finds the assets next to itself.
record_from_elsewhere() {  # RECORD OUT FRAMES
    (cd "$T/elsewhere" && "$1" --frames "$3" --out "$2") >"$T/rec.out" 2>"$T/rec.err" ||
        fail "$1 failed: $(cat "$T/rec.err")"
    [ ! -s "$T/rec.err" ] || fail "$1 wrote on stderr: $(cat "$T/rec.err")"
    local f
    for f in frame.png background.png grid.png flakes.txt; do
        [ -s "$2/$f" ] || fail "$1 did not write $f"
    done
    [ "$(png_info "$2/frame.png")" = "1024 768 8 2" ] || fail "frame.png is $(png_info "$2/frame.png")"
}
record_from_elsewhere "$P/bin/snowscene-record" "$T/out" 5
[ "$(ls "$T/elsewhere")" = "" ] || fail "the record tool wrote into the folder it was started from"
echo "layout: the installed record tool runs from another folder"

# The links are relative: the prefix can move.
mv "$P" "$T/moved"
record_from_elsewhere "$T/moved/bin/snowscene-record" "$T/out-moved" 5
cmp -s "$T/out/frame.png" "$T/out-moved/frame.png" || fail "the moved installation draws another frame"
mv "$T/moved" "$P"
echo "layout: the installation still runs after its prefix moved"

# Installing again over an installation replaces the links.
install_into "$P"
check_layout "$P"
echo "layout: a second install over the first works"

# DESTDIR: everything goes under it, the links read the same.
install_into "$T/dest" DESTDIR="$T/stage"
[ ! -e "$T/dest" ] || fail "an install with DESTDIR wrote into the prefix itself"
check_layout "$T/stage$T/dest"
echo "layout: DESTDIR is honoured"

# Uninstalling as README.md says: the manifest's lines, then the folder.
xargs -d '\n' rm -f <"$T/manifest"
rmdir "$P/lib/snowscene" "$P/share/doc/snowscene"
left=$(cd "$P" && find . ! -type d)
[ -z "$left" ] || fail "left after uninstalling: $left"
echo "layout: the manifest removes every installed file and link"
