#!/usr/bin/env bash
# Builds the libraries the WebAssembly build of snowscene needs (zlib,
# libpng, libjpeg-turbo, libogg, libvorbis) as static WebAssembly libraries
# with Debian's emscripten, from Debian's own source packages, and prints
# the prefix that holds them.
#
#   tools/web/deps.sh            build if needed; the prefix on stdout
#
# The sources come from the archive this machine's apt already uses
# (tools/debian_sources.sh). The libraries are built once per machine into
# a cache folder outside the source tree, one subfolder per combination of
# the source packages' versions, the compiler's version and this script,
# and reused after that:
#   $SNOWSCENE_WEB_CACHE, or ${XDG_CACHE_HOME:-~/.cache}/snowscene-web
# Each prefix also holds licenses/<source package>/: the licence files of
# that source, as its Debian package and its authors ship them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${SNOWSCENE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snowscene-web}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
sources=(zlib libpng1.6 libjpeg-turbo libogg libvorbis)
# Debian's emscripten runs its tools with the system's Node.js and finds
# its acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

say() { echo "web deps: $*" >&2; }
die() { echo "web deps: $*" >&2; exit 1; }

for tool in emcc emar emcmake apt-get dpkg-source cmake make; do
  command -v "$tool" >/dev/null || die "$tool is missing (tools/deps.sh web installs it)"
done

source "$root/tools/debian_sources.sh"
declare -A version dsc
debian_sources "$cache" "${sources[@]}"

# ---- The cache key --------------------------------------------------------
key_text=$(
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  dpkg-query -W -f='${Package} ${Version}\n' emscripten clang llvm binaryen 2>/dev/null || true
  emcc --version 2>/dev/null | head -n 1
  cmake --version | head -n 1
  sha256sum "$0" "$root/tools/debian_sources.sh" | cut -d' ' -f1
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

say "building zlib, libpng, libjpeg-turbo, libogg and libvorbis for WebAssembly into $prefix"
say "(once per machine; this takes a few minutes)"
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/licenses" "$prefix/include" "$prefix/lib"
printf '%s\n' "$key_text" >"$prefix/versions.txt"
log="$work/build.log"
: >"$log"
run() {
  if ! nice "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $* (the whole log: $log)"
  fi
}

fetch() {  # fetch SOURCE: unpacked into $work/SOURCE, with Debian's patches applied
  local s=$1
  run dpkg-source -x "${dsc[$s]}" "$work/$s"
  mkdir -p "$prefix/licenses/$s"
  cp "$work/$s/debian/copyright" "$prefix/licenses/$s/debian-copyright"
  local f
  for f in LICENSE LICENSE.txt LICENSE.md COPYING README.ijg; do
    [ -f "$work/$s/$f" ] && cp "$work/$s/$f" "$prefix/licenses/$s/$f"
  done
  return 0
}

# Optimised for speed; the decoders' arithmetic is integer (JPEG, PNG) or
# needs no bit-exactness (the tune), and WebAssembly has no fused
# multiply-add to contract into anyway.
cflags="-O3"
cmake_build() {  # cmake_build SOURCE [cmake options...]
  local s=$1
  shift
  run emcmake cmake -S "$work/$s" -B "$work/build-$s" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$work/build-$s" -j"$jobs"
  run cmake --install "$work/build-$s"
}

for s in "${sources[@]}"; do
  say "$s ${version[$s]}"
  fetch "$s"
  case $s in
    zlib)
      # The library's files compiled one by one (its configure knows no
      # WebAssembly), without the gz* file functions: libpng reads through
      # its own callbacks.
      objs=()
      for c in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
        run emcc $cflags -c "$work/zlib/$c.c" -o "$work/zlib/$c.o"
        objs+=("$work/zlib/$c.o")
      done
      run emar rcs "$prefix/lib/libz.a" "${objs[@]}"
      cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
      ;;
    libpng1.6)
      cmake_build "$s" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
      ;;
    libjpeg-turbo)
      # CMake's check of the size of size_t reads a wrong size from
      # emscripten's output: the sizes are given (wasm32).
      cmake_build "$s" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
      ;;
    libogg)
      cmake_build "$s" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
    libvorbis)
      cmake_build "$s" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
  esac
done

rm -rf "$work"
touch "$prefix/.complete"
say "done"
echo "$prefix"
