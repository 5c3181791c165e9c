#!/usr/bin/env bash
# Builds the Debian package: dist/snowscene_<version>_<arch>.deb
#
#   tools/package-deb.sh [--build DIR] [--out DIR]
#
#   --build DIR  the build folder to package (default: build-deb, configured
#                as a release build without tests when it has no CMakeCache)
#   --out DIR    where the .deb goes (default: dist)
#
# Installs what it needs first (tools/deps.sh package), builds the programs,
# runs cpack's DEB generator (cmake/packaging.cmake says what goes in), then
# checks the package with lintian (no error or warning may be left) and its
# AppStream metadata with appstreamcli. Prints the package's path last.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Folders given are taken from where the script is started; the defaults
# are in the source tree.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build=$root/build-deb
out=$root/dist
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(absolute "${2:?--build needs a folder}"); shift 2 ;;
    --out) out=$(absolute "${2:?--out needs a folder}"); shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [--build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
cd "$root"

tools/deps.sh package

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=OFF -DSNOWSCENE_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target snowscene snowscene-record snowscene_assets snowscene_packaging_files

# The version is the project's; the changelog and the AppStream release list
# must have caught up with it.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { echo "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake" >&2; exit 1; }
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "packaging/changelog's latest entry is $changelog_version, the project is $version: add an entry" >&2
  exit 1
fi
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' packaging/snowscene.metainfo.xml | head -n 1)
if [ "$release" != "$version" ]; then
  echo "packaging/snowscene.metainfo.xml's latest release is '$release', the project is $version: add a <release>" >&2
  exit 1
fi

arch=$(dpkg --print-architecture)
deb="snowscene_${version}_${arch}.deb"
rm -f "$build/deb/$deb"
(cd "$build" && cpack --config CPackConfig.cmake -G DEB >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  echo "cpack failed" >&2
  exit 1
}
[ -f "$build/deb/$deb" ] || { cat "$build/cpack.log" >&2; echo "cpack wrote no $build/deb/$deb" >&2; exit 1; }

# lintian: errors and warnings fail. What it still says, at lower levels,
# and why it stays:
#   I binary-has-unneeded-section .comment  cpack strips with plain `strip`;
#                                           the section is the compiler's name
#   I hardening-no-bindnow                  binding every symbol of SDL's
#                                           fifty-odd libraries at start-up
#                                           costs start-up time
#   I hardening-no-fortify-functions        the build's flags are the
#                                           project's, the same for every
#                                           build (the snowfall is exact)
#   P image-file-in-usr-lib                 the programs read their assets
#   X executable-in-usr-lib                 from their own folder, so both
#                                           live in /usr/lib/snowscene/; the
#                                           commands are links in /usr/games
lintian --fail-on error,warning "$build/deb/$deb" 2> >(grep -v '^running with root privileges' >&2) ||
  { echo "lintian rejects $build/deb/$deb" >&2; exit 1; }

# The AppStream metadata as installed.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$build/deb/$deb" "$check"
appstreamcli validate --no-net "$check"/usr/share/metainfo/*.metainfo.xml >"$check.log" 2>&1 ||
  { cat "$check.log" >&2; rm -f "$check.log"; echo "appstreamcli rejects the metadata" >&2; exit 1; }
rm -f "$check.log"

mkdir -p "$out"
cp "$build/deb/$deb" "$out/$deb"
echo "$out/$deb"
