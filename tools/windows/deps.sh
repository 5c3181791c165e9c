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
# The sources come from the archive this machine's apt already uses: its
# source entries are copied with the type deb-src into a private apt state
# folder, so the system's apt configuration is left alone.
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
lock="$here/sources.lock"
update_lock=0
case "${1:-}" in
  "") ;;
  --update-lock) update_lock=1 ;;
  *) echo "usage: $0 [--update-lock]" >&2; exit 2 ;;
esac
declare -A locked
if [ $update_lock = 0 ]; then
  [ -f "$lock" ] || { echo "windows deps: $lock is missing (tools/windows/deps.sh --update-lock writes it)" >&2; exit 1; }
  while read -r s v; do
    case "$s" in ''|'#'*) continue ;; esac
    locked[$s]=$v
  done <"$lock"
  for s in "${sources[@]}"; do
    [ -n "${locked[$s]:-}" ] || { echo "windows deps: $lock pins no version of $s" >&2; exit 1; }
  done
fi

say() { echo "windows deps: $*" >&2; }
die() { echo "windows deps: $*" >&2; exit 1; }

for tool in "$mingw-g++-posix" "$mingw-windres" apt-get dpkg-source cmake make nasm; do
  command -v "$tool" >/dev/null || die "$tool is missing (tools/deps.sh windows installs it)"
done

# ---- A private apt state that knows the archive's source packages --------------
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# The machine's entries, as deb-src. deb822 stanzas keep every field (the
# keyring in Signed-By too) with their Types set to deb-src; one-line
# entries get deb-src in place of deb. Disabled stanzas stay out.
: >"$apt_dir/sources.list"
rm -f "$apt_dir/sources.list.d/"*
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -E 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "$f" >>"$apt_dir/sources.list"
done
sort -u -o "$apt_dir/sources.list" "$apt_dir/sources.list"
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  awk '
    function flush() {
      if (stanza != "" && has_deb && !disabled) printf "%s\n", stanza
      stanza = ""; has_deb = 0; disabled = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    tolower($1) == "types:" {
      for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") has_deb = 1
      stanza = stanza "Types: deb-src\n"; next
    }
    tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$f" >"$apt_dir/sources.list.d/$n-$(basename "$f")"
done
grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/"* || die "this machine's apt has no source entries to copy"

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -o Debug::NoLocking=1
)
# Every pinned source already in the cache: the archive is not asked.
all_cached=1
for s in "${sources[@]}"; do
  [ $update_lock = 0 ] && [ -f "$cache/sources/$s/${locked[$s]}/.complete" ] || all_cached=0
done
# A fresh index when the archive can be reached; the last one otherwise.
if [ $all_cached = 1 ]; then
  :
elif ! apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1; then
  ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1 || { cat "$apt_dir/update.log" >&2; die "cannot read the archive's source index"; }
  say "the archive cannot be reached; using the source index from before"
fi

# Each source package's newest version that the archive hands out (an
# entry may list a version whose files cannot be fetched), downloaded once
# into $cache/sources/PACKAGE/VERSION/.
declare -A version dsc
for s in "${sources[@]}"; do
  if [ $update_lock = 0 ]; then
    v=${locked[$s]}
    dir="$cache/sources/$s/$v"
    if [ ! -f "$dir/.complete" ]; then
      rm -rf "$dir.part" && mkdir -p "$dir.part" "$cache/sources/$s"
      if (cd "$dir.part" && apt-get "${apt_opts[@]}" -qq source --download-only "$s=$v" >"$cache/sources/$s/fetch.log" 2>&1); then
        rm -rf "$dir" && mv "$dir.part" "$dir" && touch "$dir/.complete"
      else
        rm -rf "$dir.part"
        cat "$cache/sources/$s/fetch.log" >&2
        die "the archive no longer has $s $v, the version pinned in tools/windows/sources.lock; run tools/windows/deps.sh --update-lock, then ./test.sh, and commit the lock"
      fi
    fi
    version[$s]=$v
    dsc[$s]=$(ls "$dir"/*.dsc)
    continue
  fi
  candidates=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$s" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
    while read -r v; do echo "$v"; done)
  [ -n "$candidates" ] || die "the archive has no source package $s"
  # Newest first, in Debian's order of versions.
  sorted=()
  for v in $candidates; do
    i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done
  for v in "${sorted[@]}"; do
    dir="$cache/sources/$s/$v"
    if [ ! -f "$dir/.complete" ]; then
      rm -rf "$dir.part" && mkdir -p "$dir.part"
      if (cd "$dir.part" && apt-get "${apt_opts[@]}" -qq source --download-only "$s=$v" >"$cache/sources/$s/fetch.log" 2>&1); then
        rm -rf "$dir" && mv "$dir.part" "$dir" && touch "$dir/.complete"
      else
        rm -rf "$dir.part"
        say "$s $v cannot be fetched; trying an older version"
        continue
      fi
    fi
    version[$s]=$v
    dsc[$s]=$(ls "$dir"/*.dsc)
    break
  done
  [ -n "${version[$s]:-}" ] || { cat "$cache/sources/$s/fetch.log" >&2; die "no version of the source package $s can be fetched"; }
done

if [ $update_lock = 1 ]; then
  {
    echo "# The Debian source packages the Windows libraries are built from, at the"
    echo "# versions the Windows build was proven with (tools/windows/deps.sh)."
    for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  } >"$lock"
  say "pinned the newest sources in $lock: prove them with ./test.sh, then commit it"
fi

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
run() {
  if ! nice "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $* (the whole log: $log)"
  fi
}

fetch() {  # fetch SOURCE: unpacked into $work/SOURCE, with Debian's patches applied
  local s=$1
  run dpkg-source -x "${dsc[$s]}" "$work/$s"
  # The licence files of the source, as shipped in the zip.
  mkdir -p "$prefix/licenses/$s"
  cp "$work/$s/debian/copyright" "$prefix/licenses/$s/debian-copyright"
  local f
  for f in LICENSE LICENSE.txt LICENSE.md COPYING README.ijg; do
    [ -f "$work/$s/$f" ] && cp "$work/$s/$f" "$prefix/licenses/$s/$f"
  done
  return 0
}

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
