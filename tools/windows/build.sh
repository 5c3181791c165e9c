#!/usr/bin/env bash
# Builds snowscene for 64-bit Windows on this Debian machine and packs
#   dist/snowscene-<version>-windows-x64.zip
# with snowscene.exe, snowscene.scr (the screensaver), snowscene-record.exe,
# the four assets, README.txt and the licences of everything inside, and
#   dist/snowscene-<version>-setup.exe
# the installer of the same files (tools/windows/installer.nsi, Debian's
# NSIS).
#
#   tools/deps.sh windows     once: the cross compiler and the build tools
#   tools/windows/build.sh
#
# The libraries are built from Debian's source packages the first time
# (tools/windows/deps.sh; some minutes) and taken from the cache after that.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

for tool in x86_64-w64-mingw32-g++-posix icotool zip cmake makensis; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing; run tools/deps.sh windows" >&2; exit 1; }
done

deps=$(tools/windows/deps.sh)

build=build-windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" \
  -DSNOWSCENE_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=OFF -DSNOWSCENE_BENCH=OFF >/dev/null
nice cmake --build "$build" -j"$jobs" --target snowscene snowscene-scr snowscene-record
# The version is the project's, as CMake read it.
version=$(sed -n -E 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build.sh: CMake gave no project version" >&2; exit 1; }

# ---- The zip ----------------------------------------------------------------
name=snowscene-$version-windows-x64
stage="$build/stage/$name"
rm -rf "$build/stage" && mkdir -p "$stage/licenses"
for exe in snowscene snowscene-record; do
  x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$build/$exe.exe"
done
x86_64-w64-mingw32-strip -o "$stage/snowscene.scr" "$build/snowscene.scr"
# The assets, from their one list ("role file name" a line).
sed -n -E 's/^[a-z]+ //p' assets/names.txt | while IFS= read -r asset; do cp "assets/$asset" "$stage/"; done
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/windows/README.txt >"$stage/README.txt"

# Licences: the program's own, and those of what the executables contain:
# the libraries (as their Debian source packages ship them) and the parts
# of the compiler's runtime that are linked in.
for f in LICENSE THIRD-PARTY-NOTICES.md; do
  [ -f "$f" ] && sed 's/$/\r/' "$f" >"$stage/$f"
done
cp -r "$deps/licenses/." "$stage/licenses/"
mkdir -p "$stage/licenses/mingw-w64" "$stage/licenses/gcc"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64/debian-copyright" 2>/dev/null ||
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64/debian-copyright"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc/debian-copyright"
# Windows' own editors want CRLF in plain text.
find "$stage/licenses" -type f -exec sed -i 's/\r*$/\r/' {} +

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$build/stage" && zip -q -X -r "$root/dist/$name.zip" "$name")
echo "dist/$name.zip"

# ---- The installer ------------------------------------------------------------
setup=snowscene-$version-setup.exe
rm -f "dist/$setup"
# Every file of the zip's folder, to put in place and to remove again.
files_nsh="$build/installer-files.nsh"
{
  echo '!macro INSTALL_FILES'
  (cd "$stage" && find . -type d | sort) | while IFS= read -r d; do
    d=${d#.}
    echo "  SetOutPath \"\$INSTDIR${d//\//\\}\""
    (cd "$stage/$d" && find . -maxdepth 1 -type f | sort) | while IFS= read -r f; do
      echo "  File \"$root/$stage$d/${f#./}\""
    done
  done
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro UNINSTALL_FILES'
  (cd "$stage" && find . -type f | sort) | while IFS= read -r f; do
    f=${f#./}
    echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while IFS= read -r d; do
    d=${d#./}
    echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
  echo '!macroend'
} >"$files_nsh"
makensis -V2 -DVERSION="$version" -DSTAGE="$root/$stage" -DFILES="$root/$files_nsh" -DOUTFILE="$root/dist/$setup" \
  tools/windows/installer.nsi >/dev/null
echo "dist/$setup"
