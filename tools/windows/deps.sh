#!/usr/bin/env bash
# Builds the libraries snowscene needs for 64-bit Windows (SDL2,
# libjpeg-turbo, libpng, zlib, libogg, libvorbis) as static libraries, from
# Debian's own source packages, and prints the prefix that holds them.
#
#   tools/windows/deps.sh                build if needed; the prefix on stdout
#   tools/windows/deps.sh --update-lock  the same with the archive's newest
#                                        sources, written into the lock
#
# The source versions are pinned in tools/windows/sources.lock, the ones the
# Windows build was proven with. The libraries are built once per machine
# into $SNOWSCENE_WINDOWS_CACHE, or ${XDG_CACHE_HOME:-~/.cache}/snowscene-windows,
# and reused after that; tools/cross_deps.sh (shared with the web build)
# fetches the sources and keeps the cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mingw=x86_64-w64-mingw32
label="windows deps"
cache=${SNOWSCENE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snowscene-windows}
lock="$here/sources.lock"
sources=(zlib libpng1.6 libjpeg-turbo libogg libvorbis libsdl2)
libraries="SDL2, libjpeg-turbo, libpng, zlib, libogg and libvorbis for Windows"
tools=("$mingw-g++-posix" "$mingw-windres" nasm)
toolchain=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
compilers=("$mingw-g++-posix" cmake nasm)
toolchain_file="$root/cmake/mingw-w64-x86_64-posix.cmake"
recipe=("$toolchain_file")
source "$root/tools/cross_deps.sh"

cmake_build() {  # cmake_build SOURCE [cmake options...]
  local s=$1
  shift
  run cmake -S "$work/$s" -B "$work/build-$s" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DSNOWSCENE_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$work/build-$s" -j"$jobs"
  run cmake --install "$work/build-$s"
}

build() {
  case $1 in
    zlib)
      # Debian's zlib source has no Windows makefile: the library's files
      # compiled one by one.
      objs=()
      for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
          uncompr zutil; do
        run "$mingw-gcc-posix" -O2 -Wall -c "$work/zlib/$c.c" -o "$work/zlib/$c.o"
        objs+=("$work/zlib/$c.o")
      done
      mkdir -p "$prefix/include" "$prefix/lib"
      run "$mingw-ar" rcs "$prefix/lib/libz.a" "${objs[@]}"
      cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
      ;;
    libpng1.6)
      cmake_build "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
      ;;
    libjpeg-turbo)
      cmake_build "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
        -DREQUIRE_SIMD=ON
      ;;
    libogg)
      cmake_build "$1" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
    libvorbis)
      cmake_build "$1" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
    libsdl2)
      cmake_build "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
      ;;
  esac
}

cross_deps "$@"
