#!/usr/bin/env bash
# Builds the libraries the WebAssembly build of snowscene needs (zlib,
# libpng, libjpeg-turbo, libogg, libvorbis) as static WebAssembly libraries
# with Debian's emscripten, from Debian's own source packages, and prints
# the prefix that holds them.
#
#   tools/web/deps.sh                build if needed; the prefix on stdout
#   tools/web/deps.sh --update-lock  the same with the archive's newest
#                                    sources, written into the lock
#
# The source versions are pinned in tools/web/sources.lock, the ones the
# web build was proven with. The libraries are built once per machine into
# $SNOWSCENE_WEB_CACHE, or ${XDG_CACHE_HOME:-~/.cache}/snowscene-web, and
# reused after that; tools/cross_deps.sh (shared with the Windows build)
# fetches the sources and keeps the cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
label="web deps"
cache=${SNOWSCENE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snowscene-web}
lock="$here/sources.lock"
sources=(zlib libpng1.6 libjpeg-turbo libogg libvorbis)
libraries="zlib, libpng, libjpeg-turbo, libogg and libvorbis for WebAssembly"
tools=(emcc emar emcmake)
toolchain=(emscripten clang llvm binaryen)
compilers=(emcc cmake)
recipe=()
# Debian's emscripten runs its tools with the system's Node.js and finds
# its acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
source "$root/tools/cross_deps.sh"

# Optimised for speed; the decoders' arithmetic is integer (JPEG, PNG) or
# needs no bit-exactness (the tune), and WebAssembly has no fused
# multiply-add to contract into anyway.
cflags=(-O3)

# library NAME DIR FILE... [-- FLAG...]: the C files of DIR compiled one by
# one into lib/libNAME.a. CMake's checks of type sizes read wrong sizes from
# this emscripten's output, and the projects' own builds rely on them, so
# zlib, libpng, libogg and libvorbis are compiled here directly, from the
# lists of files their own makefiles give.
library() {
  local name=$1 dir=$2
  shift 2
  local files=() flags=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  flags=("$@")
  local objs=() f
  mkdir -p "$work/obj-$name"
  for f in "${files[@]}"; do
    objs+=("$work/obj-$name/$f.o")
    run emcc "${cflags[@]}" "${flags[@]}" -c "$dir/$f.c" -o "$work/obj-$name/$f.o" &
    # Two compilers at a time.
    [ $(jobs -rp | wc -l) -lt "$jobs" ] || wait -n
  done
  wait
  for f in "${objs[@]}"; do [ -f "$f" ] || die "$name: $f was not made (the log: $log)"; done
  run emar rcs "$prefix/lib/lib$name.a" "${objs[@]}"
}

build() {
  local s=$1 src="$work/$1"
  mkdir -p "$prefix/include" "$prefix/lib"
  case $s in
    zlib)
      # Without the gz* file functions: libpng reads through its own
      # callbacks.
      library z "$src" adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil
      cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
      ;;
    libpng1.6)
      # The default configuration, as the project ships it prebuilt.
      cp "$src/scripts/pnglibconf.h.prebuilt" "$src/pnglibconf.h"
      library png16 "$src" png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
        pngwio pngwrite pngwtran pngwutil -- -I"$prefix/include"
      cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$prefix/include/"
      ;;
    libjpeg-turbo)
      # Its CMake build makes jconfig.h, with the sizes given (wasm32); only
      # the library: its command-line tools would each be linked and
      # optimised as a module of their own, for nothing.
      run emcmake cmake -S "$src" -B "$work/build-$s" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="${cflags[*]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
      run cmake --build "$work/build-$s" -j"$jobs" --target jpeg-static
      cp "$work/build-$s/libjpeg.a" "$prefix/lib/"
      cp "$src/jpeglib.h" "$src/jerror.h" "$src/jmorecfg.h" "$work/build-$s/jconfig.h" "$prefix/include/"
      ;;
    libogg)
      mkdir -p "$prefix/include/ogg"
      cp "$src/include/ogg/ogg.h" "$src/include/ogg/os_types.h" "$prefix/include/ogg/"
      cat >"$prefix/include/ogg/config_types.h" <<'TYPES'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
TYPES
      library ogg "$src/src" bitwise framing -- -I"$prefix/include"
      ;;
    libvorbis)
      library vorbis "$src/lib" mdct smallft block envelope window lsp lpc analysis synthesis psy info floor1 floor0 \
        res0 mapping0 registry codebook sharedbook lookup bitrate -- -I"$prefix/include" -I"$src/include" -I"$src/lib"
      library vorbisfile "$src/lib" vorbisfile -- -I"$prefix/include" -I"$src/include" -I"$src/lib"
      mkdir -p "$prefix/include/vorbis"
      cp "$src/include/vorbis/codec.h" "$src/include/vorbis/vorbisfile.h" "$prefix/include/vorbis/"
      ;;
  esac
}

cross_deps "$@"
