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
# Windows build was proven with: a build takes exactly those (from the cache
# when it has them, without asking the archive), so the libraries are not
# rebuilt whenever Debian updates one. When the archive no longer has a
# pinned version, the build stops and says so; --update-lock then moves the
# pins to the newest versions, to be proven (./test.sh) and committed.
#
# The sources come from the archive this machine's apt already uses
# (tools/debian_sources.sh, which the web build shares).
#
# The libraries are built once per machine into a cache folder outside the
# source tree, one subfolder per combination of the source packages'
# versions, the toolchain's version and this script, and reused after that:
#   $SNOWSCENE_WINDOWS_CACHE, or ${XDG_CACHE_HOME:-~/.cache}/snowscene-windows
# Each prefix also holds licenses/<source package>/: the licence files of
# that source, as its Debian package and its authors ship them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${SNOWSCENE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snowscene-windows}
toolchain="$root/cmake/mingw-w64-x86_64-posix.cmake"
mingw=x86_64-w64-mingw32
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
sources=(zlib libpng1.6 libjpeg-turbo libogg libvorbis libsdl2)
update_lock=0
case "${1:-}" in
  "") ;;
  --update-lock) update_lock=1 ;;
  *) echo "usage: $0 [--update-lock]" >&2; exit 2 ;;
esac

say() { echo "windows deps: $*" >&2; }
die() { echo "windows deps: $*" >&2; exit 1; }

for tool in "$mingw-g++-posix" "$mingw-windres" apt-get dpkg-source cmake make nasm; do
  command -v "$tool" >/dev/null || die "$tool is missing (tools/deps.sh windows installs it)"
done

source "$root/tools/debian_sources.sh"
declare -A version dsc
debian_sources "$cache" "$here/sources.lock" "${sources[@]}"

# ---- The cache key --------------------------------------------------------
key_text=$(
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  "$mingw-g++-posix" --version | head -n 1
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 2>/dev/null || true
  cmake --version | head -n 1
  nasm -v
  sha256sum "$0" "$toolchain" | cut -d' ' -f1
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

say "building SDL2, libjpeg-turbo, libpng, zlib, libogg and libvorbis for Windows into $prefix"
say "(once per machine; this takes some minutes)"
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/licenses"
printf '%s\n' "$key_text" >"$prefix/versions.txt"
log="$work/build.log"
: >"$log"
cmake_build() {  # cmake_build SOURCE [cmake options...]
  local s=$1
  shift
  run cmake -S "$work/$s" -B "$work/build-$s" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSNOWSCENE_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$work/build-$s" -j"$jobs"
  run cmake --install "$work/build-$s"
}

for s in "${sources[@]}"; do
  say "$s ${version[$s]}"
  fetch "$s"
  case $s in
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
      cmake_build "$s" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
      ;;
    libjpeg-turbo)
      cmake_build "$s" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
        -DREQUIRE_SIMD=ON
      ;;
    libogg)
      cmake_build "$s" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
    libvorbis)
      cmake_build "$s" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
      ;;
    libsdl2)
      cmake_build "$s" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
      ;;
  esac
done

# Nothing of the sources is needed any more.
rm -rf "$work"
touch "$prefix/.complete"
say "done"
echo "$prefix"
