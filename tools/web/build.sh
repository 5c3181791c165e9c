#!/usr/bin/env bash
# Builds snowscene for the web with Debian's emscripten and writes
#   dist/snowscene-<version>-web/      index.html and all it loads by
#                                      relative URL: the module
#                                      (snowscene.js, snowscene.wasm), the
#                                      page (page.js), the four assets
#                                      under their own names, and what
#                                      makes it an app that opens offline
#                                      (manifest.webmanifest, the icons,
#                                      sw.js)
#   dist/snowscene-<version>-web.zip   that folder, zipped
#   dist/snowscene-<version>.html      one file holding all of it, for
#                                      opening from disk (file://)
# and, for the tests, the record tool and the step benchmark for Node.js
# in build-web/.
#
#   tools/deps.sh web       once: emscripten and the build tools
#   tools/web/build.sh
#
# The decoders' libraries are built from Debian's source packages the first
# time (tools/web/deps.sh; some minutes) and taken from the cache after that.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for tool in emcc emcmake zip cmake /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing; run tools/deps.sh web" >&2; exit 1; }
done

deps=$(tools/web/deps.sh)

build=build-web
emcmake cmake -S . -B "$build" -DSNOWSCENE_WEB_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=OFF \
  -DSNOWSCENE_BENCH=OFF >/dev/null
nice cmake --build "$build" -j"$jobs" --target snowscene-web snowscene-record snowscene-step-bench snowscene-photo-bench
# The version is the project's, as CMake read it.
version=$(sed -n -E 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build.sh: CMake gave no project version" >&2; exit 1; }

# ---- The folder -------------------------------------------------------------
name=snowscene-$version-web
stage="$build/stage/$name"
rm -rf "$build/stage" && mkdir -p "$stage/licenses"
cp platform/web/index.html platform/web/manifest.webmanifest platform/web/sw.js platform/web/photo.js "$build/page.js" \
  "$build/snowscene.js" "$build/snowscene.wasm" "$stage/"
# The assets, from their one list ("role file name" a line).
sed -n -E 's/^[a-z]+ //p' assets/names.txt | while IFS= read -r asset; do cp "assets/$asset" "$stage/"; done
# The icons, and the service worker's list of files and key.
/usr/bin/python3 tools/web/installable.py assets/names.txt assets/snowscene.png "$stage"
# Licences: the program's own, the libraries' (as their Debian source
# packages ship them), and emscripten's, whose C and C++ libraries are in
# the module.
cp LICENSE THIRD-PARTY-NOTICES.md "$stage/"
cp -r "$deps/licenses/." "$stage/licenses/"
mkdir -p "$stage/licenses/emscripten"
cp /usr/share/doc/emscripten/copyright "$stage/licenses/emscripten/debian-copyright"

mkdir -p dist
rm -rf "dist/$name" "dist/$name.zip" "dist/snowscene-$version.html"
cp -r "$stage" "dist/$name"
(cd "$build/stage" && zip -q -X -r "$root/dist/$name.zip" "$name")

# ---- The single file ----------------------------------------------------------
/usr/bin/python3 tools/web/single_file.py assets/names.txt "dist/$name" "dist/snowscene-$version.html"

echo "dist/$name/"
echo "dist/$name.zip"
echo "dist/snowscene-$version.html"
